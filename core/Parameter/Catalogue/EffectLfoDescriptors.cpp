/*
 * Builds the effect LFO rate descriptor on first use and shares it.
 */
#include "Parameter/Catalogue/EffectLfoDescriptors.h"

namespace Quorvane {

const EffectLfoDescriptors& GetEffectLfoDescriptors()
{
    static const EffectLfoDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
