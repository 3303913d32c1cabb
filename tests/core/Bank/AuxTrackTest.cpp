/*
 * Checks an aux track inside a performance: the children and defaults it is created with, its
 * count of insert effects, and how it is stored and read back as a protobuf message. The fixture
 * puts one aux track at index 0, and the tests change it through its own parameters and child
 * lists. Stored bytes are parsed as a message, read into a second track and written again, so that
 * a part lost on either way shows up.
 */
#include "Bank/AuxTrack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bank/AuxTrack.pb.h"
#include "core/Bank/TrackTestFixture.h"

namespace Quorvane::Testing {
namespace {

using Message = ZarnProtocolMessage::AuxTrack;

class AuxTrackTest : public TrackTest {
protected:
    AuxTrackTest() { performance.AddTracks({TrackType::Aux}); }

    AuxTrack& Aux() { return As<AuxTrack>(0); }
    // Takes the message through its serialized bytes, the form the track reads. A failed assertion
    // in here leaves only this helper, not the test that called it, so the expectations after the
    // call still run.
    void Read(const Message& message)
    {
        std::string bytes;
        ASSERT_TRUE(message.SerializeToString(&bytes));
        ASSERT_TRUE(Aux().ReadFromBuffer(bytes));
    }
};

// Children are compared as a whole list, so a new, missing or moved child fails the test. The
// paths given to IntAt use a bar to step down from a child to its own child.
TEST_F(AuxTrackTest, ANewAuxTrackHasItsChildrenInOrderWithTheirDefaults)
{
    AuxTrack& track = Aux();
    EXPECT_EQ(ChildNames(track),
              (std::vector<std::string>{"Effect Rack", "Modulators", "Modulation Matrix", "Mixer MIDI Control",
                                        "Output", "Sends", "Enable", "Mute", "Enable Damper",
                                        "Enable Other Controllers", "Key Zone", "Velocity Zone",
                                        "Use Global MIDI Channel", "MIDI Input Channel"}));
    EXPECT_EQ(ChildNames(track.GetMixerMidiControl()),
              (std::vector<std::string>{"Enable CC#7", "Enable CC#10", "Enable CC#11"}));
    for (const char* path : {"Mixer MIDI Control|Enable CC#7", "Mixer MIDI Control|Enable CC#10",
                             "Mixer MIDI Control|Enable CC#11", "Mute", "Output|Volume", "Output|Pan"})
        EXPECT_EQ(IntAt(track, path), 0) << path;
    for (const char* path : {"Enable", "Enable Damper", "Enable Other Controllers", "Use Global MIDI Channel"})
        EXPECT_EQ(IntAt(track, path), 1) << path;
    EXPECT_EQ(IntAt(track, "MIDI Input Channel"), -1);
    EXPECT_FALSE(track.HasSolo());
    EXPECT_EQ(track.GetModulators().GetNumChildren(), 0);
    EXPECT_EQ(track.GetFirstId(), 447);
    EXPECT_EQ(track.GetLastSourceId(), 574);
    // The track has to be its own modulation context. The cast is needed to compare pointers of
    // the same base type.
    EXPECT_EQ(track.GetModulationContext(), static_cast<ModulationContext*>(&track));
    EXPECT_STREQ(track.GetStorageTypeName(), "AuxTrack");
    EXPECT_EQ(track.GetNumPatches(), 0);
    EXPECT_EQ(track.GetTransposeSemitones(), 0);
    EXPECT_EQ(track.GetTuneOffset(), 0);
    EXPECT_TRUE(track.IsSoundingTrack());
    EXPECT_TRUE(track.IsTrackEnabled());
}

TEST_F(AuxTrackTest, TheInsertEffectCountFollowsTheRack)
{
    EXPECT_EQ(Aux().GetNumInsertEffects(), 0);
    // The call returns how many effects it made. The count must follow at once, with no refresh in
    // between.
    ASSERT_EQ(Aux().GetEffectRack().GetInsertEffects().CreateChildObject(0, 2, Object::DIRECT), 2);
    EXPECT_EQ(Aux().GetNumInsertEffects(), 2);
}

TEST_F(AuxTrackTest, AbsentPartsReadAsTheirDefaults)
{
    MixerMidiControl& control = Aux().GetMixerMidiControl();
    // Everything is moved off its default first. On a fresh track the checks would pass even if
    // reading left the absent parts as they were.
    for (BoolParameter* on : {&control.GetVolumeSwitch(), &control.GetPanSwitch(), &control.GetExpressionSwitch()})
        on->SetValue(IntParameterValue(1), Object::DIRECT);
    ASSERT_EQ(Aux().GetEffectRack().GetInsertEffects().CreateChildObject(0, 1, Object::DIRECT), 1);
    ASSERT_EQ(Aux().GetModulators().CreateChildObject(0, 2, Object::DIRECT), 2);
    Aux().GetMute().SetValue(IntParameterValue(1), Object::DIRECT);

    // No field is set in this message, so the switches and mute must go back to 0 and the created
    // effects and modulators must be removed.
    Read(Message());
    EXPECT_FALSE(control.IsVolumeControlOn());
    EXPECT_FALSE(control.IsPanControlOn());
    EXPECT_FALSE(control.IsExpressionControlOn());
    EXPECT_EQ(Aux().GetNumInsertEffects(), 0);
    EXPECT_EQ(Aux().GetModulators().GetNumChildren(), 0);
    EXPECT_EQ(Aux().GetMute().GetIntValue(), 0);
}

TEST_F(AuxTrackTest, StoreWritesEveryPartAndReadsBackTheSame)
{
    Aux().GetMixerMidiControl().GetPanSwitch().SetValue(IntParameterValue(1), Object::DIRECT);
    ASSERT_EQ(Aux().GetModulators().CreateChildObject(0, 2, Object::DIRECT), 2);
    ASSERT_EQ(Aux().GetEffectRack().GetInsertEffects().CreateChildObject(0, 1, Object::DIRECT), 1);
    Aux().GetOutput().GetPan().SetValue(IntParameterValue(-40), Object::DIRECT);
    std::string bytes;
    ASSERT_TRUE(Aux().WriteToBuffer(bytes));
    Message stored;
    ASSERT_TRUE(stored.ParseFromString(bytes));
    EXPECT_TRUE(stored.has_common());
    // An aux track has no solo, so the field must be left out of the message altogether, not
    // written as off.
    EXPECT_FALSE(stored.common().has_solo());
    EXPECT_EQ(stored.modulator_size(), 2);
    EXPECT_TRUE(stored.has_effect_rack());
    EXPECT_TRUE(stored.mixer_midi_control().has_enable_cc10());

    // The new track comes after the first, at index 1, and starts from defaults, so the values
    // found in it below can only come from the bytes.
    performance.AddTracks({TrackType::Aux});
    AuxTrack& other = As<AuxTrack>(1);
    ASSERT_TRUE(other.ReadFromBuffer(bytes));
    EXPECT_EQ(other.GetModulators().GetNumChildren(), 2);
    EXPECT_EQ(other.GetNumInsertEffects(), 1);
    EXPECT_TRUE(other.GetMixerMidiControl().IsPanControlOn());
    EXPECT_EQ(other.GetOutput().GetPan().GetIntValue(), -40);
    std::string again;
    ASSERT_TRUE(other.WriteToBuffer(again));
    // Comparing all the bytes also covers the parts that have no check of their own above.
    EXPECT_EQ(again, bytes);
}

} // namespace
} // namespace Quorvane::Testing
