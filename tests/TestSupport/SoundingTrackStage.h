#pragma once

// Stand-in of the sounding-track manager for one instrument track that plays
// program patches, installed as the block schedule's sounding-track stage:
// - the track (`track`, a PatchTrackStandIn) is the owner to give the slots
//   and patches it plays; it answers the track's voice allocator and the
//   engine's voice output buses;
// - MIDI reaches the track's TimbreVoiceAllocator, whose program passes each
//   note-on to HandleNote of the patches;
// - the patches' pre-event step (the allocator's block step, then each
//   patch's ReleaseFinishedLanes) and their post step run on the sub-rate
//   pass;
// - each synthesis phase runs, for list `list`, phase 0: the patches'
//   StepActivation (each acts on its own thread only) and voice modulators,
//   phase 1: their ProcessSubRate, phase 2: their RenderList.
// The patches are those of the slots added (the patch each slot's audio side
// plays, taken again at the pre-event and the post step, so that a type
// change made by a control thread is followed from the period it lands in)
// followed by those added directly.
//
// Threads: Add* on the control side while the audio loop is stopped; the
// stage's calls on the audio threads, which allocate, lock and make no
// system call (the lists are reserved when patches are added).

#include <vector>

#include "Engine/EngineStages.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/VoiceOutputBuses.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/ProgramPatchBase.h"
#include "TestSupport/PatchTrackStandIn.h"
#include "TestSupport/PatchVoiceProgram.h"

namespace Quorvane::TestSupport {

class SoundingTrackStage : public Quorvane::SoundingTrackStage {
public:
    static constexpr std::size_t kMaxPatches = 16;

    SoundingTrackStage(VoicePool& pool, VoiceInitialStatePool& initialStates, VoiceOutputBuses& buses)
        : allocator(pool, initialStates)
    {
        allocator.SetProgram(&program);
        track.allocator = &allocator;
        track.buses = &buses;
        mSlots.reserve(kMaxPatches);
        mPatches.reserve(kMaxPatches);
        program.patches.reserve(kMaxPatches);
    }

    // Control side, while the audio loop is stopped.
    void AddSlot(DynamicProgramPatch& slot)
    {
        if (mSlots.size() + mPatches.size() < kMaxPatches)
            mSlots.push_back(&slot);
        TakePatches();
    }
    void AddPatch(ProgramPatchBase& patch)
    {
        if (mSlots.size() + mPatches.size() < kMaxPatches)
            mPatches.push_back(&patch);
        TakePatches();
    }

    // ----- Quorvane::SoundingTrackStage (audio threads) -----
    void ProcessPreSubRate() override {}
    void ProcessPatchesBeforeEvents() override
    {
        TakePatches();
        allocator.ProcessBlock();
        for (ProgramPatchBase* patch : program.patches)
            patch->ReleaseFinishedLanes();
    }
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message) override
    {
        allocator.HandleMidiMessage(message);
    }
    void ProcessSubRate() override {}
    // The transactions of this pass may have switched a slot's patch.
    void ProcessPatchesAfterSubRate() override { TakePatches(); }
    void DealTracks() override {}
    void ProcessSynthesisPhase(int phase, int list) override
    {
        for (ProgramPatchBase* patch : program.patches) {
            switch (phase) {
            case 0:
                patch->StepActivation(list);
                patch->ProcessVoiceModulators(patch->GetVoiceList(list));
                break;
            case 1:
                patch->ProcessSubRate(patch->GetVoiceList(list));
                break;
            case 2:
                patch->RenderList(list);
                break;
            default:
                break;
            }
        }
    }
    void ProcessMixer() override {}
    void CheckSlotFlags() override {}

    PatchTrackStandIn track;
    PatchVoiceProgram program;
    TimbreVoiceAllocator allocator;

private:
    // The program's patches: every slot's audio patch (none while a slot
    // changes type), then the patches added directly.
    void TakePatches()
    {
        program.patches.clear();
        for (DynamicProgramPatch* slot : mSlots)
            if (ProgramPatchBase* patch = slot->GetAudioPatch())
                program.patches.push_back(patch);
        for (ProgramPatchBase* patch : mPatches)
            program.patches.push_back(patch);
    }

    std::vector<DynamicProgramPatch*> mSlots;
    std::vector<ProgramPatchBase*> mPatches;
};

} // namespace Quorvane::TestSupport
