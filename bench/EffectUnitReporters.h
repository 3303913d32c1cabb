#pragma once

// The summary rows of the effect benchmarks: per unit the ns per block at
// its default and its costliest settings and the costliest's share of the
// block, set either beside the unit's fixed cost and the runner's own cost
// (the bypass slot of the same run) or beside the stereo biquad reference.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "BenchmarkMainWithReporter.h"
#include "BlockShareSummaryReporter.h"
#include "EffectUnitSlot.h"

namespace Quorvane {

// One unit's row: its name and the names of its two Process benchmarks.
struct EffectUnitRow {
    const char* name;
    const char* normal;
    const char* costliest;
    unsigned fixedCost = 0;
};

// The costliest's ratio to the runner's own cost, beside the fixed cost of
// the unit's algorithm row.
class FixedCostRowsReporter : public BlockShareSummaryReporter {
public:
    explicit FixedCostRowsReporter(std::vector<EffectUnitRow> rows)
        : BlockShareSummaryReporter(kBlockMicroseconds), mRows(std::move(rows))
    {
    }

    void PrintRatios() override
    {
        const double bypass = Get("BM_BypassSlot");
        std::printf("effect | ns default | ns costliest | share of block | costliest / runner | fixed cost\n");
        for (const EffectUnitRow& row : mRows) {
            const double normal = Get(row.normal);
            const double costliest = Get(row.costliest);
            if (normal <= 0.0 || costliest <= 0.0 || bypass <= 0.0)
                continue;
            std::printf("%s | %.0f | %.0f | %.3f %% | %.1f | %u\n", row.name, normal * 1000.0, costliest * 1000.0,
                        Share(costliest), costliest / bypass, row.fixedCost);
        }
    }

private:
    std::vector<EffectUnitRow> mRows;
};

// The costliest's ratio to the stereo biquad reference and its cost less
// the runner's own.
class BiquadRowsReporter : public BlockShareSummaryReporter {
public:
    explicit BiquadRowsReporter(std::vector<EffectUnitRow> rows)
        : BlockShareSummaryReporter(kBlockMicroseconds), mRows(std::move(rows))
    {
    }

    void PrintRatios() override
    {
        const double bypass = Get("BM_BypassSlot");
        const double biquad = Get("BM_StereoBiquadReference");
        std::printf("effect | ns default | ns costliest | share of block | costliest / biquad | less runner\n");
        for (const EffectUnitRow& row : mRows) {
            const double normal = Get(row.normal);
            const double costliest = Get(row.costliest);
            if (normal <= 0.0 || costliest <= 0.0 || biquad <= 0.0)
                continue;
            std::printf("%s | %.0f | %.0f | %.3f %% | %.1f | %.0f ns\n", row.name, normal * 1000.0, costliest * 1000.0,
                        Share(costliest), costliest / biquad, (costliest - bypass) * 1000.0);
        }
    }

private:
    std::vector<EffectUnitRow> mRows;
};

} // namespace Quorvane
