#pragma once

// A stand-in for the engine's sounding-track stage and mixer for one track
// playing an OscillatorVoicePatch: MIDI reaches a voice allocator over the
// engine's voice pool, the sub-rate pass runs the patch's sub-rate step,
// each synthesis thread renders the patch's vectors of its own list into its
// own row of the engine's voice output bus, and the mixer sums every written
// bus slot into the period's output, which it also appends to a capture
// buffer. Every audio-side call marks its thread for the allocation counter;
// nothing here allocates once it is built (the capture is sized before the
// run).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Engine/EngineStages.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/Voice/VoiceProgram.h"
#include "Engine/Voice/VoiceRequest.h"
#include "Engine/VoiceOutputBuses.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Components/OscillatorVoicePatch.h"

namespace Quorvane::Testing {

// A program of one patch: one voice per note-on.
class OneVoiceProgram : public VoiceProgram {
public:
    explicit OneVoiceProgram(VoicePatch& patch) : mPatch(patch) { templateState.patch = &patch; }

    bool BuildVoiceRequest(const MidiMessage& noteOn, VoiceRequest& request) override
    {
        VoiceRequest::Group* group = request.AddGroup(&mPatch);
        if (!group)
            return false;
        VoiceInitialState source;
        source.CopyFrom(templateState);
        source.noteEvent = noteOn;
        const std::size_t added = request.initialStates.StartNote(source, 1, 1, group->states);
        request.voiceTotal += static_cast<int>(added);
        return added > 0;
    }
    bool ArePatchesReady() override { return true; }
    int GetPatchCount() override { return 1; }
    VoicePatch* GetPatch(int) override { return &mPatch; }

    VoiceInitialState templateState;

private:
    VoicePatch& mPatch;
};

class OscillatorVoiceTrack : public SoundingTrackStage, public MixerStage {
public:
    static constexpr int kFrames = AudioBlock::kFrames;

    OscillatorVoiceTrack(const SubrateBlockCount& blockCount, std::size_t voices, VoiceOscillator& oscillator,
                         VoicePortamentoPitchMod& pitch, VoiceAmp& amp, PanOutput& output)
        : initialStates(voices * 2),
          pool(blockCount, initialStates, voices),
          patch(oscillator, pitch, amp, output, pool.GetVectorCount()),
          program(patch),
          allocator(pool, initialStates),
          mBlockCount(blockCount)
    {
        allocator.SetProgram(&program);
    }

    // Control side, before the run: the buses the patch mixes into, and
    // room for `frames` captured frames.
    void SetBuses(VoiceOutputBuses& buses)
    {
        mBuses = &buses;
        patch.Attach(&view, &mBlockCount, &pool, &buses);
    }
    void ReserveCapture(std::size_t frames) { mCapture.reserve(2 * frames); }
    // While the driver is stopped or between runs on the calling thread.
    void ClearCapture() { mCapture.clear(); }
    // Interleaved stereo frames of the periods run since the last clear.
    const std::vector<float>& GetCapture() const { return mCapture; }

    // ----- SoundingTrackStage (audio threads) -----
    void ProcessPreSubRate() override { AllocationCounter::MarkCurrentThread(true); }
    void ProcessPatchesBeforeEvents() override
    {
        allocator.ProcessBlock();
        patch.ReleaseFinishedLanes();
    }
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message) override
    {
        allocator.HandleMidiMessage(message);
    }
    void ProcessSubRate() override {}
    void ProcessPatchesAfterSubRate() override { patch.ProcessSubRate(); }
    void DealTracks() override {}
    void ProcessSynthesisPhase(int phase, int list) override
    {
        AllocationCounter::MarkCurrentThread(true);
        if (phase == 2)
            patch.RenderList(list);
    }
    void ProcessMixer() override { AllocationCounter::MarkCurrentThread(true); }
    void CheckSlotFlags() override {}

    // ----- MixerStage -----
    void ProcessMixerSubRate() override {}
    void PrepareBlock(const float*, float* output) override { mOutput = output; }
    void ProcessBlock() override
    {
        for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread) {
            for (int slot = 0; slot < VoiceOutputBuses::kSlotCount; ++slot) {
                const VoiceOutputBuses::Slot& bus = mBuses->Get(thread, slot);
                if (!bus.written)
                    continue;
                for (int i = 0; i < AudioBlock::kSamples; ++i)
                    mOutput[i] += bus.frames[i];
            }
        }
        const std::size_t room = (mCapture.capacity() - mCapture.size()) / AudioBlock::kSamples;
        if (room > 0)
            mCapture.insert(mCapture.end(), mOutput, mOutput + AudioBlock::kSamples);
    }
    void EndPeriod() override {}

    VoiceTrackView view;
    VoiceInitialStatePool initialStates;
    VoicePool pool;
    OscillatorVoicePatch patch;
    OneVoiceProgram program;
    TimbreVoiceAllocator allocator;

private:
    const SubrateBlockCount& mBlockCount;
    VoiceOutputBuses* mBuses = nullptr;
    float* mOutput = nullptr;
    std::vector<float> mCapture;
};

} // namespace Quorvane::Testing
