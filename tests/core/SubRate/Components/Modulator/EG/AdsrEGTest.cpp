/*
 * Checks an envelope with attack, decay, sustain and release: its parameters and defaults, its
 * output over time, and its protobuf form. Times are whole sub-rate steps of 1/750 s in the
 * parameters and seconds in the messages, so writing divides by 750 and reading multiplies and
 * rounds. The output test restarts lane 0 once and then follows its stage and value from step to
 * step. The storage tests show what reading does with complete, partial and unparsable data.
 */
#include "SubRate/Components/Modulator/EG/AdsrEG.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "core/SubRate/Components/Modulator/EG/EGTestSupport.h"

namespace Quorvane {
namespace {

using Testing::EGTestBase;
using Testing::Int;

// Indexes of the four segments for GetTime, GetCurve and GetLevel. Slope has no time or curve
// among the children, but its level is the one shown as Sustain Level.
constexpr int A = EGBase::kAttackGroup;
constexpr int D = EGBase::kDecayGroup;
constexpr int S = EGBase::kSlopeGroup;
constexpr int R = EGBase::kReleaseGroup;

class AdsrEGTest : public EGTestBase {
protected:
    // With true, true the sustain level is bipolar and the trigger has its at-note-on switch. The
    // envelope built with false, false further down has neither.
    AdsrEG adsr{"ADSR", &sources, 1, true, true};
};

// Returns the names in child order, so comparing the result checks the order as well as the set.
std::vector<std::string> ChildNames(Object& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChildObject(i)->GetName());
    return names;
}

TEST_F(AdsrEGTest, ChildrenDefaultsAndAnswers)
{
    EXPECT_EQ(ChildNames(adsr),
              (std::vector<std::string>{"Trigger", "Attack Time", "Attack Curve", "Decay Time", "Decay Curve",
                                        "Sustain Level", "Release Time", "Release Curve"}));
    struct Case {
        IntParameter* parameter;
        int value;
    };
    // Parameters that are not children are checked too. Attack level 100, decay level 50, slope
    // time 0 and release level 0 give the envelope its fixed shape.
    const Case cases[] = {
        {&adsr.GetTime(A), 20},  {&adsr.GetTime(D), 20},  {&adsr.GetTime(S), 0},   {&adsr.GetTime(R), 40},
        {&adsr.GetCurve(A), 3},  {&adsr.GetCurve(D), 6},  {&adsr.GetCurve(S), 0},  {&adsr.GetCurve(R), 6},
        {&adsr.GetLevel(A), 100}, {&adsr.GetLevel(D), 50}, {&adsr.GetLevel(S), 50}, {&adsr.GetLevel(R), 0},
        {&adsr.GetStartLevelParameter(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.parameter->GetIntValue(), c.value) << c.parameter->GetName();
    EXPECT_STREQ(adsr.GetTypeName(), "ADSR");
    EXPECT_STREQ(adsr.GetStorageTypeName(), "ADSR");
    EXPECT_EQ(adsr.GetFixedCost(), 800u);
    EXPECT_EQ(adsr.GetSourceCategory(), kSourceCategoryEG);
    EXPECT_EQ(adsr.GetLevel(S).GetParameterDescriptor()->GetName(), std::string("EG Level Bipolar"));
    EXPECT_EQ(adsr.GetCurve(A).GetParameterDescriptor()->ConvertValueToText(Int(0)), "0 (linear)");
    EXPECT_EQ(adsr.GetCurve(A).GetParameterDescriptor()->ConvertValueToText(Int(10)), "10 (exp/log)");
    // 40 steps / 750 = 0.0533 s, so the text shows seconds while the parameter counts steps.
    EXPECT_EQ(adsr.GetTime(R).GetParameterDescriptor()->ConvertValueToText(Int(40)), "0.0533");

    AdsrEG unipolar("Amp EG", &sources, 1, false, false);
    EXPECT_EQ(unipolar.GetLevel(S).GetParameterDescriptor()->GetName(), std::string("EG UnipolarExtendedLevel"));
    EXPECT_EQ(ChildNames(unipolar.GetTrigger()).size(), 2u);  // no at-note-on switch
}

TEST_F(AdsrEGTest, TheDefaultEnvelopeRisesDecaysAndReleasesInItsStepCounts)
{
    AdsrEG common("ADSR", &sources, 1, true, false);
    UseSourceTrigger(common);
    // The trigger source stays at 1 until the release, which is what holds the envelope in
    // Sustain.
    TriggerSource().Set(1.0f);
    EGSubRateParams& p = Build(common);
    common.RestartLane(channel, p, 0);
    // 20 steps (26.7 ms) up to full level ...
    Steps(common, p, 19);
    // After 19 steps the lane is still in Attack. Step 20 returns full level and already changes
    // the stage, so the stage read after a step is the one the next step starts in.
    EXPECT_EQ(p.stage[0], EGBase::kAttack);
    EXPECT_EQ(Step(common, p), 1.0f);
    EXPECT_EQ(p.stage[0], EGBase::kDecay);
    // ... 20 down to the sustain level, skipping Slope ...
    Steps(common, p, 19);
    EXPECT_EQ(p.stage[0], EGBase::kDecay);
    EXPECT_FLOAT_EQ(Step(common, p), 0.5f);
    // Slope has a time of 0 and takes up no step: the step that ends Decay goes straight to
    // Sustain.
    EXPECT_EQ(p.stage[0], EGBase::kSustain);
    // ... which follows the Sustain Level while held ...
    common.GetLevel(S).SetValue(Int(30), Object::DIRECT);
    EXPECT_FLOAT_EQ(Step(common, p), 0.3f);
    // ... and 40 steps (53.3 ms) of release.
    TriggerSource().Set(0.0f);
    // This step takes up the fallen trigger, and the 40 steps of the release come after it: 39 in
    // the next line and the last one below, which ends at 0.
    Step(common, p);
    Steps(common, p, 39);
    EXPECT_EQ(p.stage[0], EGBase::kRelease);
    EXPECT_EQ(Step(common, p), 0.0f);
    EXPECT_EQ(p.stage[0], EGBase::kFinished);
}

TEST_F(AdsrEGTest, ALongMessageRoundTrips)
{
    adsr.GetTime(A).SetValue(Int(8), Object::DIRECT);
    adsr.GetTime(D).SetValue(Int(750), Object::DIRECT);
    adsr.GetLevel(S).SetValue(Int(-25), Object::DIRECT);
    adsr.GetTime(R).SetValue(Int(1500), Object::DIRECT);
    adsr.GetCurve(A).SetValue(Int(10), Object::DIRECT);
    adsr.GetCurve(D).SetValue(Int(1), Object::DIRECT);
    adsr.GetCurve(R).SetValue(Int(2), Object::DIRECT);
    adsr.GetTrigger().GetThresholdParameter().SetValue(Int(-30), Object::DIRECT);
    ZarnProtocolMessage::ADSR message;
    adsr.WriteToMessage(message);
    EXPECT_FLOAT_EQ(message.attack_time_secs().value(), 8.0f / 750.0f);
    EXPECT_FLOAT_EQ(message.decay_time_secs().value(), 1.0f);
    EXPECT_FLOAT_EQ(message.sustain_level_percent().value(), -25.0f);
    EXPECT_FLOAT_EQ(message.release_time_secs().value(), 2.0f);
    EXPECT_FLOAT_EQ(message.attack_curve().value(), 10.0f);
    EXPECT_FLOAT_EQ(message.decay_curve().value(), 1.0f);
    EXPECT_FLOAT_EQ(message.release_curve().value(), 2.0f);
    EXPECT_TRUE(message.has_trigger());
    EXPECT_TRUE(message.trigger().has_trigger_at_note_on());

    // A second envelope starts from the defaults, so the values found in it after reading must
    // come from the message.
    AdsrEG copy("ADSR", &sources, 1, true, true);
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetTime(A).GetIntValue(), 8);
    EXPECT_EQ(copy.GetTime(D).GetIntValue(), 750);
    EXPECT_EQ(copy.GetLevel(S).GetIntValue(), -25);
    EXPECT_EQ(copy.GetTime(R).GetIntValue(), 1500);
    EXPECT_EQ(copy.GetCurve(A).GetIntValue(), 10);
    EXPECT_EQ(copy.GetTrigger().GetThresholdParameter().GetIntValue(), -30);
    // A stored 0.0101 s reads as 8 steps.
    message.mutable_attack_time_secs()->set_value(0.0101f);
    // 0.0101 * 750 = 7.575, which rounds up to 8; cutting off the fraction would give 7.
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetTime(A).GetIntValue(), 8);
}

// Values missing from the message read as 0 and not as the defaults, so the attack goes from 20 to
// 0. Only the decay is given: 0.5 * 750 = 375 steps. A missing trigger message is treated
// differently and leaves the trigger parameters as they were.
TEST_F(AdsrEGTest, AShortMessageReadsZerosAndKeepsTheTrigger)
{
    adsr.GetTrigger().GetThresholdParameter().SetValue(Int(70), Object::DIRECT);
    adsr.GetLevel(D).SetValue(Int(90), Object::DIRECT);  // not stored: restored
    ZarnProtocolMessage::ADSR message;
    message.mutable_decay_time_secs()->set_value(0.5f);
    adsr.ReadFromMessage(message);
    EXPECT_EQ(adsr.GetTime(A).GetIntValue(), 0);
    EXPECT_EQ(adsr.GetTime(D).GetIntValue(), 375);
    EXPECT_EQ(adsr.GetLevel(S).GetIntValue(), 0);
    EXPECT_EQ(adsr.GetTime(R).GetIntValue(), 0);
    EXPECT_EQ(adsr.GetCurve(A).GetIntValue(), 0);
    EXPECT_EQ(adsr.GetLevel(D).GetIntValue(), 50);
    EXPECT_EQ(adsr.GetTrigger().GetThresholdParameter().GetIntValue(), 70);
    EXPECT_EQ(adsr.GetTrigger().GetAtNoteOn().GetIntValue(), 1);

    // Through a slot's Modulator message.
    ZarnProtocolMessage::Modulator slot;
    adsr.WriteToModulatorMessage(slot);
    ASSERT_TRUE(slot.has_adsr());
    EXPECT_FLOAT_EQ(slot.adsr().decay_time_secs().value(), 0.5f);
    // The written message contains a trigger. It is removed to show that reading through the slot
    // form also leaves the reader's own trigger alone: the threshold stays at -10 and does not
    // become 70.
    slot.mutable_adsr()->clear_trigger();
    AdsrEG other("ADSR", &sources, 1, true, true);
    other.GetTrigger().GetThresholdParameter().SetValue(Int(-10), Object::DIRECT);
    other.ReadFromModulatorMessage(slot);
    EXPECT_EQ(other.GetTime(D).GetIntValue(), 375);
    EXPECT_EQ(other.GetTrigger().GetThresholdParameter().GetIntValue(), -10);
}

// The buffer has to parse before anything is applied. The bad one returns false and leaves the 99
// in place, and the good one then brings back the 20 it was saved with.
TEST_F(AdsrEGTest, AnUnparsableBufferLeavesTheEnvelopeUnchanged)
{
    std::string buffer;
    ASSERT_TRUE(adsr.WriteToBuffer(buffer));
    adsr.GetTime(A).SetValue(Int(99), Object::DIRECT);
    EXPECT_FALSE(adsr.ReadFromBuffer(std::string("\xff\xff\xff", 3)));
    EXPECT_EQ(adsr.GetTime(A).GetIntValue(), 99);
    EXPECT_TRUE(adsr.ReadFromBuffer(buffer));
    EXPECT_EQ(adsr.GetTime(A).GetIntValue(), 20);
}

} // namespace
} // namespace Quorvane
