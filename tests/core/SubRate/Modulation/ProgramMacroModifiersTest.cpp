/*
 * Checks ProgramMacroModifiers, a tree node with nine fixed macros in three groups plus a list of
 * assignable ones. A TestProduct passed by pointer says which groups are offered, and that answer
 * steers the child list, the storage, the source lookup and the block update. The update writes
 * its results into a record with two copies per modifier, each with a current and a previous
 * value, which the modulation sources read back. Macro values are integers in tenths of a percent,
 * so 1000 is 100 % and reads as 1.0 in the record.
 */
#include "SubRate/Modulation/ProgramMacroModifiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SubRate/Modulation/ProgramMacroModifierModulationSources.h"
#include "SubRate/Modulation/ProgramMacroModifierSwitches.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"

namespace Quorvane {
namespace {

using Modifiers = ProgramMacroModifiers;
// The block-update test registers its FixedSource in context.sources under this id and points the
// modulation at the same id, so both places must use this constant.
constexpr int kSourceId = ModulationSourceId::kFirstProgramModulator;

// Answers the four product queries from plain fields. Its virtual functions keep it from being an
// aggregate, so the constructor is what lets the tables below write a product as {true, false,
// false, 0}.
struct TestProduct : ProgramMacroModifierSwitches {
    TestProduct(bool ampEG, bool filter, bool pitchLfo, int fixed)
        : ampEG(ampEG), filter(filter), pitchLfo(pitchLfo), fixed(fixed)
    {
    }
    bool HasAmpEGMacroModifiers() const override { return ampEG; }
    bool HasFilterMacroModifiers() const override { return filter; }
    bool HasPitchLfoMacroModifiers() const override { return pitchLfo; }
    int GetFixedMacroModifierCount() const override { return fixed; }

