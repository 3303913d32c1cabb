#include "Engine/Context/SharedThreadTimerContext.h"

#include "Engine/Context/Context.h"
#include "System/SharedThreadTimer.h"

namespace Quorvane {

SharedThreadTimerContext::SharedThreadTimerContext(Context& context) : mContext(context)
{
    Context* installed = &mContext;
    SharedThreadTimer::SetThreadHooks(
        [installed] {
            Context::sContext = installed;
            installed->GetSubrateTaskQueue().RegisterProducerThread();
        },
        [installed] {
            installed->GetSubrateTaskQueue().UnregisterProducerThread();
            Context::sContext = nullptr;
        });
    // The hooks apply when the thread starts: restart a thread that already
    // runs, and start it now, so that armed timers go on with the context.
    SharedThreadTimer::StopTimerThread();
    const auto starter = SharedThreadTimer::CreateFunctionCallTimer([] {});
    starter->Start(1000);
    starter->Stop(true);
}

SharedThreadTimerContext::~SharedThreadTimerContext()
{
    // The exit hook still runs here (ring unregistered, sContext cleared).
    SharedThreadTimer::StopTimerThread();
    SharedThreadTimer::SetThreadHooks(nullptr, nullptr);
    // A Start in between would have started it with this context again.
    SharedThreadTimer::StopTimerThread();
}

} // namespace Quorvane
