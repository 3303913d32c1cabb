#pragma once

#include <array>
#include <cstdint>

#include "Engine/Context/SubrateBlockCount.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/Voice/VoiceProgram.h"
#include "Engine/Voice/VoiceRequest.h"

namespace Quorvane::Testing {

// A patch that counts the voice operations it is asked for and keeps, per
// lane of every vector, a "DSP value" that CopyLane moves, so tests can see
// lane state travel with its voice. Nothing here allocates.
class FakeVoicePatch : public VoicePatch {
public:
    enum Operation { START, RESTART, RELEASE, QUICK_RELEASE, SILENCE, FREE, COPY_LANE, kOperationCount };

    VoiceVectorList& GetVoiceList(int list) override
    {
        return mLists[singleList ? 0 : static_cast<std::size_t>(list)];
    }

    void StartVoice(Voice& voice) override
    {
        ++counts[START];
        // The lane's DSP state: the note it was started with.
        DspValue(*voice.GetVector(), voice.GetVectorLane()) = 1000 + voice.GetNote();
    }
    void RestartVoice(Voice& voice, const MidiMessage& event) override
    {
        ++counts[RESTART];
        DspValue(*voice.GetVector(), voice.GetVectorLane()) = 1000 + event.GetData1();
    }
    void ReleaseVoice(Voice&) override { ++counts[RELEASE]; }
    void QuickReleaseVoice(Voice&) override { ++counts[QUICK_RELEASE]; }
    void SilenceVoice(Voice&) override { ++counts[SILENCE]; }
    void FreeVoice(Voice& voice) override
    {
        ++counts[FREE];
        DspValue(*voice.GetVector(), voice.GetVectorLane()) = 0;
    }
    void CopyLane(SoundingVoiceVector& target, int targetLane, SoundingVoiceVector& source, int sourceLane) override
    {
        ++counts[COPY_LANE];
        DspValue(target, targetLane) = DspValue(source, sourceLane);
    }
    bool SupportsLegatoRestart() override { return legato; }
    int GetSameKeyPolicy(int) override { return sameKeyPolicy; }
    int GetExclusiveGroup(int key) override { return key >= exclusiveFrom && key <= exclusiveTo ? 7 : 0; }
    bool IsReadyToStartVoices() override { return ready; }
    float GetLaneOutputGain(const Voice&) override { return outputGain; }

    int& DspValue(const SoundingVoiceVector& vector, int lane)
    {
        return mDsp[static_cast<std::size_t>(vector.GetIndex() * 4 + lane)];
    }

    std::array<int, kOperationCount> counts{};
    bool legato = true;
    int sameKeyPolicy = 0;
    int exclusiveFrom = 200;
    int exclusiveTo = -1;
    bool ready = true;
    float outputGain = 1.0f;
    // All three lists are one: voices fill its vectors in order.
    bool singleList = false;

private:
    std::array<VoiceVectorList, kListCount> mLists;
    std::array<int, 4 * 256> mDsp{};
};

// A program of one patch: every note-on asks for `voicesPerNote` voices
// built from `templateState`.
class FakeVoiceProgram : public VoiceProgram {
public:
    explicit FakeVoiceProgram(FakeVoicePatch& patch) : mPatch(patch) { templateState.patch = &patch; }

    bool BuildVoiceRequest(const MidiMessage& noteOn, VoiceRequest& request) override
    {
        ++requests;
        if (voicesPerNote <= 0)
            return false;
        VoiceRequest::Group* group = request.AddGroup(&mPatch);
        if (!group)
            return false;
        VoiceInitialState source;
        source.CopyFrom(templateState);
        source.noteEvent = noteOn;
        const std::size_t added = request.initialStates.StartNote(source, static_cast<std::size_t>(voicesPerNote), 1,
                                                                  group->states);
        request.voiceTotal += static_cast<int>(added);
        return added > 0;
    }
    bool ArePatchesReady() override { return true; }
    int GetPatchCount() override { return 1; }
    VoicePatch* GetPatch(int) override { return &mPatch; }

    int voicesPerNote = 1;
    int requests = 0;
    VoiceInitialState templateState;

private:
    FakeVoicePatch& mPatch;
};

// A block counter, pools sized for `voices`, one fake patch and program, and
// an allocator bound to them.
struct VoiceFixture {
    explicit VoiceFixture(std::size_t voices)
        : initialStates(voices * 2)
        , pool(blockCount, initialStates, voices)
        , program(patch)
        , allocator(pool, initialStates)
    {
        allocator.SetProgram(&program);
    }

    // One block: the counter advances and the allocator runs its step.
    void Advance()
    {
        blockCount.Advance();
        allocator.ProcessBlock();
        pool.ProcessBlock();
    }

    int CountVoices(VoiceState state)
    {
        int count = 0;
        for (std::size_t i = 0; i < pool.GetVoiceCount(); ++i)
            count += pool.GetVoice(i).GetState() == state;
        return count;
    }

    SubrateBlockCount blockCount;
    VoiceInitialStatePool initialStates;
    VoicePool pool;
    FakeVoicePatch patch;
    FakeVoiceProgram program;
    TimbreVoiceAllocator allocator;
};

} // namespace Quorvane::Testing
