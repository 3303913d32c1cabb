// The stored forms of a performance's mixer parts as the instrument writes
// them, decoded by protoc against the schema files, and how each part reads
// stored messages back.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/AudioInput.h"
#include "SubRate/Mixer/AudioInputChannel.h"
#include "SubRate/Mixer/AudioOutput.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/Bus.h"
#include "SubRate/Mixer/BusList.h"
#include "SubRate/Mixer/EffectRackTrack.h"
#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"
#include "SubRate/Mixer/OutputBusSelector.h"
#include "SubRate/Mixer/TrackEffectRack.h"
#include "TestSupport/DecodedText.h"
#include "TestSupport/MixerPerformanceStandIn.h"
#include "TestSupport/ProtocDecode.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace {

using TestSupport::DecodedText;
using TestSupport::DecodeWithProtoc;
using Testing::MixerPerformanceStandIn;
using Testing::TestGainAlgorithm;

// The type UUIDs as protoc prints bytes: "Zarn", four zero bytes, 00 08,
// two zero bytes, the type number as four little-endian bytes.
const std::string kOffUuidText = R"("Zarn\000\000\000\000\000\010\000\000\000\000\000\000")";
// protoc prints byte 10 as the escape \n, so that escape is the type number 10 that the fixture
// registers. The raw string keeps each backslash as a character of its own, which is what the
// decoded text holds.
const std::string kType10UuidText = R"("Zarn\000\000\000\000\000\010\000\000\n\000\000\000")";

// Parameters hold scaled integers, so callers pass the raw number: Int(-125) is -12.5 dB for a
// volume.
ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// protoc's decoding of `bytes`, read back into blocks; a decoding that
// fails is a test failure.
DecodedText Decode(const std::string& bytes, const std::string& type, const std::string& protoFile)
{
    // Callers give the message name without its package. A nested message keeps its outer name, so
    // "Performance.Bus" is looked up as "ZarnProtocolMessage.Performance.Bus".
    const std::string text = DecodeWithProtoc(bytes, "ZarnProtocolMessage." + type, protoFile);
    // A fatal assertion cannot be used in a function that returns a value, so a failure is only
    // recorded here. The text is still parsed and the caller's checks go on with whatever came
    // back.
    EXPECT_EQ(text.find("(the tool failed)"), std::string::npos) << text;
    return DecodedText::Parse(text);
}

// A root with a real undo manager, the channel below it.
class UndoRoot : public ServerObject {
public:
    UndoRoot() : ServerObject("") {}
    // Objects placed under this root record their undoable edits here. A channel that is not in
    // the tree, such as a source used only to make bytes, never touches this manager.
    UndoManagerBase* GetUndoManager() override { return &manager; }
    bool IsPerformanceActive() override { return true; }

    // Public so that a test can ask directly whether anything was recorded.
    UndoManager manager{1000, 0, false};
};

// Stands in for the track that owns a TrackEffectRack. It has no state and answers yes to every
// question, so a rack's stored form can be tested without a real track behind it.
class TestTrack : public EffectRackTrack {
public:
    bool MayActivateEffectRack() const override { return true; }
    bool IsTrackEnabled() const override { return true; }
    bool ReportActivationFailure(const char*) override { return true; }
};

