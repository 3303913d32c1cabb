/*
 * Sets the positions of the panel's pitch wheel, modulation wheel and aftertouch strip and checks
 * the MIDI bytes that reach a collector listening to the panel. A position becomes a 14-bit or
 * 7-bit value, a value equal to the last one sent is dropped, and the channel comes from the
 * preferences at the time of sending. The pitch wheel also limits itself to one message per audio
 * period: it keeps the newest value and leaves it to a timer, so its tests drive the block counter
 * by hand and wait for ticks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "Engine/AftertouchCurves.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "UI/Panel/PanelMidiAftertouchController.h"
#include "UI/Panel/PanelMidiControlChangeController.h"
#include "UI/Panel/PanelMidiPitchBendController.h"
#include "UI/Panel/PanelTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;

// Gives the panel preferences and a collector before a sender is made, and takes the collector off
// again before the base tears down.
class PanelMidiSendersTest : public PanelFixture {
protected:
    void SetUp() override
    {
        BuildPanel();
        panel->SetSystemPreferences(preferences.Get());
        panel->AddListener(&collector);
    }
    void TearDown() override
    {
        panel->RemoveListener(&collector);
        PanelFixture::TearDown();
    }
    void SetPreference(const char* name, int value) { preferences.Set(name, value); }

    TestPreferences preferences{"senders"};
    MidiCollector collector;
};

// ----- Pitch bend -----

class PanelPitchBendTest : public PanelMidiSendersTest {
protected:
    void SetUp() override
    {
        PanelMidiSendersTest::SetUp();
        wheel = std::make_unique<PanelMidiPitchBendController>(*panel, "Pitch Wheel");
        // Replaces the block counter with the test's own, so an audio period ends only when a test
        // changes the number.
        wheel->SetBlockCounter([this] { return block.load(); });
    }
    void TearDown() override
    {
        // The wheel goes first: its timer calls back into this fixture for the block number, and
        // the wheel refers to the panel.
        wheel.reset();
        PanelMidiSendersTest::TearDown();
    }
    // Waits for the wheel's timer to have ticked at least once more.
    void WaitForTick()
    {
        const std::uint64_t ticks = wheel->GetTimerTicks();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Two more ticks, because one may already have been under way when the count was read; the
        // second must have begun after the call. The five seconds only keep a stopped timer from
        // hanging the test.
        while (wheel->GetTimerTicks() < ticks + 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_GE(wheel->GetTimerTicks(), ticks + 2);
    }

    // Atomic because the wheel's timer may read it while the test writes. It is declared before
    // the wheel, so it is also destroyed after it.
    std::atomic<std::uint32_t> block{100};
    std::unique_ptr<PanelMidiPitchBendController> wheel;
};

TEST_F(PanelPitchBendTest, AtMostOneMessagePerAudioPeriodAndTheNewestHeldValueGoesNext)
{
    // Nothing has been sent in block 100 yet, so this value does not have to wait. The next two
    // come in the same block and are held.
    wheel->SetPosition(0.75f);
    ASSERT_EQ(collector.Count(), 1u) << "the first at once";
    wheel->SetPosition(0.8f);
    wheel->SetPosition(0.9f);  // replaces the held one
    WaitForTick();
    EXPECT_EQ(collector.Count(), 1u) << "held within the period";
    // A new period begins, and the next tick sends what is held without another SetPosition.
    block = 101;
    ASSERT_TRUE(collector.WaitForCount(2));
    // Gives the timer time to send a third message, so that the count of 2 shows the replaced 0.8
    // was really dropped.
    WaitForTick();
    const auto messages = collector.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // Pitch bend carries 14 bits, the low seven in the first data byte and the high seven in the
    // second.
    EXPECT_EQ(messages[1].GetData1() | (messages[1].GetData2() << 7),
              PanelMidiPitchBendController::PositionToValue(0.9f));
    wheel->SetPosition(0.9f);
    WaitForTick();
    EXPECT_EQ(collector.Count(), 2u) << "no repeated value";
}

TEST_F(PanelPitchBendTest, TheCentreAndTheTopAndAFreshSenderAtTheCentreSendsNothing)
{
    wheel->SetPosition(0.5f);
    EXPECT_EQ(collector.Count(), 0u) << "the wheel rests at the centre";
    wheel->SetPosition(1.0f);
    // Moved on before the return to the centre, which would otherwise be held in the period that
    // sent the top.
    block = 101;
    wheel->SetPosition(0.5f);
    const auto messages = collector.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // 16383 is 127 * 128 + 127, hence 0x7F twice. The centre, 8192, is 64 * 128 + 0, so its low
    // byte is 0 and its high byte 0x40.
    EXPECT_EQ(Bytes(messages[0]), (std::vector<int>{0xE0, 0x7F, 0x7F})) << "16383";
    EXPECT_EQ(Bytes(messages[1]), (std::vector<int>{0xE0, 0x00, 0x40})) << "8192";
    EXPECT_EQ(PanelMidiPitchBendController::PositionToValue(-0.1f), 0);
    EXPECT_EQ(PanelMidiPitchBendController::PositionToValue(0.0f), 0);
    // A quarter of 16384. The same factor would give 16384 at the top, one more than 14 bits hold,
    // so the result is limited to 16383.
    EXPECT_EQ(PanelMidiPitchBendController::PositionToValue(0.25f), 4096);
    EXPECT_EQ(PanelMidiPitchBendController::PositionToValue(1.1f), 16383);
}

TEST_F(PanelPitchBendTest, TheLastBlockFollowsTheCounterAcrossItsFold)
{
    block = 5;
    wheel->SetPosition(0.7f);
    ASSERT_EQ(collector.Count(), 1u);
    // Far on: the timer keeps the last block within 2^30 of the counter.
    block = 5u + (1u << 30) + 10u;
    // The counter is now 2^30 + 10 ahead of block 5, more than the allowed distance, so the tick
    // draws the last block up to the counter less 2^30, which is 15.
    WaitForTick();
    EXPECT_EQ(wheel->GetLastBlock(), 15u);
    // The counter comes round to the first block (2^32 later): a new
    // period, so the value goes at once.
    block = 5;
    WaitForTick();
    // If the last block had stayed at 5, it would equal the counter again and this value would be
    // held as if it belonged to the same period.
    wheel->SetPosition(0.6f);
    EXPECT_EQ(collector.Count(), 2u);
}

// ----- Control change and aftertouch -----

TEST_F(PanelMidiSendersTest, ControlChangesOnTheGlobalChannelWithoutRepeats)
{
    PanelMidiControlChangeController modWheel(*panel, "Mod Wheel");
    // Set after the wheel was made and still used, because the channel is read for each message:
    // 0xB0 plus 15 gives 0xBF.
    SetPreference("Global Channel", 15);
    modWheel.SetPosition(0.5f);
    // Gives 64 again, like 0.5, so nothing is sent. The comparison is made on the 7-bit value and
    // not on the position.
    modWheel.SetPosition(0.501f);
    modWheel.SetPosition(1.0f);
    const auto messages = collector.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(Bytes(messages[0]), (std::vector<int>{0xBF, 1, 64}));
    EXPECT_EQ(Bytes(messages[1]), (std::vector<int>{0xBF, 1, 127}));
    EXPECT_EQ(modWheel.GetName(), "Mod Wheel");
}

TEST_F(PanelMidiSendersTest, AftertouchGoesThroughTheCurveTablesPlainAndInterpolated)
{
    const AftertouchCurves& curves = AftertouchCurves::Get();
    PanelMidiAftertouchController strip(*panel, "Aftertouch");
    strip.SetCurves(&curves);
    const struct {
        int curve;
        float position;
    } cases[] = {{0, 0.3f}, {2, 0.3f}, {4, 0.3f}, {5, 0.3f}, {6, 0.77f}, {7, 0.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.curve);
        collector.Clear();
        SetPreference("Aftertouch Curve", c.curve);
        // A new sender for each curve. One that remembered the last value would stay silent if two
        // curves happened to give the same pressure.
        PanelMidiAftertouchController fresh(*panel, "Aftertouch");
        fresh.SetCurves(&curves);
        fresh.SetPosition(c.position);
        // The pressure is kept with its fraction, because the curves that are not stepped
        // interpolate between two table entries.
        const float pressure = PanelMidiControlChangeController::PositionToFraction(c.position);
        const auto& table = curves.GetTable(c.curve);
        int expected;
        if (AftertouchCurves::IsStepped(c.curve)) {
            // A stepped curve takes the nearest entry as it is. Interpolating would produce values
            // between its levels.
            expected = table[static_cast<std::size_t>(std::lround(pressure))];
        } else {
            const int low = static_cast<int>(std::floor(pressure));
            const float fraction = pressure - static_cast<float>(low);
            // Goes from the lower entry towards the next by the fraction. The positions used lie
            // well below 1, so the entry after the lower one is still inside the table.
            expected = static_cast<int>(
                std::lround(table[static_cast<std::size_t>(low)] +
                            (table[static_cast<std::size_t>(low) + 1] - table[static_cast<std::size_t>(low)]) * fraction));
        }
        ASSERT_EQ(collector.Count(), expected == -1 ? 0u : 1u);
        EXPECT_EQ(Bytes(collector.Messages()[0]), (std::vector<int>{0xD0, expected}));
    }
    // The normal curve is the pressure itself; no repeated value.
    collector.Clear();
    SetPreference("Aftertouch Curve", 2);
    strip.SetPosition(0.5f);
    strip.SetPosition(0.5f);
    ASSERT_EQ(collector.Count(), 1u);
    // Channel pressure has a single data byte, so the message is two bytes long, here on channel
    // 0.
    EXPECT_EQ(Bytes(collector.Messages()[0]), (std::vector<int>{0xD0, 64}));
}

TEST(AftertouchCurvesTest, TheTablesAreMonotonicFromSilenceExceptTheRandomOne)
{
    const AftertouchCurves& curves = AftertouchCurves::Get();
    // Stops before curve 7, the random one, whose entries need not rise. Only its first entry is
    // checked, further down.
    for (int curve = 0; curve < 7; ++curve) {
        const auto& table = curves.GetTable(curve);
        EXPECT_EQ(table[0], 0) << curve;
        EXPECT_EQ(table[127], 127) << curve;
        for (int p = 1; p < 128; ++p)
            EXPECT_GE(table[static_cast<std::size_t>(p)], table[static_cast<std::size_t>(p) - 1]) << curve << " " << p;
    }
    EXPECT_LT(curves.GetTable(0)[64], 64) << "heavy";
    EXPECT_GT(curves.GetTable(4)[64], 64) << "light";
    EXPECT_EQ(curves.GetTable(2)[64], 64) << "normal";
    // Counts the places where neighbouring entries differ. The loop above has shown that this
    // table does not fall, so each difference is a new level.
    int steps = 0;
    for (int p = 1; p < 128; ++p)
        steps += curves.GetTable(6)[static_cast<std::size_t>(p)] != curves.GetTable(6)[static_cast<std::size_t>(p) - 1];
    EXPECT_EQ(steps, 11) << "12 levels";
    EXPECT_EQ(curves.GetTable(7)[0], 0);
    EXPECT_EQ(&curves.GetTable(99), &curves.GetTable(7)) << "clamped";
}

TEST_F(PanelMidiSendersTest, ChannelsClampToTheMidiRange)
{
    // The preference keeps 0 .. 15 itself; the senders clamp what they read.
    SetPreference("Global Channel", 40);
    PanelMidiControlChangeController modWheel(*panel, "Mod Wheel");
    modWheel.SetPosition(0.2f);
    ASSERT_EQ(collector.Count(), 1u);
    // Added unclamped, channel 40 would give 0xB0 + 40 = 0xD8, which is another kind of message.
    // Staying within 0xB0 .. 0xBF keeps it a control change.
    EXPECT_LE(collector.Messages()[0].GetStatus(), 0xBF);
    EXPECT_GE(collector.Messages()[0].GetStatus(), 0xB0);
    panel->SetSystemPreferences(nullptr);
    modWheel.SetPosition(0.9f);
    EXPECT_EQ(collector.Messages()[1].GetStatus(), 0xB0) << "without preferences: channel 0";
}

} // namespace
} // namespace Quorvane
