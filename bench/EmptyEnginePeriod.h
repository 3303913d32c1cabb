#pragma once

// The engine's period with nothing to do, as the main audio thread sees it:
// the sub-rate pass and the hand-over to the three synthesis threads and the
// mixer thread and back. The engine period benchmark measures it; other
// benchmarks take it as their reference.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "Engine/AudioThreadSignal.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"

namespace Quorvane::Bench {

// The time per iteration as a percentage of one 1333.33 us block.
inline benchmark::Counter BlockPercent(benchmark::IterationCount iterations)
{
    // Shown as elapsed / value = (elapsed / iterations) / 1333.33 us x 100.
    return benchmark::Counter(static_cast<double>(iterations) * 1333.333e-6 / 100.0,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One empty period per iteration, on an engine of its own.
inline void RunEmptyPeriods(benchmark::State& state)
{
    Context context;
    Context::ScopedInstall install(&context);
    EngineBlockSchedule schedule(context);
    UnpacedEngineDriver driver(schedule);
    if (!driver.Start()) {
        state.SkipWithError("the audio threads did not start");
        return;
    }
    driver.RunPeriods(100);
    const std::uint64_t sleepsBefore = schedule.GetAudioThreads().GetSleepCount();
    for (auto _ : state)
        driver.RunPeriods(1);
    const std::uint64_t sleeps = schedule.GetAudioThreads().GetSleepCount() - sleepsBefore;
    driver.Stop();
    state.counters["cores"] = AudioSpinPolicy::GetUsableCoreCount();
    state.counters["sleeps/period"] =
        benchmark::Counter(static_cast<double>(sleeps) / static_cast<double>(state.iterations()));
    state.counters["block%"] = BlockPercent(state.iterations());
}

} // namespace Quorvane::Bench
