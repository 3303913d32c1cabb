/*
 * Checks a mixer control that holds on/off switches for MIDI controllers 7, 10 and 11, and the
 * laws that turn controller values into gain and pan. The fixture tests build controls inside an
 * installed Context, two of them once per row of kOwners, and follow the switches through
 * construction, storing, recall and reset. The volume test shows how the switches select which
 * controller gains apply. The two law tests call static functions alone, so they need no Context.
 */
#include "SubRate/Mixer/MixerMidiControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "TestSupport/ChildNames.h"

namespace Quorvane {
namespace MixerMidiControlTests {

// Fixes the value at 32 bits before wrapping it; the braces reject a narrowing conversion at
// compile time. A bool argument arrives as 0 or 1.
ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

using Testing::ChildNames;

class MixerMidiControlTest : public testing::Test {
protected:
    Context context;
    // Must stay below context: members are built in order and destroyed in reverse, so the install
    // takes the address of a live Context and ends before it does.
    Context::ScopedInstall install{&context};
};

// The owners and how they build it.
struct OwnerCase {
    const char* owner;
    // Whether the CC10 switch is a child of the control. Without it the member still exists but
    // has no parent.
    bool panSwitch;
    // State the switches start in, and return to on a reset or when their stored field is absent.
    bool defaultValue;
};
// Rows one and three differ only in the pan switch, rows two and three only in the default, so
// comparing failures shows which setting matters.
const OwnerCase kOwners[] = {
    {"audio output channel", false, false},
    {"instrument program", true, true},
    {"aux track", true, false},
};

TEST_F(MixerMidiControlTest, EachOwnerGetsItsSwitchesAtItsDefault)
{
    for (const OwnerCase& c : kOwners) {
        SCOPED_TRACE(c.owner);
        MixerMidiControl control(MixerMidiControl::kName, c.panSwitch, c.defaultValue);
        EXPECT_STREQ(control.GetName(), "Mixer MIDI Control");
        // The comparison covers order as well as names: CC10 sits between CC7 and CC11 when
        // present.
        const std::vector<std::string> expected =
            c.panSwitch ? std::vector<std::string>{"Enable CC#7", "Enable CC#10", "Enable CC#11"}
                        : std::vector<std::string>{"Enable CC#7", "Enable CC#11"};
        EXPECT_EQ(ChildNames(control), expected);
        EXPECT_EQ(control.GetVolumeSwitch().IsOn(), c.defaultValue);
        EXPECT_EQ(control.GetExpressionSwitch().IsOn(), c.defaultValue);
        // Needs both the switch in the tree and its value on: true for the instrument program,
        // false for the aux track, whose switch exists but starts off.
        EXPECT_EQ(control.IsPanControlOn(), c.panSwitch && c.defaultValue);
        if (!c.panSwitch) {
            EXPECT_STREQ(control.GetPanSwitch().GetName(), "Enable CC10 (unused)");
            EXPECT_FALSE(control.GetPanSwitch().HasParent());
        }
        EXPECT_FALSE(control.GetVolumeSwitch().GetParameterDescriptor()->CanModulate());
    }
}

TEST_F(MixerMidiControlTest, StoresItsSwitchesAndRecallsAbsentOnesAsTheDefault)
{
    for (const OwnerCase& c : kOwners) {
        SCOPED_TRACE(c.owner);
        MixerMidiControl control(MixerMidiControl::kName, c.panSwitch, c.defaultValue);
        // Only volume leaves its default, so after the round trip it must differ from expression;
        // a recall that merely kept defaults would fail.
        control.GetVolumeSwitch().SetValue(Int(c.defaultValue ? 0 : 1), Object::DIRECT);
        ZarnProtocolMessage::MixerMidiControl stored;
        control.WriteToMessage(stored);
        EXPECT_TRUE(stored.has_enable_cc7());
        EXPECT_EQ(stored.has_enable_cc10(), c.panSwitch);
        // CC11 still holds its default here, yet its field is present: a switch is written
        // whatever its value.
        EXPECT_TRUE(stored.has_enable_cc11());
        EXPECT_EQ(stored.enable_cc7().value(), !c.defaultValue);

        MixerMidiControl copy(MixerMidiControl::kName, c.panSwitch, c.defaultValue);
        copy.ReadFromMessage(stored);
        EXPECT_EQ(copy.GetVolumeSwitch().IsOn(), !c.defaultValue);
        EXPECT_EQ(copy.GetExpressionSwitch().IsOn(), c.defaultValue);

        // An empty message, or a switch whose field is absent, gives the default.
        copy.GetExpressionSwitch().SetValue(Int(c.defaultValue ? 0 : 1), Object::DIRECT);
        // Set even where the pan switch has no parent, to prove that the read leaves it alone: for
        // the audio output channel it goes on here and stays on.
        copy.GetPanSwitch().SetValue(Int(c.defaultValue ? 0 : 1), Object::DIRECT);
        copy.ReadFromMessage(ZarnProtocolMessage::MixerMidiControl::default_instance());
        EXPECT_EQ(copy.GetVolumeSwitch().IsOn(), c.defaultValue);
        EXPECT_EQ(copy.GetExpressionSwitch().IsOn(), c.defaultValue);
        // A member outside the tree is never recalled.
        EXPECT_EQ(copy.GetPanSwitch().IsOn(), c.panSwitch ? c.defaultValue : !c.defaultValue);

        // CC7 is left out on purpose. For the instrument program, volume is switched off, then the
        // read turns it back on while expression takes the stored off.
        ZarnProtocolMessage::MixerMidiControl onlyCc11;
        onlyCc11.mutable_enable_cc11()->set_value(!c.defaultValue);
        onlyCc11.mutable_enable_cc10()->set_value(!c.defaultValue);
        copy.GetVolumeSwitch().SetValue(Int(c.defaultValue ? 0 : 1), Object::DIRECT);
        copy.ReadFromMessage(onlyCc11);
        EXPECT_EQ(copy.GetVolumeSwitch().IsOn(), c.defaultValue);
        EXPECT_EQ(copy.GetExpressionSwitch().IsOn(), !c.defaultValue);
        // Skipped without a pan switch, because the parentless member already holds the opposite
        // of the default from above and a match would say nothing about the read.
        if (c.panSwitch) {
            EXPECT_EQ(copy.GetPanSwitch().IsOn(), !c.defaultValue);
        }

        // Expression stands off its default at this point, so it is the switch that shows the
        // reset working; volume was already back.
        copy.ResetToDefaults();
        EXPECT_EQ(copy.GetVolumeSwitch().IsOn(), c.defaultValue);
        EXPECT_EQ(copy.GetExpressionSwitch().IsOn(), c.defaultValue);
    }
}

TEST(MixerMidiControlLawTest, TheControllerGainLawIsContinuousFromZeroToOne)
{
    // Up to 64 the gain is value / 128, so 32 gives 0.25. Above that it is 1 - (127 - value) /
    // 126, so 100 gives 1 - 27/126, about 0.786. Both give 0.5 at 64. Values outside 0 to 127 are
    // held at the ends: -5 gives 0 and 200 gives 1.
    const struct {
        int value;
        float gain;
    } cases[] = {
        {0, 0.0f},        {1, 0.0078125f},  {32, 0.25f},       {64, 0.5f},  {65, 1.0f - 62.0f / 126.0f},
        {100, 1.0f - 27.0f / 126.0f},       {127, 1.0f},       {-5, 0.0f},  {200, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(MixerMidiControl::ControllerGain(c.value), c.gain, 1e-6f) << c.value;
    // 64 is reached from both sides.
    EXPECT_NEAR(1.0f + (64 - 127) * 0.007936508f, MixerMidiControl::ControllerGain(64), 1e-6f);
}

TEST_F(MixerMidiControlTest, TheSwitchesThatAreOnScaleTheVolumeBySquaredGains)
{
    MixerMidiControl control(MixerMidiControl::kName, false, false);
    // Each switch that is on multiplies the factor by its controller's gain squared: 64 gives 0.5
    // * 0.5 = 0.25, and both at 64 give 0.0625. A switch that is off contributes 1, so a CC11 of 0
    // doesn't silence the second row.
    const struct {
        bool cc7On;
        bool cc11On;
        int cc7;
        int cc11;
        float factor;
    } cases[] = {
        {false, false, 0, 0, 1.0f},    {true, false, 64, 0, 0.25f},   {true, false, 0, 127, 0.0f},
        {false, true, 0, 64, 0.25f},   {true, true, 127, 127, 1.0f},  {true, true, 64, 64, 0.0625f},
        {true, false, 100, 0, (1.0f - 27.0f / 126.0f) * (1.0f - 27.0f / 126.0f)},
    };
    for (const auto& c : cases) {
        // Both switches are set on every pass because one control serves all rows and would
        // otherwise keep the previous row's state.
        control.GetVolumeSwitch().SetValue(Int(c.cc7On), Object::DIRECT);
        control.GetExpressionSwitch().SetValue(Int(c.cc11On), Object::DIRECT);
        EXPECT_NEAR(control.GetVolumeFactor(c.cc7, c.cc11), c.factor, 1e-6f) << c.cc7On << c.cc11On << c.cc7;
    }
    control.GetVolumeSwitch().SetValue(Int(1), Object::DIRECT);
    control.GetExpressionSwitch().SetValue(Int(0), Object::DIRECT);
    EXPECT_NEAR(control.GetVolumeFactor(100, 0), 0.617f, 0.001f);
}

TEST(MixerMidiControlLawTest, ThePanLawMovesThePanTowardTheNearerEnd)
{
    // The offset is (value - 64) / 63, scaled by the distance from the pan to the end it moves
    // toward. Pan 0.5 with value 32 moves left by 32/63 of 1.5, to about -0.262. Value 64 leaves
    // the pan alone. Value 0 would overshoot with -64/63, so the result is held at -1.
    const struct {
        float pan;
        int value;
        float expected;
    } cases[] = {
        {0.0f, 96, 32.0f / 63.0f},  {0.0f, 32, -32.0f / 63.0f}, {0.0f, 64, 0.0f},   {0.3f, 64, 0.3f},
        {0.0f, 127, 1.0f},          {-0.7f, 127, 1.0f},         {0.0f, 1, -1.0f},   {0.6f, 0, -1.0f},
        {0.5f, 32, 0.5f - 32.0f / 63.0f * 1.5f},                {-0.5f, 96, -0.5f + 32.0f / 63.0f * 1.5f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(MixerMidiControl::ApplyControllerPan(c.pan, c.value), c.expected, 1e-6f) << c.pan << " " << c.value;
    EXPECT_NEAR(MixerMidiControl::ApplyControllerPan(0.0f, 96), 0.508f, 0.001f);
}

} // namespace MixerMidiControlTests
} // namespace Quorvane
