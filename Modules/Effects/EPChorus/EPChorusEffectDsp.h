#pragma once

#include <cstdint>

#include "Modules/Effects/EPChorus/EPChorusAudioRateParams.h"

namespace Quorvane {

// The EP Chorus's audio side: the two inputs averaged, low-passed into a
// 512-sample line, read at a point a smoothed triangle LFO moves around 263
// samples, freed of DC, softly saturated and added to both outputs. The
// line is never cleared: until it has been written through once, reads
// older than the first written sample are silent.
class EPChorusEffectDsp : public EffectDsp<EPChorusAudioRateParams> {
public:
    static constexpr std::uint32_t kLineLength = 512;
    static constexpr std::uint32_t kLineMask = kLineLength - 1;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // Phase and sweep to 0, the slot's delay memory taken; the filter, the
    // blocker, the counter and the filled flag stay.
    void Reset(EffectSlotFader& fader) override;

    // Observers for tests.
    float GetSmoothedSweep() const { return mSweep; }
    std::uint32_t GetPhase() const { return mPhase; }

private:
    float mX1 = 0.0f;
    float mY1 = 0.0f;
    float mX2 = 0.0f;
    float mY2 = 0.0f;
    std::uint32_t mPhase = 0;
    // Between -0.5 and +0.5.
    float mSweep = 0.0f;
    std::uint32_t mCounter = 0;
    bool mFilled = false;
    float* mLine = nullptr;
    float mPreviousRead = 0.0f;
    float mBlocked = 0.0f;
};

} // namespace Quorvane
