#pragma once

// Stand-in of the mixer, installed as the block schedule's mixer stage: on
// the mixer thread it adds every voice output bus slot written this period
// (all synthesis threads, all eight slots) into the period's output, and
// appends the output to a capture buffer while the buffer has room (reserve
// it with ReserveCapture before the run: the stage never allocates).
//
// Threads: ReserveCapture, ClearCapture and GetCapture on the control side
// between runs (the capture belongs to the thread that runs the periods
// while they run); the stage's calls on the audio threads.

#include <cstddef>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Engine/EngineStages.h"
#include "Engine/VoiceOutputBuses.h"

namespace Quorvane::TestSupport {

class MixerStage : public Quorvane::MixerStage {
public:
    explicit MixerStage(VoiceOutputBuses& buses) : mBuses(buses) {}

    // Room for `frames` captured stereo frames.
    void ReserveCapture(std::size_t frames) { mCapture.reserve(2 * frames); }
    void ClearCapture() { mCapture.clear(); }
    // Interleaved stereo frames of the periods run since the last clear.
    const std::vector<float>& GetCapture() const { return mCapture; }
    std::size_t GetCapturedFrames() const { return mCapture.size() / 2; }

    // ----- Quorvane::MixerStage (audio threads) -----
    void ProcessMixerSubRate() override {}
    void PrepareBlock(const float*, float* output) override { mOutput = output; }
    void ProcessBlock() override
    {
        if (mOutput == nullptr)
            return;
        for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread) {
            for (int slot = 0; slot < VoiceOutputBuses::kSlotCount; ++slot) {
                const VoiceOutputBuses::Slot& bus = mBuses.Get(thread, slot);
                if (!bus.written)
                    continue;
                for (int i = 0; i < AudioBlock::kSamples; ++i)
                    mOutput[i] += bus.frames[i];
            }
        }
        if (mCapture.capacity() - mCapture.size() >= static_cast<std::size_t>(AudioBlock::kSamples))
            mCapture.insert(mCapture.end(), mOutput, mOutput + AudioBlock::kSamples);
    }
    void EndPeriod() override {}

private:
    VoiceOutputBuses& mBuses;
    float* mOutput = nullptr;
    std::vector<float> mCapture;
};

} // namespace Quorvane::TestSupport
