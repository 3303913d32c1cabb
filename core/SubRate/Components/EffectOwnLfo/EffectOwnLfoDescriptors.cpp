/*
 * Picks the effect-own LFO group out of the shared effect descriptors, by reference.
 */
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfoDescriptors.h"

namespace Quorvane {

const EffectOwnLfoDescriptors& GetEffectOwnLfoDescriptors()
{
    return GetEffectParameterDescriptors().ownLfo;
}

} // namespace Quorvane
