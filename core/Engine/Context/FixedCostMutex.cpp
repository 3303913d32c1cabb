/*
 * Holds the mutex in a function-local static, built on first call.
 */
#include "Engine/Context/FixedCostMutex.h"

namespace Quorvane {

std::recursive_mutex& FixedCostMutex()
{
    static std::recursive_mutex sMutex;
    return sMutex;
}

} // namespace Quorvane
