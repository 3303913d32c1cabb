/*
 * Checks the key track model, which turns a lane's key into a value through four line segments
 * joined at a low, a mid and a high key. The curve is 0 at the mid key, adds up slope times
 * distance on either side, divides by 60 and clips to -1 to 1. The fixture steps the model on
 * hand-made lane data and reads output 0 from the parameter block. Other tests cover the order the
 * three keys must keep under edits and recalls, the infinite slopes that switch off the outer
 * parameters, and the stored form, which is also decoded with protoc.
 */
#include "SubRate/Components/Modulator/KeyTrack/KeyTrack.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/KeyTrack/KeyTrackSubRateParams.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "KeyLaneData.h"

namespace Quorvane {
namespace KeyTrackTests {

using Testing::KeyLaneData;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

std::array<float, 4> Lanes(Float4 value)
{
    std::array<float, 4> lanes;
    value.Store(lanes.data());
    return lanes;
}

using TestSupport::SourceRoot;

class KeyTrackTest : public testing::Test {
protected:
    // The value of output 0 at one key, through a step with every lane on.
    float At(float key)
    {
        // Pitch is in semitones from key 69 with 16 fractional bits, so key 60.5 becomes -8.5 x
        // 65536 = -557056. Key 69 itself is 0.
        const auto pitch = static_cast<std::int32_t>((key - 69.0f) * 65536.0f);
        data.SetPitches({pitch, pitch, pitch, pitch});
        model.ProcessSubRate(data, *params, LaneMaskFromBits(0xF));
        // All four lanes got the same pitch, so lane 0 can stand for them.
        return params->outputs[0].value[0];
    }
    void Set(IntParameter& parameter, int value) { parameter.SetValue(Int(value), Object::DIRECT); }

