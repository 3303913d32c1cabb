/*
 * Tests the pitch component of a voice from its settings to the fixed-point pitch it writes into
 * an output record. StartLane fills a voice's lane, UpdateLane or UpdateLanes notes key pitch
 * changes made after the start, and ProcessBlock applies them. The fixture shares one pitch
 * object, one record and one track view among the cases of a test, so loops reset whatever an
 * earlier case changed. Further tests cover the stored message and its clipping, the two built-in
 * modulations of the tune, the macro that scales one of them, and the knob positions shown for
 * tune and intensity.
 */
#include "SubRate/Components/PitchMod/VoicePitchMod.h"

#include <array>
#include <functional>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"

#include "SubRate/Components/PanOutput/UnisonDetuneCurve.h"
#include "SubRate/Components/PitchMod/VoicePortamentoPitchMod.h"
#include "core/SubRate/Components/VoiceComponentTestSupport.h"

namespace Quorvane {
namespace VoicePitchModTests {

using Testing::Int;
using Testing::Set;

// Pitches are integers with 16 fraction bits per semitone, and pitch 0 is key 69. Key 60 is
// therefore -9 semitones, which is why that number recurs in the expected values.
constexpr std::int32_t kSemitone = 0x10000;

class VoicePitchModTest : public Testing::VoiceComponentTest {
protected:
    VoicePitchModTest() { program.AddChildObject(&pitch); }
    // The pitch member is destroyed before the base class of the fixture, so it has to leave the
    // program's child list here, while both still exist.
    ~VoicePitchModTest() override { program.RemoveChildObjects(program.GetChildIndex(&pitch), 1, false); }

