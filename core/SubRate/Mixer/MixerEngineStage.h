#pragma once

#include "Engine/EngineStages.h"

namespace Quorvane {

class Mixer;
class VoiceOutputBuses;

// The mixer's part of the engine's block schedule:
// - sub-rate pass: the effect slots' phase reset after a slot was taken or
//   given back; a master volume the main output received;
// - after the sub-rate pass ("Main Audio"): the buffer exchange, which also
//   takes over what the synthesis threads mixed into the engine's voice
//   output buses in the last period (the schedule clears their flags right
//   after this call, before the synthesis threads run again);
// - "Mixer" thread, after the performance slots have run: final output 0
//   into the period's output, then the mixer's main output (when the
//   product made one) scales it;
// - end of the period: the effect slots' current phase byte back to 0.
// A channel's synthesis output therefore reaches the period output one
// period after it was rendered.
//
// Threads: as above. Nothing here allocates, locks or makes a system call.
class MixerEngineStage : public MixerStage {
public:
    // `mixer` and `partials` (the block schedule's voice output buses)
    // outlive the stage.
    MixerEngineStage(Mixer& mixer, VoiceOutputBuses& partials) : mMixer(mixer), mPartials(partials) {}

    void ProcessMixerSubRate() override;
    void PrepareBlock(const float* input, float* output) override;
    void ProcessBlock() override;
    void EndPeriod() override;

private:
    Mixer& mMixer;
    VoiceOutputBuses& mPartials;
    float* mOutput = nullptr;
};

} // namespace Quorvane
