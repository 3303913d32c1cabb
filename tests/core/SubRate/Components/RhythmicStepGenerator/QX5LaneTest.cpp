/*
 * Tests a lane that hands each step's sample settings to the oscillators of a wave-sequence note,
 * first alone with a patch that records what arrives, then inside a full generator. A note has two
 * voices that swap roles at step changes: the one named by `currentVoice` takes the new step at
 * the incoming level, the other gets the outgoing level. Tests set the timing fields and the voice
 * index by hand, run a lane operation and read the recorded blocks. Voices still being prepared
 * take a separate path through GetOscInitOverrides, where the attached voice count tells the first
 * from the second. The generator tests cover the link to the Pitch lane, storage and the start
 * delay.
 */
#include "SubRate/Components/RhythmicStepGenerator/QX5Lane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "SampleLaneTestSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorModel.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

using Testing::Int;
using Testing::SetParameter;

// The lanes, the note with its two voices and the recording patch come from the base fixture. Step
// indexes must name steps that Build has already made, as the step pointers are used unchecked.
class QX5LaneTest : public Testing::SampleLaneTest {
protected:
    void SetPitch(int index, int octave, int transpose, int tune)
    {
        SetParameter(Step(index)->GetOctave(), octave);
        SetParameter(Step(index)->GetTranspose(), transpose);
        SetParameter(Step(index)->GetTune(), tune);
    }
    // The timing lane's steps, step 0 of type `firstType`.
    void BuildTiming(int firstType)
    {
        Build(timing, 2);
        SetParameter(timing.GetSteps().GetStepAt(0)->GetStepType(), firstType);
    }
};

// Turns a trim in tenths of a decibel into a linear factor. Dividing by 200 is the usual dB / 20
// with the tenths folded in: -60 is -6 dB, so 10 to the power -0.3, about 0.501.
float Gain(int tenthsDb)
{
    return std::pow(10.0f, static_cast<float>(tenthsDb) / 200.0f);
}

