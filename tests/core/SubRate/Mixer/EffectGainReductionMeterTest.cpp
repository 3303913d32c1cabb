/*
 * Checks how gain reduction reports become meter readings in hundredths of a decibel. Some words
 * of a report are copied into the record, and the others are turned into a level between 0 and the
 * floor of -8400. A report replaces the held reading only when its level is higher, and clearing
 * sets the reading to 0. Mono reports carry the remaining gain and stereo reports the reduction,
 * so the two scales run in opposite directions.
 */
#include "SubRate/Mixer/EffectGainReductionMeterBase.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "Engine/Context/Context.h"
#include "SubRate/Mixer/MonoEffectGainReductionMeter.h"
#include "SubRate/Mixer/StereoEffectGainReductionMeter.h"

namespace Quorvane {
namespace {

class EffectGainReductionMeterTest : public testing::Test {
protected:
    EffectGainReductionMeterTest() : install(&context) {}

    Context context;
    Context::ScopedInstall install;
};

TEST_F(EffectGainReductionMeterTest, TheDescriptorRunsFromTheFloorToZeroDecibels)
{
    MonoEffectGainReductionMeter meter;
    const GainReductionMeterParameterDescriptor& descriptor = *meter.GetDescriptor();
    EXPECT_STREQ(descriptor.GetName(), "Gain Reduction Meter");
    EXPECT_EQ(descriptor.GetMinimumInt(), -8400);
    EXPECT_EQ(descriptor.GetMaximumInt(), 0);
    EXPECT_EQ(descriptor.GetType(), ParameterDescriptor::NUMERIC_INT);
    EXPECT_FALSE(descriptor.CanModulate());
    EXPECT_EQ(descriptor.GetUnitText(), "dB");
    // The text is the plain number, not converted to decibels, and a value below the minimum is
    // clipped first.
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue(std::int32_t{-602})), "-602");
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue(std::int32_t{-9000})), "-8400");
}

TEST_F(EffectGainReductionMeterTest, EachMeterHasItsNamedValues)
{
    MonoEffectGainReductionMeter mono;
    StereoEffectGainReductionMeter stereo;
    EXPECT_STREQ(mono.GetName(), "Gain Reduction Meter");
    ASSERT_EQ(mono.GetNumChildren(), 1);
    EXPECT_STREQ(mono.GetChildObject(0)->GetName(), "Gain Reduction Meter");
    ASSERT_EQ(stereo.GetNumChildren(), 2);
    EXPECT_STREQ(stereo.GetChildObject(0)->GetName(), "Meter Left");
    EXPECT_STREQ(stereo.GetChildObject(1)->GetName(), "Meter Right");
    EXPECT_EQ(stereo.GetLeftMeterValue().GetParameterDescriptor(), stereo.GetDescriptor().get());
    EXPECT_EQ(mono.GetMeterValue().GetIntervalMs(), 250);
    EXPECT_TRUE(mono.GetMeterValue().IsEnabled());
}

TEST_F(EffectGainReductionMeterTest, TheDescriptorLivesAsLongAsItsLastHolder)
{
    std::shared_ptr<GainReductionMeterParameterDescriptor> kept;
    {
        MonoEffectGainReductionMeter meter;
        kept = meter.GetDescriptor();
    }
    // With the meter gone the count is 1, so nothing else holds on to the descriptor.
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(kept->GetMinimumInt(), -8400);
}

TEST_F(EffectGainReductionMeterTest, AMonoReportGivesItsLevel)
{
    // Full scale gives 0, and half of it gives 20 * log10(0.5) = -6.02 dB, or -602. A gain of 1
    // would be about -90 dB and stops at the floor, as does 0. The negative gains read as 0 dB.
    const struct {
        std::int16_t gain;
        int value;
    } cases[] = {{32767, 0}, {16384, -602}, {1, -8400}, {0, -8400}, {-16384, 0}, {-32768, 0}, {-32767, 0}};
    for (const auto& c : cases) {
        MonoEffectGainReductionMeter meter;
        // A report can only raise the reading, so it starts at the floor to let the new level
        // through.
        meter.GetMeterValue().SetReading(-8400);
        std::array<std::int16_t, 2> recordWords{};
        const std::array<std::int16_t, 2> report{123, c.gain};
        meter.UpdateLevel(recordWords.data(), report.data());
        EXPECT_EQ(recordWords[0], 123);
        EXPECT_EQ(meter.GetMeterValue().GetReading(), c.value) << c.gain;
    }
}

