#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// Keeps each benchmark's time per voice sample (the "per_voice_sample"
// counter: the median of the repetitions, or the one run) and, at the end,
// lists them with the share of the audio block that `voices` voices take;
// a derived reporter then prints its own ratios with Get.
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
    }

protected:
    // The time per voice sample of one benchmark in ns; 0 when it did not run.
    double Get(const char* name) const
    {
        const auto found = mNanoseconds.find(name);
        return found == mNanoseconds.end() ? 0.0 : found->second;
    }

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
};