TEST_F(QX5LaneTest, ChildrenAndDefaults)
{
    const char* names[] = {"Sequence Control", "Step List", "Use Pitch Lane For Sample Select"};
    ASSERT_EQ(lane.GetNumChildren(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(lane.GetChildObject(i)->GetName(), names[i]);
    EXPECT_FALSE(lane.GetUsePitchLaneForSampleSelect().IsOn());
    EXPECT_EQ(lane.GetLaneName(), "Sample Lane ");
    EXPECT_EQ(lane.GetSampleLaneSteps(), static_cast<SampleLaneSteps*>(&lane));
    // A lane holds at most 64 steps. Names are indexes counted from 0, so the last step is called
    // "63".
    Build(64);
    EXPECT_EQ(lane.GetStepList()->CreateChildObjectsDirectly(64, 1), 0) << "a 65th step is refused";
    EXPECT_STREQ(Step(63)->GetName(), "63");
}

TEST_F(QX5LaneTest, ImmediateStartPutsTheCurrentVoiceAtOneAndTheOtherAtZero)
{
    Build(2);
    SetParameter(Step(0)->GetTrim(), -60);
    Start();
    EXPECT_EQ(Blocks(0).crossfadeLevel, 1.0f);
    EXPECT_EQ(Blocks(1).crossfadeLevel, 0.0f);
    EXPECT_EQ(Blocks(0).stepMarker, kAllBits);
    // Before the first step change the running oscillator only takes the
    // step's sample and level.
    EXPECT_EQ(Blocks(0).starts, 0);
    EXPECT_EQ(Blocks(0).sampleUpdates, 1);
    EXPECT_NEAR(Blocks(0).updatedGain, Gain(-60), 1e-6f);
    EXPECT_EQ(Blocks(1).sampleUpdates, 0);

    // Copying on the note that has just started must leave both levels as the start set them.
    lane.CopyFromMaster(Vector(), VoiceLane(), note);
    EXPECT_EQ(Blocks(0).crossfadeLevel, 1.0f);
    EXPECT_EQ(Blocks(1).crossfadeLevel, 0.0f);
}

TEST_F(QX5LaneTest, StepChangeStartsTheCurrentVoiceAndFadesTheOther)
{
    struct Case {
        const char* what;
        bool rest;
        float otherLevel;
        float gain;
    };
    const Case cases[] = {
        {"note step: the old voice fades out", false, 1.0f, Gain(-30)},
        {"rest step: the old voice is cut and the new one starts silent", true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(2);
        SetParameter(Step(1)->GetTrim(), -30);
        Start();
        // A counter above 0 marks a real step change. At 0, as in the immediate start above, the
        // running oscillator is updated in place and no start is recorded.
        note.timing.stepCounter = 1;
        note.timing.incomingLevel = 0.25f;
        note.laneValues.restStep = c.rest ? 1 : 0;
        // The index has to change before Advance, because the lane starts the voice it names with
        // the new step and treats the other one as the old voice.
        note.currentVoice = 1;
        Advance();
        EXPECT_EQ(Blocks(0).crossfadeLevel, c.otherLevel);
        // The new voice gets the incoming level even on a rest step. Its silence comes from the
        // gain of 0 in the start overrides, not from the crossfade level.
        EXPECT_EQ(Blocks(1).crossfadeLevel, 0.25f);
        EXPECT_EQ(Blocks(1).stepMarker, kAllBits);
        EXPECT_EQ(Blocks(1).audioStepMarker, kAllBits);
        EXPECT_EQ(Blocks(1).filterUpdates, 1);
        EXPECT_EQ(Blocks(1).pitchRestarts, 1);
        ASSERT_EQ(Blocks(1).starts, 1);
        EXPECT_NEAR(Blocks(1).startOverrides.gain, c.gain, 1e-6f);
        EXPECT_EQ(Blocks(0).starts, 0);
        // Next case: a fresh lane and note.
        lane.GetStepList()->DeleteChildObject(0, 2, Object::DIRECT);
        // The records have to be reset as well as the steps, so that the next Start begins at step
        // 0 again instead of going on from step 1.
        note.ResetSequenceRecords();
        note.timing.Clear();
        note.currentVoice = 0;
        // The recorded counters add up over calls. Without fresh blocks the second case would find
        // two starts where it expects one.
        Blocks(0) = {};
        Blocks(1) = {};
    }
}

TEST_F(QX5LaneTest, StepPitchOffsetIsSixteenDotSixteenSemitones)
{
    struct Case {
        int octave, transpose, tune;
        std::int32_t pitch;
    };
    // The pitch is (octave * 12 + transpose + tune / 100) * 65536. For {1, -5, 50} that is 12 - 5
    // + 0.5 = 7.5, times 65536 = 491520. A tune of -1 gives -655.36, cut to -655. In the last row
    // 24 + 12 = 36 semitones make 2359296, and 0.99 * 65536 = 64880.64 is cut to 64880.
    const Case cases[] = {
        {1, -5, 50, 491520},      // 7.5 semitones
        {0, 0, 0, 0},
        {-2, -12, 0, -36 * 65536},
        {0, 0, -1, -655},         // the fraction is cut toward zero
        {2, 12, 99, 2359296 + 64880},
    };
    Build(1);
    // With the counter at 1, ApplyStep starts the oscillator, which is what fills `startPitch` and
    // `startOverrides`. The step itself stays the same and is given new values in each case.
    note.timing.stepCounter = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.octave << " " << c.transpose << " " << c.tune);
        SetPitch(0, c.octave, c.transpose, c.tune);
        ApplyStep();
        EXPECT_EQ(Blocks(0).startPitch, c.pitch);
        // The start carries the pitch twice: summed in fixed point above, and here as three
        // separate floats with nothing folded together.
        EXPECT_EQ(Blocks(0).startOverrides.octave, static_cast<float>(c.octave));
        EXPECT_EQ(Blocks(0).startOverrides.semitones, static_cast<float>(c.transpose));
        EXPECT_EQ(Blocks(0).startOverrides.cents, static_cast<float>(c.tune));
    }
}

TEST_F(QX5LaneTest, OverridesCarryTheStepsSettings)
{
    Build(1);
    SetParameter(Step(0)->GetStartOffset(), 7);
    SetParameter(Step(0)->GetReverse(), 1);
    SetParameter(Step(0)->GetFixedPitch(), PcmOscInitOverrides::kFixedPitchOnAlso);
    SetParameter(Step(0)->GetChannelSelect(), 2);
    note.timing.stepCounter = 3;
    ApplyStep();
    const PcmOscInitOverrides& started = Blocks(0).startOverrides;
    // No multisample was chosen for the step, so the pointer handed over is null while the other
    // settings still travel.
    EXPECT_EQ(started.multiSample, nullptr);
    EXPECT_EQ(started.startOffset, 7);
    EXPECT_EQ(started.reverse, 1);
    EXPECT_EQ(started.fixedPitch, PcmOscInitOverrides::kFixedPitchOnAlso);
    EXPECT_EQ(started.channel, 2) << "enabled until a multisample says otherwise";
    // An untouched trim of 0 dB is a factor of 10 to the power 0, so 1. The pitch lane offset
    // below stays 0 because selection by pitch is off by default.
    EXPECT_EQ(started.gain, 1.0f);
    EXPECT_EQ(started.pitchLaneOffset, 0.0f);
}

TEST_F(QX5LaneTest, ProcessBlockHandsBothVoicesTheirLevels)
{
    Build(1);
    Start();
    note.timing.incomingLevel = 0.75f;
    note.timing.outgoingLevel = 0.125f;
    Block();
    EXPECT_EQ(Blocks(0).crossfadeLevel, 0.75f);
    EXPECT_EQ(Blocks(1).crossfadeLevel, 0.125f);
    // Only the index changes here. The same two timing levels must now land on the opposite
    // voices, since a level goes with the role and not with the voice.
    note.currentVoice = 1;
    Block();
    EXPECT_EQ(Blocks(0).crossfadeLevel, 0.125f);
    EXPECT_EQ(Blocks(1).crossfadeLevel, 0.75f);
}

TEST_F(QX5LaneTest, NothingHappensWithoutStepsBlocksOrNoteVoices)
{
    Start();
    Block();
    ApplyStep();
    // The recorded level reads -1 until something writes it, which tells an untouched voice from
    // one that was set to 0.
    EXPECT_EQ(Blocks(0).crossfadeLevel, -1.0f) << "a lane without steps does nothing";
    EXPECT_EQ(Blocks(0).sampleUpdates, 0);
    lane.ClearCrossfadeLevels(note);
    EXPECT_EQ(Blocks(0).crossfadeLevel, 0.0f) << "but a waiting note's voices are silenced";
    EXPECT_EQ(Blocks(1).crossfadeLevel, 0.0f);

    Build(1);
    // The lane now has a step and a step change is due, but the patch offers no blocks to write
    // to. The level checked below is the 0 left by the clear above.
    patch.withBlocks = false;
    note.timing.stepCounter = 1;
    Start();
    Block();
    ApplyStep();
    EXPECT_EQ(Blocks(0).crossfadeLevel, 0.0f);
    EXPECT_EQ(Blocks(0).starts, 0);

    // The state of another generator model names no voices.
    patch.withBlocks = true;
    RhythmicStepGeneratorSubRateParams plain(&mapPool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind);
    lane.StartLane(nullptr, 0, plain, false, 0);
    lane.ProcessBlock(nullptr, 0, plain);
    lane.ApplyStep(nullptr, 0, plain);
    lane.ClearCrossfadeLevels(plain);
    EXPECT_EQ(Blocks(0).crossfadeLevel, 0.0f);
    EXPECT_EQ(Blocks(0).starts, 0);
}

TEST_F(QX5LaneTest, ClearCrossfadeLevelsSilencesBothVoices)
{
    Build(1);
    Start();
    // Both levels are raised to 1 and handed out by a block first, so the zeros at the end can
    // only come from the clear.
    note.timing.incomingLevel = 1.0f;
    note.timing.outgoingLevel = 1.0f;
    Block();
    lane.ClearCrossfadeLevels(note);
    EXPECT_EQ(Blocks(0).crossfadeLevel, 0.0f);
    EXPECT_EQ(Blocks(1).crossfadeLevel, 0.0f);
}

TEST_F(QX5LaneTest, OnlyFixedPitchOnHoldsThePitchLane)
{
    EXPECT_TRUE(lane.AllowsPitchLane(Vector(), VoiceLane(), note)) << "without steps";
    Build(2);
    struct Case {
        int fixedPitch;
        bool allows;
    };
    // Of the four choices only 2 closes the Pitch lane. 1 and 3 let it through just as 0 does.
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {3, true}};
    for (const Case& c : cases) {
        SetParameter(Step(1)->GetFixedPitch(), c.fixedPitch);
        Start();
        EXPECT_TRUE(lane.AllowsPitchLane(Vector(), VoiceLane(), note)) << "step 0 is \"Original\"";
        Advance();
        EXPECT_EQ(lane.AllowsPitchLane(Vector(), VoiceLane(), note), c.allows) << c.fixedPitch;
        // Puts the sequence back to its beginning; otherwise the next Start would find the record
        // on step 1, whose fixed pitch is the one under test, and not on step 0.
        note.ResetSequenceRecords();
    }
}

