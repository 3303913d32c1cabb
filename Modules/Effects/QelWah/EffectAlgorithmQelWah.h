#pragma once

#include "Modules/Effects/QelWah/EffectQelWah.h"
#include "Modules/Effects/QelWah/QelWahAudioRateParams.h"
#include "Modules/Effects/QelWah/QelWahEffectDsp.h"

namespace Quorvane {

// "QEL Wah", type 85, category "Wah": fixed cost 21600, no delay memory,
// nothing cleared.
class EffectAlgorithmQelWah : public EffectAlgorithm<EffectQelWah, QelWahAudioRateParams, QelWahEffectDsp> {
public:
    EffectAlgorithmQelWah() : EffectAlgorithm({85, "QEL Wah", "Wah", 21600, 0, false, false}) {}
};

} // namespace Quorvane
