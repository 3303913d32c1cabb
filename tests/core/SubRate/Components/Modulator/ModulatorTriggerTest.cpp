/*
 * Pins down when a ModulatorTrigger fires, releases or counts as held, and how it is stored. A
 * test selects a source by id, sets a threshold in percent, moves the source value and then calls
 * one of the check methods. The checks compare the new value with the one kept in
 * ModulatorTriggerState, so the state must hold a previous value before a check means anything,
 * and each check prepares the next. Several tests run two check variants on separate but equal
 * states, because a shared state would let the first call change the result of the second.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>

#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/ModulatorTrigger.h"
#include "SubRate/Components/Modulator/Trigger.pb.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace {

using Testing::Int;
using Testing::SettableContext;
using Testing::SettableSource;

// The context is declared before the install object that points to it, so it outlives the
// installation, and both come before the objects the tests use. Source() answers at id 447, and
// values set on it reach a trigger only after that id is selected.
class ModulatorTriggerTest : public testing::Test {
protected:
    void Select(ModulatorTrigger& trigger, int id) { trigger.GetSource().SetValue(Int(id), Object::DIRECT); }
    void SetThreshold(ModulatorTrigger& trigger, int percent)
    {
        trigger.GetThresholdParameter().SetValue(Int(percent), Object::DIRECT);
    }
    SettableSource& Source() { return context.sources[0]; }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SettableContext context;
    ChannelValues channel;
    ModulatorTriggerState state;
};

TEST_F(ModulatorTriggerTest, ChildrenDependOnTheAtNoteOnOption)
{
    ModulatorTrigger with(&context, "Trigger", true);
    ModulatorTrigger without(&context, "Trigger", false);
    ASSERT_EQ(with.GetNumChildren(), 3);
    EXPECT_STREQ(with.GetChildObject(0)->GetName(), "Trigger Source");
    EXPECT_STREQ(with.GetChildObject(1)->GetName(), "Trigger Threshold");
    EXPECT_STREQ(with.GetChildObject(2)->GetName(), "Trigger At Note-On");
    EXPECT_EQ(with.GetAtNoteOn().GetIntValue(), 1);
    // Without the option the parameter is not a child, yet GetAtNoteOn still returns a usable
    // object that reads 0.
    ASSERT_EQ(without.GetNumChildren(), 2);
    EXPECT_STREQ(without.GetAtNoteOn().GetName(), "Trigger at Note-On (unused)");
    EXPECT_EQ(without.GetAtNoteOn().GetIntValue(), 0);
    EXPECT_EQ(with.GetThresholdParameter().GetIntValue(), 50);
    // The cached threshold is the percent value over 100 and must follow every edit, sign
    // included.
    EXPECT_FLOAT_EQ(with.GetCachedThreshold(), 0.5f);
    SetThreshold(with, -30);
    EXPECT_FLOAT_EQ(with.GetCachedThreshold(), -0.3f);
}

// The one-lane and four-lane detectors differ at the threshold itself.
struct CrossingCase {
    int thresholdPercent;
    float previous;
    float now;
    // The expected values fit a rule that includes the threshold on arrival: previous < threshold
    // <= now. For negative thresholds the direction turns round, so falling from -0.4 to -0.6
    // passes -0.5 and fires.
    bool oneLaneFires;
    // Here the threshold counts on departure instead: previous <= threshold < now, mirrored for
    // negative thresholds. With threshold 0, going from 0.0 to 0.1 fires here but not in the
    // one-lane check, while -0.1 to 0.0 does the opposite.
    bool fourLaneFires;
};

class TriggerCrossingTest : public ModulatorTriggerTest, public testing::WithParamInterface<CrossingCase> {};

TEST_P(TriggerCrossingTest, FiresAsTheDetectorSays)
{
    const CrossingCase& c = GetParam();
    ModulatorTrigger trigger(&context, "Trigger", false);
    Select(trigger, 447);
    SetThreshold(trigger, c.thresholdPercent);

    Source().Set(c.previous);
    // Initializing stores the present source value as the previous one, so the source has to be
    // set to c.previous first.
    trigger.InitializeVoice(channel, state, 0);
    Source().Set(c.now);
    EXPECT_EQ(trigger.CheckTrigger(channel, state, 0), c.oneLaneFires);
    // The result is also kept in the state as a full-width lane mask, and a check that does not
    // fire leaves 0 there.
    EXPECT_EQ(state.fired[0], c.oneLaneFires ? 0xFFFFFFFFu : 0u);

    ModulatorTriggerState lanes;
    Source().Set(c.previous);
    for (int lane = 0; lane < 4; ++lane)
        trigger.InitializeVoice(channel, lanes, lane);
    Source().Set(c.now);
    // Only lanes 1 and 2 are asked for, so lanes 0 and 3 must not show up in the result although
    // their values cross as well.
    const std::uint32_t fired = LaneMaskBits(trigger.CheckTriggerLanes(channel, lanes, LaneMaskFromBits(0b0110)));
    EXPECT_EQ(fired, c.fourLaneFires ? 0b0110u : 0u);
    // Lane 3 is outside the mask, and its previous value is still brought up to date by the
    // four-lane check.
    EXPECT_FLOAT_EQ(lanes.previousValue[3], c.now);
}

// Threshold 0 counts as a rising threshold. The pairs that start or end exactly on the threshold
// are the ones that separate the two detectors.
INSTANTIATE_TEST_SUITE_P(Cases, TriggerCrossingTest,
                         testing::Values(CrossingCase{0, -0.1f, 0.0f, true, false},
                                         CrossingCase{0, 0.0f, 0.1f, false, true},
                                         CrossingCase{50, 0.4f, 0.6f, true, true},
                                         CrossingCase{50, 0.6f, 0.4f, false, false},
                                         CrossingCase{50, 0.5f, 0.6f, false, true},
                                         CrossingCase{-50, -0.4f, -0.6f, true, true},
                                         CrossingCase{-50, -0.5f, -0.6f, false, true},
                                         CrossingCase{-50, -0.6f, -0.4f, false, false}));

TEST_F(ModulatorTriggerTest, NegativeThresholdStartsFallingAndReleasesRising)
{
    ModulatorTrigger trigger(&context, "Trigger", true);
    Select(trigger, 447);
    SetThreshold(trigger, -50);
    Source().Set(-0.4f);
    trigger.InitializeVoice(channel, state, 0);
    Float4 start;
    Float4 release;
    Source().Set(-0.6f);
    trigger.CheckTriggerWithRelease(channel, state, LaneMaskFromBits(1), start, release);
    EXPECT_EQ(LaneMaskBits(start), 1u);
    EXPECT_EQ(LaneMaskBits(release), 0u);
    Source().Set(-0.4f);
    // The last check left -0.6 as the previous value, so going back up to -0.4 crosses -0.5 the
    // other way and gives a release. The call also returns the source value it read.
    const Float4 value = trigger.CheckTriggerWithRelease(channel, state, LaneMaskFromBits(1), start, release);
    EXPECT_EQ(LaneMaskBits(start), 0u);
    EXPECT_EQ(LaneMaskBits(release), 1u);
    EXPECT_FLOAT_EQ(value.GetLane(0), -0.4f);

    // Positive threshold: the rise starts, the fall releases.
    SetThreshold(trigger, 50);
    Source().Set(0.6f);
    trigger.CheckTriggerWithRelease(channel, state, LaneMaskFromBits(0xF), start, release);
    EXPECT_EQ(LaneMaskBits(start), 0xFu);
    Source().Set(0.4f);
    trigger.CheckTriggerWithRelease(channel, state, LaneMaskFromBits(0xF), start, release);
    EXPECT_EQ(LaneMaskBits(release), 0xFu);
}

TEST_F(ModulatorTriggerTest, OffSourceNeverFiresAndLeavesTheStateAlone)
{
    ModulatorTrigger trigger(&context, "Trigger", true);
    SetThreshold(trigger, 0);
    // With a threshold of 0, a previous value of -1 would be ready to cross if Off were handled as
    // an ordinary source. It must still be -1 after the check.
    state.previousValue[0] = -1.0f;
    Float4 start(1.0f);
    Float4 release(1.0f);
    trigger.CheckTriggerWithRelease(channel, state, LaneMaskFromBits(0xF), start, release);
    EXPECT_EQ(LaneMaskBits(start), 0u);
    EXPECT_EQ(LaneMaskBits(release), 0u);
    EXPECT_EQ(state.previousValue[0], -1.0f);
    EXPECT_EQ(LaneMaskBits(trigger.CheckTriggerLanes(channel, state, LaneMaskFromBits(0xF))), 0u);
}

TEST_F(ModulatorTriggerTest, VelocityOnChannelDataFollowsTheNoteOnFlag)
{
    ModulatorTrigger trigger(&context, "Trigger", false);
    Select(trigger, 253);  // Velocity
    SetThreshold(trigger, 50);
    channel.lastVelocity = 100;
    trigger.InitializeVoice(channel, state, 0);

    struct Step {
        std::uint8_t flag;
        int velocity;
        bool fires;
    };
    // The steps build on each other through the stored flag. A change in either direction fires if
    // velocity / 127 reaches 0.5: 100 gives about 0.79, 20 only about 0.16. The fifth step does
    // not fire but must still record flag 1, or the sixth would see no change from 0.
    const Step steps[] = {
        {1, 100, true},   // flag rises with the level met
        {1, 100, false},  // no change
        {1, 127, false},  // the velocity alone never fires
        {0, 127, true},   // the flag falls: fires too
        {1, 20, false},   // flag changes but the level is not met
        {0, 100, true},
    };
    for (const Step& step : steps) {
        channel.noteOnTrigger = step.flag;
        channel.lastVelocity = step.velocity;
        EXPECT_EQ(trigger.CheckTrigger(channel, state, 0), step.fires) << int(step.flag) << " " << step.velocity;
    }
    // The four-lane detector sets the previous gate of every lane.
    channel.noteOnTrigger = 1;
    // In a fresh state the raised flag is a change for all four lanes, and the last step left the
    // velocity at 100, so the level is met.
    ModulatorTriggerState lanes;
    EXPECT_EQ(LaneMaskBits(trigger.CheckTriggerLanes(channel, lanes, LaneMaskFromBits(0xF))), 0xFu);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(lanes.previousGate[lane], 0xFFFFFFFFu);
}

// Checking several lanes at once fires, and leaves the state, as checking
// them one by one in lane order: crossings either way, the threshold met
// exactly, the gate path of a velocity on channel data, source Off.
TEST_F(ModulatorTriggerTest, CheckingLanesTogetherDoesWhatLaneByLaneDoes)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int sourceId;
        int thresholdPercent;
        std::array<float, 4> previous;
        std::array<float, 4> now;
        std::uint8_t noteOnFlag;
        std::uint32_t lanes;
    };
    // In the first row lanes 0 and 1 fire: 0.0 to 0.5 arrives on the threshold and 0.4 to 0.6
    // passes it. Lane 2 falls and lane 3 was already above, so the result is 0b0011. The second
    // row asks for lanes 1 and 2 only and leaves 0b0010.
    const Case cases[] = {
        {447, 50, {0.0f, 0.4f, 0.5f, 0.9f}, {0.5f, 0.6f, 0.2f, 1.0f}, 0, 0xFu},
        {447, 50, {0.0f, 0.4f, 0.5f, 0.9f}, {0.5f, 0.6f, 0.2f, 1.0f}, 0, 0x6u},
        {447, -30, {0.0f, -0.5f, -0.3f, 0.2f}, {-0.3f, -0.2f, -0.9f, -0.31f}, 0, 0xDu},
        {447, 0, {-0.1f, 0.0f, 0.1f, -1.0f}, {0.0f, 0.0f, -0.1f, 1.0f}, 0, 0xFu},
        {447, 50, {0.0f, kNaN, 0.0f, kNaN}, {kNaN, 0.7f, 0.5f, kNaN}, 0, 0xFu},
        {447, -50, {0.0f, kNaN, 0.0f, 0.2f}, {kNaN, -0.7f, -0.5f, -0.0f}, 0, 0xFu},
        {253, 50, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 1, 0xFu},
        {253, 50, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 0, 0xBu},
        {0, 0, {-1.0f, 0.5f, -0.5f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 0, 0xFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceId << " " << c.thresholdPercent << " " << c.lanes);
        ModulatorTrigger trigger(&context, "Trigger", false);
        Select(trigger, c.sourceId);
        SetThreshold(trigger, c.thresholdPercent);
        channel.lastVelocity = 100;
        ModulatorTriggerState together;
        ModulatorTriggerState apart;
        for (int lane = 0; lane < 4; ++lane) {
            together.previousValue[lane] = apart.previousValue[lane] = c.previous[static_cast<std::size_t>(lane)];
            // Lane 1 starts with its gate set and the others clear. In the velocity rows flag 1 is
            // therefore a change for lanes 0, 2 and 3, and flag 0 is a change for lane 1 alone.
            together.previousGate[lane] = apart.previousGate[lane] = lane == 1 ? 0xFFFFFFFFu : 0u;
        }
        // Written directly because Set would give all four lanes the same value.
        Source().lanes = c.now;
        channel.noteOnTrigger = c.noteOnFlag;
        const std::uint32_t fired = trigger.CheckTriggerEachLane(channel, together, c.lanes);
        std::uint32_t expected = 0;
        for (int lane = 0; lane < 4; ++lane) {
            // The mask test comes first so that CheckTrigger, which changes the state, never runs
            // for a lane that was not asked for.
            if ((c.lanes & (1u << lane)) != 0 && trigger.CheckTrigger(channel, apart, lane))
                expected |= 1u << lane;
        }
        EXPECT_EQ(fired, expected);
        // All four lanes are compared, including those outside the mask. CheckTriggerEachLane must
        // leave those untouched, unlike CheckTriggerLanes, which refreshes their previous values
        // too.
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(together.fired[lane], apart.fired[lane]) << lane;
            // Compared as bits because NaN is unequal to itself, and because 0.0 and -0.0 would
            // pass as equal.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(together.previousValue[lane]),
                      std::bit_cast<std::uint32_t>(apart.previousValue[lane]))
                << lane;
            EXPECT_EQ(together.previousGate[lane], apart.previousGate[lane]) << lane;
        }
    }
}

// The inline check of an Off source fires, and leaves the state, as the
// general check does: previous values on either side of the threshold, on
// it and NaN, thresholds of both signs and 0, a lane already fired.
TEST_F(ModulatorTriggerTest, OffSourceCheckIsTheGeneralCheck)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const int thresholds[] = {-100, -50, 0, 50, 100};
    const float previous[] = {-1.0f, -0.5f, -0.0f, 0.0f, 0.5f, 1.0f, kNaN};
    for (const int threshold : thresholds) {
        ModulatorTrigger trigger(&context, "Trigger", false);
        Select(trigger, 0);
        SetThreshold(trigger, threshold);
        for (const float p : previous) {
            for (int lane = 0; lane < 4; ++lane) {
                SCOPED_TRACE(testing::Message() << threshold << " " << p << " " << lane);
                ModulatorTriggerState general;
                ModulatorTriggerState inlined;
                for (int l = 0; l < 4; ++l) {
                    // Only the lane under test gets p; the others get 0, 0.25, 0.5 or 0.75 by
                    // index, so a write to the wrong lane shows up.
                    general.previousValue[l] = inlined.previousValue[l] = l == lane ? p : 0.25f * l;
                    // Lane 2 starts as fired, which shows whether both checks treat an old result
                    // the same way.
                    general.fired[l] = inlined.fired[l] = l == 2 ? 0xFFFFFFFFu : 0u;
                    general.previousGate[l] = inlined.previousGate[l] = l == 1 ? 0xFFFFFFFFu : 0u;
                }
                // The inline check takes no channel data. Each call works on its own state, so the
                // order in which the two arguments are evaluated does not matter.
                EXPECT_EQ(trigger.CheckOffSourceTrigger(inlined, lane), trigger.CheckTrigger(channel, general, lane));
                for (int l = 0; l < 4; ++l) {
                    EXPECT_EQ(inlined.fired[l], general.fired[l]) << l;
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(inlined.previousValue[l]),
                              std::bit_cast<std::uint32_t>(general.previousValue[l]))
                        << l;
                    EXPECT_EQ(inlined.previousGate[l], general.previousGate[l]) << l;
                }
            }
        }
    }
}

// Held is a question about the present level, not about a crossing: no voice is initialized here,
// and the answer follows the source value from call to call.
TEST_F(ModulatorTriggerTest, HeldRules)
{
    ModulatorTrigger without(&context, "Trigger", false);
    EXPECT_TRUE(without.IsTriggerHeld(channel, state, 0));  // always, even with Off

    ModulatorTrigger with(&context, "Trigger", true);
    EXPECT_TRUE(with.IsTriggerHeld(channel, state, 0));  // at-note-on on
    with.GetAtNoteOn().SetValue(Int(0), Object::DIRECT);
    EXPECT_FALSE(with.IsTriggerHeld(channel, state, 0));  // Off source
    // The source is at 1.0 but not selected, so the Off trigger must not see it.
    Source().Set(1.0f);
    EXPECT_FALSE(with.CheckTrigger(channel, state, 0));

    Select(with, 447);
    Source().Set(0.6f);
    EXPECT_TRUE(with.IsTriggerHeld(channel, state, 0));
    Source().Set(0.4f);
    EXPECT_FALSE(with.IsTriggerHeld(channel, state, 0));
    // A negative threshold turns the level test round: held means at or past it on the low side,
    // as -0.6 is for -0.5.
    SetThreshold(with, -50);
    Source().Set(-0.6f);
    EXPECT_TRUE(with.IsTriggerHeld(channel, state, 0));
}

TEST_F(ModulatorTriggerTest, StoredForm)
{
    ModulatorTrigger with(&context, "Trigger", true);
    ModulatorTrigger without(&context, "Trigger", false);
    // 451 is 447 + 4, output 0 of the second source, which agrees with the stored output index of
    // 0.
    Select(with, 451);
    ZarnProtocolMessage::Trigger stored;
    with.WriteToMessage(stored);
    EXPECT_EQ(stored.source().type(), 10001);
    EXPECT_EQ(stored.source().output_index(), 0);
    // Stored as signed percent, 50 and not the cached 0.5.
    EXPECT_FLOAT_EQ(stored.threshold_signed_percent().value(), 50.0f);
    EXPECT_TRUE(stored.has_trigger_at_note_on());
    ZarnProtocolMessage::Trigger plain;
    without.WriteToMessage(plain);
    EXPECT_FALSE(plain.has_trigger_at_note_on());

    // Absent threshold reads 0; at-note-on only with the option.
    ZarnProtocolMessage::Trigger empty;
    // Reading replaces what was there: the threshold goes from 50 to 0, at-note-on from 1 to 0,
    // and the source from 451 back to Off.
    with.ReadFromMessage(empty);
    EXPECT_EQ(with.GetThresholdParameter().GetIntValue(), 0);
    EXPECT_FLOAT_EQ(with.GetCachedThreshold(), 0.0f);
    EXPECT_EQ(with.GetAtNoteOn().GetIntValue(), 0);
    EXPECT_EQ(with.GetSource().GetSourceId(), 0);
    // This message does carry an at-note-on value, and a trigger without the option must ignore it
    // while still taking over the source.
    without.ReadFromMessage(stored);
    EXPECT_EQ(without.GetAtNoteOn().GetIntValue(), 0);
    EXPECT_EQ(without.GetSource().GetSourceId(), 451);
}

} // namespace
} // namespace Quorvane
