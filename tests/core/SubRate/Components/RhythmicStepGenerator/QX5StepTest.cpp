/*
 * Tests a single sequence step and the multisample it plays: its parameters, the lookup by UUID in
 * a loaded bank, and its stored form. Much of it follows reference counts. In a bank without
 * preloaded caches a step registers the start region it needs in a usage record, swaps that
 * registration when the multisample or start offset changes, and gives it back when it is
 * unregistered or destroyed. The record comes either from a call on the lane or from an active
 * program found above it. Tests compare the record's registrations with the cache's reference
 * count, as the two can differ after a reload.
 */
#include "SubRate/Components/RhythmicStepGenerator/QX5Step.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/SampleStartCache.h"
#include "Bank/PCM/SampleStartUsageOwner.h"
#include "Bank/PCM/SampleStartUsageRecord.h"
#include "SequenceTestSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Lane.h"
#include "core/SubRate/Components/PcmOsc/VelocityZoneBankFixture.h"

namespace Quorvane {
namespace {

using Message = QX5Step::Message;
using Testing::Int;
using Testing::SetParameter;

// A program above the lane: its usage record while it is active.
class FakeProgram : public ServerObject, public SampleStartUsageOwner {
public:
    FakeProgram() : ServerObject("Program") {}
    SampleStartUsageRecord* GetActiveSampleStartUsage() override { return active ? &usage : nullptr; }

    bool active = true;
    SampleStartUsageRecord usage;
};

// Adds a lane with one step to the shared bank, whose multisamples are chosen by position
// constants such as `kOffsets`. The step lives in a real lane because registering, unregistering
// and reloading are called on the lane.
class QX5StepTest : public Testing::VelocityZoneBankFixture {
protected:
    void SetUp() override
    {
        VelocityZoneBankFixture::SetUp();
        lane = std::make_unique<QX5Lane>();
        lane->GetStepList()->CreateChildObjectsDirectly(0, 1);
    }
    void TearDown() override
    {
        // The lane has to go before the bank. A step that is destroyed gives its start regions
        // back to caches belonging to the bank's samples, so those must still exist.
        lane.reset();
        VelocityZoneBankFixture::TearDown();
    }

    QX5Step& Step(int index = 0) { return *lane->GetSteps().GetStepAt(index); }
    // Writes the UUID parameter directly, which makes the step look up its multisample at once, so
    // callers can read the result in the next line. A position or bank that does not exist is
    // allowed and leaves the step without a multisample.
    void Select(int position, QX5Step* step = nullptr, std::uint16_t bank = kBank)
    {
        (step != nullptr ? *step : Step()).GetMultiSampleParameter().SetValue(
            ParameterValue(MultiSampleUuid(position, bank)), Object::DIRECT);
    }
    // The start cache of the first sample of the step's multisample at a
    // start-offset choice.
    SampleStartCache* CacheAt(int choice, QX5Step* step = nullptr)
    {
        // The choice is first turned into this sample's own start offset, and that offset finds
        // the cache. The step must have a multisample, since the pointer is used unchecked.
        SampleBase* sample = (step != nullptr ? *step : Step()).GetMultiSample()->GetSample(0);
        return sample->GetDataSource()->FindStartCache(sample->GetStartOffset(choice), false);
    }
    Message Written(QX5Step* step = nullptr)
    {
        Message message;
        (step != nullptr ? *step : Step()).WriteToMessage(message);
        return message;
    }

