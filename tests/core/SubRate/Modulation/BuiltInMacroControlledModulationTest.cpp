/*
 * Tests a built-in modulation whose intensity a program macro can raise or lower. The macro
 * reaches it through the voice vector, whose owner points at the macro modifiers, and the source
 * is looked up by id in the context. The second test follows the selected source: the modulation
 * counts itself as a user of it and listens to the object behind it, so that a change there can
 * reset the selection.
 */
#include "SubRate/Modulation/BuiltInMacroControlledModulation.h"

#include <gtest/gtest.h>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "ModulationTestSupport.h"
#include "SubRate/Modulation/BuiltInFilterEGModulation.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"

namespace Quorvane {
namespace {

using Testing::FixedSource;

constexpr int kSlot0 = ModulationSourceId::kFirstProgramModulator;
constexpr int kSlot1 = kSlot0 + 4;

// A source that counts its built-in uses and may name a tree object.
class CountingSource : public FixedSource {
public:
    // The object is what GetSourceObject hands out, the tree object whose child changes the
    // modulation follows; null gives a source with none.
    CountingSource(float value, ServerObject* object) : FixedSource(value, 0.5f, true), object(object) {}
    ServerObject* GetSourceObject() const override { return object; }
    void IncrementUsedAsBuiltInModulation() override { ++uses; }
    void DecrementUsedAsBuiltInModulation() override { --uses; }
    bool HasOutput(int outputIndex) const override { return offered && FixedSource::HasOutput(outputIndex); }

    ServerObject* object;
    // Net number of selections: up when chosen, down when released.
    int uses = 0;
    // Cleared to withdraw the output while the source stays registered.
    bool offered = true;
};

class BuiltInMacroControlledModulationTest : public Testing::ModulationTreeTest {
protected:
    BuiltInMacroControlledModulationTest()
    {
        context.sources[kSlot0] = &first;
        context.sources[kSlot1] = &second;
        // Links vector to owner to modifiers; a vector without an owner, as at the end of the
        // first test, gets no macro.
        owner.macroModifiers = &modifiers;
        vector.SetOwner(&owner);
        firstObject.AddChildObject(&firstChild);
    }

    void Select(BuiltInMacroControlledModulation& modulation, int id)
    {
        modulation.GetSource().SetValue(ParameterValue(std::int32_t{id}), Object::DIRECT);
    }

