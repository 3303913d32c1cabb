#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Parameter/Descriptors/ServerParameterDescriptor.h"

namespace Quorvane {

// The selector descriptors of the sound-database data types, one per data
// type, created on the first request for it and kept for the life of the
// process: a list of (data type, descriptor) pairs sorted by data type and
// searched by binary search. The list only grows; a descriptor it returns
// stays valid until the list is destroyed after main.
//
// Thread-safe: requests from several threads create each descriptor once.
// The factory runs with the list's lock held, so it must not ask the same
// list for a descriptor.
template <class Descriptor>
class DatabaseSelectorDescriptorList {
public:
    // Data types 0 to kDataTypeCount − 1 have selectors.
    static constexpr int kDataTypeCount = 20;

    DatabaseSelectorDescriptorList() = default;
    DatabaseSelectorDescriptorList(const DatabaseSelectorDescriptorList&) = delete;
    DatabaseSelectorDescriptorList& operator=(const DatabaseSelectorDescriptorList&) = delete;

    // The descriptor of `dataType`; on the first request `factory(dataType)`
    // (returning a std::unique_ptr to a Descriptor or a class derived from
    // it) creates it and the list keeps it. Null for a data type outside 0 to
    // kDataTypeCount − 1 (the factory is not called) and when the factory
    // returns null (nothing is kept; a later request tries again). An
    // exception of the factory leaves the list unchanged and propagates.
    template <class Factory>
    Descriptor* GetOrCreate(int dataType, Factory&& factory)
    {
        if (dataType < 0 || dataType >= kDataTypeCount)
            return nullptr;
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto position = LowerBound(dataType);
        if (position != mEntries.end() && position->first == dataType)
            return position->second.get();
        std::unique_ptr<Descriptor> created = factory(dataType);
        if (created == nullptr)
            return nullptr;
        Descriptor* descriptor = created.get();
        mEntries.emplace(position, dataType, std::move(created));
        return descriptor;
    }

    // The descriptor of `dataType` if one has been created, else null.
    Descriptor* Find(int dataType) const
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto position = LowerBound(dataType);
        if (position != mEntries.end() && position->first == dataType)
            return position->second.get();
        return nullptr;
    }

    std::size_t GetSize() const
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mEntries.size();
    }

    // The data types that have descriptors, ascending.
    std::vector<int> GetDataTypes() const
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        std::vector<int> types;
        types.reserve(mEntries.size());
        for (const auto& entry : mEntries)
            types.push_back(entry.first);
        return types;
    }

private:
    using Entry = std::pair<int, std::unique_ptr<Descriptor>>;

    auto LowerBound(int dataType) const
    {
        return std::lower_bound(mEntries.begin(), mEntries.end(), dataType,
                                [](const Entry& entry, int type) { return entry.first < type; });
    }
    auto LowerBound(int dataType)
    {
        return std::lower_bound(mEntries.begin(), mEntries.end(), dataType,
                                [](const Entry& entry, int type) { return entry.first < type; });
    }

    mutable std::mutex mMutex;
    std::vector<Entry> mEntries;
};

using DatabaseSelectorDescriptors = DatabaseSelectorDescriptorList<ServerParameterDescriptor>;

// The selectors that name a record by database row, and those that name it
// by UUID. Each list is built on first use (safe during static
// initialisation) and empty until the selector factories fill it.
DatabaseSelectorDescriptors& GetDatabaseRowSelectorDescriptors();
DatabaseSelectorDescriptors& GetDatabaseUuidSelectorDescriptors();

} // namespace Quorvane