    // Starts the voice's lane and returns the pitch written for it. The record is the fixture's,
    // so a test can look at the jump and delta values of the same start afterwards.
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
    // The slope turns around key 60: the expected pitch is -9 semitones plus slope percent of the
    // distance from key 60. Slope 200 at note 48 gives -9 + 2 x -12 = -33, and slope 50 at note 61
    // gives -9 + 0.5 = -8.5. A slope of 0 gives -9 for notes 72 and 30 alike.
    const Case cases[] = {
        {100, 72, 3 * kSemitone},    {100, 60, -9 * kSemitone},  {0, 72, -9 * kSemitone},
        {0, 30, -9 * kSemitone},     {-100, 72, -21 * kSemitone}, {-100, 48, 3 * kSemitone},
        {200, 48, -33 * kSemitone},  {50, 61, -8 * kSemitone - kSemitone / 2},
    };
    for (const Case& test : cases) {
        Set(pitch.GetSlope(), test.slope);
        Voice& voice = AddVoice(test.note);
        EXPECT_EQ(pitch.ComputeKeyPitch(voice), test.expected) << "slope " << test.slope << " note " << test.note;
        // With neutral track settings and no tuning, the started pitch is the key pitch and
        // nothing more.
        EXPECT_EQ(StartPitch(voice), test.expected);
        voices.pool.FreeVoice(voice);
    }
}

// The track's scale (looked up for the key after the transposes the
// settings remove) and its detunes move the key pitch.
TEST_F(VoicePitchModTest, KeyPitchTakesScaleTransposesAndDetunes)
{
    Testing::KeyTableScale scale;
    // Each key gets its own offset, so the result reveals which key was looked up in the scale.
    for (int key = 0; key < 128; ++key)
        scale.offsets[static_cast<std::size_t>(key)] = key * 16;
    track.scale = &scale;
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
    // The last column is the key used for the scale lookup. Removing the track transposes takes
    // off 2 + 1, so 72 becomes 69; removing the global one takes off 12 - 4 = 8, giving 64;
    // removing both gives 61.
    const Case cases[] = {{false, false, 72}, {true, false, 69}, {false, true, 64}, {true, true, 61}};
    Voice& voice = AddVoice(72);
    for (const Case& test : cases) {
        track.removeTrackTransposes = test.removeTrack;
        track.removeGlobalTranspose = test.removeGlobal;
        // Only the scale lookup follows the removed transposes; the base stays at note 72, 3
        // semitones above key 69. The detunes add up to 750 thousandths of a semitone, and 0.75 x
        // 65536 = 49152.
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
    // Unless a case says otherwise it plays note 69, whose key pitch is 0, so the expected value
    // is the contribution under test alone. The setup functions run after the common reset in the
    // loop below.
    const Case cases[] = {
        {"plain", 69, [] {}, 0},
        {"master tune", 69, [this] { track.masterTuneCents = 50; }, kSemitone / 2},
        {"pitch offset", 69, [this] { track.pitchOffset = kSemitone; }, kSemitone},
        {"off track", 69,
         [this] {
             // The same offset as in the case before, but with the track off it must not reach the
             // pitch.
             track.pitchOffset = kSemitone;
             track.trackOn = false;
         },
         0},
        {"bend up", 69, [this] { track.pitchBend = 0.5; }, kSemitone},
        {"bend down", 69,
         [this] {
             // The down range is a negative number of semitones and is reached at bend -1, so the
             // result is -12. The bend up case uses the range of 2 set in the loop: 0.5 x 2 = 1
             // semitone.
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
             // The test's EG source gives 1, so an intensity of -200 cents lowers the pitch by 2
             // semitones.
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
             // The sum would be 58 + 24 + 12 = 94 semitones; it is held at 0x45, which is 69
             // semitones.
             Set(pitch.GetOctave(), 2);
             Set(pitch.GetTranspose(), 12);
         },
         0x450000},
        {"lower clamp", 0,
         [this] {
             // The sum would be -69 - 24 - 12 - 30 = -135 semitones; it is held at -0x80, which is
             // -128 semitones.
             Set(pitch.GetOctave(), -2);
             Set(pitch.GetTranspose(), -12);
             track.pitchOffset = -30 * kSemitone;
         },
         -0x800000},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Recalling an empty message puts the settings back to their absent-field values, which
        // also sets both bend ranges to 0. The up range must therefore be set after it, and the
        // case's own setup last of all.
        pitch.Recall(ZarnProtocolMessage::Pitch());
        Set(pitch.GetBendRangeUp(), 2);
        track = VoiceTrackView();
        test.setUp();
        Voice& voice = AddVoice(test.note);
        // The voice needs its place on the detune curve before the lane starts, as the start pitch
        // already includes the unison detune. It has no effect in the cases that leave the unison
        // detune alone.
        voice.GetInitialState()->unisonDetuneCurve = UnisonDetuneCurve(1, 3);
        EXPECT_EQ(StartPitch(voice), test.expected);
        voices.pool.FreeVoice(voice);
        // Takes away the modulation that a case may have added to the tune, so that it cannot add
        // to the pitch of the next case.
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
    // The jump is the EG's second value, 0.5, times the same intensity of 100 cents, hence half a
    // semitone.
    EXPECT_EQ(record.pitchJump[0], kSemitone / 2);
    Testing::KeyTableScale scale;
    // Giving key 69 an offset of a quarter semitone after the start is what moves the key pitch of
    // the sounding voice.
    scale.offsets[69] = kSemitone / 4;
    track.scale = &scale;
    pitch.UpdateLane(voice, record);
    EXPECT_EQ(record.keyPitchDelta[0], kSemitone / 4);
    EXPECT_EQ(record.pendingJump[0], kSemitone / 4);
    // The block takes in the pending jump: the pitch becomes 1 + 0.25 semitones and the pending
    // value returns to 0, so the same move is not applied twice.
    pitch.ProcessBlock(*voice.GetVector(), record, &voice, 0x1u);
    EXPECT_EQ(record.voicePitch[0], kSemitone + kSemitone / 4);
    EXPECT_EQ(record.pendingJump[0], 0);
    // The vector's start pitch follows the key pitch alone, 0 + 0.25 semitones, without the
    // semitone that the EG adds.
    EXPECT_EQ(voice.GetVector()->GetStartPitch(0), kSemitone / 4);
}

// The four-lane update gives each lane of its mask what the update of that
// lane alone gives (with a plain and a modulated slope), and leaves the
// other lanes alone.
TEST_F(VoicePitchModTest, UpdateOfTheLanesMatchesTheUpdateOfEachLane)
{
    // The plain slope first: the modulation, once added, stays.
    for (const bool modulated : {false, true}) {
        SCOPED_TRACE(modulated ? "modulated slope" : "plain slope");
        Set(pitch.GetSlope(), 150);
        if (modulated)
            Modulate(pitch.GetSlope(), kSourceId, 10);
        // The lanes start without a scale, so that the scale and detune set further down count as
        // a move of the key pitch.
        track.scale = nullptr;
        Voice* lanes[4];
        const int notes[4] = {40, 61, 69, 90};
        for (int lane = 0; lane < 4; ++lane) {
            lanes[lane] = &AddVoice(notes[lane]);
            pitch.StartLane(*lanes[lane], record);
        }
        Testing::KeyTableScale scale;
        // The offsets differ between neighbouring keys, and the four notes used here hit non-zero
        // entries, such as 40 % 7 = 5 and 69 % 7 = 6.
        for (int key = 0; key < 128; ++key)
            scale.offsets[static_cast<std::size_t>(key)] = (key % 7) * 1000;
        track.scale = &scale;
        track.trackDetune = 300;

        // Every voice but the third one's lane updates.
        SoundingVoiceVector* vector = lanes[0]->GetVector();
        std::uint32_t mask = 0;
        for (int index = 0; index < 4; ++index) {
            // One UpdateLanes call works on one vector, so the comparison needs the four voices to
            // share it.
            ASSERT_EQ(lanes[index]->GetVector(), vector);
            // The mask is built from the lane each voice was given, not from its index in the
            // array, as the two need not be equal.
            if (index != 2)
                mask |= 1u << lanes[index]->GetVectorLane();
        }
        const int skipped = lanes[2]->GetVectorLane();
        // The reference result starts as a copy of the record, so both ways of updating begin from
        // the same lane state.
        PitchOutputRecord laneByLane = record;
        for (int index = 0; index < 4; ++index)
            if (index != 2)
                pitch.UpdateLane(*lanes[index], laneByLane);
        // Kept to show afterwards that the lane outside the mask still holds its old values.
        const PitchOutputRecord before = record;
        pitch.UpdateLanes(*vector, record, mask);
        for (int lane = 0; lane < 4; ++lane) {
            SCOPED_TRACE(lane);
            EXPECT_EQ(record.keyPitchDelta[lane], laneByLane.keyPitchDelta[lane]);
            EXPECT_EQ(record.pendingJump[lane], laneByLane.pendingJump[lane]);
            EXPECT_EQ(record.glidePitch[lane], laneByLane.glidePitch[lane]);
        }
        // Proves that the key pitch really moved; otherwise the comparisons above could pass with
        // zeros on both sides.
        EXPECT_NE(record.keyPitchDelta[lanes[0]->GetVectorLane()], 0);
        EXPECT_EQ(record.keyPitchDelta[skipped], before.keyPitchDelta[skipped]);
        EXPECT_EQ(record.pendingJump[skipped], before.pendingJump[skipped]);
        for (Voice* voice : lanes)
            voices.pool.FreeVoice(*voice);
        // The next pass must start its lanes without the detune, and the scale is local to this
        // pass, so the track may not keep pointing at it.
        track.trackDetune = 0;
        track.scale = nullptr;
    }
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
    // The unit of the time depends on the portamento type: type 1 counts seconds, type 0 seconds
    // per octave.
    EXPECT_EQ(pitch.GetTimeDescriptor().GetUnitText(), "secs");
    std::string bytes;
    ASSERT_TRUE(pitch.WriteToBuffer(bytes));
    ZarnProtocolMessage::Pitch message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    // The message holds the slope as a factor and the tune in cents. The time is held in seconds
    // but set in blocks, 750 to the second, so 1500 blocks are stored as 2.0.
    EXPECT_FLOAT_EQ(message.slope().value(), 0.5f);
    EXPECT_FLOAT_EQ(message.tune_cents().value(), -37.0f);
    EXPECT_FLOAT_EQ(message.portamento().time_secs().value(), 2.0f);
    EXPECT_EQ(message.portamento().type().value(), 1);
    // Parameters that take no modulations still carry an empty list; no
    // wrapper carries a switch modulation mode.
    EXPECT_TRUE(message.portamento().fingered().has_modulation_list());
    EXPECT_EQ(message.portamento().fingered().modulation_list().modulation_size(), 0);
    EXPECT_TRUE(message.pitch_bend_range_up().has_modulation_list());
    EXPECT_FALSE(message.portamento().enable().switch_modulation_mode() != 0);
    EXPECT_FALSE(message.transpose_octaves().switch_modulation_mode() != 0);
    EXPECT_EQ(message.portamento().time_secs().modulation_list().modulation_size(), 1);

    VoicePortamentoPitchMod other("Other", 1, PitchRange::kDefaultMaximum, &context);
    program.AddChildObject(&other);
    // A new object differs from the stored settings in time, unit and enabled state, so the values
    // checked after the read must come from the message.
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
    // Writing again must give identical bytes, which also covers fields that have no check of
    // their own above.
    EXPECT_EQ(again, bytes);

    // Absent fields: the stored zero, except the slope (1.0).
    other.Recall(ZarnProtocolMessage::Pitch());
    EXPECT_EQ(other.GetSlope().GetIntValue(), 100);
    EXPECT_EQ(other.GetOctave().GetIntValue(), 0);
    EXPECT_EQ(other.GetBendRangeUp().GetIntValue(), 0);
    EXPECT_FALSE(other.GetPortamento().IsOn());
    EXPECT_EQ(other.GetTime().GetIntValue(), 0);
    EXPECT_EQ(other.GetType().GetIntValue(), 0);
    // The second pitch is a local object and has to leave the program before it goes out of scope.
    program.RemoveChildObjects(program.GetChildIndex(&other), 1, false);

    // Without bend: no bend fields and no built-in modulations.
    VoicePitchMod plain("Plain", PitchRange::kDefaultMaximum, false);
    // The bend ranges remain reachable through their getters, but they are not among the four
    // children and are not stored.
    EXPECT_EQ(plain.GetNumChildren(), 4);
    EXPECT_EQ(plain.GetTuneLfoModulation(), nullptr);
    EXPECT_STREQ(plain.GetBendRangeUp().GetName(), "Pitch Bend Range Up (unused)");
    ZarnProtocolMessage::Pitch plainMessage;
    plain.Store(plainMessage);
    EXPECT_FALSE(plainMessage.has_pitch_bend_range_up());
    EXPECT_FALSE(plainMessage.has_tune_lfo_modulation());
    EXPECT_FALSE(plainMessage.has_portamento());

    // Decodes the written bytes against the schema file too, apart from the message class used
    // above, and looks for the portamento fields by name.
    const std::string decoded =
        DecodeWithProtoc(bytes, "ZarnProtocolMessage.Pitch", "SubRate/Components/PitchMod/Pitch.proto");
    EXPECT_NE(decoded.find("portamento {"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("time_secs {"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

ZarnProtocolMessage::Pitch PitchText(const char* text)
{
    ZarnProtocolMessage::Pitch message;
    // A non-fatal check, because the fatal one cannot be used in a function that returns a value.
    // A text with a mistake still fails the test, with the text in the output.
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
    return message;
}

// Every stored form read over a pitch whose settings all differ from the
// stored zero: present fields convert (nearest integer, clipped), absent ones
// read as the stored zero with their modulations cleared; only the slope
// reads as 1.0 when absent.
TEST_F(VoicePitchModTest, RecallsEachStoredFormOfItsMessage)
{
    struct Case {
        const char* text;
        int octave, transpose, tune, slope, bendUp, bendDown;
        bool portamento;
        bool fingered;
        int type;
        int timeBlocks;
    };
    // Values are rounded and then held in range: tune 12.6 becomes 13, tune -5000 becomes -1200,
    // slope -1.5 becomes -100 and a bend range of 70 becomes 60. Times are 750 blocks per second:
    // 0.0021 s is 1.575 and rounds to 2, while 100 s would be 75000 and is held at 37500.
    const Case cases[] = {
        {"", 0, 0, 0, 100, 0, 0, false, false, 0, 0},
        {"slope { value: 0 }", 0, 0, 0, 0, 0, 0, false, false, 0, 0},
        {"slope { value: 2 }", 0, 0, 0, 200, 0, 0, false, false, 0, 0},
        {"slope { value: -1.5 }", 0, 0, 0, -100, 0, 0, false, false, 0, 0},
        {"slope { value: 0.25 } tune_cents { value: 12.6 }", 0, 0, 13, 25, 0, 0, false, false, 0, 0},
        {"tune_cents { value: -5000 }", 0, 0, -1200, 100, 0, 0, false, false, 0, 0},
        {"transpose_octaves { value: -2 } transpose_semitones { value: 13 }", -2, 12, 0, 100, 0, 0, false, false, 0,
         0},
        {"pitch_bend_range_up { value: 70 } pitch_bend_range_down { value: -7 }", 0, 0, 0, 100, 60, -7, false,
         false, 0, 0},
        {"portamento { }", 0, 0, 0, 100, 0, 0, false, false, 0, 0},
        {"portamento { time_secs { value: 0.5 } }", 0, 0, 0, 100, 0, 0, false, false, 0, 375},
        {"portamento { enable { value: true } type { value: 1 } }", 0, 0, 0, 100, 0, 0, true, false, 1, 0},
        {"portamento { fingered { value: true } time_secs { value: 100 } }", 0, 0, 0, 100, 0, 0, false, true, 0,
         37500},
        {"portamento { time_secs { value: 0.0021 } }", 0, 0, 0, 100, 0, 0, false, false, 0, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        // Each setting gets a value other than the one an absent field gives, and some get
        // modulations, so a field that Recall fails to reset shows up as a leftover.
        Set(pitch.GetOctave(), 1);
        Set(pitch.GetTranspose(), 3);
        Set(pitch.GetTune(), 40);
        Set(pitch.GetSlope(), 150);
        Set(pitch.GetBendRangeUp(), 5);
        Set(pitch.GetBendRangeDown(), -5);
        Set(pitch.GetPortamento(), 1);
        Set(pitch.GetFingered(), 1);
        Set(pitch.GetType(), 1);
        Set(pitch.GetTime(), 99);
        Modulate(pitch.GetTune(), kSourceId, 100);
        Modulate(pitch.GetSlope(), kSourceId, 10);
        Modulate(pitch.GetTime(), kSourceId, 10);
        pitch.GetTuneEgModulation()->GetSource().SetValue(Int(kEgSourceId), Object::DIRECT);
        pitch.GetTuneLfoModulation()->GetIntensity().SetValue(Int(300), Object::DIRECT);

        pitch.Recall(PitchText(test.text));
        EXPECT_EQ(pitch.GetOctave().GetIntValue(), test.octave);
        EXPECT_EQ(pitch.GetTranspose().GetIntValue(), test.transpose);
        EXPECT_EQ(pitch.GetTune().GetIntValue(), test.tune);
        EXPECT_EQ(pitch.GetSlope().GetIntValue(), test.slope);
        EXPECT_EQ(pitch.GetBendRangeUp().GetIntValue(), test.bendUp);
        EXPECT_EQ(pitch.GetBendRangeDown().GetIntValue(), test.bendDown);
        EXPECT_EQ(pitch.GetPortamento().IsOn(), test.portamento);
        EXPECT_EQ(pitch.GetFingered().IsOn(), test.fingered);
        EXPECT_EQ(pitch.GetType().GetIntValue(), test.type);
        EXPECT_EQ(pitch.GetTimeDescriptor().GetUnitText(), test.type == 1 ? "secs" : "secs/octave");
        EXPECT_EQ(pitch.GetTime().GetIntValue(), test.timeBlocks);
        // The time is enabled by the portamento switch alone; a message that stores a time but no
        // switch leaves it disabled.
        EXPECT_EQ(pitch.GetTime().IsEnabled(), test.portamento);
        // The children of these parameters are their modulations, so a count of 0 means that the
        // ones added above are gone.
        EXPECT_EQ(pitch.GetTune().GetNumChildren(), 0);
        EXPECT_EQ(pitch.GetSlope().GetNumChildren(), 0);
        EXPECT_EQ(pitch.GetTime().GetNumChildren(), 0);
        EXPECT_EQ(pitch.GetTuneEgModulation()->GetSource().GetSourceId(), ModulationSourceId::kOff);
        EXPECT_EQ(pitch.GetTuneLfoModulation()->GetIntensity().GetIntValue(), 0);
    }

    // A flat keyboard read from the message plays every key at key 60.
    pitch.Recall(PitchText("slope { value: 0 }"));
    Voice& high = AddVoice(96);
    EXPECT_EQ(StartPitch(high), -9 * kSemitone);

    // A pitch without bend ignores the bend ranges and the built-ins.
    VoicePitchMod plain("Plain", PitchRange::kDefaultMaximum, false);
    plain.Recall(PitchText("pitch_bend_range_up { value: 12 } slope { value: 0.5 } "
                           "tune_lfo_modulation { modulation { intensity { int_value: 5 } } }"));
    // Both bend and the LFO modulation are present in this message; the slope next to them is
    // still read, so the message as a whole is not rejected.
    EXPECT_EQ(plain.GetBendRangeUp().GetIntValue(), 0);
    EXPECT_EQ(plain.GetSlope().GetIntValue(), 50);
}

// Each built-in of "Tune" stores its source, intensity and intensity
// modulations and reads them back unchanged, contributions included.
TEST_F(VoicePitchModTest, BuiltInModulationsStoreAndRecallLosslessly)
{
    struct Case {
        const char* name;
        // Takes the pitch as an argument so that the same case can pick its built-in from the
        // original and from the object that reads the message.
        std::function<BuiltInModulation*(VoicePitchMod&)> builtIn;
        int source;
    };
    const Case cases[] = {
        {"Tune LFO Modulation", [](VoicePitchMod& p) -> BuiltInModulation* { return p.GetTuneLfoModulation(); },
         kLfoSourceId},
        {"Tune EG Modulation", [](VoicePitchMod& p) { return p.GetTuneEgModulation(); }, kEgSourceId},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        pitch.Recall(ZarnProtocolMessage::Pitch());
        BuiltInModulation& builtIn = *test.builtIn(pitch);
        EXPECT_STREQ(builtIn.GetName(), test.name);
        builtIn.GetSource().SetValue(Int(test.source), Object::DIRECT);
        builtIn.GetIntensity().SetValue(Int(-150), Object::DIRECT);
        // Two intensity modulations are created at once, so the test also covers more than one
        // entry and their order in the message.
        builtIn.GetIntensityModulations().CreateChildObject(-1, 2, Object::DIRECT);
        auto& first = dynamic_cast<ModulationBase&>(*builtIn.GetIntensityModulations().GetChildObject(0));
        auto& second = dynamic_cast<ModulationBase&>(*builtIn.GetIntensityModulations().GetChildObject(1));
        first.GetSource().SetValue(Int(kSourceId), Object::DIRECT);
        first.GetIntensity().SetValue(Int(600), Object::DIRECT);
        second.GetSource().SetValue(Int(kSecondSourceId), Object::DIRECT);
        second.GetIntensity().SetValue(Int(100), Object::DIRECT);
        EXPECT_EQ(builtIn.GetFixedCost(), 900);

        Voice& voice = AddVoice(69);
        // -150 + 600 x 1 + 100 x -0.5 = 400 cents per unit of the source.
        const float unit = test.source == kLfoSourceId ? 0.5f : 1.0f;
        // Key 69 contributes 0, so the built-in is the whole pitch: 4 semitones with the EG, whose
        // value is 1, and 2 with the LFO, whose value is 0.5.
        EXPECT_EQ(StartPitch(voice), static_cast<std::int32_t>(4.0f * unit * kSemitone));

        ZarnProtocolMessage::Pitch message;
        pitch.Store(message);
        VoicePortamentoPitchMod other("Other", 1, PitchRange::kDefaultMaximum, &context);
        program.AddChildObject(&other);
        other.Recall(message);
        BuiltInModulation& read = *test.builtIn(other);
        EXPECT_EQ(read.GetSource().GetSourceId(), test.source);
        EXPECT_EQ(read.GetIntensity().GetIntValue(), -150);
        ASSERT_EQ(read.GetIntensityModulationCount(), 2);
        EXPECT_EQ(read.GetFixedCost(), 900);
        PitchOutputRecord otherRecord;
        // Starts the same voice through the copy with a record of its own, so that the original's
        // result stays available for comparison.
        other.StartLane(voice, otherRecord);
        EXPECT_EQ(otherRecord.voicePitch[0], record.voicePitch[0]);
        EXPECT_EQ(otherRecord.pitchJump[0], record.pitchJump[0]);
        ZarnProtocolMessage::Pitch again;
        other.Store(again);
        EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
        program.RemoveChildObjects(program.GetChildIndex(&other), 1, false);
        voices.pool.FreeVoice(voice);

        // With its source off the built-in costs nothing, even though its intensity and both
        // intensity modulations are still there.
        builtIn.GetSource().SetValue(Int(ModulationSourceId::kOff), Object::DIRECT);
        EXPECT_EQ(builtIn.GetFixedCost(), 0);
    }
}

// The tune LFO modulation's intensity follows the program's "Pitch LFO
// Amount": towards the intensity's maximum (14400 cents, the width of the
// tune's modulation range) for a positive macro, towards 0 for a negative
// one, by the macro's share of the way.
TEST_F(VoicePitchModTest, TuneLfoModulationFollowsThePitchLfoAmountMacro)
{
    ProgramMacroModifiers modifiers;
    VoiceVectorOwner owner;
    owner.macroModifiers = &modifiers;
    BuiltInTuneLfoModulation& lfo = *pitch.GetTuneLfoModulation();
    lfo.GetSource().SetValue(Int(kLfoSourceId), Object::DIRECT);
    lfo.GetIntensity().SetValue(Int(100), Object::DIRECT);
    // Key 33 plays at -36 semitones, leaving room for the largest intensity.
    Voice& voice = AddVoice(33);
    // The macro values reach the pitch through the owner of the voice's vector, so the owner must
    // be set before the lane is started.
    voice.GetVector()->SetOwner(&owner);
    struct Case {
        float macro;
        float intensityCents;
    };
    // A positive macro covers its share of the way from 100 to 14400: 100 + 0.5 x 14300 = 7250. A
    // negative one covers its share of the way down to 0, so -0.5 gives 50.
    const Case cases[] = {{0.0f, 100.0f}, {0.5f, 7250.0f}, {1.0f, 14400.0f}, {-0.5f, 50.0f}, {-1.0f, 0.0f}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.macro);
        modifiers.SetValue(ProgramMacroModifiers::PITCH_LFO_AMOUNT, 0, test.macro);
        // The LFO gives 0.5 and a second value of 0.25.
        EXPECT_NEAR(StartPitch(voice), -36 * kSemitone + 0.5f * test.intensityCents * 0.01f * kSemitone, 2.0f);
        // The jump is scaled by the same macro-adjusted intensity as the pitch, so the two cannot
        // drift apart.
        EXPECT_NEAR(record.pitchJump[0], 0.25f * test.intensityCents * 0.01f * kSemitone, 2.0f);
    }
    // The EG modulation takes no macro.
    modifiers.SetValue(ProgramMacroModifiers::PITCH_LFO_AMOUNT, 0, 1.0f);
    // The LFO is turned off so that the EG is left alone; with the macro at its maximum it still
    // adds only its own 100 cents, -36 + 1 = -35 semitones. The macro would otherwise have raised
    // it to 14400.
    lfo.GetSource().SetValue(Int(ModulationSourceId::kOff), Object::DIRECT);
    pitch.GetTuneEgModulation()->GetSource().SetValue(Int(kEgSourceId), Object::DIRECT);
    pitch.GetTuneEgModulation()->GetIntensity().SetValue(Int(100), Object::DIRECT);
    EXPECT_EQ(StartPitch(voice), -35 * kSemitone);
    // The owner is local to this test, so the vector must not keep pointing at it.
    voice.GetVector()->SetOwner(nullptr);
}

// The knob of "Tune" shows the modulated tune plus both built-ins.
TEST_F(VoicePitchModTest, TuneKnobShowsTheModulatedTuneWithBothBuiltIns)
{
    const ParameterDescriptor& descriptor = *pitch.GetTune().GetParameterDescriptor();
    // Expected knob positions come from the descriptor's own conversion, so this test depends on
    // the sum in cents and not on the shape of the taper.
    const auto position = [&](int cents) { return descriptor.ConvertValueToControlPosition(Int(cents)); };
    Voice& voice = AddVoice(69);
    SoundingVoiceVector* vector = voice.GetVector();
    Set(pitch.GetTune(), 100);
    EXPECT_FLOAT_EQ(pitch.GetModulatedValue(&pitch.GetTune(), vector, 0), position(100));

    pitch.GetTuneEgModulation()->GetSource().SetValue(Int(kEgSourceId), Object::DIRECT);
    pitch.GetTuneEgModulation()->GetIntensity().SetValue(Int(200), Object::DIRECT);
    // The EG source gives 1, so the knob shows 100 + 200 = 300 cents.
    EXPECT_FLOAT_EQ(pitch.GetModulatedValue(&pitch.GetTune(), vector, 0), position(300));

    pitch.GetTuneLfoModulation()->GetSource().SetValue(Int(kLfoSourceId), Object::DIRECT);
    pitch.GetTuneLfoModulation()->GetIntensity().SetValue(Int(-400), Object::DIRECT);
    // The LFO source gives 0.5, so -400 takes off 200 cents and the knob is back at 100.
    EXPECT_FLOAT_EQ(pitch.GetModulatedValue(&pitch.GetTune(), vector, 0), position(100));

    Modulate(pitch.GetTune(), kSecondSourceId, 600);  // -0.5 x 600
    EXPECT_FLOAT_EQ(pitch.GetModulatedValue(&pitch.GetTune(), vector, 0), position(-200));

    // Beyond the range the knob stays at its end.
    pitch.GetTuneEgModulation()->GetIntensity().SetValue(Int(5000), Object::DIRECT);
    // The sum is 100 - 300 - 200 + 5000 = 4600 cents, far beyond the tune's 1200, so the knob
    // stays at 1.
    EXPECT_FLOAT_EQ(pitch.GetModulatedValue(&pitch.GetTune(), vector, 0), 1.0f);
    pitch.GetTuneEgModulation()->GetIntensity().SetValue(Int(-5000), Object::DIRECT);
    EXPECT_FLOAT_EQ(pitch.GetModulatedValue(&pitch.GetTune(), vector, 0), 0.0f);

    // Other parameters keep the common knob.
    EXPECT_FLOAT_EQ(pitch.GetModulatedValue(&pitch.GetOctave(), vector, 0),
                    pitch.GetOctave().GetParameterDescriptor()->GetModulatedControlPosition(&pitch.GetOctave(),
                                                                                            vector, 0));
    pitch.GetTune().RemoveChildObjects(0, pitch.GetTune().GetNumChildren(), true);
}

// The knob travel of "Tune" and of its modulation intensity.
TEST_F(VoicePitchModTest, TuneAndItsIntensityHaveTheirKnobTapers)
{
    const ParameterDescriptor& tune = *pitch.GetTune().GetParameterDescriptor();
    // The curve is symmetric and gives the middle of the knob to small detunes: the span from -20
    // to 20 cents takes up 0.3 to 0.7 of the travel.
    const std::pair<int, float> tunePoints[] = {
        {-1200, 0.0f}, {-700, 0.05f}, {-500, 0.09f}, {-400, 0.125f}, {-100, 0.2f}, {-20, 0.3f}, {0, 0.5f},
        {20, 0.7f},    {100, 0.8f},   {400, 0.875f}, {500, 0.91f},   {700, 0.95f}, {1200, 1.0f},
    };
    for (const auto& [cents, knob] : tunePoints)
        EXPECT_NEAR(tune.ConvertValueToControlPosition(Int(cents)), knob, 1e-6f) << cents << " cents";
    const ParameterControlTaper& tuneTaper = *tune.GetControlTaper();
    // The outer points hold a small detent; the inner ones none.
    EXPECT_EQ(tuneTaper.ConvertControlPositionToValue(nullptr, 0.88f, 1.0f), Int(400));
    EXPECT_EQ(tuneTaper.ConvertControlPositionToValue(nullptr, 0.945f, 1.0f), Int(700));
    EXPECT_EQ(tuneTaper.ConvertControlPositionToValue(nullptr, 0.6f, 1.0f), Int(10));
    EXPECT_EQ(tuneTaper.ConvertControlPositionToValue(nullptr, 0.75f, 1.0f), Int(60));

    // Intensity, maximum M = 14400 (a bipolar source sweeps the whole
    // modulation range): ±200 at spread 0.4 and ±1200 at spread
    // max(0.8, (0.4 (M - 1200) + 0.02 (M - 2200) + 1000) / (M - 200)) = 0.8.
    const ModulationIntensityParameterDescriptor& intensity =
        *pitch.GetTuneEgModulation()->GetIntensityDescriptor();
    EXPECT_EQ(intensity.GetMaximumInt(), 14400);
    // A spread is the part of the travel between the negative and the positive point, centred on
    // 0.5: spread 0.4 puts 200 cents at 0.7, and spread 0.8 puts 1200 cents at 0.9.
    const std::pair<int, float> intensityPoints[] = {
        {-14400, 0.0f}, {-1200, 0.1f}, {-200, 0.3f}, {0, 0.5f}, {200, 0.7f}, {1200, 0.9f}, {14400, 1.0f},
    };
    for (const auto& [cents, knob] : intensityPoints)
        EXPECT_NEAR(intensity.ConvertValueToControlPosition(Int(cents)), knob, 1e-6f) << cents << " cents";
    // The cast to a reference throws if the intensity uses another kind of taper, so the test then
    // fails here.
    const auto& intensityTaper =
        dynamic_cast<const PiecewiseLinearParameterControlTaper&>(*intensity.GetControlTaper());
    EXPECT_EQ(intensityTaper.GetQuantizationSteps(), (std::vector<std::int32_t>{1, 5, 10, 50, 100, 1200}));
    // The line from 1200 at 0.9 to 14400 at 1.0 would give 1860 cents at 0.905; the position still
    // yields 1200.
    EXPECT_EQ(intensityTaper.ConvertControlPositionToValue(nullptr, 0.905f, 1.0f), Int(1200));
}

} // namespace VoicePitchModTests
} // namespace Quorvane
