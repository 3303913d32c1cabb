/*
 * Runs each load inside the RequestLoad call and keeps a stack of the loads in progress. Requests
 * and cancels both end in the same deletion check, which finds an object still loading further out
 * on that stack, so a nested load or a cancel cannot free it too early.
 */
#include "Storage/PoolObjectLoader.h"

#include <algorithm>

#include "Storage/PoolObject.h"

namespace Quorvane {

int SynchronousPoolObjectLoader::RequestLoad(PoolObject* object, int priority)
{
    if (object == nullptr)
        return PoolObject::NOT_LOADED;
    if (priority >= kNoLoad || object->IsDying())
        return object->GetLoadStatus();
    object->SetLoadStatus(PoolObject::LOADING);
    std::atomic<bool> abort = false;
    mLoading.push_back(object);
    const int status = object->DoBackgroundLoad(&abort);
    mLoading.pop_back();
    object->SetLoadStatus(status);
    // Discarded while it loaded: the cancel left the deletion to us.
    DeleteIfDone(object);
    // Taken from the local, since the object may just have been deleted.
    return status;
}

void SynchronousPoolObjectLoader::CancelLoad(PoolObject* object, bool force)
{
    if (object != nullptr)
        DeleteIfDone(object);
}

bool SynchronousPoolObjectLoader::IsLoadingOnCurrentThread(const PoolObject* object) const
{
    return object != nullptr && std::find(mLoading.begin(), mLoading.end(), object) != mLoading.end();
}

void SynchronousPoolObjectLoader::DeleteIfDone(PoolObject* object)
{
    if (object->IsDying() && object->GetReferenceCount() == 0 && !IsLoadingOnCurrentThread(object))
        delete object;
}

} // namespace Quorvane
