#pragma once

#include <cstdint>

#include "Modules/Effects/DelayLine/SaturatingChorusLine.h"
#include "Modules/Effects/VintageChorus/VintageChorusAudioRateParams.h"

namespace Quorvane {

// The Vintage Chorus's audio side, of the EP Chorus's shape with its own
// constants: the saturating chorus line read at a point gliding toward a
// blend of a triangle LFO and the manual position. Mono output adds the
// result to both channels; stereo output adds it to the right channel and
// the unprocessed left input to the left.
class VintageChorusEffectDsp : public EffectDsp<VintageChorusAudioRateParams> {
public:
    static constexpr std::uint32_t kLineLength = SaturatingChorusLine::kLength;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // The position set to the sweep's target for the current phase (so the
    // read point starts where the sweep is), the slot's delay memory taken;
    // the phase, filter, blocker, counter and filled flag stay.
    void Reset(EffectSlotFader& fader) override;

    // Observers for tests: the smoothed position 0..1 and the phase.
    float GetPosition() const { return mPosition; }
    std::uint32_t GetPhase() const { return mPhase; }

private:
    SaturatingChorusLine mLine;
    std::uint32_t mPhase = 0;
    float mPosition = 0.0f;
};

} // namespace Quorvane