TEST_F(QX5LaneTest, FixedPitchOnLeavesThePitchLaneTermAlone)
{
    // The Pitch lane writes the current voice's pitch term, unless the
    // sample step keeps its own pitch.
    struct PitchTerm : RhythmicStepGeneratorNoteVoices {
        float* GetCurrentVoiceStepLevel() override { return nullptr; }
        float* GetStepLevel(Voice&) override { return nullptr; }
        RhythmicStepGeneratorPitchTerm GetCurrentVoicePitchTerm() override { return {&term, 60}; }
        // Starts at a number that a transpose of 2 semitones, 131072 in 16.16, would not produce,
        // so a term left alone can be told from one that was written.
        std::int32_t term = -1;
    } terms;
    note.laneValues.noteVoices = &terms;
    // The Pitch lane asks the sample lane for permission before it writes, so the link has to
    // exist before it starts.
    pitch.SetSampleLane(&lane);
    Build(pitch, 1);
    SetParameter(pitch.GetSteps().GetStepAt(0)->GetTranspose(), 2);
    Build(2);
    struct Case {
        int fixedPitch;
        std::int32_t term;
    };
    const Case cases[] = {{PcmOscInitOverrides::kFixedPitchOn, -1},
                          {PcmOscInitOverrides::kFixedPitchOnAlso, 2 * 65536},
                          {PcmOscInitOverrides::kFixedPitchAsKeyZone, 2 * 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixedPitch);
        terms.term = -1;
        SetParameter(Step(0)->GetFixedPitch(), c.fixedPitch);
        // The sample lane is started before the Pitch lane. It then stands on step 0, whose fixed
        // pitch decides whether the Pitch lane may write its term.
        Start();
        pitch.StartLane(Vector(), VoiceLane(), note, false, 0);
        EXPECT_EQ(terms.term, c.term);
        note.ResetSequenceRecords();
    }
}