// The member order matters. The context is built and installed before the managers, the ports, the
// output and the channel that follow it, and C++ destroys members in reverse, so the context goes
// last. Moving a member above `install` would build it without an installed context.
class MixerStorageTest : public testing::Test {
protected:
    MixerStorageTest()
        : install(&context), algorithms(EffectAlgorithmManager::Install(context)),
          slots(EffectSlotManager::Install(context))
    {
        // Type number 10 is what the stored UUID carries. The type parameter of a slot holds
        // something else, the algorithm's index in the registry, so the index is looked up once
        // and kept in `gain`. Index 0 is "Off".
        algorithms.Register(std::make_unique<TestGainAlgorithm>(10, "Gain", "Test"), false);
        gain = algorithms.FindIndexOfType(10);
        {
            // The budget is set with the fixed cost mutex held. The inner block ends the lock at
            // once, so it is not held while the channel is initialized.
            std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
            context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 1000000);
        }
        // The context gets only a pointer to `ports`, which the fixture owns. Selectors created
        // later take their outputs from it, here the one called "Main".
        MixerSignalPorts::Install(context, &ports);
        // The null performance means that no performance limit on insert effects comes from this
        // channel. The output given here supplies the port name that the channel writes.
        channel.Initialize(nullptr, main);
    }
    // The destructor body runs before any member is destroyed, so the context lets go of the ports
    // while they still exist. The context itself outlives them.
    ~MixerStorageTest() override { MixerSignalPorts::Install(context, nullptr); }

    // Appends `count` insert effects of registry index `type` to `group`.
    static void AddEffects(InsertEffectGroup& group, int count, int type)
    {
        // Slots that were there before keep their type. With one effect in the group and a count
        // of 1, `first` is 1 and only slot 1 is set.
        const int first = group.GetNumChildren();
        // The index -1 appends, and the loop below relies on that to find the new slots from
        // `first` on. A failed assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(group.CreateChildObject(-1, count, Object::DIRECT), count);
        for (int i = first; i < first + count; ++i)
            group.GetSlot(i)->GetTypeParameter().SetValue(Int(type), Object::DIRECT);
    }

    Context context;
    Context::ScopedInstall install;
    EffectAlgorithmManager& algorithms;
    EffectSlotManager& slots;
    Testing::MixerPortsStandIn ports;
    int gain = 0;
    // Declared before the channel, which is initialized with it, so that it is also destroyed
    // after the channel.
    AudioOutput main{"Main", "Main Out"};
    AudioOutputChannel channel{"0"};
};

// ----- Written forms -----

TEST_F(MixerStorageTest, AnOutputChannelWritesItsRacksWithAnOffSlotAndAPostFaderRackWithoutEq)
{
    // One call gives all its effects the same type, so the mixed rack takes two calls: "Off" in
    // slot 0, then the gain effect in slot 1.
    AddEffects(channel.GetPreFaderEffects().GetInsertEffects(), 1, 0);
    AddEffects(channel.GetPreFaderEffects().GetInsertEffects(), 1, gain);
    AddEffects(channel.GetPostFaderEffects().GetInsertEffects(), 1, gain);
    channel.GetMidiChannel().SetValue(Int(9), Object::DIRECT);
    // Volume and EQ gains are held in tenths of a dB and written in dB: -125 becomes -12.5 here,
    // and the high gain of 35 below becomes 3.5.
    channel.GetVolume().SetValue(Int(-125), Object::DIRECT);
    channel.GetPreFaderEffects().GetEQ().GetEnable().SetValue(Int(1), Object::DIRECT);
    channel.GetPreFaderEffects().GetEQ().GetHighGain().SetValue(Int(35), Object::DIRECT);
    channel.GetMixerMidiControl().GetVolumeSwitch().SetValue(Int(1), Object::DIRECT);

    std::string bytes;
    ASSERT_TRUE(channel.WriteToBuffer(bytes));
    const DecodedText decoded = Decode(bytes, "AudioOutputChannel", "Bank/AudioOutputChannel.proto");
    EXPECT_EQ(decoded.Field("target_port_name"), "\"Main\"");
    EXPECT_EQ(decoded.Field("midi_channel"), "9");
    EXPECT_EQ(decoded.Block("volume_db").Field("value"), "-12.5");

    const DecodedText& pre = decoded.Block("pre_fader_effect_rack");
    ASSERT_EQ(pre.CountBlocks("effect"), 2);
    // An "Off" slot still writes an entry with its name and the UUID of type 0, but no data. This
    // keeps the position of the effects behind it: the gain effect stays second.
    const DecodedText& off = pre.Block("effect", 0);
    EXPECT_EQ(off.Field("name"), "\"Effect 1\"");
    EXPECT_EQ(off.Field("type_uuid"), kOffUuidText);
    EXPECT_FALSE(off.HasField("data"));
    EXPECT_FALSE(off.HasField("copied_from_uuid"));
    const DecodedText& second = pre.Block("effect", 1);
    EXPECT_EQ(second.Field("name"), "\"Effect 2\"");
    EXPECT_EQ(second.Field("type_uuid"), kType10UuidText);
    EXPECT_TRUE(second.HasField("data"));
    ASSERT_TRUE(pre.HasBlock("eq"));
    EXPECT_EQ(pre.Block("eq").Block("enable").Field("value"), "true");
    EXPECT_EQ(pre.Block("eq").Block("high_gain_db").Field("value"), "3.5");

    const DecodedText& post = decoded.Block("post_fader_effect_rack");
    // Checked apart from the block itself, because looking up fields in a missing block gives
    // empty results and does not fail.
    EXPECT_TRUE(decoded.HasBlock("post_fader_effect_rack"));
    EXPECT_EQ(post.CountBlocks("effect"), 1);
    EXPECT_EQ(post.Block("effect").Field("name"), "\"Effect 1\"");
    // Only the pre-fader rack of an output channel has an EQ.
    EXPECT_FALSE(post.HasBlock("eq"));

    const DecodedText& control = decoded.Block("mixer_midi_control");
    EXPECT_EQ(control.Block("enable_cc7").Field("value"), "true");
    // Two kinds of absence differ here. An output channel has no pan switch, so the CC10 block is
    // missing altogether, while a switch that exists but is off writes its block without a value,
    // since false is the default and is left out.
    EXPECT_FALSE(control.HasBlock("enable_cc10"));
    EXPECT_TRUE(control.HasBlock("enable_cc11"));
    EXPECT_FALSE(control.Block("enable_cc11").HasField("value"));  // off

    // The effect's data is its own message, whose common part is field 1.
    ZarnProtocolMessage::AudioOutputChannel message;
    // protoc prints the effect's data as one escaped string because the field holds plain bytes.
    // The generated class is used to take those bytes out, and a second decoding then shows what
    // is in them.
    ASSERT_TRUE(message.ParseFromString(bytes));
    const DecodedText data = Decode(message.pre_fader_effect_rack().effect(1).data(), "EffectSkeleton",
                                    "SubRate/Fx/EffectSkeleton.proto");
    EXPECT_EQ(data.Block("common").Block("enable").Field("value"), "true");
    // Nothing in this test sets the effect's common parameters, so these are the values of a new
    // effect: enabled, with wet/dry at 50.
    EXPECT_EQ(data.Block("common").Block("wet_dry_signed_percent").Field("value"), "50");
    EXPECT_FALSE(data.Block("common").HasField("deprecated"));
}

