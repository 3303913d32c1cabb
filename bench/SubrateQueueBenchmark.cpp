// Costs of the queues between the control side and the sub-rate side, and of
// the audio threads' posts to the "Edit Transaction" thread.
//
// What matters for the audio side is the sub-rate pass's own cost (it takes
// no lock, so control threads can never make it wait), measured here alone
// and while control threads queue transactions as fast as they can.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateTaskQueue.h"
#include "Engine/Context/SubrateTransactionFifo.h"

namespace {

using namespace Quorvane;

constexpr int kBatch = static_cast<int>(SubrateTaskQueue::kRingSize - 1);  // a full ring

struct Owner {
    ObjectId id;
    ObjectId GetID() const { return id; }
};

// The directory only stores the pointer; any non-null address will do.
ServerObject* Registered(Context& context)
{
    return reinterpret_cast<ServerObject*>(&context);
}

// Posting a full ring of tasks (the ring drained between batches, untimed).
void BM_TaskQueuePost(benchmark::State& state)
{
    const bool ownRing = state.range(0) != 0;
    Context context;
    SubrateTaskQueue& queue = context.GetSubrateTaskQueue();
    if (ownRing)
        queue.RegisterProducerThread();
    Owner owner{context.TakeNextObjectId(Registered(context))};
    int counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(queue.Post(&owner, [&counter] { ++counter; }));
        state.PauseTiming();
        context.DrainSubrateTasks();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetLabel(ownRing ? "own lock-free ring" : "shared ring under mutex");
    queue.UnregisterProducerThread();
}
BENCHMARK(BM_TaskQueuePost)->Arg(1)->Arg(0);

// Posting a full ring of tasks from an audio thread (this thread, recorded as
// the one running the per-block work): AudioTask into the thread's own ring,
// no lock, no allocation. Same captures and batches as BM_TaskQueuePost.
void BM_TaskQueuePostFromAudio(benchmark::State& state)
{
    Context context;
    SubrateTaskQueue& queue = context.GetSubrateTaskQueue();
    AudioThreadRegistry& registry = context.GetAudioThreadRegistry();
    registry.RecordBlockRunner();
    registry.SetRunning(true);
    const ObjectId owner = context.TakeNextObjectId(Registered(context));
    int counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(queue.PostFromAudio(owner, [&counter] { ++counter; }));
        state.PauseTiming();
        context.DrainSubrateTasks();
        state.ResumeTiming();
    }
    registry.SetRunning(false);
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (queue.GetAudioRefusedCount() != 0 || counter != static_cast<int>(state.iterations()) * kBatch)
        state.SkipWithError("audio posts were refused or not run");
}
BENCHMARK(BM_TaskQueuePostFromAudio);

// Draining a full ring: per task the tree write lock, the edit mutex, the
// owner lookup and the call.
void BM_TaskQueueDrain(benchmark::State& state)
{
    Context context;
    SubrateTaskQueue& queue = context.GetSubrateTaskQueue();
    Owner owner{context.TakeNextObjectId(Registered(context))};
    for (int i = 0; i < 1000; ++i)  // a directory of realistic size
        context.TakeNextObjectId(Registered(context));
    int counter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBatch; ++i)
            queue.Post(&owner, [&counter] { ++counter; });
        state.ResumeTiming();
        benchmark::DoNotOptimize(context.DrainSubrateTasks());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (counter != static_cast<int>(state.iterations()) * kBatch)
        state.SkipWithError("tasks were not run");
}
BENCHMARK(BM_TaskQueueDrain);

// The sub-rate pass's fifo step when nothing is queued (every block).
void BM_FifoPassEmpty(benchmark::State& state)
{
    SubrateTransactionFifo fifo;
    fifo.SetBypassed(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(fifo.RunQueuedTransactions());
    fifo.SetBypassed(true);
}
BENCHMARK(BM_FifoPassEmpty);

// The fifo step while `range(0)` control threads call ExecuteAndWait in a
// loop. Reports the mean pass time, the longest pass seen ("max_pass_ns")
// and the share of passes over 10 us ("over_10us"): a pass runs at most the
// transactions queued when it began and never waits for a control thread, so
// long passes are preemptions of this (not real-time) thread.
void BM_FifoPassUnderLoad(benchmark::State& state)
{
    const int producers = static_cast<int>(state.range(0));
    SubrateTransactionFifo fifo;
    fifo.SetBypassed(false);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> executed{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            int value = 0;
            while (!stop.load(std::memory_order_relaxed))
                fifo.ExecuteAndWait([&] { ++value; });
            executed.fetch_add(static_cast<std::uint64_t>(value));
        });

    using Clock = std::chrono::steady_clock;
    std::int64_t longest = 0;
    std::uint64_t ran = 0;
    std::uint64_t over10us = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ran += fifo.RunQueuedTransactions();
        const std::int64_t took =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        longest = std::max(longest, took);
        over10us += took > 10000 ? 1 : 0;
    }
    stop = true;
    fifo.SetBypassed(true);  // releases the producers' last calls
    for (std::thread& thread : threads)
        thread.join();
    state.counters["max_pass_ns"] = static_cast<double>(longest);
    state.counters["over_10us"] =
        state.iterations() ? static_cast<double>(over10us) / static_cast<double>(state.iterations()) : 0.0;
    state.counters["transactions_per_pass"] =
        state.iterations() ? static_cast<double>(ran) / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_FifoPassUnderLoad)->Arg(1)->Arg(4);

// Round trip of one ExecuteAndWait against a pass that runs back to back
// (the floor of the wait; with a real 1333 us block about half a block is
// added on average).
void BM_ExecuteAndWaitRoundTrip(benchmark::State& state)
{
    SubrateTransactionFifo fifo;
    std::atomic<bool> stop{false};
    std::thread pass([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            fifo.RunQueuedTransactions();
            std::this_thread::yield();
        }
    });
    fifo.SetBypassed(false);
    int value = 0;
    for (auto _ : state)
        fifo.ExecuteAndWait([&] { ++value; });
    stop = true;
    pass.join();
    fifo.SetBypassed(true);
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_ExecuteAndWaitRoundTrip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
