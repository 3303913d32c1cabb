#include "Engine/Context/Context.h"

namespace Quorvane {

thread_local Context* Context::sContext = nullptr;

Context::Context() : mTaskQueue(&mAudioThreads) {}

Context::~Context()
{
    SetShuttingDown(true);
    DestroyComponents();
    mTransactionFifo.SetBypassed(true);  // releases any caller still waiting
    if (sContext == this)
        sContext = nullptr;
}

} // namespace Quorvane
