#pragma once

#include "Modules/Effects/VintageCustomWah/EffectVintageCustomWah.h"
#include "Modules/Effects/VintageCustomWah/VintageCustomWahAudioRateParams.h"
#include "Modules/Effects/VintageCustomWah/VintageCustomWahEffectDsp.h"

namespace Quorvane {

// "Vintage/Custom Wah", type 82, category "Wah": fixed cost 26300, no delay
// memory, nothing cleared.
class EffectAlgorithmVintageCustomWah
    : public EffectAlgorithm<EffectVintageCustomWah, VintageCustomWahAudioRateParams, VintageCustomWahEffectDsp> {
public:
    EffectAlgorithmVintageCustomWah()
        : EffectAlgorithm({82, "Vintage/Custom Wah", "Wah", 26300, 0, false, false})
    {
    }
};

} // namespace Quorvane
