/*
 * Exercises a modulator that takes one modulation source and sends it through a chain of up to
 * five process slots, four lanes at a time. The fixture owns the processor, the storage for its
 * per-voice parameters and a context whose sources the tests set by hand. A test usually adds
 * slots, sets the input lanes, and then steps or restarts the processor and compares the output
 * lanes. Both Step and Restart also require that processing allocates nothing. Further tests cover
 * the stored form, the rows sources take in the modulation matrix, and the time range of the
 * smoother.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/ModulationProcessGate.h"
#include "SubRate/Components/Modulator/ModulationProcessOffset.h"
#include "SubRate/Components/Modulator/ModulationProcessQuantize.h"
#include "SubRate/Components/Modulator/ModulationProcessScale.h"
#include "SubRate/Components/Modulator/ModulationProcessShape.h"
#include "SubRate/Components/Modulator/ModulationProcessSmooth.h"
#include "SubRate/Components/Modulator/ModulationProcessSum.h"
#include "SubRate/Components/Modulator/ModulationProcessor.h"
#include "SubRate/Modulation/ModulationMatrix.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

using Testing::AllocationCountingScope;
using Testing::Int;
using Testing::LanesOf4;
using Testing::SettableContext;

using Lanes = std::array<float, 4>;

class ModulationProcessorTest : public testing::Test {
protected:
    ModulationProcessorTest()
    {
        // The parameter block lives inside storage, so params is valid only as long as the fixture
        // and is not deleted.
        params = static_cast<ModulationProcessorSubRateParams*>(processor.CreateSubRateParams(storage.bytes));
        // Source number 447 reads the context's sources[0], which Input writes; 451 reads
        // sources[1].
        processor.GetSource().SetValue(Int(447), Object::DIRECT);
    }

    // Appends a slot and gives it its type, which determines the process object inside. Parameters
    // of the process must therefore be set after this call.
    DynamicModulationProcess& AddSlot(ModulationProcessType type)
    {
        auto& group = processor.GetProcessors();
        group.CreateChildObject(-1, 1, Object::DIRECT);
        auto& slot = *static_cast<DynamicModulationProcess*>(group.GetChildObject(group.GetNumChildren() - 1));
        slot.GetTypeParameter().SetValue(Int(static_cast<int>(type)), Object::DIRECT);
        return slot;
    }
    // P must match the slot's current type. A mismatch makes the cast return null, and
    // dereferencing that is undefined.
    template <class P>
    P& ProcessOf(DynamicModulationProcess& slot)
    {
        return *dynamic_cast<P*>(slot.GetObject());
    }
    void Input(Lanes lanes) { context.sources[0].lanes = lanes; }
    // Runs one step for all four lanes, the mask 0xF having one bit per lane. The counter covers
    // only the processing call, so settings changed between steps may allocate.
    Lanes Step()
    {
        AllocationCountingScope count;
        processor.ProcessSubRate(channel, *params, LaneMaskFromBits(0xF));
        EXPECT_EQ(count.GetCount(), 0u);
        return LanesOf4(params->GetValue(0));
    }
    // Starts a single lane again but returns all four, because the tests also look at what the
    // other lanes do meanwhile.
    Lanes Restart(int lane)
    {
        AllocationCountingScope count;
        processor.RestartLane(channel, *params, lane);
        EXPECT_EQ(count.GetCount(), 0u);
        return LanesOf4(params->GetValue(0));
    }

    // The order matters: the context is installed before the processor is constructed, and
    // SettableContext has to exist before the processor that is given its address.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SettableContext context;
    ChannelValues channel;
    ModulationProcessor processor{&context, 1};
    ModulatorParamsStorage storage;
    ModulationProcessorSubRateParams* params = nullptr;
};

TEST_F(ModulationProcessorTest, ModelFacts)
{
    EXPECT_STREQ(processor.GetTypeName(), "Modulation Processor");
    EXPECT_STREQ(processor.GetDisplayName(), "Mod Processor");
    EXPECT_EQ(processor.GetSourceCategory(), 4);
    EXPECT_EQ(processor.GetFixedCost(), 800u);
    EXPECT_STREQ(processor.GetStorageTypeName(), "ModulationProcessor");
    ASSERT_EQ(processor.GetNumChildren(), 2);
    EXPECT_STREQ(processor.GetChildObject(0)->GetName(), "Source");
    EXPECT_STREQ(processor.GetChildObject(1)->GetName(), "Processors");
    EXPECT_STREQ(processor.GetProcessors().GetChildStorageTypeName(), "ModulationProcess");
    DynamicModulationProcess& slot = AddSlot(ModulationProcessType::Off);
    ASSERT_EQ(slot.GetNumChildren(), 3);
    EXPECT_STREQ(slot.GetChildObject(0)->GetName(), "Type");
    EXPECT_STREQ(slot.GetChildObject(1)->GetName(), "Bypass");
    EXPECT_STREQ(slot.GetChildObject(2)->GetName(), "Object");
    EXPECT_STREQ(slot.GetStorageTypeName(), "ModulationProcess");
    // An Off slot still has an object as its third child, but one that is left out of storage.
    // Choosing Smooth replaces it by one with a storage name.
    EXPECT_STREQ(slot.GetChildObject(2)->GetStorageTypeName(), "Unknown");
    EXPECT_FALSE(slot.GetChildObject(2)->IsStorable());
    slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{static_cast<int>(ModulationProcessType::Smooth)}),
                                     Object::DIRECT);
    EXPECT_STREQ(slot.GetChildObject(2)->GetStorageTypeName(), "ModulationProcessSmooth");
}

TEST_F(ModulationProcessorTest, NoSlotsPassTheSourceAndAvailabilityFollowsIt)
{
    Input({0.1f, -0.2f, 0.3f, 1.5f});
    // 1.5 comes through unchanged, so the processor itself does not limit its signal to ±1.
    EXPECT_EQ(Step(), (Lanes{0.1f, -0.2f, 0.3f, 1.5f}));
    EXPECT_EQ(LanesOf4(params->GetCompanion(0)), (Lanes{0, 0, 0, 0}));
    EXPECT_TRUE(processor.IsAvailable(channel));
    context.sources[0].available = false;
    EXPECT_FALSE(processor.IsAvailable(channel));
    // With source 0 selected nothing is read: the input lanes still hold their values, yet the
    // output is 0.
    processor.GetSource().SetValue(Int(0), Object::DIRECT);
    EXPECT_FALSE(processor.IsAvailable(channel));
    EXPECT_EQ(Step(), (Lanes{0, 0, 0, 0}));
}

// Every process on its examples: the settings, four input lanes and the
// expected four output lanes.
struct ProcessCase {
    const char* name;
    ModulationProcessType type;
    // Null leaves the process at its defaults.
    std::function<void(ModulationProcessBase&)> setup;
    Lanes input;
    Lanes expected;
};

// Amounts are in hundredths of a percent, so 10000 means a factor of 1 and 2500 means 0.25; modes,
// switches and source numbers are passed as they are. The name must be that of an existing child,
// since the result of the look-up is used unchecked.
void SetParameter(ModulationProcessBase& process, const char* name, int value)
{
    process.FindChildByName(name)->SetValue(Int(value), Object::DIRECT);
}

class ProcessExampleTest : public ModulationProcessorTest, public testing::WithParamInterface<ProcessCase> {};

TEST_P(ProcessExampleTest, GivesTheExpectedLanes)
{
    const ProcessCase& c = GetParam();
    DynamicModulationProcess& slot = AddSlot(c.type);
    if (c.setup)
        c.setup(*slot.GetObject());
    // This is the second signal, the one cases reach by setting a source to 451.
    context.sources[1].Set(0.5f);
    Input(c.input);
    const Lanes out = Step();
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(out[lane], c.expected[lane], 1e-6f) << c.name << " lane " << lane;
}

// Quantize rounds to the nearest of its steps and limits the result: with two steps 0.2 goes to 0,
// 0.4 to 0.5, and 1e30 to 1. Symmetric Shape at +100 squares the magnitude and keeps the sign, so
// -0.5 gives -0.25; at -100 the curve bends the other way and gives -0.75.
const ProcessCase kProcessCases[] = {
    {"Off passes", ModulationProcessType::Off, nullptr, {0.1f, -0.7f, 2.0f, 0.0f}, {0.1f, -0.7f, 2.0f, 0.0f}},
    {"Offset defaults", ModulationProcessType::Offset, nullptr, {0.1f, -0.7f, 1.0f, 0.0f}, {0.1f, -0.7f, 1.0f, 0.0f}},
    {"Offset unclamped", ModulationProcessType::Offset,
     [](ModulationProcessBase& p) {
         // Level and offset are both 2 here: 1 becomes 1 * 2 + 2 = 4, and -1 becomes 0.
         SetParameter(p, "Level", 20000);
         SetParameter(p, "Offset", 20000);
     },
     {1.0f, 0.0f, -1.0f, 0.5f}, {4.0f, 2.0f, 0.0f, 3.0f}},
    {"Scale ring", ModulationProcessType::Scale,
     [](ModulationProcessBase& p) {
         // With no main input amount only the product with the source is left: 0.8 * 0.5 = 0.4.
         SetParameter(p, "Main Input Amount", 0);
         SetParameter(p, "Scale Source", 451);
     },
     {0.8f, -1.0f, 0.0f, 0.5f}, {0.4f, -0.5f, 0.0f, 0.25f}},
    {"Sum", ModulationProcessType::Sum,
     [](ModulationProcessBase& p) {
         SetParameter(p, "Sum Source", 451);
         // Half of the 0.5 source is added, which is 0.25 on each lane; the last lane reaches 1.25
         // without being limited.
         SetParameter(p, "Sum Source Amount", 5000);
     },
     {0.2f, -0.25f, 0.0f, 1.0f}, {0.45f, 0.0f, 0.25f, 1.25f}},
    {"Shape symmetric +100", ModulationProcessType::Shape,
     [](ModulationProcessBase& p) { SetParameter(p, "Shape", 10000); },
     {0.5f, -0.5f, 1.0f, 0.0f}, {0.25f, -0.25f, 1.0f, 0.0f}},
    {"Shape symmetric -100", ModulationProcessType::Shape,
     [](ModulationProcessBase& p) { SetParameter(p, "Shape", -10000); },
     {0.5f, -0.5f, 1.0f, 0.0f}, {0.75f, -0.75f, 1.0f, 0.0f}},
    {"Shape asymmetric +100", ModulationProcessType::Shape,
     [](ModulationProcessBase& p) {
         // The asymmetric mode bends the whole range from -1 to 1 as one curve. Input 0.5 sits at
         // 0.75 of the range, 1 - 0.25 * 0.25 is 0.9375, and that maps back to 0.875.
         SetParameter(p, "Shape", 10000);
         SetParameter(p, "Mode", 1);
     },
     {0.0f, 1.0f, -1.0f, 0.5f}, {0.5f, 1.0f, -1.0f, 0.875f}},
    {"Quantize 2 steps", ModulationProcessType::Quantize, nullptr, {0.2f, 0.4f, 0.7f, 1.0f}, {0.0f, 0.5f, 1.0f, 1.0f}},
    {"Quantize 2 steps negative", ModulationProcessType::Quantize, nullptr, {-0.4f, -1.0f, -1e30f, 1e30f},
     {-0.5f, -1.0f, -1.0f, 1.0f}},
    {"Gate defaults", ModulationProcessType::Gate, nullptr, {-1.0f, 0.0f, 0.5f, 1.0f}, {0, 0, 0, 0}},
    {"Gate passes negative inputs", ModulationProcessType::Gate,
     [](ModulationProcessBase& p) {
         // The input is its own control here. Lanes below the threshold of 0 pass through, while
         // 0.3 lies above it and gets the fixed value, 0 by default.
         SetParameter(p, "Below Threshold Mode", 2);
         SetParameter(p, "Control Source Mode", 1);
     },
     {-0.3f, 0.0f, 0.3f, -1.0f}, {-0.3f, 0.0f, 0.0f, -1.0f}},
    {"Gate source values", ModulationProcessType::Gate,
     [](ModulationProcessBase& p) {
         SetParameter(p, "Control Source Mode", 1);
         // The threshold is 0.25, and an input of exactly 0.25 already counts as above: it gets
         // the source's 0.5, while 0.2 gets the fixed -1.
         SetParameter(p, "Threshold", 2500);
         SetParameter(p, "Above Threshold Mode", 1);
         SetParameter(p, "Above Threshold Source", 451);
         SetParameter(p, "Below Threshold Fixed Value", -10000);
     },
     {0.2f, 0.25f, 0.3f, -1.0f}, {-1.0f, 0.5f, 0.5f, -1.0f}},
    {"Smooth with zero times passes", ModulationProcessType::Smooth, nullptr, {0.2f, -0.4f, 1.0f, 0.0f},
     {0.2f, -0.4f, 1.0f, 0.0f}},
};

INSTANTIATE_TEST_SUITE_P(Examples, ProcessExampleTest, testing::ValuesIn(kProcessCases));

// Scaling and offsetting do not commute, so reversing the slots changes the result and reveals the
// order in which they run.
TEST_F(ModulationProcessorTest, ChainRunsInSlotOrder)
{
    DynamicModulationProcess& offset = AddSlot(ModulationProcessType::Offset);
    SetParameter(*offset.GetObject(), "Offset", 1000);
    DynamicModulationProcess& scale = AddSlot(ModulationProcessType::Scale);
    // At 100 percent and without a scale source this slot multiplies by 1.
    SetParameter(*scale.GetObject(), "Main Input Amount", 10000);
    DynamicModulationProcess& offset2 = AddSlot(ModulationProcessType::Offset);
    SetParameter(*offset2.GetObject(), "Level", 20000);
    Input({0.2f, 0.2f, 0.2f, 0.2f});
    // (0.2 + 0.1) x 1 x 2
    EXPECT_NEAR(Step()[0], 0.6f, 1e-6f);
    processor.GetProcessors().RearrangeChildObject({2, 1, 0}, Object::DIRECT);
    // 0.2 x 2 + 0.1
    EXPECT_NEAR(Step()[0], 0.5f, 1e-6f);
}

TEST_F(ModulationProcessorTest, SmoothFallsWithItsDecayAndBypassKeepsItsState)
{
    DynamicModulationProcess& slot = AddSlot(ModulationProcessType::Smooth);
    auto& smooth = ProcessOf<ModulationProcessSmooth>(slot);
    // The time is counted in steps, 750 of them to the second.
    smooth.GetDecay().SetValue(Int(750), Object::DIRECT);  // 1 s at one block per step
    Input({1, 1, 1, 1});
    EXPECT_EQ(Step()[0], 1.0f);  // built and started with the input: no jump
    Input({0, 0, 0, 0});
    // After 750 steps the distance to the target has shrunk to 2^-4.6051702, about 4 percent. One
    // step covers k, about 0.00425 of what is left.
    const double k = 1.0 - std::exp2(-4.6051702 / 750.0);
    EXPECT_NEAR(smooth.GetDecayCoefficient(), k, 1e-7);
    double expected = 1.0;
    for (int i = 0; i < 10; ++i) {
        // The coefficient is rounded to float, as the smoother holds it, while the sum stays in
        // double so that the reference adds no error of its own.
        expected += static_cast<double>(static_cast<float>(k)) * (0.0 - expected);
        EXPECT_FLOAT_EQ(Step()[2], static_cast<float>(expected));
    }
    Input({2, 2, 2, 2});
    EXPECT_EQ(Step()[0], 2.0f);  // attack 0: rising passes at once
    Input({0, 0, 0, 0});
    // One decay step down from 2, about 1.9915.
    const float held = Step()[0];

    slot.GetBypass().SetValue(Int(1), Object::DIRECT);
    Input({-3, -3, -3, -3});
    EXPECT_EQ(Step()[0], -3.0f);
    EXPECT_EQ(Step()[0], -3.0f);
    slot.GetBypass().SetValue(Int(0), Object::DIRECT);
    Input({0, 0, 0, 0});
    // The smoother resumes from the state it had before the bypass, one step below held, a ratio
    // of about 0.9958. Had it followed the bypassed -3, the value would be negative.
    const float next = Step()[0];
    EXPECT_LT(next, held);
    EXPECT_GT(next, held * 0.99f);
}

TEST_F(ModulationProcessorTest, TypeChangeMidNoteBuildsTheNewStateFromTheCurrentInput)
{
    DynamicModulationProcess& slot = AddSlot(ModulationProcessType::Offset);
    Input({0.5f, 0.5f, 0.5f, 0.5f});
    Restart(0);
    EXPECT_EQ(Step()[0], 0.5f);
    slot.GetTypeParameter().SetValue(Int(static_cast<int>(ModulationProcessType::Smooth)), Object::DIRECT);
    // Fetched only after the type change, because the slot's object is a different one now.
    auto& smooth = ProcessOf<ModulationProcessSmooth>(slot);
    smooth.GetAttack().SetValue(Int(750), Object::DIRECT);
    smooth.GetDecay().SetValue(Int(750), Object::DIRECT);
    Input({0.6f, 0.6f, 0.6f, 0.6f});
    // The new state starts at the current 0.6, not at the 0.5 the slot last put out as an Offset.
    EXPECT_EQ(Step()[0], 0.6f);  // no jump: the state starts at the input
    Input({1.0f, 1.0f, 1.0f, 1.0f});
    // One step covers about 0.00425 of the remaining 0.4, which gives roughly 0.6017.
    const float after = Step()[0];
    EXPECT_GT(after, 0.6f);
    EXPECT_LT(after, 0.61f);
    // A restart of lane 1 starts that lane at the input; the others advance.
    const Lanes restarted = Restart(1);
    EXPECT_EQ(restarted[1], 1.0f);
    // The restart call is a step for the remaining lanes too, so lane 0 moves on towards 1 while
    // lane 1 is set there directly.
    EXPECT_GT(restarted[0], after);
}

// With the note-on option the gate compares a control value stored per lane. The fixed outputs of
// 1 and -1 show which side of the threshold, 0 by default, the stored value is on.
TEST_F(ModulationProcessorTest, GateCapturesTheControlAtLaneStart)
{
    DynamicModulationProcess& slot = AddSlot(ModulationProcessType::Gate);
    ModulationProcessBase& gate = *slot.GetObject();
    SetParameter(gate, "Control Source", 451);
    SetParameter(gate, "Control at Note-On Only", 1);
    SetParameter(gate, "Above Threshold Fixed Value", 10000);
    SetParameter(gate, "Below Threshold Fixed Value", -10000);
    context.sources[1].Set(0.5f);
    Input({0, 0, 0, 0});
    EXPECT_EQ(Step(), (Lanes{1, 1, 1, 1}));  // first use captures 0.5 in every lane
    context.sources[1].Set(-0.5f);
    EXPECT_EQ(Step(), (Lanes{1, 1, 1, 1}));  // held for the note
    // Only lane 2 reads the control again and finds -0.5; the others keep their captured 0.5.
    EXPECT_EQ(Restart(2), (Lanes{1, 1, -1, 1}));
}

TEST_F(ModulationProcessorTest, AtMostFiveSlots)
{
    // The return value is the number of slots really created, so a request for too many is filled
    // up to the limit instead of being refused.
    EXPECT_EQ(processor.GetProcessors().CreateChildObject(-1, 6, Object::DIRECT), 5);
    EXPECT_EQ(processor.GetProcessors().CreateChildObject(-1, 1, Object::DIRECT), 0);
    EXPECT_FALSE(processor.GetProcessors().CanCreateChildObject());
}

// 309 is a per-voice source. The answer has to cover the processor's own source and the sources
// inside the slots, and it must follow later changes, so each place is tried alone.
TEST_F(ModulationProcessorTest, VoiceSources)
{
    EXPECT_FALSE(processor.UsesVoiceSource());
    DynamicModulationProcess& slot = AddSlot(ModulationProcessType::Sum);
    EXPECT_FALSE(processor.UsesVoiceSource());
    SetParameter(*slot.GetObject(), "Sum Source", 309);
    EXPECT_TRUE(processor.UsesVoiceSource());
    SetParameter(*slot.GetObject(), "Sum Source", 0);
    processor.GetSource().SetValue(Int(309), Object::DIRECT);
    EXPECT_TRUE(processor.UsesVoiceSource());
}

TEST_F(ModulationProcessorTest, StoredFormRoundTripsEveryKind)
{
    const ModulationProcessType kinds[] = {ModulationProcessType::Gate, ModulationProcessType::Offset,
                                          ModulationProcessType::Smooth, ModulationProcessType::Quantize,
                                          ModulationProcessType::Shape};
    for (ModulationProcessType kind : kinds)
        AddSlot(kind);
    auto* group = &processor.GetProcessors();
    // These are raw parameter values; the stored form holds percent, so -2550 is expected back as
    // -25.5 and -12345 as -123.45.
    SetParameter(*static_cast<DynamicModulationProcess*>(group->GetChildObject(0))->GetObject(), "Threshold", -2550);
    SetParameter(*static_cast<DynamicModulationProcess*>(group->GetChildObject(1))->GetObject(), "Offset", -12345);
    auto& smooth = ProcessOf<ModulationProcessSmooth>(*static_cast<DynamicModulationProcess*>(group->GetChildObject(2)));
    smooth.GetAttack().SetValue(Int(375), Object::DIRECT);
    static_cast<DynamicModulationProcess*>(group->GetChildObject(4))->GetBypass().SetValue(Int(1), Object::DIRECT);

    ZarnProtocolMessage::ModulationProcessor stored;
    processor.WriteToMessage(stored);
    ASSERT_EQ(stored.process_size(), 5);
    // The message uses its own numbering for sources: 447 is written as 10000.
    EXPECT_EQ(stored.source().type(), 10000);
    EXPECT_TRUE(stored.process(0).has_gate());
    EXPECT_FLOAT_EQ(stored.process(0).gate().control_threshold_signed_percent(), -25.5f);
    EXPECT_FLOAT_EQ(stored.process(1).offset().level_signed_percent(), 100.0f);
    EXPECT_FLOAT_EQ(stored.process(1).offset().offset_signed_percent(), -123.45f);
    // 375 steps at 750 steps a second are half a second; times are stored in seconds, not in
    // steps.
    EXPECT_FLOAT_EQ(stored.process(2).smooth().attack_secs(), 0.5f);
    EXPECT_EQ(stored.process(3).quantize().steps(), 2);
    EXPECT_TRUE(stored.process(4).bypass().value());

    ModulationProcessor copy(&context, 1);
    copy.ReadFromMessage(stored);
    ZarnProtocolMessage::ModulationProcessor again;
    copy.WriteToMessage(again);
    // Comparing the serialized bytes also covers the fields not looked at one by one above.
    EXPECT_EQ(again.SerializeAsString(), stored.SerializeAsString());
}

TEST_F(ModulationProcessorTest, ReadingTakesAbsentFieldsAsZeroClipsAndReadsUnknownKindsAsOff)
{
    // This slot must be gone after the read, as the first stored process is an offset.
    AddSlot(ModulationProcessType::Smooth);
    ZarnProtocolMessage::ModulationProcessor stored;
    stored.add_process()->mutable_offset()->set_offset_signed_percent(50.0f);  // no level
    stored.add_process()->mutable_quantize()->set_steps(0);
    // A member number that no kind has (3, not in the choice) and an
    // empty process: both read as Off.
    ASSERT_TRUE(stored.add_process()->ParseFromString(std::string("\x1a\x00", 2)));
    stored.add_process();
    for (int i = 0; i < 3; ++i)
        stored.add_process()->mutable_sum();  // past the fifth: not read

    processor.ReadFromMessage(stored);
    auto& group = processor.GetProcessors();
    ASSERT_EQ(group.GetNumChildren(), 5);
    const char* names[] = {"0", "1", "2", "3", "4"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(group.GetChildObject(i)->GetName(), names[i]);
    auto slot = [&](int i) { return static_cast<DynamicModulationProcess*>(group.GetChildObject(i)); };
    auto& offset = ProcessOf<ModulationProcessOffset>(*slot(0));
    // The level's default is 100 percent, but a field missing from the message reads as 0 and not
    // as that default.
    EXPECT_EQ(offset.GetLevel().GetIntValue(), 0);
    EXPECT_EQ(offset.GetOffset().GetIntValue(), 5000);
    // 0 steps is below the range and is raised to 1.
    EXPECT_EQ(ProcessOf<ModulationProcessQuantize>(*slot(1)).GetSteps().GetIntValue(), 1);
    EXPECT_EQ(static_cast<int>(slot(2)->GetType()), 0);
    EXPECT_EQ(static_cast<int>(slot(3)->GetType()), 0);
    EXPECT_EQ(static_cast<int>(slot(4)->GetType()), static_cast<int>(ModulationProcessType::Sum));

    ZarnProtocolMessage::ModulationProcessor three;
    for (int i = 0; i < 3; ++i)
        three.add_process();
    // Reading a shorter list must also remove the surplus slots of the previous five.
    processor.ReadFromMessage(three);
    ASSERT_EQ(group.GetNumChildren(), 3);
    EXPECT_STREQ(group.GetChildObject(2)->GetName(), "2");
    ZarnProtocolMessage::ModulationProcessor written;
    processor.WriteToMessage(written);
    // An empty process comes back out with an explicit off member, so the written form differs
    // from the one read.
    EXPECT_TRUE(written.process(0).has_off());
}

TEST_F(ModulationProcessorTest, SourcesAreRowsOfTheContextsMatrix)
{
    ModulationMatrix matrix("Modulation Matrix");
    // The fixture's own processor was built before the matrix was set, so it has no row in it and
    // the counts below belong to withRows alone.
    context.SetModulationMatrix(&matrix);
    {
        ModulationProcessor withRows(&context, 1);
        EXPECT_EQ(matrix.GetRowCount(), 1);
        withRows.GetProcessors().CreateChildObject(-1, 1, Object::DIRECT);
        auto* slot = static_cast<DynamicModulationProcess*>(withRows.GetProcessors().GetChildObject(0));
        slot->GetTypeParameter().SetValue(Int(static_cast<int>(ModulationProcessType::Sum)), Object::DIRECT);
        // One row is for the processor's source and one for the Sum's. Changing the type must
        // release the old process's row, or the count would stay at 2.
        EXPECT_EQ(matrix.GetRowCount(), 2);
        slot->GetTypeParameter().SetValue(Int(static_cast<int>(ModulationProcessType::Gate)), Object::DIRECT);
        EXPECT_EQ(matrix.GetRowCount(), 1);
    }
    // Leaving the scope destroys the processor, which has to take its last row with it.
    EXPECT_EQ(matrix.GetRowCount(), 0);
    // The matrix is local to this test while the context lives on in the fixture, so the pointer
    // is cleared before it would dangle.
    context.SetModulationMatrix(nullptr);
}

TEST_F(ModulationProcessorTest, SmoothTimeDescriptorFollowsTheStepInterval)
{
    // The argument is the step interval in blocks. The longest time is 10 seconds either way: 7500
    // steps at interval 1, and 3750 at interval 2, where each step lasts twice as long.
    AttackDecayTimeParameterDescriptor one(1);
    EXPECT_EQ(one.GetMinimumInt(), 0);
    EXPECT_EQ(one.GetMaximumInt(), 7500);
    EXPECT_FALSE(one.CanModulate());
    const auto& points = static_cast<PiecewiseLinearParameterControlTaper*>(one.GetControlTaper())->GetBreakPoints();
    ASSERT_EQ(points.size(), 5u);
    const int expected[] = {0, 17, 146, 1177, 7500};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(points[i].value.GetAsInt(), expected[i]);
    AttackDecayTimeParameterDescriptor two(2);
    EXPECT_EQ(two.GetMaximumInt(), 3750);
    // A coefficient of 1 covers the whole distance in one step, which is why a zero time passes
    // the input straight through.
    EXPECT_EQ(ModulationProcessSmooth::Coefficient(0), 1.0f);
}

} // namespace
} // namespace Quorvane
