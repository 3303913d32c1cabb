#pragma once

#include <cstdint>

#include "Modules/Effects/DelayLine/SaturatingChorusLine.h"
#include "Modules/Effects/EPChorus/EPChorusAudioRateParams.h"

namespace Quorvane {

// The EP Chorus's audio side: the saturating chorus line read at a point a
// smoothed triangle LFO moves around 263 samples, added to both outputs.
class EPChorusEffectDsp : public EffectDsp<EPChorusAudioRateParams> {
public:
    static constexpr std::uint32_t kLineLength = SaturatingChorusLine::kLength;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // Phase and sweep to 0, the slot's delay memory taken; the filter, the
    // blocker, the counter and the filled flag stay.
    void Reset(EffectSlotFader& fader) override;

    // Observers for tests.
    float GetSmoothedSweep() const { return mSweep; }
    std::uint32_t GetPhase() const { return mPhase; }

private:
    SaturatingChorusLine mLine;
    std::uint32_t mPhase = 0;
    // Between -0.5 and +0.5.
    float mSweep = 0.0f;
};

} // namespace Quorvane
