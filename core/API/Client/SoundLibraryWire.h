#pragma once

#include <algorithm>
#include <string>

#include <google/protobuf/repeated_field.h>

#include "Database/SparseSet.h"
#include "Poco/Path.h"
#include "Storage/Uuid.h"

namespace Quorvane::SoundLibraryWire {

// A set as the flat list of its ranges' (start, end) pairs, each end the
// larger of the two bounds.
template <class T, class Element>
void WriteSet(const SparseSet<T>& set, google::protobuf::RepeatedField<Element>* field)
{
    for (std::size_t i = 0; i < set.GetRangeCount(); ++i) {
        const auto range = set.GetRange(static_cast<std::int64_t>(i));
        field->Add(static_cast<Element>(range.first));
        field->Add(static_cast<Element>(std::max(range.first, range.second)));
    }
}

// The set of a flat list of pairs: the target emptied first, a pair whose end
// is not above its start skipped, a lone last value ignored.
template <class T, class Element>
void ReadSet(const google::protobuf::RepeatedField<Element>& field, SparseSet<T>& set)
{
    set.Clear();
    for (int i = 0; i + 1 < field.size(); i += 2) {
        const Element start = field.Get(i);
        const Element end = field.Get(i + 1);
        if (end > start)
            set.AddRange(static_cast<T>(start), static_cast<T>(end));
    }
}

// The UUID of a bytes field: its first 16 bytes, the null UUID when it holds
// fewer.
inline Uuid ReadUuid(const std::string& bytes)
{
    return bytes.size() >= Uuid::kSize ? Uuid::FromBuffer(std::string_view(bytes).substr(0, Uuid::kSize)) : Uuid();
}

// A UUID taken only from exactly 16 bytes.
inline Uuid ReadExactUuid(const std::string& bytes)
{
    return Uuid::FromBuffer(bytes);
}

// A path on the instrument in Unix form.
inline std::string WritePath(const Poco::Path& path)
{
    return path.toString(Poco::Path::PATH_UNIX);
}

// The source multisamples (ascending UUIDs, 16 bytes each, with their
// names) and the target collections (ascending) of a remapping request.
template <class Request, class Sources, class Targets>
void WriteSources(const Sources& sources, const Targets& targets, Request& request)
{
    for (const auto& [uuid, name] : sources) {
        auto* entry = request.add_source_uuid_name();
        entry->set_uuid(uuid.ToBuffer());
        entry->set_name(name);
    }
    for (const std::string& target : targets)
        request.add_target_bank_name(target);
}

} // namespace Quorvane::SoundLibraryWire
