/*
 * Checks the filter's lookup tables in three ways: single rows against listed values, whole ranges
 * against a formula where a table follows one, and neighbouring entries for their order. The pitch
 * tables are indexed by note - 8, so index 61 is 440 Hz. TableNamed links the text keys of the
 * rows to the tables, and OnePoleRule gives the coefficient against which both pre-filter tables
 * are measured.
 */
#include "SubRate/Components/Filter/ZR90FilterTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

// The pole of a one-pole filter with its cutoff at the pitch of index i, for 48000 Hz. The tangent
// reaches 1 at 12000 Hz, so coefficients above that are negative: index 128, about 21096 Hz, gives
// -0.677321.
double OnePoleRule(int i)
{
    const double t = std::tan(std::numbers::pi * 440.0 * std::exp2((i - 61) / 12.0) / 48000.0);
    return (1.0 - t) / (1.0 + t);
}

struct Row {
    const char* table;
    int index;
    double value;
};

// A name without a branch, "highPass" among them, ends at the last return, so a new table needs
// its own branch before rows can refer to it.
const float* TableNamed(const ZR90FilterTables& tables, const char* name)
{
    const std::string n(name);
    if (n == "lowPass")
        return tables.lowPassPreFilter.data();
    if (n == "feedback")
        return tables.feedbackCoefficient.data();
    if (n == "limit")
        return tables.feedbackLimit.data();
    if (n == "resonance")
        return tables.resonanceCurve.data();
    if (n == "shaper")
        return tables.shaperGain.data();
    return tables.highPassPreFilter.data();
}

TEST(ZR90FilterTablesTest, TellingRows)
{
    // Resonance entry 129 repeats 128, and shaper entry 512 repeats 511. Up to index 89 the limit
    // equals the top of the resonance curve, 1.161, and so cuts nothing there.
    const Row rows[] = {
        {"highPass", 0, 0.998303},   {"highPass", 128, -0.677321},
        {"lowPass", 0, 0.998303},    {"lowPass", 55, 0.960097},    {"lowPass", 60, 0.947101},
        {"lowPass", 65, 0.930034},   {"lowPass", 70, 0.907748},    {"lowPass", 75, 0.87887},
        {"lowPass", 80, 0.84184},    {"lowPass", 85, 0.795033},    {"lowPass", 90, 0.737028},
        {"lowPass", 95, 0.667077},   {"lowPass", 100, 0.585831},   {"lowPass", 105, 0.496189},
        {"lowPass", 110, 0.403879},  {"lowPass", 115, 0.317035},   {"lowPass", 120, 0.2444},
        {"lowPass", 125, 0.193354},  {"lowPass", 128, 0.176018},
        {"feedback", 0, 0.998301},   {"feedback", 16, 0.995719},   {"feedback", 32, 0.989213},
        {"feedback", 48, 0.972819},  {"feedback", 64, 0.93152},    {"feedback", 80, 0.827622},
        {"feedback", 96, 0.568513},  {"feedback", 104, 0.323258},  {"feedback", 112, -0.0418723},
        {"feedback", 116, -0.273646}, {"feedback", 120, -0.528416}, {"feedback", 124, -0.778675},
        {"feedback", 128, -0.963987},
        {"limit", 0, 1.161},         {"limit", 89, 1.161},         {"limit", 90, 1.160638},
        {"limit", 100, 1.1171},      {"limit", 109, 1.015875},     {"limit", 110, 1.001},
        {"limit", 128, 1.001},
        {"resonance", 0, 0.00001},   {"resonance", 1, 0.048276},   {"resonance", 2, 0.0928203},
        {"resonance", 4, 0.172329},  {"resonance", 8, 0.301483},   {"resonance", 16, 0.482465},
        {"resonance", 32, 0.690902}, {"resonance", 48, 0.809666},  {"resonance", 64, 0.889277},
        {"resonance", 80, 0.9502},   {"resonance", 96, 1.0043},    {"resonance", 112, 1.06407},
        {"resonance", 120, 1.1037},  {"resonance", 128, 1.161},    {"resonance", 129, 1.161},
        {"shaper", 0, 1.0},          {"shaper", 8, 1.0},           {"shaper", 16, 1.0},
        {"shaper", 32, 0.999993},    {"shaper", 48, 0.99978},      {"shaper", 64, 0.997587},
        {"shaper", 80, 0.979789},    {"shaper", 96, 0.919164},     {"shaper", 128, 0.759481},
        {"shaper", 160, 0.635436},   {"shaper", 192, 0.545237},    {"shaper", 256, 0.425664},
        {"shaper", 320, 0.350575},   {"shaper", 384, 0.299124},    {"shaper", 448, 0.261658},
        {"shaper", 511, 0.233536},   {"shaper", 512, 0.233536},
    };
    const ZR90FilterTables& tables = ZR90FilterTables::Get();
    for (const Row& row : rows)
        EXPECT_NEAR(TableNamed(tables, row.table)[row.index], row.value, 2e-6) << row.table << " " << row.index;
}

