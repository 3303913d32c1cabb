/*
 * Links the unreferenced objects into one doubly linked list through pointers kept in the objects
 * themselves, so adding and removing need no search. Entries join at the head and are freed from
 * the tail, which is the one unused for longest. Unlink takes no lock and relies on its callers
 * for it.
 */
#include "Storage/DynamicObjectPoolManager.h"

#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/PoolObject.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {

DynamicObjectPoolManager::DynamicObjectPoolManager(ObjectTreeLock& treeLock, PoolObjectLoader& loader)
    : mTreeLock(treeLock), mLoader(loader)
{
}

DynamicObjectPoolManager::~DynamicObjectPoolManager()
{
    FreeAllUnused();
}

void DynamicObjectPoolManager::Unlink(PoolObject* object)
{
    if (!object->mInUnusedList)
        return;
    if (object->mPrevious != nullptr)
        object->mPrevious->mNext = object->mNext;
    else
        mHead = object->mNext;
    if (object->mNext != nullptr)
        object->mNext->mPrevious = object->mPrevious;
    else
        mTail = object->mPrevious;
    object->mNext = nullptr;
    object->mPrevious = nullptr;
    object->mInUnusedList = false;
}

void DynamicObjectPoolManager::AddUnused(PoolObject* object)
{
    ObjectTreeLock::WriteGuard tree(mTreeLock);
    // An object already listed is taken out first, so adding it again moves it to the newest end.
    Unlink(object);
    object->mNext = mHead;
    if (mHead != nullptr)
        mHead->mPrevious = object;
    mHead = object;
    if (mTail == nullptr)
        mTail = object;
    object->mInUnusedList = true;
}

void DynamicObjectPoolManager::RemoveUnused(PoolObject* object)
{
    ObjectTreeLock::WriteGuard tree(mTreeLock);
    Unlink(object);
}

bool DynamicObjectPoolManager::FreeOldestUnused()
{
    ObjectTreeLock::WriteGuard tree(mTreeLock);
    PoolObject* oldest = mTail;
    // When the tail is being loaded on this thread, newer entries are not tried.
    if (oldest == nullptr || mLoader.IsLoadingOnCurrentThread(oldest))
        return false;
    Unlink(oldest);
    oldest->Discard();
    return true;
}

void DynamicObjectPoolManager::FreeAllUnused()
{
    while (PoolObject* oldest = mTail) {
        // Unlinking moves mTail on, which is what ends the loop.
        Unlink(oldest);
        oldest->Discard();
    }
}

} // namespace Quorvane
