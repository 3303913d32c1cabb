/*
 * Builds the filter descriptors on first use and shares them.
 */
#include "Parameter/Catalogue/FilterDescriptors.h"

namespace Quorvane {

const FilterDescriptors& GetFilterDescriptors()
{
    static const FilterDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
