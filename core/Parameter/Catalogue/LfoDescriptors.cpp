/*
 * The first call builds the LFO descriptors; later calls share them.
 */
#include "Parameter/Catalogue/LfoDescriptors.h"

namespace Quorvane {

const LfoDescriptors& GetLfoDescriptors()
{
    static const LfoDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
