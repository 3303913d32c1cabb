/*
 * Fills the lookup tables for pitch, resonance and shaper gain, and publishes one shared set.
 * Build computes some entries by formula and spreads the others from a few rows, while kTables
 * keeps one result that Get hands out by reference. That set is made during static initialization,
 * whose order across source files the language leaves open, so initializers of static objects
 * elsewhere must not rely on Get.
 */
#include "SubRate/Components/Filter/ZR90FilterTables.h"

#include <cmath>
#include <numbers>

#include "SubRate/Components/Filter/MonotoneTableFill.h"

namespace Quorvane {
namespace {

// Index 61 gives 440 Hz and a coefficient of about 0.944. Index 128 gives about 21.1 kHz, still
// below half of 48000, so the tangent stays positive and finite; above 12 kHz t exceeds 1 and the
// coefficient turns negative.
double OnePoleCoefficient(int pitchIndex)
{
    const double frequency = 440.0 * std::exp2((pitchIndex - 61) / 12.0);
    const double t = std::tan(std::numbers::pi * frequency / 48000.0);
    return (1.0 - t) / (1.0 + t);
}

} // namespace

// The tables given by a few rows are completed by the monotone cubic through
// those rows (MonotoneTableFill.h): smooth, monotone between neighbouring
// rows, exact on the rows.
ZR90FilterTables ZR90FilterTables::Build()
{
    ZR90FilterTables tables{};
    for (int i = 0; i < ZR90FilterTables::kPitchEntries; ++i)
        tables.highPassPreFilter[i] = static_cast<float>(OnePoleCoefficient(i));

    // Low pass: the rule up to 50; above it the curve through the given rows,
    // joined to the rule through its values at 40, 45 and 50.
    for (int i = 0; i <= 50; ++i)
        tables.lowPassPreFilter[i] = static_cast<float>(OnePoleCoefficient(i));
    {
        const TableRow rows[] = {
            {40, OnePoleCoefficient(40)}, {45, OnePoleCoefficient(45)}, {50, OnePoleCoefficient(50)},
            {55, 0.960097},  {60, 0.947101},  {65, 0.930034},  {70, 0.907748},  {75, 0.87887},
            {80, 0.84184},   {85, 0.795033},  {90, 0.737028},  {95, 0.667077},  {100, 0.585831},
            {105, 0.496189}, {110, 0.403879}, {115, 0.317035}, {120, 0.2444},   {125, 0.193354},
            {128, 0.176018},
        };
        float curve[ZR90FilterTables::kPitchEntries];
        FillMonotoneThroughRows(curve, rows, static_cast<int>(std::size(rows)));
        // Copying starts at 51 so that 0 to 50 keep the exact rule; the rows begin at 40 and
        // define nothing below it.
        for (int i = 51; i < ZR90FilterTables::kPitchEntries; ++i)
            tables.lowPassPreFilter[i] = curve[i];
    }
    {
        const TableRow rows[] = {
            {0, 0.998301},    {16, 0.995719},    {32, 0.989213},    {48, 0.972819},   {64, 0.93152},
            {80, 0.827622},   {96, 0.568513},    {104, 0.323258},   {112, -0.0418723}, {116, -0.273646},
            {120, -0.528416}, {124, -0.778675},  {128, -0.963987},
        };
        FillMonotoneThroughRows(tables.feedbackCoefficient.data(), rows, static_cast<int>(std::size(rows)));
    }
    for (int i = 0; i < ZR90FilterTables::kPitchEntries; ++i) {
        double limit = 1.161;
        if (i >= 110) {
            limit = 1.001;
        } else if (i > 89) {
            // The parabola meets both flat parts: x is 0 at 89 (1.161) and 1 at 110 (1.001). Index
            // 100 gives x = 11 / 21 and a limit of about 1.117.
            const double x = (i - 89) / 21.0;
            limit = 1.161 - 0.16 * x * x;
        }
        tables.feedbackLimit[i] = static_cast<float>(limit);
    }
    {
        const TableRow rows[] = {
            {0, 0.00001},   {1, 0.048276},  {2, 0.0928203}, {4, 0.172329},   {8, 0.301483},
            {16, 0.482465}, {32, 0.690902}, {48, 0.809666}, {64, 0.889277},  {80, 0.9502},
            {96, 1.0043},   {112, 1.06407}, {120, 1.1037},  {128, 1.161},
        };
        FillMonotoneThroughRows(tables.resonanceCurve.data(), rows, static_cast<int>(std::size(rows)));
        // The rows end at 128, so this entry needs its own value; a lookup at exactly 128 can then
        // read the next entry without a change in the result.
        tables.resonanceCurve[129] = tables.resonanceCurve[128];
    }
    {
        const TableRow rows[] = {
            {0, 1.0},        {16, 1.0},       {32, 0.999993},  {48, 0.99978},   {64, 0.997587},
            {80, 0.979789},  {96, 0.919164},  {128, 0.759481}, {160, 0.635436}, {192, 0.545237},
            {256, 0.425664}, {320, 0.350575}, {384, 0.299124}, {448, 0.261658}, {511, 0.233536},
        };
        FillMonotoneThroughRows(tables.shaperGain.data(), rows, static_cast<int>(std::size(rows)));
        // Between 511 and 512 the gain is flat at 0.233536, because the last row is 511.
        tables.shaperGain[512] = tables.shaperGain[511];
    }
    return tables;
}

namespace {

const ZR90FilterTables kTables = ZR90FilterTables::Build();

} // namespace

const ZR90FilterTables& ZR90FilterTables::Get()
{
    return kTables;
}

} // namespace Quorvane
