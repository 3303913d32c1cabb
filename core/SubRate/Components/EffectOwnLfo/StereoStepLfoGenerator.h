#pragma once

#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"
#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"

#include <cstdint>

namespace Quorvane {

// Renders the stereo step LFO ("Effect Own LFO Wave with Step and Random")
// on the "Mixer" thread, 64 stereo frames per block: "Triangle" and "Sine"
// follow the main clock; "Step-Tri", "Step-Sin" and "Random" hold a value
// each time the step clock completes a cycle and approach it by 1/64 of the
// remaining distance per sample.
class StereoStepLfoGenerator {
public:
    static constexpr int kFramesPerBlock = 64;

    // Lives in the effect's audio object; all 0 after construction and not
    // reset by parameter changes.
    struct State {
        std::uint32_t mainPhase = 0;
        std::uint32_t stepPhase = 0;
        std::uint32_t random = 0;
        float heldLeft = 0.0f;
        float heldRight = 0.0f;
        double smoothedLeft = 0.0;
        double smoothedRight = 0.0;
    };

    // Writes kFramesPerBlock interleaved (left, right) frames into `output`.
    // With `invertShape` the record's shape is negated.
    static void Generate(State& state, const EffectLfoAudioContext& context, const EffectLfoRecord& record,
                         float* output, bool invertShape);
};

} // namespace Quorvane