TEST_F(QX5LaneTest, FirstVoiceStartsOnTheInitialStepAtItsLevel)
{
    Build(3);
    BuildTiming(TimingStep::kNote);
    SetParameter(Step(0)->GetTrim(), -120);
    SetPitch(0, 1, -5, 50);
    SetParameter(Step(0)->GetFixedPitch(), 2);
    SetParameter(Step(1)->GetTrim(), -30);
    // A count of 1 marks the voice being prepared as the note's first. It takes the initial step
    // with that step's own gain: -120 is -12 dB, a factor of about 0.251.
    note.attachedVoiceCount = 1;
    PcmOscInitOverrides overrides;
    lane.GetOscInitOverrides(*voice[0], overrides);
    EXPECT_NEAR(overrides.gain, Gain(-120), 1e-6f);
    EXPECT_EQ(overrides.octave, 1.0f);
    EXPECT_EQ(overrides.semitones, -5.0f);
    EXPECT_EQ(overrides.cents, 50.0f);
    EXPECT_EQ(overrides.fixedPitch, 2);
    EXPECT_EQ(overrides.pitchLaneOffset, 0.0f);
    EXPECT_TRUE(lane.GetRecord(note).started) << "the lane's sequence has started for the note";

    // The second voice is prepared silently with the step after the
    // initial one.
    note.attachedVoiceCount = 2;
    PcmOscInitOverrides second;
    lane.GetOscInitOverrides(*voice[1], second);
    // Step 1 has a trim of -3 dB, so a gain of 0 shows that the silence does not come from the
    // trim. Octave and fixed pitch are step 1's own zeros, not the 1 and 2 set on step 0.
    EXPECT_EQ(second.gain, 0.0f);
    EXPECT_EQ(second.octave, 0.0f);
    EXPECT_EQ(second.fixedPitch, 0);
}