    std::unique_ptr<QX5Lane> lane;
};

TEST_F(QX5StepTest, ChildrenDescriptorsAndDefaults)
{
    struct Child {
        const char* name;
        const char* descriptor;
        int minimum, maximum;
        bool enabled;
    };
    // Row i is compared with child i, so the order of the rows counts. Rows without a descriptor
    // name are checked for name and enabled state only; the loop goes on before it reaches their
    // ranges.
    const Child children[] = {
        {"Probability", "Percent Unsigned", 0, 100, true},
        {"MultiSample", nullptr, 0, 0, true},
        {"Channel Select", "Channel Select", 0, 2, true},
        {"Start Offset", "MultiSample Set Velocity Zone Start Offset", 0, 8, true},
        {"Reverse One-Shot", nullptr, 0, 1, false},
        {"Octave", "Pitch Octave", -2, 2, true},
        {"Transpose", "Pitch Transpose", -12, 12, true},
        {"Tune", "QX5 Step Tune", -99, 99, true},
        {"Trim", "Volume Decibel", -850, 0, true},
        {"Has Reverse Sample", nullptr, 0, 1, false},
        {"Fixed Pitch", "Fixed Pitch Select", 0, 3, true},
    };
    QX5Step& step = Step();
    ASSERT_EQ(step.GetNumChildren(), 11);
    for (int i = 0; i < 11; ++i) {
        const Child& c = children[i];
        SCOPED_TRACE(c.name);
        Object* child = step.GetChildObject(i);
        EXPECT_STREQ(child->GetName(), c.name);
        EXPECT_EQ(child->IsEnabled(), c.enabled);
        if (c.descriptor == nullptr)
            continue;
        auto* descriptor = static_cast<ParameterDescriptor*>(child->GetParameterDescriptor());
        EXPECT_STREQ(descriptor->GetName(), c.descriptor);
        EXPECT_EQ(descriptor->GetMinimumInt(), c.minimum);
        EXPECT_EQ(descriptor->GetMaximumInt(), c.maximum);
    }
    EXPECT_EQ(step.GetProbability().GetIntValue(), 100);
    EXPECT_TRUE(step.GetMultiSampleParameter().GetRawValue().IsNull());
    EXPECT_EQ(step.GetFixedPitch().GetIntValue(), 0);
    EXPECT_EQ(step.GetMultiSample(), nullptr);
    EXPECT_FALSE(step.IsReferenced());
}

TEST_F(QX5StepTest, ChoosingAMultiSampleSetsWhatDependsOnIt)
{
    struct Case {
        const char* what;
        int position;
        bool hasReverse, channelSelect, startOffset, reverse;
    };
    // Enabling follows the chosen multisample. "Channel Select" is open for the stereo one played
    // as recorded, but not when the key zone already settles on the left channel. The reverse
    // switch needs a reversed sample.
    const Case cases[] = {
        {"mono, four start offsets", kOffsets, false, false, true, false},
        {"stereo as recorded", kStereo, false, true, false, false},
        {"stereo, the key zone playing the left channel", kStereoLeft, false, false, false, false},
        {"reversed", kReversed, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(c.position);
        QX5Step& step = Step();
        ASSERT_NE(step.GetMultiSample(), nullptr);
        EXPECT_TRUE(step.IsReferenced()) << "a bank without preloaded caches";
        EXPECT_EQ(step.HasReverseSample(), c.hasReverse);
        EXPECT_EQ(step.GetHasReverseSampleParameter().GetRawValue(), c.hasReverse);
        EXPECT_EQ(step.GetChannelSelect().IsEnabled(), c.channelSelect);
        EXPECT_EQ(step.GetStartOffset().IsEnabled(), c.startOffset);
        EXPECT_EQ(step.GetReverse().IsEnabled(), c.reverse);
    }
    // The last case left the step on the reversed multisample, so the questions put to the whole
    // lane must now be answered with yes.
    EXPECT_TRUE(lane->IsAnyStepReversed());
    EXPECT_TRUE(lane->IsAnyStepReferenced());
}

TEST_F(QX5StepTest, AMonoMultiSampleCarriesChannelZero)
{
    SetParameter(Step().GetChannelSelect(), 2);
    PcmOscInitOverrides overrides;
    Select(kStereo);
    Step().FillOverrides(nullptr, 0, overrides);
    EXPECT_EQ(overrides.channel, 2);
    EXPECT_EQ(overrides.multiSample, Step().GetMultiSample());
    Select(kOffsets);
    // The parameter still holds 2 from the start of the test. The step has to look at whether the
    // parameter is enabled as well, or a mono sample would be started with channel 2.
    Step().FillOverrides(nullptr, 0, overrides);
    EXPECT_EQ(overrides.channel, 0) << "\"Channel Select\" is disabled";
    EXPECT_EQ(Step().GetChannelSelect().GetIntValue(), 2) << "and keeps its value";
}

TEST_F(QX5StepTest, AUuidNamingNoMultiSampleLeavesNone)
{
    // Begins with a reversed, referenced multisample, so that anything left over from the old
    // choice would show in the checks below.
    Select(kReversed);
    ASSERT_TRUE(Step().HasReverseSample());
    struct Case {
        const char* what;
        int position;
        std::uint16_t bank;
    };
    const Case cases[] = {{"a position past the bank", 40, kBank}, {"a bank that is not loaded", 0, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(c.position, nullptr, c.bank);
        EXPECT_EQ(Step().GetMultiSample(), nullptr);
        EXPECT_FALSE(Step().HasReverseSample());
        EXPECT_FALSE(Step().IsReferenced());
        EXPECT_FALSE(Step().GetMultiSampleParameter().GetRawValue().IsNull()) << "the UUID is kept";
        PcmOscInitOverrides overrides;
        Step().FillOverrides(nullptr, 0, overrides);
        EXPECT_EQ(overrides.multiSample, nullptr);
        // Without a multisample there is no region to register. The unregistering after it must
        // cope with a step that holds nothing.
        SampleStartUsageRecord usage;
        lane->RegisterSampleStarts(usage);
        EXPECT_EQ(usage.GetRegistrationCount(), 0);
        lane->UnregisterSampleStarts(0, false, true);
    }
    EXPECT_FALSE(lane->IsAnyStepReversed());
    EXPECT_FALSE(lane->IsAnyStepReferenced());
}

TEST_F(QX5StepTest, AStartOffsetTheNewMultiSampleLacksBecomesZero)
{
    struct Case {
        int start;
        int afterOneStart;
    };
    // One start offset: only "loop only" (8) exists besides 0.
    const Case cases[] = {{7, 0}, {2, 0}, {8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // Each case goes back to the multisample with four offsets, where the start value is
        // allowed. The change to the one with a single offset then turns 7 and 2 into 0 and leaves
        // 8 as it is.
        Select(kOffsets);
        SetParameter(Step().GetStartOffset(), c.start);
        ASSERT_EQ(Step().GetStartOffset().GetIntValue(), c.start);
        EXPECT_EQ(Step().GetStartOffsetDescriptor().GetStartOffsetCount(), 4);
        Select(kOneStart);
        EXPECT_EQ(Step().GetStartOffset().GetIntValue(), c.afterOneStart);
        EXPECT_EQ(Step().GetStartOffsetDescriptor().GetStartOffsetCount(), 1);
    }
}

TEST_F(QX5StepTest, RegisteredStartRegionsFollowTheStepsChanges)
{
    Select(kOffsets);
    SampleStartCache* normal = CacheAt(0);
    SampleStartCache* legato = CacheAt(7);
    // The two choices must lead to different caches; with a shared one, the counts below could not
    // show a region given back and another taken.
    ASSERT_NE(normal, legato);
    SampleStartUsageRecord usage;
    lane->RegisterSampleStarts(usage);
    EXPECT_EQ(usage.GetRegistrationCount(), 1);
    EXPECT_EQ(normal->GetReferenceCount(), 1);
    // A second call with the same record must not add another hold, as a single unregistering
    // would then leave the cache referenced.
    lane->RegisterSampleStarts(usage);
    EXPECT_EQ(normal->GetReferenceCount(), 1) << "registered once";

    SetParameter(Step().GetStartOffset(), 7);
    EXPECT_EQ(normal->GetReferenceCount(), 0) << "the old region goes back";
    EXPECT_EQ(legato->GetReferenceCount(), 1) << "the new one is registered in the same record";
    EXPECT_EQ(usage.GetRegistrationCount(Step().GetMultiSample()->GetSample(0), 7, 7, false), 1);

    // Reading a changed offset: one release, one registration.
    Message message = Written();
    // Stored offsets are numbered differently from the parameter: a stored 1 is read as 7. 0 is
    // the same in both, so this message moves the step from 7 back to 0.
    message.mutable_start_offset()->set_value(0);
    Step().ReadFromMessage(message);
    EXPECT_EQ(Step().GetStartOffset().GetIntValue(), 0);
    EXPECT_EQ(normal->GetReferenceCount(), 1);
    EXPECT_EQ(legato->GetReferenceCount(), 0);
    EXPECT_EQ(usage.GetRegistrationCount(), 1);

    lane->UnregisterSampleStarts(0, false, false);
    EXPECT_EQ(normal->GetReferenceCount(), 0);
    EXPECT_EQ(usage.GetRegistrationCount(), 0);
    EXPECT_EQ(Step().GetUsageRecord(), nullptr);
    SetParameter(Step().GetStartOffset(), 7);
    EXPECT_EQ(legato->GetReferenceCount(), 0) << "unregistered: only prepared";
}

TEST_F(QX5StepTest, DestroyingAStepGivesItsRegionsBack)
{
    Select(kOffsets);
    SampleStartCache* normal = CacheAt(0);
    SampleStartUsageRecord usage;
    lane->RegisterSampleStarts(usage);
    ASSERT_EQ(normal->GetReferenceCount(), 1);
    // No unregistering call is made here. The step's destruction alone has to return the region,
    // while the record is still alive.
    lane->GetStepList()->DeleteChildObject(0, 1, Object::DIRECT);
    EXPECT_EQ(normal->GetReferenceCount(), 0);
    EXPECT_EQ(usage.GetRegistrationCount(), 0);
}

TEST_F(QX5StepTest, ARecordGoneFirstLeavesTheStepWithoutOne)
{
    Select(kOffsets);
    SampleStartCache* normal = CacheAt(0);
    auto usage = std::make_unique<SampleStartUsageRecord>();
    lane->RegisterSampleStarts(*usage);
    ASSERT_EQ(Step().GetUsageRecord(), usage.get());
    // The record goes while the step is still registered in it. It returns the references itself
    // and detaches the step, which would otherwise follow a pointer to a destroyed record at its
    // next change.
    usage.reset();
    EXPECT_EQ(normal->GetReferenceCount(), 0);
    EXPECT_EQ(Step().GetUsageRecord(), nullptr);
    SetParameter(Step().GetStartOffset(), 7);
    Select(kStereo);
    SUCCEED() << "changes and destruction find no record";
}

TEST_F(QX5StepTest, AnActiveProgramAboveTakesTheRegions)
{
    FakeProgram program;
    program.AddChildObject(lane.get());
    // Nothing is registered by hand in this test. The step finds the program through its parents
    // when the multisample is chosen, so the lane has to be added to the program first.
    Select(kOffsets);
    EXPECT_EQ(program.usage.GetRegistrationCount(), 1);
    EXPECT_EQ(CacheAt(0)->GetReferenceCount(), 1);
    SetParameter(Step().GetStartOffset(), 8);
    EXPECT_EQ(program.usage.GetRegistrationCount(), 1);
    EXPECT_EQ(CacheAt(0)->GetReferenceCount(), 0);
    EXPECT_EQ(CacheAt(8)->GetReferenceCount(), 1);

    // A new step finds the program as it reads its message.
    Message message = Written();
    lane->GetStepList()->CreateChildObjectsDirectly(1, 1);
    Step(1).ReadFromMessage(message);
    // Both steps now use the same region, and each counts for itself: two registrations in one
    // record and two references on one cache.
    EXPECT_EQ(program.usage.GetRegistrationCount(), 2);
    EXPECT_EQ(CacheAt(8)->GetReferenceCount(), 2);

    // The program is made inactive before the holds are released. The later choice of another
    // multisample looks for a record again, finds none on offer and registers nothing.
    program.active = false;
    lane->UnregisterSampleStarts(0, false, true);
    EXPECT_EQ(CacheAt(8)->GetReferenceCount(), 0);
    Select(kOneStart);
    EXPECT_EQ(program.usage.GetRegistrationCount(), 0) << "an inactive program takes nothing";
    // The fixture's unique_ptr owns the lane, so it has to be taken out undeleted before the
    // program is destroyed at the end of the test.
    program.RemoveChildObjects(0, 1, false);
}

TEST_F(QX5StepTest, AReloadForgetsTheOldRegionsAndRegistersAgain)
{
    Select(kOffsets);
    SampleStartUsageRecord usage;
    lane->RegisterSampleStarts(usage);
    SampleStartCache* normal = CacheAt(0);
    ASSERT_EQ(normal->GetReferenceCount(), 1);
    // A reload treats the old bank as gone: the step drops its old registration without releasing
    // it, since those caches may no longer exist, and then looks up the multisample and registers
    // again. In this test the bank is still the same one, so the cache counts the forgotten hold
    // and the new one, 1 + 1 = 2.
    lane->RefreshMultiSample(true);
    ASSERT_NE(Step().GetMultiSample(), nullptr);
    EXPECT_EQ(usage.GetRegistrationCount(), 1) << "the old registration is forgotten, the new one made";
    EXPECT_EQ(normal->GetReferenceCount(), 2) << "nothing was given back to the old bank";
    lane->UnregisterSampleStarts(0, false, true);
    // Unregistering returns the new hold, 2 - 1 = 1. The forgotten one no longer has a record that
    // could give it back.
    EXPECT_EQ(normal->GetReferenceCount(), 1);
    // The bank stayed: the forgotten hold is given back by hand.
    Step().GetMultiSample()->GetSample(0)->ReleaseStartCaches(0, 0, false);
}

class QX5StepPreloadedTest : public QX5StepTest {
protected:
    // Set in the constructor because that runs before SetUp, where the fixture prepares the bank.
    QX5StepPreloadedTest() { mPreloaded = true; }
};

TEST_F(QX5StepPreloadedTest, APreloadedBankTakesNoReferences)
{
    Select(kOffsets);
    ASSERT_NE(Step().GetMultiSample(), nullptr);
    EXPECT_FALSE(Step().IsReferenced());
    EXPECT_FALSE(lane->IsAnyStepReferenced());
    // A step in a preloaded bank is not referenced, so registering the lane passes over it and the
    // record stays empty.
    SampleStartUsageRecord usage;
    lane->RegisterSampleStarts(usage);
    EXPECT_EQ(usage.GetRegistrationCount(), 0);
}

TEST_F(QX5StepTest, WritingNeverFillsTheStepsOwnChannelField)
{
    Select(kStereo);
    SetParameter(Step().GetChannelSelect(), 2);
    // This multisample has no reversed sample, so the switch is disabled, yet its value must still
    // be written. Being disabled does not keep a setting out of the message.
    SetParameter(Step().GetReverse(), 1);
    SetParameter(Step().GetOctave(), -2);
    SetParameter(Step().GetTranspose(), 11);
    SetParameter(Step().GetTune(), 42);
    SetParameter(Step().GetTrim(), -125);
    SetParameter(Step().GetProbability(), 60);
    SetParameter(Step().GetFixedPitch(), 2);
    const Message message = Written();
    EXPECT_FALSE(message.has_channel_select());
    EXPECT_EQ(message.multisample().uuid(), MultiSampleUuid(kStereo).ToBuffer());
    // The choice of 2 is stored inside the multisample reference as the right channel, while the
    // step's own channel field stays unset.
    EXPECT_EQ(message.multisample().channel_select(), ZarnProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT);
    EXPECT_TRUE(message.reverse().value());
    EXPECT_EQ(message.octave().value(), -2);
    EXPECT_EQ(message.transpose_semitones().value(), 11);
    EXPECT_EQ(message.tune_cents().value(), 42.0f);
    EXPECT_FLOAT_EQ(message.trim_db().value(), -12.5f);
    EXPECT_EQ(message.probability_unsigned_percent().value(), 60.0f);
    EXPECT_EQ(message.fixed_pitch_select(), ZarnProtocolMessage::FIXED_PITCH_ON);

    // Read back into a fresh step, through the bytes.
    lane->GetStepList()->CreateChildObjectsDirectly(1, 1);
    std::string bytes;
    ASSERT_TRUE(message.SerializeToString(&bytes));
    ASSERT_TRUE(Step(1).ReadFromBuffer(bytes));
    const Message again = Written(&Step(1));
    // Comparing the bytes covers all written fields at once: a value lost or altered while reading
    // would change the second message.
    EXPECT_EQ(again.SerializeAsString(), bytes);
    EXPECT_EQ(Step(1).GetMultiSample(), Step().GetMultiSample());
}

TEST_F(QX5StepTest, TheChannelTravelsInTheSampleReferenceOnly)
{
    Message onlyOwnField;
    onlyOwnField.mutable_channel_select()->set_value(2);
    Step().ReadFromMessage(onlyOwnField);
    // The step's own channel field is ignored on reading, so the parameter keeps its default in
    // spite of the stored 2.
    EXPECT_EQ(Step().GetChannelSelect().GetIntValue(), 0);

    Message inReference;
    // The reference carries a channel but no UUID. The channel is still read, so it does not
    // depend on a multisample being found.
    inReference.mutable_multisample()->set_channel_select(ZarnProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT);
    Step().ReadFromMessage(inReference);
    EXPECT_EQ(Step().GetChannelSelect().GetIntValue(), 2) << "\"Right\"";
}

TEST_F(QX5StepTest, ReadingAppliesEveryFieldButAbsentProbability)
{
    struct Case {
        int storedFixedPitch;
        int fixedPitch;
    };
    // A stored 7 lies outside the range of 0 to 3 and is read as 0, not held at 3.
    const Case cases[] = {{0, 0}, {3, 3}, {7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedFixedPitch);
        // Probability and octave are both moved off their defaults of 100 and 0, so that a kept
        // value and a reset one can be told apart after reading.
        SetParameter(Step().GetProbability(), 30);
        SetParameter(Step().GetOctave(), 2);
        Message message;
        message.set_fixed_pitch_select(static_cast<ZarnProtocolMessage::FixedPitchSelect>(c.storedFixedPitch));
        // -90 dB would be -900 tenths, below the parameter's range, so it is held at -850.
        message.mutable_trim_db()->set_value(-90.0f);
        Step().ReadFromMessage(message);
        EXPECT_EQ(Step().GetFixedPitch().GetIntValue(), c.fixedPitch);
        EXPECT_EQ(Step().GetProbability().GetIntValue(), 30) << "absent: kept";
        EXPECT_EQ(Step().GetOctave().GetIntValue(), 0) << "absent: the default";
        EXPECT_EQ(Step().GetTrim().GetIntValue(), -850);
    }
    SetParameter(Step().GetProbability(), 30);
    Step().ReadFromMessage(Message::default_instance());
    EXPECT_EQ(Step().GetProbability().GetIntValue(), 30) << "never from the default instance";
    Message present;
    // Percentages are rounded to the nearest whole number and not cut, so 37.6 becomes 38.
    present.mutable_probability_unsigned_percent()->set_value(37.6f);
    Step().ReadFromMessage(present);
    EXPECT_EQ(Step().GetProbability().GetIntValue(), 38);
}

TEST_F(QX5StepTest, ReadingResolvesOnceAndStaysSilentMeanwhile)
{
    SampleStartUsageRecord usage;
    // The step has no multisample yet, so nothing is counted. It still remembers the record, which
    // is why the reading below can register the region without a further call on the lane.
    lane->RegisterSampleStarts(usage);
    Message message;
    message.mutable_multisample()->set_uuid(MultiSampleUuid(kOffsets).ToBuffer());
    message.mutable_start_offset()->set_value(1);  // legato, as stored
    Step().ReadFromMessage(message);
    ASSERT_NE(Step().GetMultiSample(), nullptr);
    EXPECT_EQ(Step().GetStartOffset().GetIntValue(), 7);
    EXPECT_EQ(usage.GetRegistrationCount(), 1) << "the step belongs to the record it was registered in";
    EXPECT_EQ(CacheAt(7)->GetReferenceCount(), 1);

    message.mutable_multisample()->set_uuid(MultiSampleUuid(kReversed).ToBuffer());
    Step().ReadFromMessage(message);
    EXPECT_TRUE(Step().HasReverseSample());
    // The count stays at 1 because the region of the earlier multisample is given back as the new
    // one is taken; a missed release would leave 2.
    EXPECT_EQ(usage.GetRegistrationCount(), 1);
    lane->UnregisterSampleStarts(0, false, true);
    EXPECT_EQ(usage.GetRegistrationCount(), 0);
}

} // namespace
} // namespace Quorvane
