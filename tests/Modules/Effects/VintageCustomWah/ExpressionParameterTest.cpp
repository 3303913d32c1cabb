#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Modules/Effects/EffectDescriptorCatalogue.h"
#include "Modules/Effects/VintageCustomWah/ExpressionParameter.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/ParameterModulation.h"
#include "Storage/ServerObject.h"

namespace Quorvane {
namespace {

// A modulation with a settable contribution whose source is available or
// not.
class PedalModulation : public ParameterModulation {
public:
    PedalModulation() : ParameterModulation("") {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override { return Float4(value); }
    bool IsSourceAvailable(const ModulationSourceData*) override { return available; }
    float value = 0.0f;
    bool available = true;
};

class ExpressionParameterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The catalogue is built before the shared descriptors are fetched from it for the
        // parameter.
        EffectDescriptorCatalogue::Build();
        auto& shared = const_cast<EffectParameterDescriptors&>(GetEffectParameterDescriptors());
        mOwner.AddParameter(&mManual, "Manual", &shared.expression, ParameterValue(std::int32_t{20}));
    }
    PedalModulation& AddPedal()
    {
        auto* pedal = new PedalModulation;
        mManual.AddChildObject(pedal);
        return *pedal;
    }
    void SetKnob(int value) { mManual.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT); }
    float Value(int mode) { return mManual.GetExpressionValue(&mVoices, mode, mState); }

    Context mContext;
    // Members are built in this order and destroyed in reverse, so the context is installed before
    // the parameter exists and stays so until it is gone.
    Context::ScopedInstall mInstall{&mContext};
    ServerObject mOwner{"Owner"};
    ExpressionParameter mManual;
    ExpressionParameter::State mState;
    SoundingVoiceVector mVoices;
};

TEST_F(ExpressionParameterTest, AddAndMultiplyLaws)
{
    struct Case {
        int mode;
        int knob;
        bool withPedal;
        float pedal;
        float expected;
    };
    // Add clamps the sum: 0.8 + 0.5 gives 1.0. Multiply limits the pedal before the product: a
    // pedal of 2.0 gives 0.8, where clamping 1.6 afterwards would give 1.0. With no pedal,
    // Multiply yields 0, not the knob.
    const Case cases[] = {
        {ExpressionParameter::kAdd, 20, false, 0.0f, 0.2f},       {ExpressionParameter::kAdd, 20, true, 0.3f, 0.5f},
        {ExpressionParameter::kAdd, 80, true, 0.5f, 1.0f},        {ExpressionParameter::kAdd, 20, true, -0.5f, 0.0f},
        {ExpressionParameter::kMultiply, 80, false, 0.0f, 0.0f},
        {ExpressionParameter::kMultiply, 80, true, 0.5f, 0.4f},
        {ExpressionParameter::kMultiply, 80, true, 1.0f, 0.8f},
        {ExpressionParameter::kMultiply, 80, true, 2.0f, 0.8f},
        {ExpressionParameter::kMultiply, 80, true, -0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        // Pedals from earlier cases must go, or they would still contribute to this one.
        mManual.RemoveChildObjects(0, mManual.GetNumChildren(), true);
        SetKnob(c.knob);
        if (c.withPedal)
            AddPedal().value = c.pedal;
        // Starts from a filled state, so that the clearing checked below can be seen.
        mState = ExpressionParameter::State{0.5f, true, 0.5f, 0.5f};
        EXPECT_FLOAT_EQ(Value(c.mode), c.expected) << c.mode << " " << c.knob << " " << c.pedal;
        // Both clear the Overwrite law's memory.
        EXPECT_FALSE(mState.active);
        EXPECT_EQ(mState.output, 0.0f);
    }
}

// Overwrite: the knob while no modulation source is available; then
// whichever of knob and pedal moved last.
TEST_F(ExpressionParameterTest, OverwriteFollowsTheLatestMover)
{
    const int overwrite = ExpressionParameter::kOverwrite;
    EXPECT_FLOAT_EQ(Value(overwrite), 0.2f);
    PedalModulation& pedal = AddPedal();
    pedal.available = false;
    pedal.value = 0.7f;
    EXPECT_FLOAT_EQ(Value(overwrite), 0.2f);
    EXPECT_FALSE(mState.active);

    pedal.available = true;
    EXPECT_FLOAT_EQ(Value(overwrite), 0.7f);  // a newly available pedal wins
    EXPECT_FLOAT_EQ(Value(overwrite), 0.7f);  // nothing moved
    SetKnob(40);
    EXPECT_FLOAT_EQ(Value(overwrite), 0.4f);  // the knob moved
    EXPECT_FLOAT_EQ(Value(overwrite), 0.4f);
    pedal.value = 0.9f;
    EXPECT_FLOAT_EQ(Value(overwrite), 0.9f);  // the pedal moved
    pedal.value = 1.5f;
    EXPECT_FLOAT_EQ(Value(overwrite), 1.0f);  // clamped to the range
    EXPECT_TRUE(mState.active);
    // The state remembers the clamped 1.0, not the raw 1.5.
    EXPECT_FLOAT_EQ(mState.lastModulation, 1.0f);

    // A cleared state treats the available pedal as new again.
    SetKnob(10);
    mState = ExpressionParameter::State{};
    // The knob has just moved to 10, yet the result is the pedal's clamped 1.0 and not 0.1.
    EXPECT_FLOAT_EQ(Value(overwrite), 1.0f);
}

} // namespace
} // namespace Quorvane