TEST_F(QX5LaneTest, FirstVoiceOnARestStepStartsSilent)
{
    Build(2);
    BuildTiming(TimingStep::kRest);
    note.attachedVoiceCount = 1;
    PcmOscInitOverrides overrides;
    // Whether the first step is a rest is known to the timing lane, whose sequence has not begun
    // yet. Asking for the overrides therefore starts the timing sequence for the note before its
    // step type is read.
    lane.GetOscInitOverrides(*voice[0], overrides);
    EXPECT_EQ(overrides.gain, 0.0f);
    EXPECT_TRUE(timing.GetRecord(note).started) << "the timing sequence was started for the note first";
}

TEST_F(QX5LaneTest, SelectionByPitchTakesThePitchLanesTranspose)
{
    Build(2);
    Build(pitch, 2);
    SetParameter(pitch.GetSteps().GetStepAt(0)->GetTranspose(), -7);
    SetParameter(pitch.GetSteps().GetStepAt(1)->GetTranspose(), 5);
    lane.SetPitchLane(&pitch);
    note.attachedVoiceCount = 1;
    PcmOscInitOverrides overrides;
    lane.GetOscInitOverrides(*voice[0], overrides);
    EXPECT_EQ(overrides.pitchLaneOffset, 0.0f) << "off by default";

    // The same voice is asked again with nothing but the switch changed, so the -7 below comes
    // from step 0 of the Pitch lane.
    SetParameter(lane.GetUsePitchLaneForSampleSelect(), 1);
    lane.GetOscInitOverrides(*voice[0], overrides);
    EXPECT_EQ(overrides.pitchLaneOffset, -7.0f);
    note.attachedVoiceCount = 2;
    lane.GetOscInitOverrides(*voice[1], overrides);
    EXPECT_EQ(overrides.pitchLaneOffset, 0.0f) << "the second voice takes none";

    // At a step change: the step of the Pitch lane's record.
    pitch.AdvanceStep(Vector(), VoiceLane(), note);
    note.timing.stepCounter = 1;
    ApplyStep();
    // The Pitch lane has moved from step 0, transpose -7, to step 1, transpose 5. The sample lane
    // takes the transpose from that lane's record and not from its own position.
    EXPECT_EQ(Blocks(0).startOverrides.pitchLaneOffset, 5.0f);
}

TEST_F(QX5LaneTest, OverridesStayUntouchedWithoutAStep)
{
    PcmOscInitOverrides overrides;
    // Neither number is what the lane would write for an untouched step, which has gain 1 and
    // octave 0, so a write would show.
    overrides.gain = 0.5f;
    overrides.octave = 3.0f;
    note.attachedVoiceCount = 1;
    lane.GetOscInitOverrides(*voice[0], overrides);
    EXPECT_EQ(overrides.gain, 0.5f) << "no steps";

    Build(2);
    // Cuts the way from the voice to its note. Steps exist by now, so the missing state is what
    // makes the lane give up, and it must do so before it starts its record.
    voice[0]->GetInitialState()->waveSequencerState = nullptr;
    lane.GetOscInitOverrides(*voice[0], overrides);
    EXPECT_EQ(overrides.octave, 3.0f) << "a voice without a note state";
    EXPECT_FALSE(lane.GetRecord(note).started);
}

TEST_F(QX5LaneTest, StoredFormRoundTrips)
{
    Build(2);
    SetParameter(lane.GetUsePitchLaneForSampleSelect(), 1);
    SetPitch(1, -1, 7, -33);
    SetParameter(Step(1)->GetTrim(), -850);
    SetParameter(Step(1)->GetProbability(), 40);
    SetParameter(Step(1)->GetFixedPitch(), 3);
    SetParameter(Step(1)->GetChannelSelect(), 1);
    QX5Lane::Message message;
    lane.WriteToMessage(message);
    ASSERT_EQ(message.steps_size(), 2);
    EXPECT_TRUE(message.use_pitch_lane_for_sample_select().value());
    // The lowest trim, -850 tenths, is stored as -1000 dB and not as -85. Reading holds the number
    // to the parameter's range, which gives -850 again further down.
    EXPECT_EQ(message.steps(1).trim_db().value(), -1000.0f);
    EXPECT_EQ(message.steps(1).fixed_pitch_select(), ZarnProtocolMessage::FIXED_PITCH_ON_PLUS_PITCH_LANE);

    std::string bytes;
    ASSERT_TRUE(message.SerializeToString(&bytes));
    QX5Lane copy;
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    ASSERT_EQ(copy.GetStepCount(), 2);
    QX5Step& step = *copy.GetSteps().GetStepAt(1);
    EXPECT_TRUE(copy.GetUsePitchLaneForSampleSelect().IsOn());
    EXPECT_EQ(step.GetOctave().GetIntValue(), -1);
    EXPECT_EQ(step.GetTranspose().GetIntValue(), 7);
    EXPECT_EQ(step.GetTune().GetIntValue(), -33);
    EXPECT_EQ(step.GetTrim().GetIntValue(), -850);
    EXPECT_EQ(step.GetProbability().GetIntValue(), 40);
    EXPECT_EQ(step.GetFixedPitch().GetIntValue(), 3);
    EXPECT_EQ(step.GetChannelSelect().GetIntValue(), 1);

    // Reading an empty message replaces what the lane held: both steps go and the switch returns
    // to off.
    copy.ReadFromMessage(QX5Lane::Message::default_instance());
    EXPECT_EQ(copy.GetStepCount(), 0);
    EXPECT_FALSE(copy.GetUsePitchLaneForSampleSelect().IsOn());
}