    // The order of these members matters: the context is installed before the model is built, and
    // the model and the storage exist before params is made from them. Destruction runs in
    // reverse, so the model goes while the context is still installed.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    KeyTrack model{nullptr, 1};
    ModulatorParamsStorage storage;
    // Points into storage, which therefore has to live as long as params is used.
    ModulatorBaseSubRateParams* params = model.CreateSubRateParams(storage.bytes);
    KeyLaneData data;
};

// The child order is part of what is checked: slopes and keys alternate from the lowest segment to
// the highest. Slopes are held in hundredths, so -100 reads as "-1.00", and keys show as note
// names.
TEST_F(KeyTrackTest, ChildrenDefaultsAndIdentity)
{
    struct Child {
        const char* name;
        int value;
        const char* text;
    };
    const Child children[] = {
        {"Low Slope", -100, "-1.00"}, {"Low Key", 36, "C2"},         {"Low-Mid Slope", -100, "-1.00"},
        {"Mid Key", 60, "C4"},        {"Mid-High Slope", 100, "+1.00"}, {"High Key", 84, "C6"},
        {"High Slope", 100, "+1.00"},
    };
    ASSERT_EQ(model.GetNumChildren(), 7);
    for (int i = 0; i < 7; ++i) {
        Object* child = model.GetChildObject(i);
        EXPECT_STREQ(child->GetName(), children[i].name);
        EXPECT_EQ(child->GetValue().GetAsInt(), children[i].value) << children[i].name;
        EXPECT_EQ(child->GetValueAsText(child->GetValue()), children[i].text) << children[i].name;
        EXPECT_FALSE(child->CanModulate()) << children[i].name;
        EXPECT_TRUE(child->IsEnabled()) << children[i].name;
    }
    EXPECT_STREQ(model.GetName(), "Key Track");
    EXPECT_STREQ(model.GetTypeName(), "Key Track");
    EXPECT_STREQ(model.GetDisplayName(), "Key Track");
    EXPECT_EQ(model.GetSourceCategory(), 3);
    EXPECT_EQ(model.GetFixedCost(), 400u);
    EXPECT_TRUE(model.HasOutput(0));
    EXPECT_FALSE(model.HasOutput(1));
    EXPECT_STREQ(model.GetStorageTypeName(), "KeyTrack");
}

// The finite slopes run from -1200 to 1200 hundredths. The one step beyond at each end, -1201 and
// 1201, stands for an infinite slope and has its own text.
TEST_F(KeyTrackTest, SlopeTexts)
{
    const std::pair<int, const char*> cases[] = {
        {100, "+1.00"}, {-50, "-0.50"}, {0, "0.00"}, {1200, "+12.00"}, {-1201, "-Inf"}, {1201, "+Inf"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(model.GetLowSlope().GetValueAsText(Int(value)), text) << value;
    // The infinite ends are the range's ends.
    Set(model.GetHighSlope(), 5000);
    EXPECT_EQ(model.GetHighSlope().GetIntValue(), 1201);
}

// With both slopes on a side equal in size, the curve is one straight line through the mid key.
// Key 30 gives -30 / 60 = -0.5, while key 127 would give 67 / 60 and is clipped to 1.
TEST_F(KeyTrackTest, TheDefaultCurveIsTheKeyAwayFromC4OverSixty)
{
    const std::pair<float, float> cases[] = {
        {60.0f, 0.0f}, {84.0f, 0.4f}, {36.0f, -0.4f}, {0.0f, -1.0f}, {127.0f, 1.0f},
        {72.0f, 0.2f}, {30.0f, -0.5f}, {120.0f, 1.0f}, {60.5f, 0.5f / 60.0f}};
    for (const auto& [key, expected] : cases)
        EXPECT_FLOAT_EQ(At(key), expected) << key;
    // Note 60 plus 50 cents, as the key pitch gives it.
    data.SetPitches({-557056, -557056, -557056, -557056});
    model.ProcessSubRate(data, *params, LaneMaskFromBits(0xF));
    EXPECT_FLOAT_EQ(params->outputs[0].value[2], 0.5f / 60.0f);
}

// Below the mid key a slope counts per key going down, so -2 makes the curve fall as the key moves
// away from the mid key. At key 30 the sum is 10 x -2 + 10 x 0.5 = -15, and the output is -15 / 60
// = -0.25.
TEST_F(KeyTrackTest, FourSegmentsWithTheirOwnSlopes)
{
    // Keys 40, 50, 70; slopes 0.5 below, -2 to the mid key, 3 above it, -1
    // above the high key.
    Set(model.GetMidKey(), 50);
    Set(model.GetLowKey(), 40);
    Set(model.GetHighKey(), 70);
    Set(model.GetLowSlope(), 50);
    Set(model.GetLowMidSlope(), -200);
    Set(model.GetMidHighSlope(), 300);
    Set(model.GetHighSlope(), -100);
    const std::pair<float, float> cases[] = {
        {30.0f, (10 * -2.0f + 10 * 0.5f) / 60.0f},  // the whole low-mid segment, then the low one
        {40.0f, -20.0f / 60.0f},
        {45.0f, -10.0f / 60.0f},
        {50.0f, 0.0f},
        {55.5f, 16.5f / 60.0f},
        {70.0f, 1.0f},                              // 20 x 3 = 60: full scale
        {80.0f, 50.0f / 60.0f},                     // 60 - 10 x 1
        {140.0f, -10.0f / 60.0f},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_NEAR(At(key), expected, 1e-6f) << key;
}

// An infinite inner slope sends its whole side to -1 or 1, so the outer key and slope on that side
// have no effect and are disabled. An infinite outer slope acts only beyond its key: with the high
// slope at +Inf, key 84 still gives 0.4 and key 85 gives 1.
TEST_F(KeyTrackTest, InfiniteSlopesSaturateAndDisableTheOuterParameters)
{
    struct Case {
        const char* what;
        int lowSlope, lowMidSlope, midHighSlope, highSlope;
        std::array<float, 6> keys;      // 20, 36, 59.5, 60, 84, 85
        std::array<float, 6> expected;
        bool lowEnabled, highEnabled;
    };
    const std::array<float, 6> keys{20.0f, 36.0f, 59.5f, 60.0f, 84.0f, 85.0f};
    const Case cases[] = {
        {"low-mid -Inf", -100, -1201, 100, 100, keys, {-1, -1, -1, 0, 0.4f, 25.0f / 60}, false, true},
        {"low-mid +Inf", -100, 1201, 100, 100, keys, {1, 1, 1, 0, 0.4f, 25.0f / 60}, false, true},
        {"low +Inf", 1201, -100, 100, 100, keys, {1, -0.4f, -0.5f / 60, 0, 0.4f, 25.0f / 60}, true, true},
        {"low +Inf, low-mid -Inf", 1201, -1201, 100, 100, keys, {-1, -1, -1, 0, 0.4f, 25.0f / 60}, false, true},
        {"high +Inf", -100, -100, 100, 1201, keys, {-40.0f / 60, -0.4f, -0.5f / 60, 0, 0.4f, 1}, true, true},
        {"high -Inf", -100, -100, 100, -1201, keys, {-40.0f / 60, -0.4f, -0.5f / 60, 0, 0.4f, -1}, true, true},
        {"mid-high +Inf", -100, -100, 1201, -1201, keys, {-40.0f / 60, -0.4f, -0.5f / 60, 0, 1, 1}, true, false},
        {"mid-high -Inf", -100, -100, -1201, 100, keys, {-40.0f / 60, -0.4f, -0.5f / 60, 0, -1, -1}, true, false},
        {"all finite again", -100, -100, 100, 100, keys, {-40.0f / 60, -0.4f, -0.5f / 60, 0, 0.4f, 25.0f / 60}, true,
         true},
    };
    // The same model goes through all cases, so the last one also proves that finite slopes enable
    // the outer parameters again.
    for (const Case& c : cases) {
        Set(model.GetLowSlope(), c.lowSlope);
        Set(model.GetLowMidSlope(), c.lowMidSlope);
        Set(model.GetMidHighSlope(), c.midHighSlope);
        Set(model.GetHighSlope(), c.highSlope);
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_NEAR(At(c.keys[i]), c.expected[i], 1e-6f) << c.what << " at key " << c.keys[i];
        EXPECT_EQ(model.GetLowKey().IsEnabled(), c.lowEnabled) << c.what;
        EXPECT_EQ(model.GetLowSlope().IsEnabled(), c.lowEnabled) << c.what;
        EXPECT_EQ(model.GetHighKey().IsEnabled(), c.highEnabled) << c.what;
        EXPECT_EQ(model.GetHighSlope().IsEnabled(), c.highEnabled) << c.what;
    }
}

// The mid-high segment has no width here, yet its infinite slope still decides everything above
// the mid key. With the high slope alone, key 60.25 would give 0.25 / 60 instead of 1. The mid key
// itself must be exactly 0, without an infinite slope multiplied by a distance of 0 spoiling the
// result.
TEST_F(KeyTrackTest, AtAMidKeyThatIsTheHighKeyTheCurveIsZero)
{
    Set(model.GetHighKey(), 60);
    Set(model.GetMidHighSlope(), 1201);
    EXPECT_EQ(At(60.0f), 0.0f);
    EXPECT_EQ(At(60.25f), 1.0f);
    EXPECT_EQ(At(59.75f), -0.25f / 60.0f);
}

// An edited key stops at its neighbour and the other keys stay where they are. A mid key of 90
// becomes 84, the high key, and a low key of 70 becomes 60, the mid key.
TEST_F(KeyTrackTest, EditsKeepTheKeyOrder)
{
    struct Case {
        // A pointer to the getter lets one table drive all three keys.
        IntParameter& (KeyTrack::*key)();
        int proposed;
        std::array<int, 3> expected;  // low, mid, high
    };
    const Case cases[] = {
        {&KeyTrack::GetMidKey, 90, {36, 84, 84}},
        {&KeyTrack::GetMidKey, 20, {36, 36, 84}},
        {&KeyTrack::GetMidKey, 50, {36, 50, 84}},
        {&KeyTrack::GetLowKey, 70, {60, 60, 84}},
        {&KeyTrack::GetLowKey, 0, {0, 60, 84}},
        {&KeyTrack::GetHighKey, 50, {36, 60, 60}},
        {&KeyTrack::GetHighKey, 127, {36, 60, 127}},
    };
    for (const Case& c : cases) {
        // Each case needs a new model with the default keys 36, 60 and 84, since the limits depend
        // on the keys left by the case before.
        KeyTrack fresh(nullptr, 1);
        (fresh.*c.key)().SetValue(Int(c.proposed), Object::EDIT);
        EXPECT_EQ((std::array<int, 3>{fresh.GetLowKey().GetIntValue(), fresh.GetMidKey().GetIntValue(),
                                      fresh.GetHighKey().GetIntValue()}),
                  c.expected)
            << (fresh.*c.key)().GetName() << " " << c.proposed;
    }
}

// Builds a message with the three keys alone. The slopes stay absent and are read as 0.
ZarnProtocolMessage::KeyTrack Keys(int low, int mid, int high)
{
    ZarnProtocolMessage::KeyTrack message;
    message.mutable_low_key()->set_value(low);
    message.mutable_mid_key()->set_value(mid);
    message.mutable_high_key()->set_value(high);
    return message;
}

// A key is limited by the keys present at the moment it is set, so a recall has to choose its
// order from the old and the new keys. Going from 36/60/84 to 96/100/110 works only if the high
// key rises first, then the mid key, then the low key.
TEST_F(KeyTrackTest, RecallSetsTheKeysInAnOrderTheKeyOrderCannotDistort)
{
    struct Case {
        std::array<int, 3> before;
        std::array<int, 3> stored;
        std::array<int, 3> expected;
    };
    const Case cases[] = {
        {{36, 60, 84}, {24, 30, 84}, {24, 30, 84}},   // the low key first, else the mid key would be 36
        {{36, 60, 84}, {70, 60, 84}, {60, 60, 84}},   // a stored low key above the mid key is the mid key
        {{36, 60, 84}, {96, 100, 110}, {96, 100, 110}},  // the high key first
        {{0, 0, 0}, {10, 64, 127}, {10, 64, 127}},
        {{36, 60, 84}, {10, 20, 30}, {10, 20, 30}},
        // Out of order when stored: each key moves to the nearest allowed one.
        {{36, 60, 84}, {40, 20, 30}, {40, 40, 40}},
    };
    for (const Case& c : cases) {
        KeyTrack track(nullptr, 1);
        // The starting keys are brought in by a recall as well. The assertion on the mid key stops
        // the test if that first recall did not arrive as planned.
        track.ReadFromMessage(Keys(c.before[0], c.before[1], c.before[2]));
        ASSERT_EQ(track.GetMidKey().GetIntValue(), c.before[1]);
        track.ReadFromMessage(Keys(c.stored[0], c.stored[1], c.stored[2]));
        EXPECT_EQ((std::array<int, 3>{track.GetLowKey().GetIntValue(), track.GetMidKey().GetIntValue(),
                                      track.GetHighKey().GetIntValue()}),
                  c.expected)
            << c.stored[0] << " " << c.stored[1] << " " << c.stored[2];
    }
}

TEST_F(KeyTrackTest, StoredSlopesAreTheSlopeItselfAndClipToTheInfiniteEnds)
{
    ZarnProtocolMessage::KeyTrack message = Keys(36, 60, 84);
    message.mutable_low_slope()->set_value(-12.01f);
    message.mutable_low_mid_slope()->set_value(-12.5f);
    message.mutable_mid_high_slope()->set_value(0.374f);
    message.mutable_high_slope()->set_value(99.0f);
    model.ReadFromMessage(message);
    EXPECT_EQ(model.GetLowSlope().GetIntValue(), -1201);
    EXPECT_EQ(model.GetLowSlope().GetValueAsText(model.GetLowSlope().GetValue()), "-Inf");
    EXPECT_EQ(model.GetLowMidSlope().GetIntValue(), -1201);
    EXPECT_EQ(model.GetMidHighSlope().GetIntValue(), 37);
    EXPECT_EQ(model.GetHighSlope().GetIntValue(), 1201);
    // Recalled like an edit: the infinite low-mid slope disables the low side.
    EXPECT_FALSE(model.GetLowKey().IsEnabled());
    EXPECT_FALSE(model.GetLowSlope().IsEnabled());
    EXPECT_TRUE(model.GetHighKey().IsEnabled());

    // Absent fields read 0.
    model.ReadFromMessage(ZarnProtocolMessage::KeyTrack());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(model.GetChildObject(i)->GetValue().GetAsInt(), 0) << model.GetChildObject(i)->GetName();
    EXPECT_TRUE(model.GetLowKey().IsEnabled());
}

// Three parameters are moved off their defaults and the rest are left, so the message must hold
// both edited and default values. The protoc run then checks field names and layout against the
// schema file, independently of the model's own reader.
TEST_F(KeyTrackTest, TheStoredFormRoundTripsAndDecodesWithTheSchemaTool)
{
    Set(model.GetLowSlope(), 50);
    Set(model.GetMidHighSlope(), 1201);
    Set(model.GetHighKey(), 96);
    ZarnProtocolMessage::KeyTrack message;
    model.Store(message);
    EXPECT_FLOAT_EQ(message.low_slope().value(), 0.5f);
    EXPECT_EQ(message.low_key().value(), 36);
    EXPECT_FLOAT_EQ(message.low_mid_slope().value(), -1.0f);
    EXPECT_EQ(message.mid_key().value(), 60);
    EXPECT_FLOAT_EQ(message.mid_high_slope().value(), 12.01f);
    EXPECT_EQ(message.high_key().value(), 96);
    EXPECT_FLOAT_EQ(message.high_slope().value(), 1.0f);

    std::string buffer;
    ASSERT_TRUE(model.WriteToBuffer(buffer));
    KeyTrack copy(nullptr, 1);
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(copy.GetChildObject(i)->GetValue(), model.GetChildObject(i)->GetValue()) << i;
    // The enabled state is not compared with a stored field; it follows from the infinite mid-high
    // slope that the copy has just read.
    EXPECT_FALSE(copy.GetHighSlope().IsEnabled());
    // A buffer that does not parse changes nothing.
    EXPECT_FALSE(copy.ReadFromBuffer(std::string("\x0a\x05\x01", 3)));
    EXPECT_EQ(copy.GetHighKey().GetIntValue(), 96);

    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "key-track.bin";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // protoc opens it. Binary mode keeps the bytes unchanged on platforms that translate line
    // ends.
    std::ofstream(file, std::ios::binary) << buffer;
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--proto_path=" + (SourceRoot() / "Modules").string(),
                              "--decode=ZarnProtocolMessage.KeyTrack",
                              "SubRate/Components/Modulator/KeyTrack/KeyTrack.proto"},
                             file.string(), false)
            .Transcript();
    // A reverse search limited to position 0 is a test for the start of the text, so low_slope
    // must be the first field.
    EXPECT_EQ(decoded.rfind("low_slope {\n  value: 0.5\n", 0), 0u) << decoded;
    EXPECT_NE(decoded.find("\nlow_key {\n  value: 36\n"), std::string::npos) << decoded;
    // The infinite slope's 12.01 as the float the storage conversion makes.
    EXPECT_NE(decoded.find("\nmid_high_slope {\n  value: 12.0"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nhigh_key {\n  value: 96\n"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

// RestartLane computes one lane from its key, while ProcessSubRate computes the lanes of the mask
// and puts 0 in the others. Keys 48, 60, 72 and 96 would give -0.2, 0, 0.2 and 0.6.
TEST_F(KeyTrackTest, StepsAndRestartsFollowEachLanesKeyWithoutAllocating)
{
    data.SetNotes({48, 60, 72, 96});
    // A nonzero companion makes it visible that both the restart and the step write 0 to it.
    params->SetCompanion(0, Float4(3.0f));
    {
        Testing::AllocationCountingScope counting;
        model.RestartLane(data, *params, 2);
        EXPECT_FLOAT_EQ(params->outputs[0].value[2], 0.2f);
        EXPECT_EQ(params->outputs[0].companion[2], 0.0f);
        EXPECT_EQ(params->outputs[0].value[1], 0.0f);  // other lanes untouched

        // The mask holds lanes 0, 1 and 3. Lane 2 had 0.2 from its restart and must drop to 0
        // instead of keeping it.
        model.ProcessSubRate(data, *params, LaneMaskFromBits(0b1011));
        EXPECT_EQ(counting.GetCount(), 0u);
    }
    const std::array<float, 4> expected{-0.2f, 0.0f, 0.0f, 0.6f};  // lane 2 is outside the mask
    const std::array<float, 4> values = Lanes(params->GetValue(0));
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_FLOAT_EQ(values[lane], expected[lane]) << lane;
    EXPECT_EQ(Lanes(params->GetCompanion(0)), (std::array<float, 4>{0, 0, 0, 0}));

    // An edit shows at the next step.
    Set(model.GetMidHighSlope(), 50);
    model.ProcessSubRate(data, *params, LaneMaskFromBits(0xF));
    EXPECT_FLOAT_EQ(params->outputs[0].value[2], 0.1f);
}

// Uses a real voice instead of KeyLaneData: a note-on for key 72 must reach the model through the
// voice's vector and give (72 - 60) / 60 = 0.2.
TEST_F(KeyTrackTest, AVoiceVectorLaneReadsItsVoicesKey)
{
    Testing::VoiceFixture fixture(4);
    VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, 72, 100));
    Voice* voice = fixture.pool.AllocateVoice(state, nullptr, nullptr);
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(voice->GetVector(), nullptr);
    // The pool decides which lane the voice gets, so the lane is asked for and not assumed to be
    // 0.
    const int lane = voice->GetVectorLane();
    model.RestartLane(*voice->GetVector(), *params, lane);
    EXPECT_FLOAT_EQ(params->outputs[0].value[lane], 0.2f);
}

} // namespace KeyTrackTests
} // namespace Quorvane
