#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// Keeps each benchmark's real time per iteration (the median of the
// repetitions, or the one run) and, at the end, lists them in microseconds
// with the share of one audio block of `blockMicroseconds` they take; a
// derived reporter then prints its own ratios and goals with Get.
class BlockShareSummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit BlockShareSummaryReporter(double blockMicroseconds) : mBlockMicroseconds(blockMicroseconds) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // With repetitions the spread rows are not times.
            std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "median")
                    continue;
                name = run.run_name.str();
            }
            const double perIteration = run.GetAdjustedRealTime();
            mMicroseconds[name] = perIteration / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nus per iteration (median of the repetitions, or the one run), share of the %.2f us block:\n",
                    mBlockMicroseconds);
        for (const auto& [name, us] : mMicroseconds)
            std::printf("%-48s %10.3f us %8.3f %%\n", name.c_str(), us, Share(us));
        PrintRatios();
    }

protected:
    // The time per iteration of one benchmark in us; 0 when it did not run.
    double Get(const char* name) const
    {
        const auto found = mMicroseconds.find(name);
        return found == mMicroseconds.end() ? 0.0 : found->second;
    }
    // Percent of the block that `us` takes.
    double Share(double us) const { return 100.0 * us / mBlockMicroseconds; }

    // "label: a / b" with two decimals; nothing when either did not run.
    void PrintRatio(const char* label, const char* a, const char* b) const
    {
        const double x = Get(a);
        const double y = Get(b);
        if (x > 0.0 && y > 0.0)
            std::printf("%s: %.2f\n", label, x / y);
    }
    // "label: x % of the block (goal below `limit` %: met|not met)".
    void PrintShareGoal(const char* label, const char* a, double limit) const
    {
        const double x = Get(a);
        if (x > 0.0)
            std::printf("%s: %.3f %% of the block (goal below %g %%: %s)\n", label, Share(x), limit,
                        Share(x) < limit ? "met" : "not met");
    }

    virtual void PrintRatios() = 0;

private:
    double mBlockMicroseconds;
    std::map<std::string, double> mMicroseconds;
};
