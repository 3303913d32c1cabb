#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

// The times of a run's iterations: their mean in microseconds (`block_us`)
// and as a share of an audio block of `blockMicroseconds` (`block_share_pct`),
// and their median (`median_us`), which a preemption by another process on
// the core does not move; the tail as the 90th and 99th percentiles and the
// longest iteration (`p90_us`, `p99_us`, `max_us`).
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
        std::sort(mSeconds.begin(), mSeconds.end());
        state.counters["median_us"] = 1e6 * Percentile(50);
        state.counters["p90_us"] = 1e6 * Percentile(90);
        state.counters["p99_us"] = 1e6 * Percentile(99);
        state.counters["max_us"] = 1e6 * mSeconds.back();
    }

private:
    // The sorted times' value at `percent` % (the median at 50).
    double Percentile(int percent) const
    {
        const std::size_t index = mSeconds.size() * static_cast<std::size_t>(percent) / 100;
        return mSeconds[std::min(index, mSeconds.size() - 1)];
    }

    double mBlockMicroseconds;
    std::vector<double> mSeconds;
};