TEST(ZR90FilterTablesTest, RulesOfTheHighPassLowPassAndLimitTables)
{
    const ZR90FilterTables& tables = ZR90FilterTables::Get();
    for (int i = 0; i < ZR90FilterTables::kPitchEntries; ++i) {
        EXPECT_NEAR(tables.highPassPreFilter[i], OnePoleRule(i), 1e-6) << i;
        if (i <= 50) {
            EXPECT_NEAR(tables.lowPassPreFilter[i], OnePoleRule(i), 1e-5) << i;
        }
        // The limit falls as a parabola from index 89 to 110 and is constant outside. Index 100
        // gives x = 11/21 and 1.161 - 0.16 x 0.274376 = 1.1171.
        const double x = std::clamp((i - 89) / 21.0, 0.0, 1.0);
        EXPECT_NEAR(tables.feedbackLimit[i], 1.161 - 0.16 * x * x, 1e-6) << i;
    }
    // Above index 50 the low-pass coefficient bends toward higher values than
    // the rule.
    for (int i = 55; i < ZR90FilterTables::kPitchEntries; ++i)
        EXPECT_GT(tables.lowPassPreFilter[i], OnePoleRule(i)) << i;
}

TEST(ZR90FilterTablesTest, FilledEntriesAreMonotone)
{
    const ZR90FilterTables& tables = ZR90FilterTables::Get();
    for (int i = 1; i < ZR90FilterTables::kPitchEntries; ++i) {
        EXPECT_LT(tables.highPassPreFilter[i], tables.highPassPreFilter[i - 1]) << i;
        EXPECT_LT(tables.lowPassPreFilter[i], tables.lowPassPreFilter[i - 1]) << i;
        EXPECT_LT(tables.feedbackCoefficient[i], tables.feedbackCoefficient[i - 1]) << i;
        // Equal neighbours are allowed here, because the limit is flat up to index 89 and from 110
        // on.
        EXPECT_LE(tables.feedbackLimit[i], tables.feedbackLimit[i - 1]) << i;
    }
    // Stops at 128, since entry 129 has the same value and would fail the strict comparison.
    for (int i = 1; i <= 128; ++i)
        EXPECT_GT(tables.resonanceCurve[i], tables.resonanceCurve[i - 1]) << i;
    for (int i = 1; i < ZR90FilterTables::kShaperEntries; ++i) {
        // Equal neighbours occur at both ends: the gain stays at 1.0 for quiet input, and the last
        // two entries are the same.
        EXPECT_LE(tables.shaperGain[i], tables.shaperGain[i - 1]) << i;
        // The shaper's output v x gain(|v|) still rises with v.
        EXPECT_GT(i * tables.shaperGain[i], (i - 1) * tables.shaperGain[i - 1]) << i;
    }
}

} // namespace
} // namespace Quorvane
