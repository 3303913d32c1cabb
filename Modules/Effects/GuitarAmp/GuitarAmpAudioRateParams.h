#pragma once

#include <cstdint>

#include "Modules/Effects/GuitarAmp/GuitarAmpRecords.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Guitar Amp's values of one block, computed by EffectGuitarAmp in the
// sub-rate pass and read by GuitarAmpEffectDsp on the "Mixer" thread; built
// in place with every value 0.
class GuitarAmpAudioRateParams : public EffectAudioRateParams<GuitarAmpAudioRateParams> {
public:
    // Entries of "Amp Type" (0 .. 15) and "Cabinet Type" (0 .. 9).
    using AmpType = std::int8_t;
    using CabinetType = std::int8_t;

    AmpType ampType = 0;
    // D × 128 × drive², D the model's drive scale.
    float driveGain = 0.0f;
    // The bass high-pass (gain c, pole b) at the model's bass curve.
    float bassC = 0.0f;
    float bassB = 0.0f;
    float middle = 0.0f;
    float treble = 0.0f;
    // The cut/presence crossfade, 0 .. 1.
    float presence = 0.0f;
    // Linear gain of "Volume".
    float volume = 0.0f;
    bool equalizerOn = false;
    // The four bands' peaking sections, band k in lane k.
    GuitarAmpSectionLanes bands{};
    bool cabinetOn = false;
    CabinetType cabinetType = 0;
    // "Air" as a fraction.
    float air = 0.0f;
};

} // namespace Quorvane
