/*
 * Keeps a set of entry pointers that each method reaches under one mutex; joining twice keeps a
 * single pointer, and leaving without having joined changes nothing.
 */
#include "Bank/ScaleTableEntries.h"

namespace Quorvane {

void ScaleTableEntries::Join(ScaleAndKey& entry)
{
    std::lock_guard lock(mMutex);
    mEntries.insert(&entry);
}

void ScaleTableEntries::Leave(ScaleAndKey& entry)
{
    std::lock_guard lock(mMutex);
    mEntries.erase(&entry);
}

void ScaleTableEntries::ForEach(const std::function<void(ScaleAndKey&)>& work)
{
    std::lock_guard lock(mMutex);
    for (ScaleAndKey* entry : mEntries)
        work(*entry);
}

std::size_t ScaleTableEntries::GetCount() const
{
    std::lock_guard lock(mMutex);
    return mEntries.size();
}

} // namespace Quorvane
