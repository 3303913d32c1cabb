// The cost of voice allocation on the sub-rate pass: a note-on (voice
// request, room in the pool, lanes, start) and its note-off, with free
// voices and with a full pool that has to steal; and the compaction of a
// patch list.

#include <benchmark/benchmark.h>

#include <array>

#include "Engine/Context/SubrateBlockCount.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/Voice/VoiceProgram.h"
#include "Engine/Voice/VoiceRequest.h"

namespace Quorvane {
namespace {

class Patch : public VoicePatch {
public:
    VoiceVectorList& GetVoiceList(int list) override { return mLists[static_cast<std::size_t>(list)]; }
    void StartVoice(Voice&) override {}
    void RestartVoice(Voice&, const MidiMessage&) override {}
    void ReleaseVoice(Voice&) override {}
    void QuickReleaseVoice(Voice&) override {}
    void SilenceVoice(Voice&) override {}
    void FreeVoice(Voice&) override {}
    void CopyLane(SoundingVoiceVector&, int, SoundingVoiceVector&, int) override {}

private:
    std::array<VoiceVectorList, kListCount> mLists;
};

class Program : public VoiceProgram {
public:
    Program(Patch& patch, int voicesPerNote) : mPatch(patch), mVoicesPerNote(voicesPerNote)
    {
        mTemplate.patch = &patch;
    }
    bool BuildVoiceRequest(const MidiMessage& noteOn, VoiceRequest& request) override
    {
        VoiceRequest::Group* group = request.AddGroup(&mPatch);
        mTemplate.noteEvent = noteOn;
        request.voiceTotal += static_cast<int>(
            request.initialStates.StartNote(mTemplate, static_cast<std::size_t>(mVoicesPerNote), 1, group->states));
        return request.voiceTotal > 0;
    }
    bool ArePatchesReady() override { return true; }
    int GetPatchCount() override { return 1; }
    VoicePatch* GetPatch(int) override { return &mPatch; }

private:
    Patch& mPatch;
    int mVoicesPerNote;
    VoiceInitialState mTemplate;
};

struct Setup {
    explicit Setup(int voices, int voicesPerNote)
        : states(static_cast<std::size_t>(voices) * 2)
        , pool(blocks, states, static_cast<std::size_t>(voices))
        , program(patch, voicesPerNote)
        , allocator(pool, states)
    {
        allocator.SetProgram(&program);
    }
    SubrateBlockCount blocks;
    VoiceInitialStatePool states;
    VoicePool pool;
    Patch patch;
    Program program;
    TimbreVoiceAllocator allocator;
};

// Note-on and note-off of one note while voices are free; the released
// voices are freed as a patch would once they finish.
void BM_NoteOnOffWithFreeVoices(benchmark::State& state)
{
    const int voicesPerNote = static_cast<int>(state.range(0));
    Setup setup(64, voicesPerNote);
    int note = 0;
    for (auto _ : state) {
        setup.allocator.NoteOn(0, note, 100);
        setup.allocator.NoteOff(note, 64);
        setup.allocator.StopAllVoices();
        note = (note + 1) & 0x7F;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoteOnOffWithFreeVoices)->Arg(1)->Arg(4)->Arg(16);

// A note-on into a full pool of 64 voices: the quietest note is stolen.
void BM_NoteOnStealing(benchmark::State& state)
{
    Setup setup(64, 1);
    for (int note = 0; note < 64; ++note)
        setup.allocator.NoteOn(0, note, 100);
    int note = 64;
    for (auto _ : state) {
        setup.allocator.NoteOn(0, note & 0x7F, 100);
        ++note;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoteOnStealing);

// Compaction of one patch list after every second voice ended.
void BM_CompactVoiceVectors(benchmark::State& state)
{
    Setup setup(64, 1);
    for (auto _ : state) {
        state.PauseTiming();
        setup.allocator.StopAllVoices();
        for (int note = 0; note < 48; ++note)
            setup.allocator.NoteOn(0, note, 100);
        for (std::size_t i = 0; i < setup.pool.GetVoiceCount(); i += 2)
            setup.pool.FreeVoice(setup.pool.GetVoice(i));
        state.ResumeTiming();
        for (int list = 0; list < VoicePatch::kListCount; ++list)
            setup.pool.CompactVoiceVectors(setup.patch.GetVoiceList(list));
    }
}
BENCHMARK(BM_CompactVoiceVectors);

} // namespace
} // namespace Quorvane

BENCHMARK_MAIN();
