#include "Storage/PoolObjectLoader.h"

#include "Storage/PoolObject.h"

namespace Quorvane {

void SynchronousPoolObjectLoader::RequestLoad(PoolObject* object, int priority)
{
    if (object == nullptr || priority >= kNoLoad || object->IsDying())
        return;
    object->SetLoadStatus(PoolObject::LOADING);
    volatile bool abort = false;
    const PoolObject* previous = mLoading;
    mLoading = object;
    const int status = object->DoBackgroundLoad(&abort);
    mLoading = previous;
    object->SetLoadStatus(status);
    // Discarded while it loaded: the cancel left the deletion to us.
    if (object->IsDying() && object != mLoading)
        delete object;
}

void SynchronousPoolObjectLoader::CancelLoad(PoolObject* object)
{
    if (object != nullptr && object->IsDying() && object != mLoading)
        delete object;
}

bool SynchronousPoolObjectLoader::IsLoadingOnCurrentThread(const PoolObject* object) const
{
    return object != nullptr && object == mLoading;
}

} // namespace Quorvane
