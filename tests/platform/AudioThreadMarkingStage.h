#pragma once

#include "Engine/EngineStages.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane::Testing {

// The sounding-track manager's stage as the schedule calls it, marking the
// audio threads for the allocation and lock counters: the synthesis and
// mixer threads from their first call on, "Main Audio" from the start of
// each period's sub-rate pass to the end of its period (what the test thread
// does between periods is control-side work). Every call is passed on
// unchanged.
class AudioThreadMarkingStage : public SoundingTrackStage {
public:
    explicit AudioThreadMarkingStage(SoundingTrackStage& stage) : mStage(stage) {}
    void ProcessPreSubRate() override
    {
        AllocationCounter::MarkCurrentThread(true);
        mStage.ProcessPreSubRate();
    }
    void ProcessPatchesBeforeEvents() override { mStage.ProcessPatchesBeforeEvents(); }
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override
    {
        mStage.HandleMidiMessage(context, message);
    }
    void ProcessSubRate() override { mStage.ProcessSubRate(); }
    void ProcessPatchesAfterSubRate() override { mStage.ProcessPatchesAfterSubRate(); }
    void DealTracks() override { mStage.DealTracks(); }
    void ProcessSynthesisPhase(int phase, int list) override
    {
        AllocationCounter::MarkCurrentThread(true);
        mStage.ProcessSynthesisPhase(phase, list);
    }
    void ProcessMixer() override
    {
        AllocationCounter::MarkCurrentThread(true);
        mStage.ProcessMixer();
    }
    void CheckSlotFlags() override
    {
        mStage.CheckSlotFlags();
        AllocationCounter::MarkCurrentThread(false);
    }

private:
    SoundingTrackStage& mStage;
};

} // namespace Quorvane::Testing
