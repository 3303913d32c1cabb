/*
 * Hands out one shared set of touch-pad descriptors, built on the first call.
 */
#include "Parameter/Catalogue/TouchPadPhysicsDescriptors.h"

namespace Quorvane {

const TouchPadPhysicsDescriptors& GetTouchPadPhysicsDescriptors()
{
    static const TouchPadPhysicsDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
