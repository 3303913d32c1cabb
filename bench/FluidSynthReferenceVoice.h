#pragma once

// FluidSynth's default voice as a reference in the same program (where the
// build found the library): 4-point interpolation and its biquad low-pass,
// no reverb or chorus, one core; a sustained, looped instrument (organ)
// holding as many voices as the benchmark renders.

#if defined(QUORVANE_HAVE_FLUIDSYNTH)

#include <fluidsynth.h>

#include <benchmark/benchmark.h>

#include "VoiceSampleSummaryReporter.h"

namespace QuorvaneBench {

// Runs the state's loop, one `Frames`-frame block per iteration, with
// `voiceCount` voices (fewer when the sound font gives out), and counts it
// per voice sample as the voice benchmarks beside it are; the number of
// voices held, 0 when FluidSynth or its sound font is missing (the state is
// then skipped with an error).
template <int Frames>
int RunFluidSynthReferenceVoice(benchmark::State& state, int voiceCount)
{
    constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 48000.0);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.polyphony", 256);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (synth == nullptr || fluid_synth_sfload(synth, kSoundFont, 1) == FLUID_FAILED) {
        state.SkipWithError("ERROR: FluidSynth or its sound font is not available");
        if (synth != nullptr)
            delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return 0;
    }
    fluid_synth_program_change(synth, 0, 19);
    float left[Frames], right[Frames];
    for (int key = 24; key < 128 && fluid_synth_get_active_voice_count(synth) < voiceCount; ++key) {
        fluid_synth_noteon(synth, 0, key, 100);
        fluid_synth_write_float(synth, Frames, left, 0, 1, right, 0, 1);
    }
    const int voices = fluid_synth_get_active_voice_count(synth);
    for (int i = 0; i < 50; ++i)
        fluid_synth_write_float(synth, Frames, left, 0, 1, right, 0, 1);
    for (auto _ : state) {
        fluid_synth_write_float(synth, Frames, left, 0, 1, right, 0, 1);
        benchmark::DoNotOptimize(left[0]);
    }
    state.counters["voices"] = fluid_synth_get_active_voice_count(synth);
    SetVoiceSamples(state, voices, Frames);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return voices;
}

} // namespace QuorvaneBench

#endif
