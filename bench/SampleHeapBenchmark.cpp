// Cost of one allocate + free pair on the sample heap, against the general
// allocator (glibc malloc/free) in the same program.
//
// Sizes: start caches (4 KiB .. 64 KiB plus a 33-byte header) and a wave
// table (20 frames of 4104 bytes); "mixed" draws each size from that range.
// The heap is measured empty and pre-filled to 10 %, 50 % and 90 % of its
// capacity with blocks of those sizes, some of them freed again in random
// order so the free space is fragmented. Goal: within 2x of malloc and flat
// across fill levels.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bank/PCM/DynamicHeap.h"
#include "Bank/PCM/PcmDynamicHeap.h"

namespace {

using namespace Quorvane;

constexpr std::int64_t kHeapBytes = std::int64_t{PcmDynamicHeap::kDefaultMegabytes} * 1048576;
constexpr std::size_t kWaveTableBytes = 20 * 4104;
constexpr std::size_t kMixedCount = 1024;

std::vector<std::size_t> MixedSizes()
{
    std::mt19937 random(99);
    std::uniform_int_distribution<std::size_t> size(4096 + 33, kWaveTableBytes);
    std::vector<std::size_t> sizes(kMixedCount);
    for (std::size_t& s : sizes)
        s = size(random);
    return sizes;
}

// Fills the heap to a little above `percent` of its capacity, then frees
// random blocks until it is back at `percent`.
std::vector<void*> Fill(DynamicHeap& heap, int percent)
{
    std::vector<void*> blocks;
    if (percent == 0)
        return blocks;
    std::mt19937 random(percent);
    std::uniform_int_distribution<std::size_t> size(4096 + 33, kWaveTableBytes);
    const std::int64_t capacity = heap.GetCapacity();
    const std::int64_t target = capacity * percent / 100;
    const std::int64_t over = std::min(capacity - capacity / 32, target + capacity / 20);
    while (capacity - heap.GetFreeBytes() < over) {
        void* block = heap.Allocate(size(random));
        if (block == nullptr)
            break;
        blocks.push_back(block);
    }
    std::shuffle(blocks.begin(), blocks.end(), random);
    while (capacity - heap.GetFreeBytes() > target && !blocks.empty()) {
        heap.Free(blocks.back());
        blocks.pop_back();
    }
    return blocks;
}

// range(0): the size (0: mixed); range(1): fill percentage.
void BM_SampleHeapPair(benchmark::State& state)
{
    DynamicHeap heap;
    heap.CreatePool(kHeapBytes);
    std::vector<void*> filled = Fill(heap, static_cast<int>(state.range(1)));
    const std::vector<std::size_t> mixed = MixedSizes();
    const auto fixed = static_cast<std::size_t>(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        const std::size_t length = fixed != 0 ? fixed : mixed[next++ % kMixedCount];
        void* block = heap.Allocate(length);
        benchmark::DoNotOptimize(block);
        heap.Free(block);
    }
    state.counters["fill%"] = static_cast<double>(heap.GetCapacity() - heap.GetFreeBytes()) * 100.0 / heap.GetCapacity();
    for (void* block : filled)
        heap.Free(block);
}

void BM_MallocPair(benchmark::State& state)
{
    const std::vector<std::size_t> mixed = MixedSizes();
    const auto fixed = static_cast<std::size_t>(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        const std::size_t length = fixed != 0 ? fixed : mixed[next++ % kMixedCount];
        void* block = std::malloc(length);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void Sizes(benchmark::internal::Benchmark* benchmark, bool withFill)
{
    for (std::int64_t size : {std::int64_t{4096 + 33}, std::int64_t{16384 + 33}, std::int64_t{65536 + 33},
                              std::int64_t{kWaveTableBytes}, std::int64_t{0}}) {
        if (withFill) {
            for (std::int64_t fill : {0, 10, 50, 90})
                benchmark->Args({size, fill});
        } else {
            benchmark->Args({size});
        }
    }
}

BENCHMARK(BM_MallocPair)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, false); });
BENCHMARK(BM_SampleHeapPair)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, true); });

} // namespace

BENCHMARK_MAIN();