TEST_F(MixerStorageTest, AnInputChannelWritesItsPortNameAndMidiChannel)
{
    // Must be declared before the channel that is initialized with it, so that it is destroyed
    // later.
    AudioInput line{"Line In", "Line In", {"L", "R"}};
    AudioInputChannel input("0");
    input.Initialize(nullptr, line);
    input.GetMidiChannel().SetValue(Int(15), Object::DIRECT);
    std::string bytes;
    ASSERT_TRUE(input.WriteToBuffer(bytes));
    const DecodedText decoded = Decode(bytes, "AudioInputChannel", "Bank/AudioInputChannel.proto");
    EXPECT_EQ(decoded.Field("target_port_name"), "\"Line In\"");
    EXPECT_EQ(decoded.Field("midi_channel"), "15");
}

TEST_F(MixerStorageTest, ATrackRackWritesItsEffectsThenItsEq)
{
    TestTrack track;
    TrackEffectRack rack("Effect Rack", &track, nullptr);
    // The order is the reverse of the output channel test: the effect with data comes first and
    // the "Off" slot last. An "Off" slot at the end is written too and not trimmed.
    AddEffects(rack.GetInsertEffects(), 1, gain);
    AddEffects(rack.GetInsertEffects(), 1, 0);
    rack.GetEQ().GetTrim().SetValue(Int(-850), Object::DIRECT);
    std::string bytes;
    ASSERT_TRUE(rack.WriteToBuffer(bytes));
    const DecodedText decoded = Decode(bytes, "TrackEffectRack", "Bank/TrackEffectRack.proto");
    ASSERT_EQ(decoded.CountBlocks("effect"), 2);
    EXPECT_EQ(decoded.Block("effect", 0).Field("type_uuid"), kType10UuidText);
    EXPECT_EQ(decoded.Block("effect", 1).Field("type_uuid"), kOffUuidText);
    EXPECT_FALSE(decoded.Block("effect", 1).HasField("data"));
    const DecodedText& eq = decoded.Block("eq");
    // The lowest trim, -850, means minus infinity. It is written as -1000 dB and not as the -85.0
    // that dividing by ten would give.
    EXPECT_EQ(eq.Block("trim_db").Field("value"), "-1000");
    EXPECT_EQ(eq.Block("mid_frequency_hz").Field("value"), "3200");
    EXPECT_FALSE(eq.Block("enable").HasField("value"));  // a new EQ is off
    // Every EQ parameter writes its block even at its default value, so a reader can tell a stored
    // default from a field that was never written. The field name in the message shows which one
    // is missing.
    for (const char* field : {"enable", "trim_db", "low_gain_db", "mid_frequency_hz", "mid_gain_db", "high_gain_db"})
        EXPECT_TRUE(eq.HasBlock(field)) << field;
    EXPECT_FALSE(eq.HasField("deprecated"));
}

