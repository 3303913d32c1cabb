#pragma once

#include <array>

#include "SubRate/Mixer/MixerOutputStage.h"
#include "SubRate/Mixer/PerformanceMixerRecord.h"

namespace Quorvane {

class Mixer;

// The audio side of one performance slot (0 or 1), owned by the
// sounding-track manager: each block it runs the slot's two common effect
// LFO ramps (in the mixer's ramp set, where the effects read them), the
// channels on the slot's chain, and the output stages, whose results it
// mixes into the final outputs with a level ramp from the level reached to
// the record's.
//
// Threads: ProcessBlock on the "Mixer" thread (from the sounding-track
// stage's mixer pass, ahead of the mixer stage); Start, Stop and
// CheckFinishRequest on the "Main Audio" thread while the mixer is not
// running. Nothing here allocates, locks or makes a system call.
class PerformanceSlotAudio {
public:
    explicit PerformanceSlotAudio(Mixer& mixer) : mMixer(mixer) {}

    // A performance begins to sound in slot `slot`: its level, restarted
    // ramps, its output stages as the record holds them.
    void Start(int slot, const PerformanceMixerRecord& record);
    void Stop() { mActive = false; }
    // Once per period: finished when the record asks for it.
    void CheckFinishRequest(const PerformanceMixerRecord& record);

    // One block of slot `slot` as `record` asks (nothing while the slot is
    // not active or has finished, or for a slot that does not exist).
    void ProcessBlock(int slot, const PerformanceMixerRecord& record);

    bool IsActive() const { return mActive; }
    bool IsFinished() const { return mFinished; }
    float GetLevel() const { return mLevel; }
    const MixerOutputStageState& GetOutputStage(int output) const
    {
        return mOutputs[static_cast<std::size_t>(output)];
    }

private:
    Mixer& mMixer;
    bool mActive = false;
    bool mFinished = false;
    float mLevel = 0.0f;
    std::array<MixerOutputStageState, PerformanceMixerRecord::kMaxOutputChannels> mOutputs{};
};

} // namespace Quorvane
