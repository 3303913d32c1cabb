/*
 * Checks how a modulator with a trigger starts its lanes, using a minimal model whose start leaves
 * a mark in output 0. The tests build parameter blocks in raw storage, restart lanes with the
 * trigger open or closed, and read back the outputs and the source value the trigger remembered.
 * Another test starts a voice from a lane of a second block, then reads the fixed answers of the
 * Off model.
 */
#include <gtest/gtest.h>

#include "SubRate/Components/Modulator/ModulatorOff.h"
#include "SubRate/Components/Modulator/ModulatorWithTriggerBase.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace {

using Testing::Int;
using Testing::SettableContext;
using Testing::VoiceFixture;

struct TriggeredParams final : ModulatorWithTriggerBaseSubRateParams {
};

// Starting a lane puts 1 on output 0 of that lane.
class TriggeredModel : public ModulatorWithTriggerBase<TriggeredParams> {
public:
    // With atNoteOn false the trigger holds without further setup; with true it has an at-note-on
    // parameter that can close it.
    TriggeredModel(ModulationContext* context, bool atNoteOn)
        : ModulatorWithTriggerBase("Triggered", context, 1, atNoteOn)
    {
    }
    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) override
    {
        return ConstructSubRateParams<TriggeredParams>(memory);
    }
    const char* GetTypeName() const override { return "Triggered"; }
    // Empty, so an output changes only through a restart, a start or a lane copy.
    void ProcessSubRate(const ModulationSourceData&, ModulatorBaseSubRateParams&, Float4) override {}
    std::uint32_t GetFixedCost() const override { return 1; }
    void StartLane(const ModulationSourceData&, TriggeredParams& params, int lane) override
    {
        params.outputs[0].value[lane] = 1.0f;
    }
};

class ModulatorWithTriggerBaseTest : public testing::Test {
protected:
    // mContext stands before mInstall because members are built in this order and torn down in
    // reverse, so the installation never outlives the context it points to.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SettableContext context;
    ChannelValues channel;
    ModulatorParamsStorage storage;
    ModulatorParamsStorage otherStorage;
};

TEST_F(ModulatorWithTriggerBaseTest, TheTriggerIsTheFirstChild)
{
    TriggeredModel model(&context, true);
    ASSERT_EQ(model.GetNumChildren(), 1);
    EXPECT_STREQ(model.GetChildObject(0)->GetName(), "Trigger");
    EXPECT_EQ(model.GetModulationContext(), &context);
    EXPECT_EQ(model.GetTrigger().GetSource().GetSelectorContext(), &context);
}

TEST_F(ModulatorWithTriggerBaseTest, RestartStartsTheLaneOnlyWhileTheTriggerHolds)
{
    TriggeredModel always(&context, false);
    auto* params = static_cast<TriggeredParams*>(always.CreateSubRateParams(storage.bytes));
    // StartLane does not write output 1, so the 0 read back below can only come from the clearing.
    params->outputs[1].value[2] = 5.0f;
    always.RestartLane(channel, *params, 2);
    EXPECT_EQ(params->outputs[0].value[2], 1.0f);
    EXPECT_EQ(params->outputs[1].value[2], 0.0f);  // the lane's outputs were cleared

    TriggeredModel gated(&context, true);
    gated.GetTrigger().GetAtNoteOn().SetValue(Int(0), Object::DIRECT);
    // A new block is built over the same bytes and replaces the one used with the first model.
    params = static_cast<TriggeredParams*>(gated.CreateSubRateParams(storage.bytes));
    gated.RestartLane(channel, *params, 1);
    EXPECT_EQ(params->outputs[0].value[1], 0.0f);  // Off never holds
    gated.GetTrigger().GetSource().SetValue(Int(447), Object::DIRECT);
    context.sources[0].Set(0.9f);
    gated.RestartLane(channel, *params, 1);
    EXPECT_EQ(params->outputs[0].value[1], 1.0f);
    EXPECT_FLOAT_EQ(params->trigger.previousValue[1], 0.9f);
}

TEST_F(ModulatorWithTriggerBaseTest, StartLanesContinuesFromTheOtherLane)
{
    TriggeredModel model(&context, false);
    auto* params = static_cast<TriggeredParams*>(model.CreateSubRateParams(storage.bytes));
    auto* other = static_cast<TriggeredParams*>(model.CreateSubRateParams(otherStorage.bytes));
    // 0.7 differs from the 1 that StartLane would write, so finding it in the voice's lane proves
    // a copy.
    other->outputs[0].value[3] = 0.7f;
    VoiceFixture fixture(4);
    VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, 60, 100));
    Voice* voice = fixture.pool.AllocateVoice(state, nullptr, nullptr);
    ASSERT_NE(voice, nullptr);
    model.StartLanes(*voice, *params, *other, 3);
    EXPECT_FLOAT_EQ(params->outputs[0].value[voice->GetVectorLane()], 0.7f);

    // The Off model does nothing of the kind.
    ModulatorOff off;
    EXPECT_FALSE(off.IsAvailable(channel));
    EXPECT_EQ(off.GetSourceCategory(), 0);
    EXPECT_EQ(off.GetFixedCost(), 0u);
    EXPECT_TRUE(off.HasOutput(0));
    EXPECT_FALSE(off.HasOutput(1));
    EXPECT_FALSE(off.IsRunning(*voice));
}

} // namespace
} // namespace Quorvane