TEST_F(MixerStorageTest, EachOwnersMidiControlWritesItsSwitches)
{
    // The owners differ in two ways: whether they have a pan switch at all, and whether their
    // switches start on. The owner's name is used only to label a failure.
    const struct {
        const char* owner;
        bool panSwitch;
        bool defaultValue;
    } cases[] = {{"program", true, true}, {"aux track", true, false}, {"output channel", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        MixerMidiControl control(MixerMidiControl::kName, c.panSwitch, c.defaultValue);
        ZarnProtocolMessage::MixerMidiControl message;
        control.WriteToMessage(message);
        const DecodedText decoded =
            Decode(message.SerializeAsString(), "MixerMidiControl", "Bank/MixerMidiControl.proto");
        // A field that is not there reads as an empty string, which is how an "off" switch looks.
        const std::string value = c.defaultValue ? "true" : "";
        EXPECT_TRUE(decoded.HasBlock("enable_cc7"));
        EXPECT_EQ(decoded.Block("enable_cc7").Field("value"), value);
        EXPECT_EQ(decoded.HasBlock("enable_cc10"), c.panSwitch);
        // An aux track has the CC10 block without a value, and an output channel has no such
        // block. Both read as empty here, so the check above for the block is what tells them
        // apart.
        EXPECT_EQ(decoded.Block("enable_cc10").Field("value"), c.panSwitch ? value : "");
        EXPECT_TRUE(decoded.HasBlock("enable_cc11"));
        EXPECT_EQ(decoded.Block("enable_cc11").Field("value"), value);
    }
}

TEST_F(MixerStorageTest, ABusWritesItsName)
{
    BusList list;
    Bus bus("0", &list);
    bus.GetNameParameter().SetValue(ParameterValue("Drums"), Object::DIRECT);
    std::string bytes;
    ASSERT_TRUE(bus.WriteToBuffer(bytes));
    const DecodedText decoded = Decode(bytes, "Performance.Bus", "Bank/Performance.proto");
    // The name sits in a block of its own, with the text in the field "value", and protoc prints
    // that text in quotes.
    EXPECT_EQ(decoded.Block("name").Field("value"), "\"Drums\"");
}

TEST_F(MixerStorageTest, ACommonEffectLfoWritesEveryField)
{
    // Declared before the LFO that receives its address, so it is still there when the LFO is
    // destroyed.
    Testing::SettableContext modulation;
    CommonFxLfo lfo("Common Effect LFO 1");
    lfo.Initialize(0, &modulation);
    const struct {
        const char* what;
        int baseNote;
        std::string storedBaseNote;
    } cases[] = {{"fresh, 1/4", CommonFxLfo::kInitialBaseNote, "3"},
                 {"defaults, 1/16", CommonFxLfo::kDefaultBaseNote, "7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same LFO serves both rounds and only its base note changes. The other six fields
        // keep their initial values, so their expected texts are the same in each round.
        lfo.GetBaseNote().SetValue(Int(c.baseNote), Object::DIRECT);
        std::string bytes;
        ASSERT_TRUE(lfo.WriteToBuffer(bytes));
        const DecodedText decoded =
            Decode(bytes, "CommonFxLfo", "SubRate/Components/CommonFxLfo/CommonFxLfo.proto");
        // 700 thousandths times 0.001 in single precision: the float just
        // above 0.7.
        EXPECT_EQ(decoded.Block("lfo_speed_hz").Field("value"), "0.700000048");
        EXPECT_TRUE(decoded.HasBlock("lfo_sync"));
        EXPECT_FALSE(decoded.Block("lfo_sync").HasField("value"));  // Off
        EXPECT_EQ(decoded.Block("lfo_bpm").Field("value"), "40");
        EXPECT_EQ(decoded.Block("lfo_base_note").Field("value"), c.storedBaseNote);
        EXPECT_EQ(decoded.Block("lfo_times").Field("value"), "1");
        EXPECT_EQ(decoded.Block("reset_threshold_unsigned_percent").Field("value"), "50");
        EXPECT_TRUE(decoded.HasBlock("reset_trigger_source"));
        EXPECT_FALSE(decoded.Block("reset_trigger_source").HasField("type"));  // Off
    }
}

TEST_F(MixerStorageTest, SelectorsWriteTheSignalTheyChose)
{
    MixerPerformanceStandIn performance;
    // With these two buses the selector's values are 0 for None, 1 for Main, 2 for X and 3 for Y.
    performance.AddBuses({"X", "Y"});
    const struct {
        const char* what;
        int value;  // None, Main, X, Y
        std::string type, index, name;
    } cases[] = {
        {"off", 0, "", "", ""},
        {"an output", 1, "SIGNAL_TYPE_OUTPUT", "", "\"Main\""},
        {"the second bus", 3, "SIGNAL_TYPE_BUS", "1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OutputBusSelector selector("Bus", &performance, 1, nullptr);
        selector.SetValue(Int(c.value), Object::DIRECT);
        ZarnProtocolMessage::MixerSignalIdentifier identifier;
        // An output is identified by its name and a bus by its position among the buses, without a
        // name. Value 3 is the second bus, so after taking off None and Main the stored index is 3
        // - 2 = 1.
        selector.GetSelectedSignal(identifier);
        const DecodedText decoded = Decode(identifier.SerializeAsString(), "MixerSignalIdentifier",
                                           "SubRate/Mixer/MixerSignalIdentifier.proto");
        EXPECT_EQ(decoded.Field("type"), c.type);
        EXPECT_EQ(decoded.Field("index"), c.index);
        EXPECT_EQ(decoded.Field("name"), c.name);
    }
}

// ----- Read rules -----

// What a rack holds after reading a stored rack: at most three insert
// effects from the first entries (fewer when the performance's limit of
// fourteen leaves less room), the EQ from `eq` or from the empty message,
// and a post-fader rack that ignores a stored `eq`.
TEST_F(MixerStorageTest, RacksReadAtMostThreeEffectsWithinThePerformanceLimit)
{
    enum Rack { kTrack, kPreFader, kPostFader };
    const struct {
        const char* what;
        Rack rack;
        int entries;
        bool storedEq;  // `eq` with "Enable" on and "Low Gain" +4.5 dB
        int performanceEffects;  // the performance's insert effects so far
        int effects;
        bool eqOn;
        int lowGain;
    } cases[] = {
        {"track rack, five entries", kTrack, 5, true, 0, 3, true, 45},
        {"track rack, no entry and no eq", kTrack, 0, false, 0, 0, false, 0},
        {"pre-fader, two entries", kPreFader, 2, true, 0, 2, true, 45},
        {"pre-fader, performance at 12 of 14", kPreFader, 3, false, 12, 2, false, 0},
        {"pre-fader, performance full", kPreFader, 3, false, 14, 0, false, 0},
        {"post-fader, stored eq ignored", kPostFader, 4, true, 0, 3, false, -30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The stored rack is built as a track rack's message, and the same bytes are given to the
        // output channel's racks. The test therefore relies on all racks reading the same layout.
        TrackEffectRack::Message message;
        // Entries get a name but no type, so the names show which entries were taken and in which
        // order, and each one reads as "Off".
        for (int i = 0; i < c.entries; ++i)
            message.add_effect()->set_name("Stored " + std::to_string(i));
        if (c.storedEq) {
            message.mutable_eq()->mutable_enable()->set_value(true);
            message.mutable_eq()->mutable_low_gain_db()->set_value(4.5f);
        }
        // Built anew for each case, because the number of insert effects so far is set by hand and
        // must not carry over.
        MixerPerformanceStandIn performance;
        AudioOutputChannel output("0");
        output.Initialize(&performance, main);
        TestTrack track;
        TrackEffectRack trackRack("Effect Rack", &track, nullptr);
        InsertEffectGroup* group = nullptr;
        ThreeBandEQ* eq = nullptr;
        std::string bytes = message.SerializeAsString();
        // Every rack starts with one insert effect and its EQ away from the
        // stored values.
        switch (c.rack) {
        case kTrack:
            group = &trackRack.GetInsertEffects();
            eq = &trackRack.GetEQ();
            AddEffects(*group, 1, gain);
            eq->GetLowGain().SetValue(Int(-30), Object::DIRECT);
            ASSERT_TRUE(trackRack.ReadFromBuffer(bytes));
            break;
        case kPreFader:
        case kPostFader: {
            using OutputRack = AudioOutputChannel::AudioOutputEffectRack;
            // The two racks differ in type. The cast gives both branches the same base type, so
            // `rack` refers to the channel's own rack and not to a copy.
            OutputRack& rack = c.rack == kPreFader ? static_cast<OutputRack&>(output.GetPreFaderEffects())
                                                   : output.GetPostFaderEffects();
            group = &rack.GetInsertEffects();
            // The pre-fader EQ is watched in the post-fader case too, as the post-fader rack has
            // none. Its low gain must still be -30 after the read, although the bytes hold 4.5 dB.
            eq = &output.GetPreFaderEffects().GetEQ();
            AddEffects(*group, 1, gain);
            eq->GetLowGain().SetValue(Int(-30), Object::DIRECT);
            // Set only after the starting effect has been added, because a performance that is
            // already full could refuse it. At 12 of 14 there is room for two of the three
            // entries. At 14 there is room for none, and the effect that was there before is gone
            // as well.
            performance.insertEffectCount = c.performanceEffects;
            ASSERT_TRUE(rack.ReadFromBuffer(bytes));
            break;
        }
        }
        // Fatal, because the loop below uses the slots without checking that they exist.
        ASSERT_EQ(group->GetNumChildren(), c.effects);
        for (int i = 0; i < c.effects; ++i) {
            EXPECT_EQ(group->GetSlot(i)->GetNameParameter().GetValue(), ParameterValue("Stored " + std::to_string(i)));
            EXPECT_EQ(group->GetSlot(i)->GetTypeParameter().GetIntValue(), 0);  // no type_uuid: "Off"
        }
        EXPECT_EQ(eq->GetEnable().IsOn(), c.eqOn);
        // A rack without a stored EQ does not keep its old one. The low gain goes from -30 back to
        // 0, as if an empty message had been read.
        EXPECT_EQ(eq->GetLowGain().GetIntValue(), c.lowGain);
    }
}

// How an output channel reads its own fields: the port name is never read,
// the MIDI channel and the volume are clipped to their ranges, and an absent
// MIDI control (or switch) gives the output channel's default, off.
TEST_F(MixerStorageTest, AnOutputChannelReadsItsFieldsClipped)
{
    const struct {
        const char* what;
        const char* portName;
        int midiChannel;
        float volumeDb;
        int cc7;  // -1 absent, 0 stored off, 1 stored on; -2 no mixer_midi_control
        int expectedMidiChannel;
        int expectedVolume;  // tenths of a dB, -850 minus infinity
        bool expectedCc7;
    } cases[] = {
        {"another port's name", "Aux Out", 3, -12.5f, 1, 3, -125, true},
        {"minus infinity", "Main", 0, -1000.0f, 0, 0, -850, false},
        {"below -84.9 dB", "Main", 0, -90.0f, 1, 0, -850, true},
        {"-84.9 dB", "Main", 0, -84.9f, 1, 0, -849, true},
        {"above +6 dB", "Main", 0, 9.0f, 1, 0, 60, true},
        {"MIDI channel 16 and over", "Main", 40, 0.0f, -1, 15, 0, false},
        {"negative MIDI channel", "Main", -3, 0.0f, -2, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AudioOutputChannel::Message message;
        message.set_target_port_name(c.portName);
        message.set_midi_channel(c.midiChannel);
        message.mutable_volume_db()->set_value(c.volumeDb);
        // There are two ways to leave the volume switch out. With -1 the MIDI control is stored
        // but holds only the CC11 switch, and with -2 the control is missing as a whole. Both must
        // read as off.
        if (c.cc7 >= 0)
            message.mutable_mixer_midi_control()->mutable_enable_cc7()->set_value(c.cc7 == 1);
        else if (c.cc7 == -1)
            message.mutable_mixer_midi_control()->mutable_enable_cc11();
        // Every value away from the one to be read.
        channel.GetMixerMidiControl().GetVolumeSwitch().SetValue(Int(c.expectedCc7 ? 0 : 1), Object::DIRECT);
        // The channel is shared by all cases, so each value is first moved off the expected one. A
        // MIDI channel expected to be 15 starts at 0 and any other starts at 15, so a field that
        // was not read cannot pass by chance.
        channel.GetMidiChannel().SetValue(Int(c.expectedMidiChannel == 15 ? 0 : 15), Object::DIRECT);
        channel.GetVolume().SetValue(Int(c.expectedVolume == 60 ? -850 : 60), Object::DIRECT);
        ASSERT_TRUE(channel.ReadFromBuffer(message.SerializeAsString()));
        // The name comes from the output given at initialization, so a stored "Aux Out" leaves it
        // as it was.
        EXPECT_STREQ(channel.GetName(), "Main");
        EXPECT_EQ(channel.GetMidiChannel().GetIntValue(), c.expectedMidiChannel);
        // A stored -90 dB lies below the lowest finite step, -84.9 dB, and becomes -850, which is
        // minus infinity. A stored 9 dB stops at 60, which is +6 dB.
        EXPECT_EQ(channel.GetVolume().GetIntValue(), c.expectedVolume);
        EXPECT_EQ(channel.GetMixerMidiControl().IsVolumeControlOn(), c.expectedCc7);
    }
}

// The stored identifier of a selection, read by the selectors: letter case
// does not matter for outputs, a bus index is a list position among the
// performance's buses, and what matches nothing selects "None".
TEST_F(MixerStorageTest, SelectorsReadStoredIdentifiers)
{
    using Identifier = ZarnProtocolMessage::MixerSignalIdentifier;
    const struct {
        const char* what;
        Identifier::SignalType type;
        int index;
        const char* name;
        int buses;
        int value;  // None 0, Main 1, then the buses
    } cases[] = {
        {"output in other letter case", Identifier::SIGNAL_TYPE_OUTPUT, 0, "mAiN", 4, 1},
        {"output no port answers to", Identifier::SIGNAL_TYPE_OUTPUT, 0, "Headphones", 4, 0},
        {"last of four buses", Identifier::SIGNAL_TYPE_BUS, 3, "", 4, 5},
        {"bus 4 of four", Identifier::SIGNAL_TYPE_BUS, 4, "", 4, 0},
        {"aux track that does not exist", Identifier::SIGNAL_TYPE_AUX_TRACK, 2, "", 4, 0},
        {"input on a mixer without inputs", Identifier::SIGNAL_TYPE_INPUT, 0, "Main", 4, 0},
        {"off", Identifier::SIGNAL_TYPE_OFF, 0, "", 4, 0},
        {"a type the schema lacks", static_cast<Identifier::SignalType>(3), 0, "Main", 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MixerPerformanceStandIn performance;
        for (int i = 0; i < c.buses; ++i)
            performance.AddBuses({"B"});
        Identifier identifier;
        identifier.set_type(c.type);
        identifier.set_index(c.index);
        identifier.set_name(c.name);
        ZarnProtocolMessage::MixerSignalIdentifier parsed;
        // The identifier goes through bytes first, so the selectors get what a parser makes of
        // stored data, including the type number forced in by the cast.
        ASSERT_TRUE(parsed.ParseFromString(identifier.SerializeAsString()));

        OutputBusSelector attached("Bus", &performance, 1, nullptr);
        // No case expects the value 2, so a selector that ignored the identifier would fail, also
        // in the cases that must end at "None".
        attached.SetValue(Int(2), Object::DIRECT);
        attached.RecallSelectedSignal(parsed);
        EXPECT_EQ(attached.GetSelectedValue(), c.value);

        // Read before the selector has a performance: kept, then applied.
        OutputBusSelector detached("Bus", nullptr, 1, nullptr);
        detached.RecallSelectedSignal(parsed);
        // Only now is there a list of buses to match the kept identifier against. Bus index 3
        // becomes value 5, counted after None and Main, just as in the attached selector.
        detached.SetContext(&performance);
        EXPECT_EQ(detached.GetSelectedValue(), c.value);
    }

    // A second read before the performance comes replaces the kept one.
    MixerPerformanceStandIn performance;
    performance.AddBuses({"X", "Y"});
    Identifier first;
    first.set_type(Identifier::SIGNAL_TYPE_BUS);
    first.set_index(1);
    Identifier second;
    second.set_type(Identifier::SIGNAL_TYPE_BUS);
    second.set_index(0);
    OutputBusSelector selector("Bus", nullptr, 1, nullptr);
    selector.RecallSelectedSignal(first);
    selector.RecallSelectedSignal(second);
    selector.SetContext(&performance);
    // The second identifier holds bus index 0, which is value 2. The first one would have given 3.
    EXPECT_EQ(selector.GetSelectedValue(), 2);
}

// Reading deletes and creates insert effects, changes their types, names
// and settings and sets every channel value, all without undo records;
// a user edit in the same tree is recorded.
TEST_F(MixerStorageTest, ReadingAChannelLeavesNoUndoRecord)
{
    UndoRoot root;
    root.AddChildObject(&channel);
    // The finder belongs to the class and not to this test, and it searches the tree under `root`.
    // It has to be reset before the root goes out of scope.
    UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));
    // Two "Off" effects are in place before the read, so reading three gain effects has to replace
    // existing ones and not just fill an empty group.
    AddEffects(channel.GetPreFaderEffects().GetInsertEffects(), 2, 0);

    // The source is never placed under the root, so preparing it cannot leave a record in the
    // manager under test.
    AudioOutputChannel source("0");
    source.Initialize(nullptr, main);
    AddEffects(source.GetPreFaderEffects().GetInsertEffects(), 3, gain);
    AddEffects(source.GetPostFaderEffects().GetInsertEffects(), 1, gain);
    source.GetPreFaderEffects().GetInsertEffects().GetSlot(1)->GetNameParameter().SetValue(ParameterValue("Crunch"),
                                                                                          Object::DIRECT);
    source.GetVolume().SetValue(Int(-60), Object::DIRECT);
    source.GetPreFaderEffects().GetEQ().GetEnable().SetValue(Int(1), Object::DIRECT);
    source.GetMixerMidiControl().GetExpressionSwitch().SetValue(Int(1), Object::DIRECT);
    std::string bytes;
    ASSERT_TRUE(source.WriteToBuffer(bytes));

    ASSERT_TRUE(channel.ReadFromBuffer(bytes));
    EXPECT_EQ(channel.GetPreFaderEffects().GetInsertEffects().GetNumChildren(), 3);
    EXPECT_EQ(channel.GetPreFaderEffects().GetInsertEffects().GetSlot(1)->GetTypeParameter().GetIntValue(), gain);
    EXPECT_EQ(channel.GetPreFaderEffects().GetInsertEffects().GetSlot(1)->GetNameParameter().GetValue(),
              ParameterValue("Crunch"));
    EXPECT_EQ(channel.GetPostFaderEffects().GetInsertEffects().GetNumChildren(), 1);
    EXPECT_EQ(channel.GetVolume().GetIntValue(), -60);
    EXPECT_TRUE(channel.GetPreFaderEffects().GetEQ().GetEnable().IsOn());
    EXPECT_TRUE(channel.GetMixerMidiControl().IsExpressionControlOn());
    EXPECT_FALSE(root.manager.CanUndo());

    // The edit shows that the tree does reach the manager. Without it, the check above would also
    // pass if the channel were not connected to the undo manager at all.
    channel.GetVolume().SetValue(Int(-30), Object::EDIT);
    EXPECT_TRUE(root.manager.CanUndo());
    UndoableAction::SetObjectFinder(nullptr);
    // The channel is a member of the fixture and outlives the root, so it is taken out of the tree
    // before the root is destroyed.
    root.RemoveChildObjects(0, 1, false);
}

} // namespace
} // namespace Quorvane
