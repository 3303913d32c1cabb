/*
 * Looks up the refresh component in the given context and calls its function when one is set.
 */
#include "Bank/ScaleSettingsRefresh.h"

#include "Engine/Context/Context.h"

namespace Quorvane {

void ScaleSettingsRefresh::Request(const Context& context)
{
    const ScaleSettingsRefresh* refresh = context.GetComponent<ScaleSettingsRefresh>();
    if (refresh != nullptr && refresh->function)
        refresh->function();
}

} // namespace Quorvane
