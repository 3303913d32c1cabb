// The cost of the engine's period itself: the sub-rate pass with nothing to
// do and the hand-over to the three synthesis threads and the mixer thread
// and back, as the main audio thread sees it. A 64-frame block at 48 kHz
// lasts 1333 us; the goal is under 1% of that.

#include <benchmark/benchmark.h>

#include <atomic>
#include <pthread.h>

#include "Engine/AudioThreadSignal.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "EmptyEnginePeriod.h"

namespace Quorvane {
namespace {

using Bench::BlockPercent;

void BM_EmptyPeriod(benchmark::State& state)
{
    Bench::RunEmptyPeriods(state);
}
BENCHMARK(BM_EmptyPeriod)->UseRealTime();

// For comparison: a plain pthread barrier release and join of four idle
// threads, the hand-over the engine's signals replace.
void BM_PthreadBarrierHandOver(benchmark::State& state)
{
    pthread_barrier_t start;
    pthread_barrier_t done;
    pthread_barrier_init(&start, nullptr, 5);
    pthread_barrier_init(&done, nullptr, 5);
    struct Shared {
        pthread_barrier_t* start;
        pthread_barrier_t* done;
        std::atomic<bool> stop{false};
    } shared{&start, &done};
    pthread_t threads[4];
    for (pthread_t& thread : threads)
        pthread_create(
            &thread, nullptr,
            [](void* argument) -> void* {
                auto* barriers = static_cast<Shared*>(argument);
                for (;;) {
                    pthread_barrier_wait(barriers->start);
                    if (barriers->stop.load())
                        return nullptr;
                    pthread_barrier_wait(barriers->done);
                }
            },
            &shared);
    for (auto _ : state) {
        pthread_barrier_wait(&start);
        pthread_barrier_wait(&done);
    }
    shared.stop.store(true);
    pthread_barrier_wait(&start);
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
    pthread_barrier_destroy(&start);
    pthread_barrier_destroy(&done);
    state.counters["block%"] = BlockPercent(state.iterations());
}
BENCHMARK(BM_PthreadBarrierHandOver)->UseRealTime();

} // namespace
} // namespace Quorvane

BENCHMARK_MAIN();
