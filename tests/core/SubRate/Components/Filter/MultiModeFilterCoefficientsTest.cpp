/*
 * Checks the path from a cutoff pitch to section coefficients: pitch is normalized to a position,
 * the position indexes the cutoff table, and the table value is combined with resonance into
 * frequency, damping and gain. Expected values are recomputed here in double precision from the
 * table and the formulas, so a change to either the table or the rule has to be mirrored in these
 * tests.
 */
#include "SubRate/Components/Filter/MultiModeFilterCoefficients.h"

#include <cmath>

#include <gtest/gtest.h>

#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/MultiModeFilterCutoffTable.h"

namespace Quorvane {
namespace {

using MultiModeFilterCutoffTable::kTable;

TEST(MultiModeFilterCoefficientsTest, CutoffTableTellingRowsAndRule)
{
    const struct {
        int index;
        float value;
    } rows[] = {{0, 2.272014e-06f}, {500, 0.002326448f}, {750, 0.07438853f},
                {900, 0.5662033f},  {950, 0.9666326f},   {954, 0.9957845f}};
    for (const auto& row : rows)
        EXPECT_NEAR(kTable[row.index], row.value, 6e-5 * row.value) << row.index;
    for (int i = 0; i < MultiModeFilterCutoffTable::kFirstCappedIndex; ++i) {
        // Entries are 0.24 semitones apart starting at note -96, hence -165 relative to note 69.
        // Index 500 is note 24, about 32.7 Hz, and the rule gives 0.0023264, matching the row
        // above.
        const double frequency = 440.0 * std::pow(2.0, (0.24 * i - 165.0) / 12.0);
        const double rule = 2.0 * std::sin(M_PI * frequency / 48000.0) / 1.84;
        ASSERT_NEAR(kTable[i], rule, 6e-5 * rule) << i;
        // Every entry before the capped range must follow the rule to a value below 1, so the cap
        // cannot start too late.
        ASSERT_LT(rule, 1.0) << i;
    }
    for (int i = MultiModeFilterCutoffTable::kFirstCappedIndex; i < MultiModeFilterCutoffTable::kSize; ++i)
        ASSERT_EQ(kTable[i], 1.0f) << i;
}

FilterCutoffPitch PitchOfNotes(float n0, float n1, float n2, float n3)
{
    // The cutoff input is a fraction of 138 notes, so note 69 goes in as 0.5. The zero second
    // argument leaves the pitch unmodulated.
    return ComputeFilterCutoffPitch(Float4(n0 / 138.0f, n1 / 138.0f, n2 / 138.0f, n3 / 138.0f), Float4(0.0f));
}

TEST(MultiModeFilterCoefficientsTest, NormalizedCutoffAndTableEnds)
{
    // The position is (note - 24) / 120, so note 138 gives 114 / 120 = 0.95.
    const NormalizedCutoff cutoff = NormalizeCutoffPitch(PitchOfNotes(24.0f, 144.0f, -96.0f, 138.0f));
    EXPECT_NEAR(cutoff.position.GetLane(0), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(cutoff.position.GetLane(1), 1.0f);
    EXPECT_FLOAT_EQ(cutoff.position.GetLane(2), -1.0f);
    EXPECT_NEAR(cutoff.position.GetLane(3), 0.95f, 1e-6f);

    // Without limiting, notes 200 and -150 would index the table near 1233 and -225. The results
    // must equal those of the first and last entries instead.
    FilterCutoffPitch beyond = PitchOfNotes(200.0f, -150.0f, 24.0f, 24.0f);
    const auto section =
        ComputeMultiModeSection(NormalizeCutoffPitch(beyond), Float4(0.0f), Float4(1.0f), FilterLanes::AllLanes());
    // Resonance 0 gives q = 1; C = f (1 + 0.84 (1 - f)^2) at f = T[1000] and T[0].
    EXPECT_FLOAT_EQ(section.frequency.GetLane(0), 1.0f);
    const double f0 = kTable[0];
    EXPECT_NEAR(section.frequency.GetLane(1), f0 * (1.0 + 0.84 * (1.0 - f0) * (1.0 - f0)), 1e-10);
}

TEST(MultiModeFilterCoefficientsTest, ResonanceExtremesGiveTheSectionGains)
{
    const NormalizedCutoff cutoff = NormalizeCutoffPitch(PitchOfNotes(60.0f, 60.0f, 60.0f, 130.0f));
    const auto section = ComputeMultiModeSection(cutoff, Float4(0.0f, 1.0f, 0.5f, 1.0f), Float4(1.0f),
                                                 FilterLanes::AllLanes());
    // The gain is q + 0.1 but does not exceed 1, which is why resonance 0 gives 1 and not 1.1. At
    // resonance 1 the linear formula for q would give about 0.023; the expected 0.1332 reflects a
    // floor of 0.0332.
    EXPECT_FLOAT_EQ(section.gain.GetLane(0), 1.0f);
    EXPECT_NEAR(section.gain.GetLane(1), 0.1332f, 1e-6f);
    const float q = 1.0f - 0.9765656f * 0.5f;
    EXPECT_NEAR(section.gain.GetLane(2), q + 0.1f, 1e-6f);

    // At note 60 f is far below 0.875: D = q^2 comp, C = f comp.
    const double position = 500.0 * ((60.0 - 69.0 + 45.0) / 120.0 + 1.0);
    // Note 60 lands at position 650, where f is about 0.019. The fraction interpolates linearly
    // between neighbouring entries.
    const int i = static_cast<int>(position);
    const double f = kTable[i] + (position - i) * (kTable[i + 1] - kTable[i]);
    const double qq = 0.0332 * 0.0332;
    const double comp = 1.0 + 0.84 * (1.0 - f * qq) * (1.0 - f * qq);
    EXPECT_NEAR(section.frequency.GetLane(1), f * comp, 1e-6 * f);
    EXPECT_NEAR(section.damping.GetLane(1), qq * comp, 1e-6);

    // Near the top the damping blends toward max(0.25 + 0.75 q, 0.5).
    const double top = 500.0 * ((130.0 - 69.0 + 45.0) / 120.0 + 1.0);
    const int j = static_cast<int>(top);
    const double ft = kTable[j] + (top - j) * (kTable[j + 1] - kTable[j]);
    // At note 130 the position is about 941.7 and ft about 0.90, so w is about 0.80 and the
    // blended value about 0.128, well above the 0.0332 used at low cutoffs.
    const double w = std::min(8.0 * (1.0 - ft), 1.0);
    const double blended = (1.0 - w) * 0.5 + w * 0.0332;
    const double compTop = 1.0 + 0.84 * std::pow(1.0 - ft * blended * blended, 2.0);
    EXPECT_NEAR(section.damping.GetLane(3), blended * blended * compTop, 2e-5);
}

TEST(MultiModeFilterCoefficientsTest, SecondSectionRuleAndRampHold)
{
    const Float4 resonance(1.0f, 0.5f, 0.0f, 0.2f);
    EXPECT_FLOAT_EQ(SecondSectionResonance(resonance, true).GetLane(0), 0.45f);
    EXPECT_FLOAT_EQ(SecondSectionResonance(resonance, true).GetLane(1), 0.225f);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(SecondSectionResonance(resonance, false).GetLane(lane), 0.0f);

    // Only the second argument differs between lanes. Lanes 1 and 2 set the ramp-hold mask
    // whatever the sign, while 1e-9 in lane 3 is too small to count, giving 0b0110.
    const FilterCutoffPitch pitch =
        ComputeFilterCutoffPitch(Float4(0.5f), Float4(0.0f, 1.0f / 138.0f, -0.1f, 1.0e-9f));
    EXPECT_EQ(pitch.pitch.ToFloat().GetLane(0), 0.0f);
    const auto section =
        ComputeMultiModeSection(NormalizeCutoffPitch(pitch), Float4(0.0f), Float4(1.0f), FilterLanes::AllLanes());
    EXPECT_EQ(FilterLanes::MaskBits(section.rampHoldMask), 0b0110u);
}

} // namespace
} // namespace Quorvane
