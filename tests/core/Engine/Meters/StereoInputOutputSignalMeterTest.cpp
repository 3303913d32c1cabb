/*
 * Feeds a four-channel level meter with blocks by hand and checks what each channel shows.
 * ProcessBlock() copies the table into the eq array and collects the peaks, and a channel's
 * Update() ends its interval, publishes the largest peak and starts afresh.
 */
#include "Engine/Meters/StereoInputOutputSignalMeter.h"

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"

namespace Quorvane {
namespace {

// One hour in milliseconds, so that no timed update ends an interval in the middle of the test.
constexpr int kNeverDuringTheTest = 3600 * 1000;

TEST(StereoInputOutputSignalMeterTest, ShowsTheLargestPeakOfEachIntervalAndCopiesTheAcknowledgements)
{
    Context context;
    Context::ScopedInstall install(&context);
    BasicParameterDescriptor level{"Level", -900, 60, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false};
    ServerObject mixer("Mixer");
    StereoInputOutputSignalMeter meter(&level, kNeverDuringTheTest);
    mixer.AddChildObject(&meter);
    EXPECT_EQ(meter.GetChannel(3).GetFullPath(), "|Mixer|I/O Meters|Output R");
    EXPECT_EQ(meter.GetChannel(0).GetName(), std::string("Input L"));

    meter.Activate(false);
    EXPECT_TRUE(meter.IsActive());
    const std::uint16_t table[4] = {1, 2, 3, 4};
    std::uint16_t eq[4] = {};
    const int first[4] = {-300, -200, -100, 0};
    const int second[4] = {-400, -100, -150, 10};
    meter.ProcessBlock(table, eq, first);
    meter.ProcessBlock(table, eq, second);
    EXPECT_EQ(eq[0], 1);
    EXPECT_EQ(eq[3], 4);

    // The larger value of the two blocks for each channel: channel 0 keeps -300 from the first,
    // channel 1 takes -100 from the second.
    const int expected[4] = {-300, -100, -100, 10};
    for (int i = 0; i < 4; ++i) {
        meter.GetChannel(i).Update();
        EXPECT_EQ(meter.GetChannel(i).GetValue().GetAsInt(), expected[i]) << i;
    }
    // No block in the next interval: the minimum.
    meter.GetChannel(0).Update();
    EXPECT_EQ(meter.GetChannel(0).GetValue().GetAsInt(), -900);

    const int loud[4] = {500, 500, 500, 500};
    meter.ProcessBlock(table, eq, loud);
    meter.GetChannel(1).Update();
    EXPECT_EQ(meter.GetChannel(1).GetValue().GetAsInt(), 60);  // clipped by the descriptor

    meter.Deactivate();
    // A block that arrives after Deactivate() is ignored; otherwise channel 2 would show 60, the
    // clipped 500.
    meter.ProcessBlock(table, eq, loud);
    meter.GetChannel(2).Update();
    EXPECT_EQ(meter.GetChannel(2).GetValue().GetAsInt(), -900);
    EXPECT_FALSE(meter.GetChannel(2).IsRunning());
}

} // namespace
} // namespace Quorvane
