/*
 * Keeps one table of touch-pad blocks per context: Install returns the table Find already sees and
 * emplaces one only when Find gives null.
 */
#include "Bank/PerformanceTouchPadBlock.h"

#include "Engine/Context/Context.h"

namespace Quorvane {

PerformanceTouchPadBlocks& PerformanceTouchPadBlocks::Install(Context& context)
{
    if (PerformanceTouchPadBlocks* blocks = Find(context))
        return *blocks;
    return context.GetComponents().Emplace<PerformanceTouchPadBlocks>();
}

PerformanceTouchPadBlocks* PerformanceTouchPadBlocks::Find(Context& context)
{
    return context.GetComponents().Find<PerformanceTouchPadBlocks>();
}

} // namespace Quorvane
