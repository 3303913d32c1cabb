/*
 * Builds the meter descriptors on first use and returns that one instance.
 */
#include "Parameter/Catalogue/SystemMeterDescriptors.h"

namespace Quorvane {

const SystemMeterDescriptors& GetSystemMeterDescriptors()
{
    static const SystemMeterDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