    ServerObject firstObject{"First Slot"};
    ServerObject firstChild{"Object"};
    // Same name as firstChild, so a swap changes the object and not its name.
    ServerObject replacement{"Object"};
    CountingSource first{0.5f, &firstObject};
    CountingSource second{0.25f, nullptr};
    ProgramMacroModifiers modifiers;
    VoiceVectorOwner owner;
    SoundingVoiceVector vector;
};

// Target -100..100: the intensity spans -200..200 with scale 1/100, so the
// largest scaled intensity is 2. Intensity -60 is -30 % of it.
TEST_F(BuiltInMacroControlledModulationTest, MacroMovesTheIntensityMagnitudeKeepingItsSign)
{
    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    BuiltInFilterEGModulation modulation("EG Modulation", &cutoff, &context);
    program.AddChildObject(&modulation);
    Select(modulation, kSlot0);
    modulation.GetIntensity().SetValue(ParameterValue(std::int32_t{-60}), Object::DIRECT);
    ASSERT_FLOAT_EQ(modulation.GetMaximumIntensity(*modulation.GetIntensityDescriptor()), 2.0f);

    struct Case {
        float macro;
        float alternateMacro;
        bool alternate;
        float intensity;
    };
    // From 0.6 a positive macro moves the magnitude towards the maximum and a negative one towards
    // zero: 0.5 gives 0.6 + 0.5 * (2.0 - 0.6) = 1.3, and -0.5 gives 0.6 * 0.5 = 0.3. The minus
    // sign of the intensity stays.
    const Case cases[] = {
        {0.0f, 0.0f, false, -0.6f},  {1.0f, 0.0f, false, -2.0f}, {-1.0f, 0.0f, false, 0.0f},
        {0.5f, 0.0f, false, -1.3f},  {-0.5f, 0.0f, false, -0.3f}, {0.0f, 1.0f, true, -2.0f},
        {1.0f, 0.0f, true, -0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "macro " << c.macro << " alternate " << c.alternate);
        modifiers.SetValue(ProgramMacroModifiers::FILTER_EG_INTENSITY, 0, c.macro);
        modifiers.SetValue(ProgramMacroModifiers::FILTER_EG_INTENSITY, 1, c.alternateMacro);
        // The flag picks which of the two macro values applies: in the last case macro 1.0 is
        // ignored, because the alternate value is 0.
        vector.SetAlternateValueFlag(c.alternate);
        EXPECT_NEAR(modulation.GetMacroScaledIntensity(&cutoff, vector).GetLane(0), c.intensity, 1e-6f);
        const ModulationValuePair pair = modulation.GetModulationValuePair(cutoff, &vector);
        // The source value of 0.5 scales the result, so -1.3 comes out as -0.65.
        EXPECT_NEAR(pair.value.GetLane(3), 0.5f * c.intensity, 1e-6f);
        EXPECT_NEAR(pair.second.GetLane(3), 0.5f * c.intensity, 1e-6f);
        EXPECT_NEAR(modulation.GetModulationValue(cutoff, &vector).GetLane(1), 0.5f * c.intensity, 1e-6f);
    }

    // Without an owner record the macro does not apply; the intensity
    // modulations add after the macro rule.
    modifiers.SetValue(ProgramMacroModifiers::FILTER_EG_INTENSITY, 0, 1.0f);
    vector.SetAlternateValueFlag(false);
    modulation.GetIntensityModulations().CreateChildObject(-1, 1, Object::DIRECT);
    auto* intensityModulation = dynamic_cast<ModulationBase*>(modulation.GetIntensityModulations().GetChildObject(0));
    ASSERT_NE(intensityModulation, nullptr);
    intensityModulation->GetSource().SetValue(ParameterValue(std::int32_t{kSlot1}), Object::DIRECT);
    intensityModulation->GetIntensity().SetValue(ParameterValue(std::int32_t{40}), Object::DIRECT);
    // The second source gives 0.25 and its intensity is 0.4, which adds 0.1: -1.9 with the macro
    // at full, and -0.5 below, where the macro has no part.
    EXPECT_NEAR(modulation.GetMacroScaledIntensity(&cutoff, vector).GetLane(0), -2.0f + 0.25f * 0.4f, 1e-6f);
    SoundingVoiceVector ownerless;
    EXPECT_NEAR(modulation.GetMacroScaledIntensity(&cutoff, ownerless).GetLane(0), -0.6f + 0.25f * 0.4f, 1e-6f);
    program.RemoveChildObjects(program.GetChildIndex(&modulation), 1, false);
}

TEST_F(BuiltInMacroControlledModulationTest, SourceUseCountsAndListenerFollowTheSelection)
{
    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    {
        // The inner block lets the modulation be destroyed while the counts can still be checked.
        BuiltInFilterEGModulation modulation("EG Modulation", &cutoff, &context);
        program.AddChildObject(&modulation);
        Select(modulation, kSlot0);
        EXPECT_EQ(first.uses, 1);
        EXPECT_EQ(modulation.GetUsedSource(), &first);

        Select(modulation, kSlot1);
        EXPECT_EQ(first.uses, 0);
        EXPECT_EQ(second.uses, 1);
        // No longer listening to the first source's object.
        firstObject.ReplaceChildObject(0, &replacement, false);
        EXPECT_EQ(modulation.GetSource().GetSourceId(), kSlot1);

        // Listening again: a new child of that object that still offers the
        // output keeps the selection; one that does not resets it to Off.
        Select(modulation, kSlot0);
        EXPECT_EQ(second.uses, 0);
        // The swap above left replacement in place, so putting firstChild back is a real change.
        firstObject.ReplaceChildObject(0, &firstChild, false);
        EXPECT_EQ(modulation.GetSource().GetSourceId(), kSlot0);
        EXPECT_EQ(first.uses, 1);
        // With the output withdrawn, the next swap makes the modulation let go of the source: Off,
        // no use counted, no used source.
        first.offered = false;
        firstObject.ReplaceChildObject(0, &replacement, false);
        EXPECT_EQ(modulation.GetSource().GetSourceId(), ModulationSourceId::kOff);
        EXPECT_EQ(first.uses, 0);
        EXPECT_EQ(modulation.GetUsedSource(), nullptr);

        // A source is selected going into destruction, so the zero checked after the block shows
        // that its use was returned.
        Select(modulation, kSlot1);
        EXPECT_EQ(second.uses, 1);
        program.RemoveChildObjects(program.GetChildIndex(&modulation), 1, false);
    }
    // Destroying the modulation gives its use back.
    EXPECT_EQ(second.uses, 0);
    EXPECT_EQ(first.uses, 0);
}

} // namespace
} // namespace Quorvane