TEST_F(EffectGainReductionMeterTest, AStereoReportGivesBothLevels)
{
    // These are reductions: 0 leaves full gain, 16384 leaves about half, and 32767 leaves nothing,
    // which reads as the floor. The negative word counts as no reduction.
    const struct {
        std::int16_t reduction;
        int value;
    } cases[] = {{0, 0}, {16384, -602}, {32767, -8400}, {-1, 0}};
    for (const auto& c : cases) {
        StereoEffectGainReductionMeter meter;
        meter.GetLeftMeterValue().SetReading(-8400);
        meter.GetRightMeterValue().SetReading(-8400);
        std::array<std::int16_t, 2> recordWords{};
        // Words 0 and 2 go into the record, and words 1 and 3 are the left and right reductions.
        // The right one stays at 0, so swapped sides would show.
        const std::array<std::int16_t, 4> report{11, c.reduction, 22, 0};
        meter.UpdateLevels(recordWords.data(), report.data());
        EXPECT_EQ(recordWords, (std::array<std::int16_t, 2>{11, 22}));
        EXPECT_EQ(meter.GetLeftMeterValue().GetReading(), c.value) << c.reduction;
        EXPECT_EQ(meter.GetRightMeterValue().GetReading(), 0) << c.reduction;
    }
}

TEST_F(EffectGainReductionMeterTest, TheHeldValueOnlyRisesAndClearsToZero)
{
    const struct {
        int held;
        std::int16_t gain;  // -1: clear instead
        int after;
    } cases[] = {
        {-1200, 5826, -1200},   // -15 dB does not lower it
        {-1200, 22491, -327},   // -3.27 dB raises it
        {-1200, -1, 0},         // cleared
        {0, -1, 0},             // stays
        {-8400, 32767, 0},
    };
    for (const auto& c : cases) {
        MonoEffectGainReductionMeter meter;
        meter.GetMeterValue().SetReading(c.held);
        if (c.gain < 0) {
            meter.ClearLevel();
        } else {
            std::array<std::int16_t, 2> recordWords{};
            const std::array<std::int16_t, 2> report{0, c.gain};
            meter.UpdateLevel(recordWords.data(), report.data());
        }
        EXPECT_EQ(meter.GetMeterValue().GetReading(), c.after) << c.held << " " << c.gain;
    }
    StereoEffectGainReductionMeter stereo;
    stereo.GetLeftMeterValue().SetReading(-300);
    stereo.GetRightMeterValue().SetReading(-8400);
    stereo.ClearLevels();
    EXPECT_EQ(stereo.GetLeftMeterValue().GetReading(), 0);
    EXPECT_EQ(stereo.GetRightMeterValue().GetReading(), 0);
}

TEST_F(EffectGainReductionMeterTest, OneAttemptGivesUpWhenTheValueChangedMeanwhile)
{
    // The first argument is the reading the caller expects. It is -1200 and not -1500, so the
    // first call changes nothing and reports failure, while the second matches and stores -300.
    TimedMeterValue value("", 250);
    value.SetReading(-1200);
    EXPECT_FALSE(value.TryReplaceReading(-1500, -300));
    EXPECT_EQ(value.GetReading(), -1200);
    EXPECT_TRUE(value.TryReplaceReading(-1200, -300));
    EXPECT_EQ(value.GetReading(), -300);
}

TEST_F(EffectGainReductionMeterTest, LevelsAreComputedInSinglePrecision)
{
    // Results are rounded to whole hundredths: 29205 lies just above -1 dB and gives -100. A gain
    // of 2 comes to about -84.3 dB and stops at the floor, which is passed in whole decibels.
    const struct {
        int gain;
        int value;
    } cases[] = {{32767, 0}, {32766, 0}, {29205, -100}, {3277, -2000}, {2, -8400}, {-2, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(EffectGainReductionMeterBase::ComputeMeterValue(c.gain, -84), c.value) << c.gain;
    // A lower floor lets a gain of 1 through: 20 * log10(1 / 32768) is about -90.31 dB.
    EXPECT_EQ(EffectGainReductionMeterBase::ComputeMeterValue(1, -100), -9031);
}

} // namespace
} // namespace Quorvane
