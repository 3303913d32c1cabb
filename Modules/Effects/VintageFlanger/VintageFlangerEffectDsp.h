#pragma once

#include <cstdint>

#include "Modules/Effects/VintageFlanger/VintageFlangerAudioRateParams.h"

namespace Quorvane {

// The Vintage Flanger's audio object: the summed input plus the soft-limited
// feedback, low-passed into a 1024-sample line, read by one tap at 25 .. 769
// samples that a cubed triangle LFO, heavily slewed, sweeps around the
// manual position. The tap, freed of DC and soft-limited, is the feedback
// and the wet signal of both channels.
//
// A new reset count in the block restarts the LFO at the block's reset phase
// before the block's first frame. The line is never cleared: positions not
// yet written read as silence until the line has been written through once.
class VintageFlangerEffectDsp : public EffectDsp<VintageFlangerAudioRateParams> {
public:
    static constexpr std::uint32_t kLineLength = 1024;
    static constexpr std::uint32_t kLineMask = kLineLength - 1;
    static constexpr float kSlew = 0.00012195110321044922f;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // The block's reset count and phase, the sweep set straight to its target
    // at that phase, and the slot's delay memory; the gains, filters, taps,
    // counter, flag and line stay.
    void Reset(EffectSlotFader& fader) override;

    std::uint32_t GetPhase() const { return mPhase; }
    float GetSweepPosition() const { return mPosition; }
    // The tap's delay of the last frame, in samples.
    float GetTapDelay() const { return 744.0f * mPosition + 25.0f; }

    // The sweep's target: Depth × |x|³ + (1 − Depth) × (1 − Manual)² for the
    // phase x (−1 .. 1).
    static float SweepTarget(std::uint32_t phase, float depthComplement, float manualPosition);

private:
    // u[n−1], y[n−1], u[n−2], y[n−2] of the input low-pass.
    float mFilter[4] = {};
    std::uint32_t mSeenResetCount = 0;
    std::uint32_t mPhase = 0;
    float mPosition = 0.0f;
    std::uint32_t mWriteCounter = 0;
    bool mFilled = false;
    float* mDelayMemory = nullptr;
    float mPreviousTap = 0.0f;
    float mDcBlockedTap = 0.0f;
};

} // namespace Quorvane