    bool ampEG;
    bool filter;
    bool pitchLfo;
    int fixed;
};

// This instrument's answers: no group, no fixed count.
const TestProduct kThisInstrument{false, false, false, 0};
const TestProduct kAllGroups{true, true, true, 0};

// Collects the names in index order, so comparing the result with a vector checks the order and
// the number of children as well as their names.
std::vector<std::string> ChildNames(Object& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChildObject(i)->GetName());
    return names;
}

// The base fixture supplies the context, program, channel and AddModulation used below. Googletest
// builds a new fixture object for each test, so sources and children do not carry over from one to
// the next.
class ProgramMacroModifiersTest : public Testing::ModulationTreeTest {};

TEST_F(ProgramMacroModifiersTest, BlockValuesKeepThePreviousOneAndClamp)
{
    Modifiers modifiers;
    modifiers.StoreBlockValue(Modifiers::ATTACK, 0, 0.25f);
    // The second store moves 0.25 to the previous value and clamps 3.0 to 1.0. Copy 1 of the same
    // modifier is not touched and still reads 0.
    modifiers.StoreBlockValue(Modifiers::ATTACK, 0, 3.0f);
    EXPECT_EQ(modifiers.GetValue(Modifiers::ATTACK, 0), 1.0f);
    EXPECT_EQ(modifiers.GetPreviousValue(Modifiers::ATTACK, 0), 0.25f);
    EXPECT_EQ(modifiers.GetValue(Modifiers::ATTACK, 1), 0.0f);
    // SetValue, unlike StoreBlockValue, fills the current and the previous value alike: -2.0 is
    // clamped to -1.0 in both.
    modifiers.SetValue(Modifiers::RELEASE, 1, -2.0f);
    EXPECT_EQ(modifiers.GetValue(Modifiers::RELEASE, 1), -1.0f);
    EXPECT_EQ(modifiers.GetPreviousValue(Modifiers::RELEASE, 1), -1.0f);
    // Modifiers run from 0 to 8 and copies from 0 to 1, so 9 and 2 are the first indices past the
    // end. Such reads give 0.
    EXPECT_EQ(modifiers.GetValue(9, 0), 0.0f);
    EXPECT_EQ(modifiers.GetValue(0, 2), 0.0f);
    modifiers.StoreBlockValue(-1, 0, 1.0f);  // ignored
    EXPECT_STREQ(Modifiers::GetModifierName(Modifiers::PITCH_LFO_FREQUENCY), "Pitch LFO Frequency");
    EXPECT_STREQ(Modifiers::GetModifierName(Modifiers::FILTER_EG_INTENSITY), "Filter EG Intensity");
    EXPECT_STREQ(Modifiers::GetModifierName(12), "");
}

TEST_F(ProgramMacroModifiersTest, ModifierSourcesReadTheDataRecord)
{
    Modifiers modifiers;
    modifiers.StoreBlockValue(Modifiers::SUSTAIN, 0, 0.2f);
    // After two stores copy 0 holds 0.4 with 0.2 as its previous value, and copy 1 gets -0.5 next.
    // The values differ so that a wrong choice of copy or block shows up.
    modifiers.StoreBlockValue(Modifiers::SUSTAIN, 0, 0.4f);
    modifiers.StoreBlockValue(Modifiers::SUSTAIN, 1, -0.5f);
    modifiers.StoreBlockValue(Modifiers::PITCH_LFO_FREQUENCY, 0, 0.75f);
    ChannelValues data;
    const ProgramMacroModifierModulationSources& sources = ProgramMacroModifierModulationSources::GetInstance();
    // Ids follow the modifier order from 268, so 270 is index 2, Sustain.
    const ModulationSource* sustain = sources.GetSource(270);
    ASSERT_NE(sustain, nullptr);
    EXPECT_STREQ(sustain->GetName(), "Sustain");
    EXPECT_EQ(sustain->GetValue(data, 0).GetLane(0), 0.0f);  // no record
    data.macroModifiers = &modifiers;
    EXPECT_FLOAT_EQ(sustain->GetValue(data, 0).GetLane(2), 0.4f);
    // previousBlock switches the read from the current 0.4 to the 0.2 kept by the second store.
    // Reading lane 2 also shows that the value is not confined to lane 0.
    data.previousBlock = true;
    EXPECT_FLOAT_EQ(sustain->GetValue(data, 0).GetLane(2), 0.2f);
    data.previousBlock = false;
    // perChannelFlag selects copy 1. The pitch LFO frequency was stored in copy 0 alone, so id 276
    // reads 0 while the flag is set and 0.75 once it is cleared.
    data.perChannelFlag = true;
    EXPECT_FLOAT_EQ(sustain->GetValue(data, 0).GetLane(1), -0.5f);
    EXPECT_FLOAT_EQ(sources.GetSource(276)->GetValue(data, 0).GetLane(0), 0.0f);
    data.perChannelFlag = false;
    EXPECT_FLOAT_EQ(sources.GetSource(276)->GetValue(data, 0).GetLane(0), 0.75f);
    // Id 274 is the filter EG intensity, which FindMacroSource can resolve but this collection
    // does not serve. Ids 267 and 277 lie just outside the fixed range of 268 to 276.
    EXPECT_EQ(sources.GetSource(274), nullptr);
    EXPECT_EQ(sources.GetSource(267), nullptr);
    EXPECT_EQ(sources.GetSource(277), nullptr);
}

TEST_F(ProgramMacroModifiersTest, ChildrenAreTheGroupsTheProductOffersThenAssignable)
{
    struct Case {
        TestProduct product;
        std::vector<std::string> children;
    };
    // The groups keep one order, amp EG, filter, then pitch LFO, whichever of them are offered,
    // and Assignable comes last.
    const Case cases[] = {
        {kThisInstrument, {"Assignable"}},
        {{true, false, false, 0}, {"Attack", "Decay", "Sustain", "Release", "Assignable"}},
        {{false, true, true, 0},
         {"Filter Cutoff", "Filter Resonance", "Filter EG Intensity", "Pitch LFO Intensity", "Pitch LFO Frequency",
          "Assignable"}},
        {kAllGroups,
         {"Attack", "Decay", "Sustain", "Release", "Filter Cutoff", "Filter Resonance", "Filter EG Intensity",
          "Pitch LFO Intensity", "Pitch LFO Frequency", "Assignable"}},
    };
    for (const Case& c : cases) {
        // c is a reference, so the node gets the address of the product inside cases, which
        // outlives it.
        Modifiers modifiers(&context, &c.product);
        EXPECT_EQ(ChildNames(modifiers), c.children);
        EXPECT_STREQ(modifiers.GetName(), "Macro Modifiers");
        EXPECT_STREQ(modifiers.GetStorageTypeName(), "ProgramMacroModifiers");
        EXPECT_EQ(modifiers.GetStorageVersion(), 0);
    }
    // Without a product no group is offered either.
    Modifiers bare;
    EXPECT_EQ(ChildNames(bare), std::vector<std::string>{"Assignable"});
    // The cast selects the GetName of ModulationSource that takes an argument, which puts "Macro "
    // before the modifier's name. The fixed macro can be reached here although no group is
    // offered: the product decides what is listed, not which macros exist.
    EXPECT_EQ(static_cast<ModulationSource&>(bare.GetFixedMacro(Modifiers::PITCH_LFO_AMOUNT)).GetName(0),
              "Macro Pitch LFO Intensity");
}

TEST_F(ProgramMacroModifiersTest, OnlyOfferedGroupsAreStoredAndRecalled)
{
    // One field of each group is set and the others stay absent, so the same message serves both
    // products and also shows what an absent field does.
    ZarnProtocolMessage::ProgramMacroModifiers stored;
    stored.mutable_eg_attack_time_signed_percent()->set_value(25.5f);
    stored.mutable_filter_frequency_signed_percent()->set_value(-40.0f);
    stored.mutable_pitch_lfo_frequency_signed_percent()->set_value(100.0f);
    for (int i = 0; i < 3; ++i)
        stored.add_assignable()->set_name("Knob " + std::to_string(i));

    // This instrument: the fixed fields are ignored and never written.
    Modifiers plain(&context, &kThisInstrument);
    ASSERT_TRUE(plain.ReadFromBuffer(stored.SerializeAsString()));
    EXPECT_EQ(plain.GetFixedMacro(Modifiers::ATTACK).GetIntValue(), 0);
    EXPECT_EQ(plain.GetAssignable().GetNumChildren(), 3);
    ZarnProtocolMessage::ProgramMacroModifiers written;
    plain.Store(written);
    EXPECT_FALSE(written.has_eg_attack_time_signed_percent());
    EXPECT_FALSE(written.has_filter_frequency_signed_percent());
    EXPECT_FALSE(written.has_pitch_lfo_frequency_signed_percent());
    ASSERT_EQ(written.assignable_size(), 3);
    EXPECT_EQ(written.assignable(2).name(), "Knob 2");

    // A product with every group: the fields are read (an absent one gives
    // 0) and written back.
    Modifiers full(&context, &kAllGroups);
    // Decay is absent from the stored message. Starting from 300 makes the reset visible; from the
    // default, a 0 after reading would prove nothing.
    full.GetFixedMacro(Modifiers::DECAY).SetValue(ParameterValue(std::int32_t{300}), Object::DIRECT);
    ASSERT_TRUE(full.ReadFromBuffer(stored.SerializeAsString()));
    // Percent times ten gives the macro value: 25.5 becomes 255, -40 becomes -400 and 100 becomes
    // 1000.
    EXPECT_EQ(full.GetFixedMacro(Modifiers::ATTACK).GetIntValue(), 255);
    EXPECT_EQ(full.GetFixedMacro(Modifiers::DECAY).GetIntValue(), 0);
    EXPECT_EQ(full.GetFixedMacro(Modifiers::FILTER_CUTOFF).GetIntValue(), -400);
    EXPECT_EQ(full.GetFixedMacro(Modifiers::PITCH_LFO_FREQUENCY).GetIntValue(), 1000);
    // The message still holds the three entries stored by plain, so it is emptied to make what
    // follows come from full alone.
    written.Clear();
    full.Store(written);
    EXPECT_FLOAT_EQ(written.eg_attack_time_signed_percent().value(), 25.5f);
    // Decay is 0 at this point and is still written: an offered group is stored in full, not just
    // where it differs from 0.
    EXPECT_TRUE(written.has_eg_decay_time_signed_percent());
    EXPECT_FLOAT_EQ(written.filter_frequency_signed_percent().value(), -40.0f);
    EXPECT_FLOAT_EQ(written.pitch_lfo_frequency_signed_percent().value(), 100.0f);
    EXPECT_EQ(written.assignable_size(), 3);

    // More than 32 assignable entries keep the first 32; a buffer that does
    // not parse changes nothing.
    for (int i = 3; i < 40; ++i)
        stored.add_assignable()->set_name("Knob " + std::to_string(i));
    // Reading replaces the three macros plain already holds. Index 31 is therefore "Knob 31";
    // appending to the old ones would have put "Knob 28" there.
    ASSERT_TRUE(plain.ReadFromBuffer(stored.SerializeAsString()));
    EXPECT_EQ(plain.GetAssignable().GetNumChildren(), 32);
    EXPECT_EQ(plain.GetAssignable().GetMacro(31)->GetNameParameter().GetRawValue(), "Knob 31");
    // 0x0a opens field 1 as length-delimited and 0x05 promises five bytes, but the buffer ends
    // there, so parsing fails and the 32 macros stay.
    EXPECT_FALSE(plain.ReadFromBuffer(std::string("\x0a\x05", 2)));
    EXPECT_EQ(plain.GetAssignable().GetNumChildren(), 32);
}

TEST_F(ProgramMacroModifiersTest, MacroSourcesFollowTheGroupsAndTheFixedCount)
{
    // A fixed count of 2 hides assignable macros 0 and 1 from the lookup without renumbering the
    // rest.
    const TestProduct reserving{false, true, false, 2};
    struct Case {
        const TestProduct* product;
        int id;
        int assignable;  // the assignable macro expected; -1 for a fixed one, -2 for none
        int fixed;
    };
    // An id minus 268 is the fixed index and an id minus 277 the assignable one: 272 gives 4, the
    // filter cutoff, and 279 gives macro 2. With two macros reserved, 277 and 278 find nothing
    // while 279 still finds macro 2. Id 309 would be index 32, past the largest list. Without a
    // product even an existing assignable macro is not found.
    const Case cases[] = {
        {&kThisInstrument, 270, -2, 0},
        {&kThisInstrument, 277, 0, 0},
        {&kThisInstrument, 279, 2, 0},
        {&kThisInstrument, 280, -2, 0},  // only three exist
        {&kThisInstrument, 267, -2, 0},
        {&kThisInstrument, 309, -2, 0},
        {&kAllGroups, 270, -1, Modifiers::SUSTAIN},
        {&kAllGroups, 274, -1, Modifiers::FILTER_EG_INTENSITY},
        {&kAllGroups, 276, -1, Modifiers::PITCH_LFO_FREQUENCY},
        {&reserving, 271, -2, 0},
        {&reserving, 272, -1, Modifiers::FILTER_CUTOFF},
        {&reserving, 277, -2, 0},
        {&reserving, 278, -2, 0},
        {&reserving, 279, 2, 0},
        {nullptr, 277, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << (c.product == &reserving ? " reserving" : ""));
        Modifiers modifiers(&context, c.product);
        // Three macros take the ids 277 to 279, which is why 280 finds nothing although it is
        // within the assignable range.
        modifiers.GetAssignable().CreateChildObject(-1, 3, Object::DIRECT);
        ModulationSource* expected = nullptr;
        if (c.assignable >= 0)
            expected = modifiers.GetAssignable().GetMacro(c.assignable);
        else if (c.assignable == -1)
            expected = &modifiers.GetFixedMacro(c.fixed);
        // Pointers are compared, so the lookup must return the node's own macro. For -2 expected
        // has stayed null.
        EXPECT_EQ(modifiers.FindMacroSource(c.id), expected);
    }
}

TEST_F(ProgramMacroModifiersTest, BlockUpdateEvaluatesOfferedMacrosClamped)
{
    // The source gives a constant 1.0, so the modulation adds its whole intensity and the sums
    // below can be worked out by hand.
    Testing::FixedSource push{1.0f};
    context.sources[kSourceId] = &push;
    const TestProduct product{false, true, false, 1};
    Modifiers modifiers(&context, &product);
    program.AddChildObject(&modifiers);
    MacroParameterModulationSource& cutoff = modifiers.GetFixedMacro(Modifiers::FILTER_CUTOFF);
    cutoff.SetValue(ParameterValue(std::int32_t{800}), Object::DIRECT);
    Modulation& modulation = AddModulation(cutoff);
    modulation.GetSource().SetValue(ParameterValue(std::int32_t{kSourceId}), Object::DIRECT);
    modulation.GetIntensity().SetValue(ParameterValue(std::int32_t{600}), Object::DIRECT);
    // Not offered: not evaluated, whatever its value.
    modifiers.GetFixedMacro(Modifiers::ATTACK).SetValue(ParameterValue(std::int32_t{500}), Object::DIRECT);
    // The product's fixed count is 1, so macro 0 is reserved and macro 1 is the first the update
    // evaluates.
    modifiers.GetAssignable().CreateChildObject(-1, 2, Object::DIRECT);
    for (int i = 0; i < 2; ++i)
        modifiers.GetAssignable().GetMacro(i)->GetValueParameter().SetValue(ParameterValue(std::int32_t{300}),
                                                                            Object::DIRECT);

    modifiers.UpdateValues(channel);
    // The value 0.8 plus 1.0 times the intensity 0.6 makes 1.4, which is clamped to 1.0 in the
    // macro as well as in the record.
    EXPECT_FLOAT_EQ(cutoff.GetCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ(modifiers.GetValue(Modifiers::FILTER_CUTOFF, 0), 1.0f);
    EXPECT_FLOAT_EQ(modifiers.GetValue(Modifiers::FILTER_CUTOFF, 1), 0.0f);
    EXPECT_FLOAT_EQ(modifiers.GetValue(Modifiers::ATTACK, 0), 0.0f);
    // The macros below the fixed count stay as they are.
    EXPECT_FLOAT_EQ(modifiers.GetAssignable().GetMacro(0)->GetCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ(modifiers.GetAssignable().GetMacro(1)->GetCurrentValue(), 0.3f);

    // Data with the per-channel flag fills the second copy.
    modulation.GetIntensity().SetValue(ParameterValue(std::int32_t{-2000}), Object::DIRECT);
    channel.perChannelFlag = true;
    modifiers.UpdateValues(channel);
    // With the intensity at -2.0 the sum is 0.8 - 2.0 = -1.2, clamped to -1.0. It goes to copy 1,
    // and copy 0 keeps the 1.0 of the first update.
    EXPECT_FLOAT_EQ(modifiers.GetValue(Modifiers::FILTER_CUTOFF, 1), -1.0f);
    EXPECT_FLOAT_EQ(modifiers.GetValue(Modifiers::FILTER_CUTOFF, 0), 1.0f);
    // The macro keeps one previous value of its own, not one per copy, so it holds the last
    // update's result even though that went to the other copy.
    EXPECT_FLOAT_EQ(cutoff.GetPreviousValue(), 1.0f);

    // The block update and the source lookups are audio-side work.
    ModulationSource* found = nullptr;
    // Counting starts after the setup and the first two updates, so what those allocate is left
    // out. Anything added to the loop must not allocate either.
    Testing::AllocationCountingScope scope;
    for (int block = 0; block < 4; ++block) {
        modifiers.UpdateValues(channel);
        found = modifiers.FindMacroSource(ModulationSourceId::kFirstProgramMacro + 1);
    }
    EXPECT_EQ(scope.GetCount(), 0u);
    EXPECT_EQ(found, modifiers.GetAssignable().GetMacro(1));

    // The fixture outlives this test's locals. The modulation, the pointer to push and the tree's
    // link to modifiers are therefore taken out before push and modifiers are destroyed.
    cutoff.DeleteChildObject(0, 1, Object::DIRECT);
    context.sources.erase(kSourceId);
    program.RemoveChildObjects(program.GetChildIndex(&modifiers), 1, false);
}

} // namespace
} // namespace Quorvane
