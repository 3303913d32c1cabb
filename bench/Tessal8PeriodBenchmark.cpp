// One engine period of the tessaloom at its heaviest (bench/Tessal8PeriodRig.h:
// the program's own set-up started with the instrument's product object, its
// default performance conformed to the four layers, every layer's program
// playing the test bank's "Sine A4" from its start cache, 64 voices held).
// One period of the unpaced driver per iteration, wall-clock time.
//
// - BM_Tessal8PeriodCostliestEffects: each of the 14 insert slots holds the
//   costliest effect of its family at its default settings, enabled, wet
//   and processing.
// - BM_Tessal8PeriodBypassedEffects: the same with every slot on the bypass
//   algorithm, for the effects' share.
//
// Counters: the sounding voices, the voice vectors of the four patches and
// their active lanes, the effect slots running an effect (faded in, with its
// DSP), the main output's peak over a period before the timed ones, the last
// of them and 100 after them (an error when it is silent, not finite or
// clipped), and where the program is built with the test support, the
// allocations and blocking locks of the audio threads during the timed
// periods (an error unless both are 0). The summary gives the share of the 1333 us block (goal: inside
// 10 % of one core). Pinned to one core (`taskset -c 5`) a period's time is
// the whole work of all its threads, e.g.
// `taskset -c 5 build/bench/Tessal8PeriodBenchmark --benchmark_repetitions=3
// --benchmark_report_aggregates_only=true`.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchmarkMainWithReporter.h"
#include "BlockShareSummaryReporter.h"
#include "Engine/AudioBlock.h"
#include "Engine/EngineDriver.h"
#include "Engine/EngineStages.h"
#include "Tessal8PeriodRig.h"

#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LockCounter.h"
#endif

namespace {

using namespace Quorvane;
using QuorvaneBench::Tessal8Period;

constexpr double kBlockMicroseconds = 1e6 * AudioBlock::kFrames / 48000.0;
// The untimed periods after the timed ones whose output is checked.
constexpr int kCheckedPeriods = 100;

#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
// The sounding-track stage as the schedule calls it, marking the audio
// threads for the allocation and lock counters: the synthesis and mixer
// threads from their first call on, "Main Audio" from the start of each
// sub-rate pass to the end of its period. Every call is passed on.
class AudioThreadMarking : public SoundingTrackStage {
public:
    explicit AudioThreadMarking(SoundingTrackStage& stage) : mStage(stage) {}
    void ProcessPreSubRate() override
    {
        Testing::AllocationCounter::MarkCurrentThread(true);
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
        Testing::AllocationCounter::MarkCurrentThread(true);
        mStage.ProcessSynthesisPhase(phase, list);
    }
    void ProcessMixer() override
    {
        Testing::AllocationCounter::MarkCurrentThread(true);
        mStage.ProcessMixer();
    }
    void CheckSlotFlags() override
    {
        mStage.CheckSlotFlags();
        Testing::AllocationCounter::MarkCurrentThread(false);
    }

private:
    SoundingTrackStage& mStage;
};
#endif

void RunPeriods(benchmark::State& state, bool costliestEffects)
{
    Tessal8Period::Options options;
    options.costliestEffects = costliestEffects;
    auto period = std::make_unique<Tessal8Period>(options);
    const std::string error = period->Build();
    if (!error.empty()) {
        state.SkipWithError(("ERROR: " + error).c_str());
        return;
    }
    UnpacedEngineDriver& driver = period->Driver();
    float peak = 0.0f;
    bool finite = period->MeasureOutput(peak);
    const std::size_t voices = period->Rig().CountSoundingVoices();
    const int effects = period->CountRunningEffects();
    int vectors = 0;
    int lanes = 0;
    period->CountVectors(vectors, lanes);
#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
    // The audio threads marked for the counters from the next period on.
    period->WrapSoundingTrackStage<AudioThreadMarking>();
#endif
    driver.RunPeriods(1);
#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
    Testing::AllocationCounter::ResetMarkedThreadsCount();
    Testing::LockCounter::Reset();
    Testing::AllocationCounter::SetCountingMarkedThreads(true);
#endif
    for (auto _ : state)
        driver.RunPeriods(1);
#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    state.counters["audio_allocations"] = static_cast<double>(Testing::AllocationCounter::GetMarkedThreadsCount());
    state.counters["audio_locks"] = static_cast<double>(Testing::LockCounter::GetMarkedThreadsBlockingLocks());
#endif
    // The output over the last timed period and the next 100.
    finite = period->MeasureOutput(peak) && finite;
    for (int i = 0; i < kCheckedPeriods; ++i) {
        driver.RunPeriods(1);
        finite = period->MeasureOutput(peak) && finite;
    }
    state.counters["voices"] = static_cast<double>(voices);
    state.counters["running_effects"] = effects;
    state.counters["vectors"] = vectors;
    state.counters["lanes"] = lanes;
    state.counters["peak"] = peak;
    if (period->Rig().CountSoundingVoices() != voices)
        state.SkipWithError("ERROR: voices ended while the notes were held");
    else if (!finite || peak > 1.0f)
        state.SkipWithError("ERROR: the main output is not finite or clipped");
    else if (!(peak > 1e-4f))
        state.SkipWithError("ERROR: the main output is silent");
#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
    else if (state.counters["audio_allocations"] != 0.0 || state.counters["audio_locks"] != 0.0)
        state.SkipWithError("ERROR: the audio threads allocated or took a blocking lock");
#endif
}

void BM_Tessal8PeriodCostliestEffects(benchmark::State& state)
{
    RunPeriods(state, true);
}
BENCHMARK(BM_Tessal8PeriodCostliestEffects)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_Tessal8PeriodBypassedEffects(benchmark::State& state)
{
    RunPeriods(state, false);
}
BENCHMARK(BM_Tessal8PeriodBypassedEffects)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

class Tessal8PeriodReporter : public BlockShareSummaryReporter {
public:
    Tessal8PeriodReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

protected:
    void PrintRatios() override
    {
        const char* effects = "BM_Tessal8PeriodCostliestEffects/iterations:20000/real_time";
        const char* bypassed = "BM_Tessal8PeriodBypassedEffects/iterations:20000/real_time";
        PrintShareGoal("a period with the costliest effects", effects, 10.0);
        PrintShareGoal("a period with the effects bypassed", bypassed, 10.0);
        if (Get(effects) > 0.0 && Get(bypassed) > 0.0)
            std::printf("the 14 effects: %.2f us, %.3f %% of the block\n", Get(effects) - Get(bypassed),
                        Share(Get(effects) - Get(bypassed)));
    }
};

} // namespace

int main(int argc, char** argv)
{
    Tessal8PeriodReporter reporter;
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