TEST_F(QX5LaneTest, LaneOperationsDoNotAllocate)
{
    Build(2);
    BuildTiming(TimingStep::kNote);
    lane.SetPitchLane(&pitch);
    SetParameter(lane.GetUsePitchLaneForSampleSelect(), 1);
    Build(pitch, 2);
    PcmOscInitOverrides overrides;
    // Counting begins once the steps and links are made, since building them may allocate. What
    // follows is the course of a playing note: preparing both voices, the start, a block, a step
    // change, another block and the clear.
    Testing::AllocationCountingScope counting;
    note.attachedVoiceCount = 1;
    lane.GetOscInitOverrides(*voice[0], overrides);
    note.attachedVoiceCount = 2;
    lane.GetOscInitOverrides(*voice[1], overrides);
    Start();
    Block();
    note.timing.stepCounter = 1;
    Advance();
    Block();
    lane.ClearCrossfadeLevels(note);
    lane.AllowsPitchLane(Vector(), VoiceLane(), note);
    EXPECT_EQ(counting.GetCount(), 0u);
}

// ----- In a generator. -----

class QX5LaneGeneratorTest : public testing::Test {
protected:
    QX5LaneGeneratorTest() { RegisterRhythmicStepGeneratorLanes(); }
    // The lane kinds are held by the factory itself and not by this fixture, so they have to be
    // reset here or they would stay registered for the tests that run later.
    ~QX5LaneGeneratorTest() override { RhythmicStepGeneratorLaneFactory::ResetKinds(); }

    static PitchLane* Pitch(RhythmicStepGenerator& generator)
    {
        // A dynamic_cast of a null pointer gives null, so a generator without such a lane simply
        // yields null here.
        return dynamic_cast<PitchLane*>(generator.FindLaneOfType(kLaneTypePitch));
    }
    static QX5Lane* Sample(RhythmicStepGenerator& generator)
    {
        return dynamic_cast<QX5Lane*>(generator.FindLaneOfType(kLaneTypeSample));
    }
    static void SetType(RhythmicStepGenerator& generator, int slot, int type)
    {
        // Setting the type directly changes the slot's lane at once. Lane pointers fetched earlier
        // must not be used afterwards, which is why the tests look the lanes up again.
        generator.GetLaneList().GetSlot(slot)->GetTypeParameter().SetValue(Int(type), Object::DIRECT);
    }

    Context mContext;
    // Takes the address of `mContext`, so it has to be declared after it: members are destroyed in
    // reverse order, and the context must outlive its installation.
    Context::ScopedInstall mInstall{&mContext};
};

