/*
 * Looks the slot up among the context's components on each call.
 */
#include "Bank/GlobalScaleSlot.h"

#include "Engine/Context/Context.h"

namespace Quorvane {

GlobalScaleSlot* GlobalScaleSlot::Find(Context& context)
{
    return context.GetComponent<GlobalScaleSlot>();
}

} // namespace Quorvane
