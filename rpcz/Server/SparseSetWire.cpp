#include "rpcz/Server/SparseSetWire.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

namespace Quorvane {

namespace {

static_assert(std::is_same_v<long, std::int64_t>, "row-id sets are carried in int64 fields");

// The pairs are sorted by their starts first, so that every range is
// appended in constant time: a request of n pairs costs n log n, whatever
// their order.
template <class T, class Field>
SparseSet<T> ReadPairs(const Field& field)
{
    std::vector<std::pair<T, T>> ranges;
    ranges.reserve(static_cast<std::size_t>(field.size() / 2));
    // A trailing odd value has no partner and is ignored; empty pairs are
    // skipped.
    for (int i = 0; i + 1 < field.size(); i += 2) {
        const T first = static_cast<T>(field.Get(i));
        const T last = static_cast<T>(field.Get(i + 1));
        if (first < last)
            ranges.emplace_back(first, last);
    }
    std::sort(ranges.begin(), ranges.end());
    SparseSet<T> set;
    for (const std::pair<T, T>& range : ranges)
        set.AppendRange(range.first, range.second);
    return set;
}

template <class T, class Field>
void WritePairs(const SparseSet<T>& set, Field* field)
{
    field->Clear();
    const std::vector<T>& boundaries = set.GetBoundaries();
    field->Reserve(static_cast<int>(boundaries.size()));
    for (T value : boundaries)
        field->Add(value);
}

} // namespace

SparseSet<long> ReadRowIdSet(const google::protobuf::RepeatedField<std::int64_t>& field)
{
    return ReadPairs<long>(field);
}

void WriteRowIdSet(const SparseSet<long>& set, google::protobuf::RepeatedField<std::int64_t>* field)
{
    WritePairs(set, field);
}

SparseSet<int> ReadIndexSet(const google::protobuf::RepeatedField<std::int32_t>& field)
{
    return ReadPairs<int>(field);
}

void WriteIndexSet(const SparseSet<int>& set, google::protobuf::RepeatedField<std::int32_t>* field)
{
    WritePairs(set, field);
}

} // namespace Quorvane