TEST_F(QX5LaneGeneratorTest, KindThreeMakesTheSampleLaneAndThePitchLaneKnowsIt)
{
    RhythmicStepGenerator generator(GetWaveSequencerModel(), nullptr);
    QX5Lane* sample = Sample(generator);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(generator.FindLaneOfType(kLaneTypeSample)->GetSampleLaneSteps(), static_cast<SampleLaneSteps*>(sample));
    ASSERT_NE(Pitch(generator), nullptr);
    // The cast turns the lane pointer into the same base type that the Pitch lane holds, so that
    // the two addresses can be compared.
    EXPECT_EQ(Pitch(generator)->GetSampleLane(), static_cast<SampleLanePitchPermission*>(sample));
    EXPECT_STREQ(generator.GetLaneList().GetSlot(0)->GetNameParameter().GetValue().GetString(), "Sample Lane 1");
    EXPECT_NE(RhythmicStepGeneratorLaneFactory::GetKind(kLaneTypeSample).onStartDelay, nullptr);

    SetType(generator, 0, kLaneTypeOff);
    EXPECT_EQ(Pitch(generator)->GetSampleLane(), nullptr) << "the Sample slot turned Off";
    SetType(generator, 0, kLaneTypeSample);
    EXPECT_EQ(Pitch(generator)->GetSampleLane(), static_cast<SampleLanePitchPermission*>(Sample(generator)));

    // A Pitch lane made later finds the Sample lane too, and a removed
    // Sample slot leaves none behind.
    SetType(generator, 1, kLaneTypeOff);
    SetType(generator, 1, kLaneTypePitch);
    EXPECT_EQ(Pitch(generator)->GetSampleLane(), static_cast<SampleLanePitchPermission*>(Sample(generator)));
    // Deleting the slot destroys the Sample lane with it. The Pitch lane's pointer has to be
    // cleared at that moment, or it would be left pointing to a destroyed object.
    generator.GetLaneList().DeleteChildObject(0, 1, Object::DIRECT);
    EXPECT_EQ(Pitch(generator)->GetSampleLane(), nullptr);
}

TEST_F(QX5LaneGeneratorTest, StoredInTheSlotsCaseAndLinkedAgainAfterReading)
{
    RhythmicStepGenerator generator(GetWaveSequencerModel(), nullptr);
    Sample(generator)->GetStepList()->CreateChildObjectsDirectly(0, 2);
    SetParameter(Sample(generator)->GetSteps().GetStepAt(1)->GetTranspose(), -4);
    RhythmicStepGenerator::Message message;
    generator.WriteToMessage(message);
    // Stops the test before index 0 is used on an empty list. Slot 0 is where this model keeps its
    // Sample lane.
    ASSERT_GT(message.value_lanes_size(), 0);
    ASSERT_EQ(message.value_lanes(0).lane_case(), ZarnProtocolMessage::RhythmicStepGeneratorLane::kQx5);
    EXPECT_EQ(message.value_lanes(0).qx5().steps_size(), 2);

    RhythmicStepGenerator copy(GetWaveSequencerModel(), nullptr);
    copy.ReadFromMessage(message);
    QX5Lane* sample = Sample(copy);
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(sample->GetStepCount(), 2);
    EXPECT_EQ(sample->GetSteps().GetStepAt(1)->GetTranspose().GetIntValue(), -4);
    // The Pitch lane must point to the copy's own Sample lane, the one that stands there after
    // reading, and not to a lane from before the message was read.
    EXPECT_EQ(Pitch(copy)->GetSampleLane(), static_cast<SampleLanePitchPermission*>(sample));
}

TEST_F(QX5LaneGeneratorTest, AStartDelaySilencesTheNote)
{
    RhythmicStepGenerator generator(GetWaveSequencerModel(), nullptr);
    Testing::VoiceFixture voices{4};
    Testing::RecordingWaveSequencePatch patch;
    RhythmicStepGeneratorStepListMapPool mapPool;
    WaveSequencerSubRateParams note{&mapPool};
    // Fills both sides of the note from the pool. Each voice's initial state is made with the
    // recording patch, through which its levels are read back below.
    for (int i = 0; i < 2; ++i)
        note.voices[i] = voices.pool.AllocateVoice(voices.initialStates.Acquire(&patch, MidiMessage(0x90, 60, 100)),
                                                   nullptr, nullptr);
    // Both voices are made audible first, so the zeros after the delay cannot be levels that were
    // there from the start.
    patch.Of(*note.voices[0]).crossfadeLevel = 1.0f;
    patch.Of(*note.voices[1]).crossfadeLevel = 1.0f;
    // The call goes to the generator and not to the lane, so it also covers the way from the
    // generator to the lane that silences the voices.
    generator.OnStartDelay(nullptr, 0, note, 4.0);
    EXPECT_EQ(patch.Of(*note.voices[0]).crossfadeLevel, 0.0f);
    EXPECT_EQ(patch.Of(*note.voices[1]).crossfadeLevel, 0.0f);
}

} // namespace
} // namespace Quorvane
