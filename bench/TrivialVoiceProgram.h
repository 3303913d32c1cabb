#pragma once

// The voice allocator's own measuring rig: a patch whose voice operations do
// nothing, a program that asks for a fixed number of template voices per
// note from the initial-state pool, and a voice pool with its allocator
// playing that program; and the note-on/note-off loop the allocator
// benchmarks time, so that other programs are measured by the same loop.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

#include "Engine/Context/SubrateBlockCount.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/Voice/VoiceProgram.h"
#include "Engine/Voice/VoiceRequest.h"

namespace Bench {

class TrivialVoicePatch : public Quorvane::VoicePatch {
public:
    Quorvane::VoiceVectorList& GetVoiceList(int list) override { return mLists[static_cast<std::size_t>(list)]; }
    void StartVoice(Quorvane::Voice&) override {}
    void RestartVoice(Quorvane::Voice&, const Quorvane::MidiMessage&) override {}
    void ReleaseVoice(Quorvane::Voice&) override {}
    void QuickReleaseVoice(Quorvane::Voice&) override {}
    void SilenceVoice(Quorvane::Voice&) override {}
    void FreeVoice(Quorvane::Voice&) override {}
    void CopyLane(Quorvane::SoundingVoiceVector&, int, Quorvane::SoundingVoiceVector&, int) override {}

private:
    std::array<Quorvane::VoiceVectorList, kListCount> mLists;
};

class TrivialVoiceProgram : public Quorvane::VoiceProgram {
public:
    TrivialVoiceProgram(TrivialVoicePatch& patch, int voicesPerNote) : mPatch(patch), mVoicesPerNote(voicesPerNote)
    {
        mTemplate.patch = &patch;
    }
    bool BuildVoiceRequest(const Quorvane::MidiMessage& noteOn, Quorvane::VoiceRequest& request) override
    {
        Quorvane::VoiceRequest::Group* group = request.AddGroup(&mPatch);
        mTemplate.noteEvent = noteOn;
        request.voiceTotal += static_cast<int>(
            request.initialStates.StartNote(mTemplate, static_cast<std::size_t>(mVoicesPerNote), 1, group->states));
        return request.voiceTotal > 0;
    }
    bool ArePatchesReady() override { return true; }
    int GetPatchCount() override { return 1; }
    Quorvane::VoicePatch* GetPatch(int) override { return &mPatch; }

private:
    TrivialVoicePatch& mPatch;
    int mVoicesPerNote;
    Quorvane::VoiceInitialState mTemplate;
};

// A pool of `voices` voices (and twice as many initial states) whose
// allocator plays the trivial program.
struct TrivialVoiceSetup {
    explicit TrivialVoiceSetup(int voices, int voicesPerNote)
        : states(static_cast<std::size_t>(voices) * 2)
        , pool(blocks, states, static_cast<std::size_t>(voices))
        , program(patch, voicesPerNote)
        , allocator(pool, states)
    {
        allocator.SetProgram(&program);
    }
    Quorvane::SubrateBlockCount blocks;
    Quorvane::VoiceInitialStatePool states;
    Quorvane::VoicePool pool;
    TrivialVoicePatch patch;
    TrivialVoiceProgram program;
    Quorvane::TimbreVoiceAllocator allocator;
};

// Note-on and note-off of one note per iteration, the key moving on each
// time; the released voices are then freed as a patch would once they
// finish.
inline void RunNoteOnOff(benchmark::State& state, Quorvane::TimbreVoiceAllocator& allocator)
{
    int note = 0;
    for (auto _ : state) {
        allocator.NoteOn(0, note, 100);
        allocator.NoteOff(note, 64);
        allocator.StopAllVoices();
        note = (note + 1) & 0x7F;
    }
    state.SetItemsProcessed(state.iterations());
}

// The same loop for patches whose voices leave work for the control side:
// every `period` notes, with the timer paused, `between` runs it.
template <class Between>
void RunNoteOnOff(benchmark::State& state, Quorvane::TimbreVoiceAllocator& allocator, int period, Between&& between)
{
    int note = 0;
    int untilBetween = period;
    for (auto _ : state) {
        allocator.NoteOn(0, note, 100);
        allocator.NoteOff(note, 64);
        allocator.StopAllVoices();
        note = (note + 1) & 0x7F;
        if (--untilBetween == 0) {
            state.PauseTiming();
            between();
            untilBetween = period;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace Bench
