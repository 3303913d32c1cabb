/*
 * Holds the shared descriptors in a function-local static, which C++ initialises once.
 */
#include "Engine/Meters/SystemMeterDescriptors.h"

namespace Quorvane {

SystemMeterDescriptors& SystemMeterDescriptors::GetInstance()
{
    static SystemMeterDescriptors instance;
    return instance;
}

} // namespace Quorvane
