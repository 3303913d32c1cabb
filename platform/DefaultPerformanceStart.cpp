#include "platform/DefaultPerformanceStart.h"

#include "Bank/PerformanceSelect.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"

namespace Quorvane {

void DefaultPerformanceStart::Start(EngineContext& context)
{
    PerformanceSelect::Install(context, context.GetServerRoot());
    // "Engine BG Task" runs its tasks in order: the sound-data preload that
    // the engine's start queued there ends first.
    EngineContext* target = &context;
    context.GetEngine().PostBackgroundTask([target] { SelectDefaultPerformance(*target); });
}

void DefaultPerformanceStart::SelectDefaultPerformance(EngineContext& context)
{
    PerformanceSelect* select = PerformanceSelect::Find(context);
    if (select == nullptr || context.IsShuttingDown())
        return;
    Context::ScopedInstall install(&context);
    ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
    select->Select(kDefaultRowId);
}

} // namespace Quorvane
