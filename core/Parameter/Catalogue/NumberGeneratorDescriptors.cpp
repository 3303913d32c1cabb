/*
 * Hands out one shared set of number-generator descriptors, built on first use.
 */
#include "Parameter/Catalogue/NumberGeneratorDescriptors.h"

namespace Quorvane {

const NumberGeneratorDescriptors& GetNumberGeneratorDescriptors()
{
    static const NumberGeneratorDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
