/*
 * Builds the shared descriptor set on the first call, then returns that same instance.
 */
#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

const SharedValueDescriptors& GetSharedValueDescriptors()
{
    static const SharedValueDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
