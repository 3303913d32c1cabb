#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

namespace Poco::Data {
template <class T>
class Extraction;
} // namespace Poco::Data

namespace Quorvane {

// A set of ids held as sorted half-open intervals [start, end): row ids of
// the sound database (`SparseSet<long>`) or view indexes (`SparseSet<int>`).
// The intervals are kept ascending, non-empty, and neither touching nor
// overlapping, so the flat list of boundaries start0, end0, start1, end1, ...
// is strictly ascending; that list is also the set's form in RPC messages,
// read and written pair by pair.
//
// The largest value of T can never be a member (an interval's end must be
// representable); adding it prints an "ERROR: " line and changes nothing.
// Not safe for concurrent use; copy it to hand it to another thread.
template <class T>
class SparseSet {
public:
    using Value = T;
    using Range = std::pair<T, T>;

    void Add(T id)
    {
        if (id == std::numeric_limits<T>::max()) {
            std::fprintf(stderr, "ERROR: the id %lld cannot be added to an id set\n", static_cast<long long>(id));
            return;
        }
        AddRange(id, T(id + 1));
    }

    // Adds every id of [first, last); nothing when last <= first.
    void AddRange(T first, T last)
    {
        if (last <= first)
            return;
        RemoveRange(first, last);
        Insert(first);
        Insert(last);
        Normalize();
    }

    // AddRange in constant time for a range that starts at or after the
    // start of the last interval (ranges taken in ascending order of their
    // starts); any other range goes through AddRange.
    void AppendRange(T first, T last)
    {
        if (last <= first)
            return;
        const std::size_t size = mBoundaries.size();
        if (size == 0 || first > mBoundaries[size - 1]) {
            mBoundaries.push_back(first);
            mBoundaries.push_back(last);
        } else if (first >= mBoundaries[size - 2]) {
            mBoundaries[size - 1] = std::max(mBoundaries[size - 1], last);
        } else {
            AddRange(first, last);
        }
    }

    void Remove(T id)
    {
        if (id != std::numeric_limits<T>::max())
            RemoveRange(id, T(id + 1));
    }

    // Removes every id of [first, last); nothing when last <= first. An
    // interval that contains the range is split in two.
    void RemoveRange(T first, T last)
    {
        if (last <= first || mBoundaries.empty() || mBoundaries.back() <= first || mBoundaries.front() >= last)
            return;
        const auto begin = mBoundaries.begin();
        const auto from = std::lower_bound(begin, mBoundaries.end(), first);
        const bool startInside = ((from - begin) & 1) != 0;
        const T end = std::min(last, mBoundaries.back());
        const auto to = std::upper_bound(from, mBoundaries.end(), end);
        const bool endInside = to != mBoundaries.end() && ((to - begin) & 1) != 0;
        mBoundaries.erase(from, to);
        if (startInside)
            Insert(first);
        if (endInside)
            Insert(end);
        Normalize();
    }

    bool Contains(T id) const
    {
        const auto it = std::upper_bound(mBoundaries.begin(), mBoundaries.end(), id);
        return ((it - mBoundaries.begin()) & 1) != 0;
    }

    // The number of ids (saturated at the largest int64 for sets of 64-bit
    // ids wider than that).
    std::int64_t Count() const
    {
        std::uint64_t count = 0;
        for (std::size_t i = 0; i + 1 < mBoundaries.size(); i += 2)
            count += std::uint64_t(mBoundaries[i + 1]) - std::uint64_t(mBoundaries[i]);
        constexpr auto kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        return std::int64_t(std::min(count, kMax));
    }
    std::int64_t GetCount() const { return Count(); }

    bool IsEmpty() const { return mBoundaries.empty(); }
    void Clear() { mBoundaries.clear(); }

    std::size_t GetRangeCount() const { return mBoundaries.size() / 2; }
    // Interval i as (start, end); (0, 0) when i is negative or not below the
    // number of intervals.
    Range GetRange(std::int64_t i) const
    {
        if (i < 0 || std::uint64_t(i) >= GetRangeCount())
            return Range(T(0), T(0));
        return Range(mBoundaries[std::size_t(i) * 2], mBoundaries[std::size_t(i) * 2 + 1]);
    }
    // Every interval as (start, end), ascending.
    std::vector<Range> GetRanges() const
    {
        std::vector<Range> ranges;
        ranges.reserve(GetRangeCount());
        for (std::size_t i = 0; i + 1 < mBoundaries.size(); i += 2)
            ranges.emplace_back(mBoundaries[i], mBoundaries[i + 1]);
        return ranges;
    }
    // The flat boundary list start0, end0, start1, end1, ...
    const std::vector<T>& GetBoundaries() const { return mBoundaries; }

    // Calls `function(id)` for every id in ascending order.
    template <class Function>
    void ForEachId(Function&& function) const
    {
        for (std::size_t i = 0; i + 1 < mBoundaries.size(); i += 2)
            for (T id = mBoundaries[i]; id != mBoundaries[i + 1]; ++id)
                function(id);
    }

    friend bool operator==(const SparseSet& a, const SparseSet& b) { return a.mBoundaries == b.mBoundaries; }
    friend bool operator!=(const SparseSet& a, const SparseSet& b) { return !(a == b); }

private:
    // The two building blocks of the public changes: Insert may leave the
    // boundaries out of normal form, Normalize restores it.
    void Insert(T value)
    {
        mBoundaries.insert(std::lower_bound(mBoundaries.begin(), mBoundaries.end(), value), value);
    }

    // Removes each pair of equal adjacent boundaries: drops empty intervals
    // and merges touching ones.
    void Normalize()
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < mBoundaries.size(); ++i) {
            if (kept > 0 && mBoundaries[kept - 1] == mBoundaries[i])
                --kept;
            else
                mBoundaries[kept++] = mBoundaries[i];
        }
        mBoundaries.resize(kept);
    }

    // The result extraction grows the last interval in place.
    friend class Poco::Data::Extraction<SparseSet<T>>;

    std::vector<T> mBoundaries;
};

} // namespace Quorvane
