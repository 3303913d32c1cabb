// The cost of voice allocation on the sub-rate pass: a note-on (voice
// request, room in the pool, lanes, start) and its note-off, with free
// voices and with a full pool that has to steal; and the compaction of a
// patch list.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "TrivialVoiceProgram.h"

namespace Quorvane {
namespace {

using Setup = Bench::TrivialVoiceSetup;

// Note-on and note-off of one note while voices are free; the released
// voices are freed as a patch would once they finish.
void BM_NoteOnOffWithFreeVoices(benchmark::State& state)
{
    const int voicesPerNote = static_cast<int>(state.range(0));
    Setup setup(64, voicesPerNote);
    Bench::RunNoteOnOff(state, setup.allocator);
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
