#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

// The times of a run's iterations: their mean in microseconds (`block_us`)
// and as a share of an audio block of `blockMicroseconds` (`block_share_pct`),
// and their median (`median_us`), which a preemption by another process on
// the core does not move.
class IterationTimes {
public:
    IterationTimes(const benchmark::State& state, double blockMicroseconds) : mBlockMicroseconds(blockMicroseconds)
    {
        mSeconds.reserve(static_cast<std::size_t>(state.max_iterations));
    }
    void Add(benchmark::State& state, double seconds)
    {
        state.SetIterationTime(seconds);
        mSeconds.push_back(seconds);
    }
    void Report(benchmark::State& state)
    {
        if (mSeconds.empty())
            return;
        double total = 0.0;
        for (double seconds : mSeconds)
            total += seconds;
        const double microseconds = 1e6 * total / static_cast<double>(mSeconds.size());
        state.counters["block_us"] = microseconds;
        state.counters["block_share_pct"] = 100.0 * microseconds / mBlockMicroseconds;
        const auto middle = mSeconds.begin() + static_cast<std::ptrdiff_t>(mSeconds.size() / 2);
        std::nth_element(mSeconds.begin(), middle, mSeconds.end());
        state.counters["median_us"] = 1e6 * *middle;
    }

private:
    double mBlockMicroseconds;
    std::vector<double> mSeconds;
};
