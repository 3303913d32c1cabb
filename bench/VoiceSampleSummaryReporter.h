#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// The counters of a benchmark that renders `voices` voices of `frames`
// frames an iteration: items processed and "per_voice_sample", the time of
// one sample of one voice, which the reporter below reads.
inline void SetVoiceSamples(benchmark::State& state, int voices, int frames)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * voices * frames);
    state.counters["per_voice_sample"] = benchmark::Counter(static_cast<double>(voices) * frames,
                                                            benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

// Keeps each benchmark's time per voice sample (the "per_voice_sample"
// counter: the median of the repetitions, or the one run) and, at the end,
// lists them with the share of the audio block that `voices` voices take;
// a derived reporter then prints its own ratios with Get.
//
// When the repetitions themselves are reported (no
// --benchmark_report_aggregates_only), the ratios are printed a second time
// from each benchmark's fastest repetition. On a shared machine other work
// only ever adds time, so with interleaved repetitions the fastest of each
// is the closest estimate of its own cost, and their ratio the least
// disturbed by a neighbour that slowed one benchmark and not the other.
class VoiceSampleSummaryReporter : public benchmark::ConsoleReporter {
public:
    VoiceSampleSummaryReporter(int voices, int frames, double blockMicroseconds, const char* timeFormat)
        : mVoices(voices), mFrames(frames), mBlockMicroseconds(blockMicroseconds), mTimeFormat(timeFormat)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto found = run.counters.find("per_voice_sample");
            if (found == run.counters.end() || run.error_occurred)
                continue;
            // With repetitions the spread rows are not times.
            std::string name = run.benchmark_name();
            if (run.run_type != Run::RT_Aggregate && run.repetitions > 1) {
                const std::string repeated = run.run_name.str();
                const double ns = found->second.value * 1e9;
                const auto fastest = mFastest.find(repeated);
                if (fastest == mFastest.end() || ns < fastest->second)
                    mFastest[repeated] = ns;
                continue;
            }
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "median")
                    continue;
                name = run.run_name.str();
            }
            mNanoseconds[name] = found->second.value * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nns per voice sample (median of the repetitions, or the one run):\n");
        for (const auto& [name, ns] : mNanoseconds) {
            std::printf(mTimeFormat, name.c_str(), ns,
                        100.0 * ns * mVoices * mFrames / 1000.0 / mBlockMicroseconds, mBlockMicroseconds);
        }
        PrintRatios();
        if (mFastest.empty())
            return;
        std::printf("\nns per voice sample (the fastest repetition):\n");
        for (const auto& [name, ns] : mFastest) {
            std::printf(mTimeFormat, name.c_str(), ns,
                        100.0 * ns * mVoices * mFrames / 1000.0 / mBlockMicroseconds, mBlockMicroseconds);
        }
        mUseFastest = true;
        PrintRatios();
        mUseFastest = false;
    }

protected:
    // The time per voice sample of one benchmark in ns; 0 when it did not run.
    // While the ratios are printed from the fastest repetitions, Get gives
    // those.
    double Get(const char* name) const
    {
        const std::map<std::string, double>& times = mUseFastest ? mFastest : mNanoseconds;
        const auto found = times.find(name);
        return found == times.end() ? 0.0 : found->second;
    }
    // Whether PrintRatios runs for the fastest repetitions (its second call).
    bool PrintingFastest() const { return mUseFastest; }

    // "label: a / b (goal at most `goal`: met|not met)" with `digits`
    // decimals; nothing when either benchmark did not run.
    void PrintRatioGoal(const char* label, const char* a, const char* b, double goal, int digits = 2) const
    {
        const double x = Get(a);
        const double y = Get(b);
        if (x > 0.0 && y > 0.0)
            std::printf("%s: %.*f (goal at most %g: %s)\n", label, digits, x / y, goal,
                        x <= goal * y ? "met" : "not met");
    }
    // "label: a / b" with two decimals; nothing when either did not run.
    void PrintRatio(const char* label, const char* a, const char* b) const
    {
        const double x = Get(a);
        const double y = Get(b);
        if (x > 0.0 && y > 0.0)
            std::printf("%s: %.2f\n", label, x / y);
    }
    // "label: a ns per voice sample (goal below `limit` ns: met|not met)".
    void PrintBelowGoal(const char* label, const char* a, double limit) const
    {
        const double x = Get(a);
        if (x > 0.0)
            std::printf("%s: %.2f ns per voice sample (goal below %g ns: %s)\n", label, x, limit,
                        x < limit ? "met" : "not met");
    }

    virtual void PrintRatios() = 0;

private:
    int mVoices;
    int mFrames;
    double mBlockMicroseconds;
    const char* mTimeFormat;
    std::map<std::string, double> mNanoseconds;
    std::map<std::string, double> mFastest;
    bool mUseFastest = false;
};
