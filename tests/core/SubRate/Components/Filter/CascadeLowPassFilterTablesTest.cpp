/*
 * Checks the coefficient tables for two and four stages against known rows, against the rule
 * behind the low notes, and for the shape a stable filter needs. Entries are one semitone apart
 * and start at kLowestNote.
 */
#include "SubRate/Components/Filter/CascadeLowPassFilterTables.h"

#include <cmath>

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using namespace CascadeLowPassFilterTables;

struct TellingRow {
    int index;
    float twoStages;
    float fourStages;
};

TEST(CascadeLowPassFilterTablesTest, TellingRows)
{
    const TellingRow rows[] = {
        {0, 0.998681f, 0.998049f},     {12, 0.997364f, 0.996102f},   {24, 0.994735f, 0.992219f},
        {36, 0.989497f, 0.984499f},    {48, 0.979103f, 0.969235f},   {60, 0.958637f, 0.9394f},
        {72, 0.918935f, 0.882344f},    {84, 0.84408f, 0.777616f},    {96, 0.709979f, 0.598788f},
        {108, 0.488869f, 0.326306f},   {120, 0.161548f, -0.032898f}, {132, -0.296029f, -0.462939f},
        {138, -0.628443f, -0.732788f}, {140, -0.779655f, -0.845563f}, {141, -0.869598f, -0.909964f},
        {142, -0.958731f, -0.97192f},  {143, -0.958731f, -0.97192f},
    };
    for (const TellingRow& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_NEAR(kTwoStages[row.index], row.twoStages, 5e-6);
        EXPECT_NEAR(kFourStages[row.index], row.fourStages, 5e-6);
    }
}

TEST(CascadeLowPassFilterTablesTest, LowNotesFollowTheMinusThreeDecibelRule)
{
    for (int stages : {2, 4}) {
        const Table& table = ForStages(stages);
        for (int note = kLowestNote; note <= RuleLimitNote(stages); ++note) {
            SCOPED_TRACE(note);
            // Each stage is tuned above the note by 1 / spread, so that the whole cascade is 3 dB
            // down on it. For note 44 and two stages the cutoff is 103.83 / 0.6436 = 161.3 Hz, t
            // is 0.010559 and the entry 0.979103, as in row 48 above.
            const double spread = std::sqrt(std::pow(2.0, 1.0 / stages) - 1.0);
            const double cutoff = 440.0 * std::pow(2.0, (note - 69.0) / 12.0) / spread;
            const double t = std::tan(M_PI * cutoff / 48000.0);
            EXPECT_NEAR(table[note - kLowestNote], (1.0 - t) / (1.0 + t), 1e-5);
        }
    }
}

TEST(CascadeLowPassFilterTablesTest, DecreasesMonotonicallyAndStaysAboveMinusOne)
{
    for (int stages : {2, 4}) {
        const Table& table = ForStages(stages);
        for (int i = 1; i < kSize - 1; ++i)
            EXPECT_LT(table[i], table[i - 1]) << stages << " stages, entry " << i;
        // The repeated last entry lets a read at the top note interpolate with the entry after it
        // without leaving the table. Entries above -1 that fall from a first value below 1 keep
        // each stage's pole inside the unit circle.
        EXPECT_EQ(table[kSize - 1], table[kSize - 2]);
        for (float entry : table)
            EXPECT_GT(entry, -1.0f);
    }
}

} // namespace
} // namespace Quorvane
