#include "SubRate/Components/PitchMod/VoicePitchMod.h"

#include <array>
#include <functional>

#include <gtest/gtest.h>

#include "SubRate/Components/PanOutput/UnisonDetuneCurve.h"
#include "SubRate/Components/PitchMod/VoicePortamentoPitchMod.h"
#include "core/SubRate/Components/VoiceComponentTestSupport.h"

namespace Quorvane {
namespace {

using Testing::Int;
using Testing::Set;

constexpr std::int32_t kSemitone = 0x10000;

class VoicePitchModTest : public Testing::VoiceComponentTest {
protected:
    VoicePitchModTest() { program.AddChildObject(&pitch); }
    ~VoicePitchModTest() override { program.RemoveChildObjects(program.GetChildIndex(&pitch), 1, false); }

    std::int32_t StartPitch(Voice& voice)
    {
        pitch.StartLane(voice, record);
        return record.voicePitch[voice.GetVectorLane()];
    }

    VoicePortamentoPitchMod pitch{"Pitch", 1, PitchRange::kDefaultMaximum, &context};
    PitchOutputRecord record;
};

TEST_F(VoicePitchModTest, KeyPitchTracksTheSlopeAroundKey60)
{
    struct Case {
        int slope;
        int note;
        std::int32_t expected;
    };
    const Case cases[] = {
        {100, 72, 3 * kSemitone},    {100, 60, -9 * kSemitone},  {0, 72, -9 * kSemitone},
        {0, 30, -9 * kSemitone},     {-100, 72, -21 * kSemitone}, {-100, 48, 3 * kSemitone},
        {200, 48, -33 * kSemitone},  {50, 61, -8 * kSemitone - kSemitone / 2},
    };
    for (const Case& test : cases) {
        Set(pitch.GetSlope(), test.slope);
        Voice& voice = AddVoice(test.note);
        EXPECT_EQ(pitch.ComputeKeyPitch(voice), test.expected) << "slope " << test.slope << " note " << test.note;
        EXPECT_EQ(StartPitch(voice), test.expected);
        voices.pool.FreeVoice(voice);
    }
}

// The track's scale (looked up for the key after the transposes the
// settings remove) and its detunes move the key pitch.
TEST_F(VoicePitchModTest, KeyPitchTakesScaleTransposesAndDetunes)
{
    std::array<std::int32_t, 128> scale{};
    for (int key = 0; key < 128; ++key)
        scale[static_cast<std::size_t>(key)] = key * 16;
    track.scaleOffsets = scale.data();
    track.trackTranspose = 2;
    track.performanceTranspose = 1;
    track.globalOctave = 1;
    track.globalTranspose = -4;
    track.trackDetune = 500;
    track.performanceDetune = 250;
    struct Case {
        bool removeTrack;
        bool removeGlobal;
        int key;
    };
    const Case cases[] = {{false, false, 72}, {true, false, 69}, {false, true, 64}, {true, true, 61}};
    Voice& voice = AddVoice(72);
    for (const Case& test : cases) {
        track.removeTrackTransposes = test.removeTrack;
        track.removeGlobalTranspose = test.removeGlobal;
        EXPECT_EQ(pitch.ComputeKeyPitch(voice), 3 * kSemitone + test.key * 16 + 49152) << "key " << test.key;
    }
}

TEST_F(VoicePitchModTest, PitchAddsTuningTrackUnisonBendAndClamps)
{
    struct Case {
        const char* name;
        int note;
        std::function<void()> setUp;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"plain", 69, [] {}, 0},
        {"master tune", 69, [this] { track.masterTuneCents = 50; }, kSemitone / 2},
        {"pitch offset", 69, [this] { track.pitchOffset = kSemitone; }, kSemitone},
        {"off track", 69,
         [this] {
             track.pitchOffset = kSemitone;
             track.trackOn = false;
         },
         0},
        {"bend up", 69, [this] { track.pitchBend = 0.5; }, kSemitone},
        {"bend down", 69,
         [this] {
             track.pitchBend = -1.0;
             Set(pitch.GetBendRangeDown(), -12);
         },
         -12 * kSemitone},
        {"octave and transpose", 69,
         [this] {
             Set(pitch.GetOctave(), 1);
             Set(pitch.GetTranspose(), -3);
         },
         9 * kSemitone},
        {"tune", 69, [this] { Set(pitch.GetTune(), 150); }, kSemitone * 3 / 2},
        {"tune modulated", 69, [this] { Modulate(pitch.GetTune(), kSourceId, 700); },
         7 * kSemitone},
        {"tune EG modulation", 69,
         [this] {
             pitch.GetTuneEgModulation()->GetSource().SetValue(Int(kEgSourceId), Object::DIRECT);
             pitch.GetTuneEgModulation()->GetIntensity().SetValue(Int(-200), Object::DIRECT);
         },
         -2 * kSemitone},
        {"unison", 69,
         [this] {
             track.unison.detuneCents = 100;
             track.unison.curvePosition = 1.0f / 9.0f;
         },
         1405 * 8},
        {"upper clamp", 127,
         [this] {
             Set(pitch.GetOctave(), 2);
             Set(pitch.GetTranspose(), 12);
         },
         0x450000},
        {"lower clamp", 0,
         [this] {
             Set(pitch.GetOctave(), -2);
             Set(pitch.GetTranspose(), -12);
             track.pitchOffset = -30 * kSemitone;
         },
         -0x800000},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        pitch.Recall(ZarnProtocolMessage::Pitch());
        Set(pitch.GetBendRangeUp(), 2);
        track = VoiceTrackView();
        test.setUp();
        Voice& voice = AddVoice(test.note);
        voice.GetInitialState()->unisonDetuneCurve = UnisonDetuneCurve(1, 3);
        EXPECT_EQ(StartPitch(voice), test.expected);
        voices.pool.FreeVoice(voice);
        pitch.GetTune().RemoveChildObjects(0, pitch.GetTune().GetNumChildren(), true);
    }
}

// The pitch jump carries the EG's second value; a key pitch that moves after
// the note-on is gathered as a pending jump.
TEST_F(VoicePitchModTest, JumpsComeFromModulationSecondsAndKeyMoves)
{
    pitch.GetTuneEgModulation()->GetSource().SetValue(Int(kEgSourceId), Object::DIRECT);
    pitch.GetTuneEgModulation()->GetIntensity().SetValue(Int(100), Object::DIRECT);
    Voice& voice = AddVoice(69);
    StartPitch(voice);
    EXPECT_EQ(record.voicePitch[0], kSemitone);
    EXPECT_EQ(record.pitchJump[0], kSemitone / 2);
    std::array<std::int32_t, 128> scale{};
    scale[69] = kSemitone / 4;
    track.scaleOffsets = scale.data();
    pitch.UpdateLane(voice, record);
    EXPECT_EQ(record.keyPitchDelta[0], kSemitone / 4);
    EXPECT_EQ(record.pendingJump[0], kSemitone / 4);
    pitch.ProcessBlock(*voice.GetVector(), record, &voice, 0x1u);
    EXPECT_EQ(record.voicePitch[0], kSemitone + kSemitone / 4);
    EXPECT_EQ(record.pendingJump[0], 0);
    EXPECT_EQ(voice.GetVector()->GetStartPitch(0), kSemitone / 4);
}

TEST_F(VoicePitchModTest, StoresAndRecallsThroughItsMessage)
{
    Set(pitch.GetOctave(), -1);
    Set(pitch.GetTranspose(), 5);
    Set(pitch.GetTune(), -37);
    Set(pitch.GetSlope(), 50);
    Set(pitch.GetBendRangeUp(), 12);
    Set(pitch.GetBendRangeDown(), -24);
    Set(pitch.GetPortamento(), 1);
    Set(pitch.GetFingered(), 1);
    Set(pitch.GetType(), 1);
    Set(pitch.GetTime(), 1500);
    pitch.GetTuneLfoModulation()->GetSource().SetValue(Int(kLfoSourceId), Object::DIRECT);
    Modulate(pitch.GetTime(), kSourceId, 100);
    EXPECT_EQ(pitch.GetTimeDescriptor().GetUnitText(), "secs");
    std::string bytes;
    ASSERT_TRUE(pitch.WriteToBuffer(bytes));
    ZarnProtocolMessage::Pitch message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    EXPECT_FLOAT_EQ(message.slope().value(), 0.5f);
    EXPECT_FLOAT_EQ(message.tune_cents().value(), -37.0f);
    EXPECT_FLOAT_EQ(message.portamento().time_secs().value(), 2.0f);
    EXPECT_EQ(message.portamento().type().value(), 1);

    VoicePortamentoPitchMod other("Other", 1, PitchRange::kDefaultMaximum, &context);
    program.AddChildObject(&other);
    EXPECT_EQ(other.GetTime().GetIntValue(), 375);  // 0.5 s
    EXPECT_EQ(other.GetTimeDescriptor().GetUnitText(), "secs/octave");
    EXPECT_FALSE(other.GetTime().IsEnabled());
    ASSERT_TRUE(other.ReadFromBuffer(bytes));
    EXPECT_EQ(other.GetOctave().GetIntValue(), -1);
    EXPECT_EQ(other.GetTranspose().GetIntValue(), 5);
    EXPECT_EQ(other.GetTune().GetIntValue(), -37);
    EXPECT_EQ(other.GetSlope().GetIntValue(), 50);
    EXPECT_EQ(other.GetBendRangeUp().GetIntValue(), 12);
    EXPECT_EQ(other.GetBendRangeDown().GetIntValue(), -24);
    EXPECT_TRUE(other.GetPortamento().IsOn());
    EXPECT_TRUE(other.GetTime().IsEnabled());
    EXPECT_TRUE(other.GetFingered().IsOn());
    EXPECT_EQ(other.GetType().GetIntValue(), 1);
    EXPECT_EQ(other.GetTimeDescriptor().GetUnitText(), "secs");
    EXPECT_EQ(other.GetTime().GetIntValue(), 1500);
    EXPECT_EQ(other.GetTime().GetNumChildren(), 1);
    EXPECT_EQ(other.GetTuneLfoModulation()->GetSource().GetSourceId(), kLfoSourceId);
    std::string again;
    ASSERT_TRUE(other.WriteToBuffer(again));
    EXPECT_EQ(again, bytes);

    // Absent fields: the stored zero, except the slope (1.0).
    other.Recall(ZarnProtocolMessage::Pitch());
    EXPECT_EQ(other.GetSlope().GetIntValue(), 100);
    EXPECT_EQ(other.GetOctave().GetIntValue(), 0);
    EXPECT_EQ(other.GetBendRangeUp().GetIntValue(), 0);
    EXPECT_FALSE(other.GetPortamento().IsOn());
    EXPECT_EQ(other.GetTime().GetIntValue(), 0);
    EXPECT_EQ(other.GetType().GetIntValue(), 0);
    program.RemoveChildObjects(program.GetChildIndex(&other), 1, false);

    // Without bend: no bend fields and no built-in modulations.
    VoicePitchMod plain("Plain", PitchRange::kDefaultMaximum, false);
    EXPECT_EQ(plain.GetNumChildren(), 4);
    EXPECT_EQ(plain.GetTuneLfoModulation(), nullptr);
    EXPECT_STREQ(plain.GetBendRangeUp().GetName(), "Pitch Bend Range Up (unused)");
    ZarnProtocolMessage::Pitch plainMessage;
    plain.Store(plainMessage);
    EXPECT_FALSE(plainMessage.has_pitch_bend_range_up());
    EXPECT_FALSE(plainMessage.has_tune_lfo_modulation());
    EXPECT_FALSE(plainMessage.has_portamento());

    const std::string decoded =
        DecodeWithProtoc(bytes, "ZarnProtocolMessage.Pitch", "SubRate/Components/PitchMod/Pitch.proto");
    EXPECT_NE(decoded.find("portamento {"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("time_secs {"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

} // namespace
} // namespace Quorvane
