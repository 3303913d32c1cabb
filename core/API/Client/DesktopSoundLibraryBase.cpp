/*
 * Keeps the collection table behind its own lock, hands out copies of it, and tells the listeners
 * when a preload flag changes or the library goes.
 */
#include "API/Client/DesktopSoundLibraryBase.h"

namespace Quorvane::Desktop {

SoundLibraryBase::~SoundLibraryBase()
{
    // The derived part is already destroyed here, so a listener must not call the library's pure
    // virtual functions through the pointer.
    mListeners.Call(&Listener::SoundLibraryDeleted, this);
}

bool SoundLibraryBase::SetCollectionPreload(const Uuid& collection, bool preload)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mCollectionMutex);
        const auto found = mCollections.find(collection);
        if (found != mCollections.end() && found->second.preload != preload) {
            found->second.preload = preload;
            changed = true;
        }
    }
    // Called after the lock is released, so a listener can read the table through FindCollection,
    // which takes the same mutex.
    if (changed)
        NotifyListeners(&Listener::CollectionPreloadChanged, collection, preload);
    return true;
}

SoundLibraryBase::CollectionTable SoundLibraryBase::GetCollectionTable() const
{
    std::lock_guard<std::mutex> lock(mCollectionMutex);
    return mCollections;
}

bool SoundLibraryBase::FindCollection(const Uuid& uuid, CollectionInfo& info) const
{
    std::lock_guard<std::mutex> lock(mCollectionMutex);
    const auto found = mCollections.find(uuid);
    if (found == mCollections.end())
        return false;
    info = found->second;
    return true;
}

} // namespace Quorvane::Desktop
