/*
 * Builds the key-tracking descriptors on the first call and shares that instance.
 */
#include "Parameter/Catalogue/KeyTrackingDescriptors.h"

namespace Quorvane {

const KeyTrackingDescriptors& GetKeyTrackingDescriptors()
{
    static const KeyTrackingDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
