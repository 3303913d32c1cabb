/*
 * Finds live descriptors by id through weak references and holds the recently used ones alive in a
 * list. An entry with isKept set stores an iterator into that list, so the flag must be cleared
 * whenever its node goes. Strong references taken off the list are moved into the caller's
 * released vector, not destroyed here.
 */
#include "API/Client/RemoteDescriptorCache.h"

#include "API/Client/RemoteParameterDescriptor.h"

namespace Quorvane {

RemoteDescriptorCache::Descriptor RemoteDescriptorCache::Find(std::int64_t id, bool keep, Released& released)
{
    const auto found = mEntries.find(id);
    if (found == mEntries.end())
        return nullptr;
    // Locking gives a strong reference, so the descriptor cannot die between this check and its
    // return.
    Descriptor live = found->second.descriptor.lock();
    if (live && keep)
        Keep(found->second, live, released);
    return live;
}

void RemoteDescriptorCache::Store(std::int64_t id, const Descriptor& descriptor, bool keep, Released& released)
{
    Entry& entry = mEntries[id];
    // The iterator is valid only while isKept is set, so the flag is tested first. Storing the
    // same descriptor again leaves its place alone.
    if (entry.isKept && *entry.kept != descriptor)
        Unkeep(entry, released);
    entry.descriptor = descriptor;
    if (keep)
        Keep(entry, descriptor, released);
}

void RemoteDescriptorCache::ForgetExpired(std::int64_t id)
{
    const auto found = mEntries.find(id);
    // A kept descriptor lives: only an entry that is not kept can expire.
    if (found != mEntries.end() && found->second.descriptor.expired())
        mEntries.erase(found);
}

void RemoteDescriptorCache::DropKept(Released& released)
{
    for (auto& [id, entry] : mEntries)
        entry.isKept = false;
    for (Descriptor& descriptor : mKept)
        released.push_back(std::move(descriptor));
    mKept.clear();
}

void RemoteDescriptorCache::Clear(Released& released)
{
    DropKept(released);
    mEntries.clear();
}

void RemoteDescriptorCache::SetLimit(std::size_t limit, Released& released)
{
    mLimit = limit;
    Trim(released);
}

void RemoteDescriptorCache::Keep(Entry& entry, const Descriptor& descriptor, Released& released)
{
    if (entry.isKept) {
        // Splicing moves the node without invalidating the stored iterator.
        mKept.splice(mKept.begin(), mKept, entry.kept);
        return;
    }
    // One whose digest could not be had is not kept: a later lookup asks
    // again once its last holder has gone.
    if (mLimit == 0 || !descriptor->IsDigestLoaded())
        return;
    mKept.push_front(descriptor);
    entry.kept = mKept.begin();
    entry.isKept = true;
    // The new node is at the front and the limit is at least 1, so trimming cannot evict it.
    Trim(released);
}

void RemoteDescriptorCache::Unkeep(Entry& entry, Released& released)
{
    released.push_back(std::move(*entry.kept));
    mKept.erase(entry.kept);
    entry.isKept = false;
}

void RemoteDescriptorCache::Trim(Released& released)
{
    while (mKept.size() > mLimit) {
        const auto found = mEntries.find(mKept.back()->GetDescriptorId());
        // The flag is cleared only if the entry points at this very node; an entry that refers to
        // another node keeps its own state.
        if (found != mEntries.end() && found->second.isKept && &*found->second.kept == &mKept.back())
            found->second.isKept = false;
        // The back is the least recently used: with limit 2 and C, B, A from the front, A goes.
        released.push_back(std::move(mKept.back()));
        mKept.pop_back();
    }
}

} // namespace Quorvane
