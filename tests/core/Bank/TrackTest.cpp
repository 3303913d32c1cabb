#include "Bank/Track.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Bank/Track.pb.h"
#include "core/Bank/TrackTestFixture.h"

namespace Quorvane::Testing {
namespace {

using TrackMessage = ZarnProtocolMessage::Track;
using CommonMessage = ZarnProtocolMessage::TrackCommon;

// Older files' key zone, reached through reflection as readers of old files
// do (the field is deprecated).
void SetDeprecatedKeyZone(CommonMessage& common, int bottom, int top)
{
    // The lookup goes by the field's name and gives null when the message has no such field, so
    // the string has to match the schema exactly. MutableMessage also marks the field as present,
    // and the cast holds as long as the field's type is DiscreteRange.
    const auto* field = common.GetDescriptor()->FindFieldByName("key_zone_deprecated");
    auto* range =
        static_cast<ZarnProtocolMessage::DiscreteRange*>(common.GetReflection()->MutableMessage(&common, field));
    range->mutable_min()->set_value(bottom);
    range->mutable_max()->set_value(top);
}

// Sets the range and the lower fade; the upper fade is left absent.
void SetKeyZone(CommonMessage& common, int bottom, int top, int bottomFade)
{
    auto* zone = common.mutable_key_zone();
    zone->mutable_range()->mutable_min()->set_value(bottom);
    zone->mutable_range()->mutable_max()->set_value(top);
    zone->mutable_min_slope()->set_value(bottomFade);
}

// Moves every setting the fallbacks touch away from its default, so that a
// read that falls back shows.
void Disturb(Track& track)
{
    for (BoolParameter* on : {&track.GetEnable(), &track.GetEnableDamper(), &track.GetEnableOtherControllers(),
                              &track.GetUseGlobalMidiChannel()})
        on->SetValue(IntParameterValue(0), Object::DIRECT);
    track.GetMute().SetValue(IntParameterValue(1), Object::DIRECT);
    track.GetSolo().SetValue(IntParameterValue(1), Object::DIRECT);
    track.GetMidiInputChannel().SetValue(IntParameterValue(5), Object::DIRECT);
    // Volumes count in tenths of a decibel, so this is -10 dB.
    track.GetOutput().GetVolume().SetValue(IntParameterValue(-100), Object::DIRECT);
    track.GetOutput().GetPan().SetValue(IntParameterValue(30), Object::DIRECT);
    // 0 selects no bus, which differs from the default output that a read has to restore.
    track.GetOutput().GetBus().SetValue(IntParameterValue(0), Object::DIRECT);
    track.GetKeyZone().GetMinimum().SetValue(IntParameterValue(20), Object::DIRECT);
    track.GetKeyZone().GetMinimumSlope().SetValue(IntParameterValue(5), Object::DIRECT);
    track.GetVelocityZone().GetMaximum().SetValue(IntParameterValue(90), Object::DIRECT);
    // Two sends that a message without sends has to remove again.
    track.GetSends().CreateChildObject(0, 2, Object::DIRECT);
}

class TrackStorageTest : public TrackTest {
protected:
    // The value of "Bus" that selects the mixer's output "Main".
    int MainOutput(Track& track)
    {
        // Composed by the track's own selector, so the expected number stays right if the
        // selector's values are numbered differently.
        return track.GetOutput().GetBus().ComposeValue(SignalPosition{OutputBusSelector::kOutputGroup, 0, 0});
    }
    // What a missing TrackCommon (or one without these fields) reads as.
    void ExpectCommonDefaults(Track& track, const char* what)
    {
        // Solo is missing from these checks because an aux track does not take it from storage;
        // the instrument case checks it separately. `what` names the failing case, since two cases
        // share this helper.
        EXPECT_EQ(track.GetEnable().GetIntValue(), 1) << what;
        EXPECT_EQ(track.GetEnableDamper().GetIntValue(), 1) << what;
        EXPECT_EQ(track.GetEnableOtherControllers().GetIntValue(), 1) << what;
        EXPECT_EQ(track.GetUseGlobalMidiChannel().GetIntValue(), 1) << what;
        EXPECT_EQ(track.GetMidiInputChannel().GetIntValue(), -1) << what;
        // The track's own channel can be set just while the global switch is off, and the default
        // turns that switch on.
        EXPECT_FALSE(track.GetMidiInputChannel().IsEnabled()) << what;
        EXPECT_EQ(track.GetMute().GetIntValue(), 0) << what;
        EXPECT_EQ(track.GetOutput().GetVolume().GetIntValue(), 0) << what;
        EXPECT_EQ(track.GetOutput().GetPan().GetIntValue(), 0) << what;
        EXPECT_EQ(track.GetOutput().GetBus().GetIntValue(), MainOutput(track)) << what;
        EXPECT_EQ(track.GetKeyZone().GetMinimum().GetValue().GetAsInt(), 0) << what;
        EXPECT_EQ(track.GetKeyZone().GetMinimumSlope().GetValue().GetAsInt(), 0) << what;
        EXPECT_EQ(track.GetVelocityZone().GetMaximum().GetValue().GetAsInt(), 127) << what;
        EXPECT_EQ(track.GetSends().GetNumChildren(), 0) << what;
    }
};

TEST_F(TrackStorageTest, TheStoredKindAndTheCommonPartFallBackAsDocumented)
{
    struct Case {
        const char* what;
        std::function<void(TrackMessage&)> fill;
        TrackType type;
        std::function<void(Track&)> check;
    };
    const Case cases[] = {
        {"no kind: an off track with its name", [](TrackMessage&) {}, TrackType::Off,
         [](Track& track) { EXPECT_FALSE(track.IsSoundingTrack()); }},
        {"an audio track reads as off",
         [](TrackMessage& m) { m.mutable_audio_track()->mutable_common()->mutable_mute()->set_value(true); },
         TrackType::Off, [](Track& track) { EXPECT_FALSE(track.IsSoundingTrack()); }},
        {"an external instrument track reads as off", [](TrackMessage& m) { m.mutable_external_instrument_track(); },
         TrackType::Off, [](Track&) {}},
        {"an instrument without its common part",
         [](TrackMessage& m) { m.mutable_instrument_track(); }, TrackType::Instrument,
         [&](Track& track) {
             ExpectCommonDefaults(track, "no common");
             EXPECT_EQ(track.GetSolo().GetIntValue(), 0);
         }},
        {"an aux track with an empty common part",
         [](TrackMessage& m) { m.mutable_aux_track()->mutable_common(); }, TrackType::Aux,
         [&](Track& track) { ExpectCommonDefaults(track, "empty common"); }},
        {"the older key zone when the new one is absent",
         [](TrackMessage& m) { SetDeprecatedKeyZone(*m.mutable_instrument_track()->mutable_common(), 36, 72); },
         TrackType::Instrument,
         [](Track& track) {
             EXPECT_EQ(track.GetKeyZone().GetMinimum().GetValue().GetAsInt(), 36);
             EXPECT_EQ(track.GetKeyZone().GetMaximum().GetValue().GetAsInt(), 72);
             // The older field has a range and no fades, so the fade of 5 set by Disturb must fall
             // back to 0 instead of surviving the read.
             EXPECT_EQ(track.GetKeyZone().GetMinimumSlope().GetValue().GetAsInt(), 0);
         }},
        {"the new key zone wins over the older one",
         [](TrackMessage& m) {
             CommonMessage& common = *m.mutable_instrument_track()->mutable_common();
             // Both zones are present with different limits, so a mix of the two would show.
             SetDeprecatedKeyZone(common, 36, 72);
             SetKeyZone(common, 48, 96, 3);
         },
         TrackType::Instrument,
         [](Track& track) {
             EXPECT_EQ(track.GetKeyZone().GetMinimum().GetValue().GetAsInt(), 48);
             EXPECT_EQ(track.GetKeyZone().GetMaximum().GetValue().GetAsInt(), 96);
             EXPECT_EQ(track.GetKeyZone().GetMinimumSlope().GetValue().GetAsInt(), 3);
         }},
        {"six sends read as the first four",
         [](TrackMessage& m) {
             CommonMessage& common = *m.mutable_instrument_track()->mutable_common();
             for (int i = 0; i < 6; ++i)
                 common.add_send()->mutable_volume_db()->set_value(-1.0f - static_cast<float>(i));
         },
         TrackType::Instrument,
         [](Track& track) {
             ASSERT_EQ(track.GetSends().GetNumChildren(), 4);
             // Stored decibels become tenths: send 2 is stored as -3.0 dB and reads as -30. The
             // order is kept, and the sends at -5 and -6 dB are dropped.
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(track.GetSends().GetSend(i)->GetVolume().GetIntValue(), -10 - 10 * i) << i;
         }},
        {"a send without its target feeds nothing",
         [](TrackMessage& m) { m.mutable_aux_track()->mutable_common()->add_send(); }, TrackType::Aux,
         [](Track& track) {
             ASSERT_EQ(track.GetSends().GetNumChildren(), 1);
             // A missing target means no bus for a send, whereas the track's main output falls
             // back to "Main". The missing volume reads as 0 dB, unlike the silent level of a
             // newly created send.
             EXPECT_EQ(track.GetSends().GetSend(0)->GetBus().GetIntValue(), 0);
             EXPECT_EQ(track.GetSends().GetSend(0)->GetVolume().GetIntValue(), 0);
         }},
        {"an aux track ignores a stored solo",
         [](TrackMessage& m) { m.mutable_aux_track()->mutable_common()->mutable_solo()->set_value(true); },
         TrackType::Aux,
         [](Track& track) {
             EXPECT_FALSE(track.HasSolo());
             EXPECT_EQ(track.GetSolo().GetIntValue(), 1);  // untouched: not a child of an aux track
         }},
        {"stored switches and channel are taken",
         [](TrackMessage& m) {
             CommonMessage& common = *m.mutable_instrument_track()->mutable_common();
             common.mutable_enable_track()->set_value(false);
             common.mutable_use_global_midi_channel()->set_value(false);
             common.mutable_midi_input_channel()->set_value(9);
             common.mutable_solo()->set_value(true);
         },
         TrackType::Instrument,
         [](Track& track) {
             EXPECT_EQ(track.GetEnable().GetIntValue(), 0);
             EXPECT_EQ(track.GetMidiInputChannel().GetIntValue(), 9);
             EXPECT_TRUE(track.GetMidiInputChannel().IsEnabled());
             EXPECT_EQ(track.GetSolo().GetIntValue(), 1);
         }},
    };
    performance.AddTracks({TrackType::Off});
    DynamicTrack& slot = performance.TrackAt(0);
    for (const Case& c : cases) {
        // The slot gets the expected type before the read, so the read fills the very track that
        // Disturb has changed. With another type the track would have to be exchanged, and fresh
        // defaults could hide a setting that the read forgot to reset.
        slot.GetTrackTypeParameter().SetValue(IntParameterValue(static_cast<int>(c.type)), Object::DIRECT);
        Disturb(*slot.GetTrack());
        TrackMessage message;
        message.set_name(c.what);
        c.fill(message);
        std::string bytes;
        ASSERT_TRUE(message.SerializeToString(&bytes));
        Track* before = slot.GetTrack();
        // Kinds that fall back to an off track still count as a successful read, and the name is
        // kept.
        ASSERT_TRUE(slot.ReadFromBuffer(bytes)) << c.what;
        EXPECT_EQ(slot.GetTrackType(), c.type) << c.what;
        // Same object as before: a read that does not change the type keeps the track, so pointers
        // to it stay good.
        EXPECT_EQ(slot.GetTrack(), before) << c.what;
        EXPECT_EQ(performance.NameOf(0), c.what);
        c.check(*slot.GetTrack());
    }
}

TEST_F(TrackStorageTest, TheCommonPartIsWrittenWithSoloOnlyForInstrumentTracks)
{
    performance.AddTracks({TrackType::Instrument, TrackType::Aux});
    for (int i = 0; i < 2; ++i) {
        Track& track = *performance.TrackAt(i).GetTrack();
        // The lowest volume step, which stands for silence. It is written as -1000 dB below and
        // not as the -85 dB that the tenths would give.
        track.GetOutput().GetVolume().SetValue(IntParameterValue(-850), Object::DIRECT);
        ASSERT_EQ(track.GetSends().CreateChildObject(0, 1, Object::DIRECT), 1);
        track.GetSends().GetSend(0)->GetVolume().SetValue(IntParameterValue(-333), Object::DIRECT);
        std::string bytes;
        ASSERT_TRUE(performance.TrackAt(i).WriteToBuffer(bytes));
        TrackMessage message;
        ASSERT_TRUE(message.ParseFromString(bytes));
        const CommonMessage& common =
            i == 0 ? message.instrument_track().common() : message.aux_track().common();
        EXPECT_EQ(common.has_solo(), i == 0) << i;
        // These settings are at their defaults apart from the output's volume, and they must be
        // written all the same, so that a reader need not rely on its own fallbacks.
        for (bool present : {common.has_output(), common.has_enable_track(), common.has_mute(),
                             common.has_enable_midi_damper(), common.has_enable_midi_other_controllers(),
                             common.has_key_zone(), common.has_velocity_zone(), common.has_use_global_midi_channel(),
                             common.has_midi_input_channel()})
            EXPECT_TRUE(present) << i;
        EXPECT_FALSE(common.has_enable_input_monitor());
        EXPECT_FALSE(common.has_enable_recording());
        EXPECT_EQ(common.output().volume_db().value(), -1000.0f);
        ASSERT_EQ(common.send_size(), 1);
        // The comparison is exact, so the expected value repeats the multiplication by 0.1f; the
        // literal -33.3f could differ in its last bit.
        EXPECT_EQ(common.send(0).volume_db().value(), -333 * 0.1f);
        // The bus was not touched, so this is the default output "Main" as it is stored.
        EXPECT_EQ(common.output().target_signal().type(),
                  ZarnProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_OUTPUT);
    }
}

TEST_F(TrackStorageTest, ATrackHoldsAtMostFourSendsAndNewOnesAreSilent)
{
    performance.AddTracks({TrackType::Aux});
    Track::SendList& sends = performance.TrackAt(0).GetTrack()->GetSends();
    EXPECT_STREQ(sends.GetChildStorageTypeName(), "OutputPath");
    // The return value is the number of sends really created: a request for six is cut to four,
    // and a further one on the full list gives 0 and leaves the sends alone.
    EXPECT_EQ(sends.CreateChildObject(0, 6, Object::DIRECT), 4);
    EXPECT_EQ(sends.CreateChildObject(0, 1, Object::DIRECT), 0);
    for (int i = 0; i < 4; ++i) {
        Track::OutputPath* send = sends.GetSend(i);
        EXPECT_STREQ(send->GetName(), std::to_string(i).c_str());
        EXPECT_STREQ(send->GetStorageTypeName(), "OutputPath");
        // New sends start at the lowest step, so adding one does not change what is heard until
        // its volume is raised.
        EXPECT_EQ(send->GetVolume().GetIntValue(), -850);
        EXPECT_EQ(send->GetBus().GetPerformance(), &performance);
        EXPECT_EQ(ChildNames(*send), (std::vector<std::string>{"Bus", "Volume", "Pan"}));
    }
}

TEST_F(TrackTest, TheMidiChannelFollowsTheGlobalSwitch)
{
    struct Case {
        bool useGlobal;
        int inputChannel;
        int global;
        int channel;
        bool listensToGlobal;
    };
    // With the switch on, the track's own channel is ignored: 7 gives way to the global 3. With it
    // off, the own channel counts, and the track still listens to the global channel if the two
    // happen to be equal, as in the fourth case. -1 means no channel and does not match the global
    // one.
    const Case cases[] = {
        {true, -1, 3, 3, true}, {true, 7, 3, 3, true}, {false, 7, 3, 7, false}, {false, 3, 3, 3, true},
        {false, -1, 0, -1, false},
    };
    performance.AddTracks({TrackType::Instrument, TrackType::Off});
    Track& track = *performance.TrackAt(0).GetTrack();
    for (const Case& c : cases) {
        performance.globalChannel = c.global;
        track.GetUseGlobalMidiChannel().SetValue(IntParameterValue(c.useGlobal ? 1 : 0), Object::DIRECT);
        track.GetMidiInputChannel().SetValue(IntParameterValue(c.inputChannel), Object::DIRECT);
        EXPECT_EQ(track.GetMidiInputChannel().IsEnabled(), !c.useGlobal);
        EXPECT_EQ(track.GetMidiChannel(), c.channel) << c.useGlobal << " " << c.inputChannel;
        EXPECT_EQ(track.ListensToGlobalChannel(), c.listensToGlobal) << c.useGlobal << " " << c.inputChannel;
    }
    EXPECT_EQ(track.GetMidiInputChannel().GetValueAsText(IntParameterValue(-1)), "None");
    // The global channel is still 0 from the last case, yet an off track answers that it has no
    // channel.
    EXPECT_EQ(performance.TrackAt(1).GetTrack()->GetMidiChannel(), -1);
}

TEST_F(TrackTest, SoloMutesOnlyTracksThatHaveSolo)
{
    struct Case {
        bool soloActive;
        bool solo;
        bool mute;
        bool instrumentMuted;
        bool auxMuted;
    };
    // While a solo is active, an instrument track's own solo decides and its mute is passed over:
    // in the fourth case it is soloed and muted, and it sounds. An aux track follows its mute
    // throughout, so it keeps sounding in the third case, where the instrument falls silent.
    const Case cases[] = {
        {false, false, false, false, false}, {false, true, true, true, true}, {true, false, false, true, false},
        {true, true, true, false, true},     {true, true, false, false, false},
    };
    performance.AddTracks({TrackType::Instrument, TrackType::Aux});
    for (const Case& c : cases) {
        performance.soloActive = c.soloActive;
        for (int i = 0; i < 2; ++i) {
            Track& track = *performance.TrackAt(i).GetTrack();
            // Set on the aux track as well, to show that the value has no effect there.
            track.GetSolo().SetValue(IntParameterValue(c.solo ? 1 : 0), Object::DIRECT);
            track.GetMute().SetValue(IntParameterValue(c.mute ? 1 : 0), Object::DIRECT);
        }
        EXPECT_EQ(performance.TrackAt(0).GetTrack()->IsMuted(), c.instrumentMuted) << c.soloActive << c.solo << c.mute;
        EXPECT_EQ(performance.TrackAt(1).GetTrack()->IsMuted(), c.auxMuted) << c.soloActive << c.solo << c.mute;
    }
}

} // namespace
} // namespace Quorvane::Testing
