/*
 * Drains the engine context's sub-rate tasks in a loop until a stop is requested.
 */
#include "Engine/Context/EditTransactionThread.h"

#include "Engine/Context/Context.h"

namespace Quorvane {

EditTransactionThread::EditTransactionThread(Context& context) : ThreadWithContext(kName, &context), mEngineContext(context)
{
}

EditTransactionThread::~EditTransactionThread()
{
    // Must run here, since Run uses a member that is gone in the base destructor.
    Stop(kDefaultStopTimeoutMs);
}

void EditTransactionThread::Run()
{
    while (!ShouldStop()) {
        mEngineContext.DrainSubrateTasks();
        WaitForStopRequest(kDrainIntervalMs);
    }
}

} // namespace Quorvane
