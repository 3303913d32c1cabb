/*
 * Tests a single assignable macro: how its type shapes its value, how it is stored, named and read
 * as a modulation source, and what its users are left with when it is destroyed. The fixture owns
 * the macro through a pointer, so a test can destroy it at a chosen moment, and enters it in both
 * the program tree and the context's source map. A modulation that selects its id is linked to the
 * macro as a user, and destroying the macro undoes those links.
 */
#include <gtest/gtest.h>

#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/PerformanceAssignableMacroParameterModulation.h"
#include "SubRate/Modulation/ProgramAssignableMacroParameterModulation.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"

namespace Quorvane {
namespace {

using Macro = AssignableMacroParameterModulation;
constexpr int kMacro1 = ModulationSourceId::kFirstProgramMacro;

class AssignableMacroTest : public Testing::ModulationTreeTest {
protected:
    AssignableMacroTest()
    {
        program.AddChildObject(macro.get());
        context.sources[kMacro1] = macro.get();
    }
    // The shutdown test leaves the flag set; clearing it here comes before the members and the
    // base fixture are torn down.
    ~AssignableMacroTest() override { mContext.SetShuttingDown(false); }

    void Set(IntParameter& parameter, int value) { parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT); }

    std::unique_ptr<ProgramAssignableMacroParameterModulation> macro =
        std::make_unique<ProgramAssignableMacroParameterModulation>("0");
};

TEST_F(AssignableMacroTest, TypeAndValueAreCoupled)
{
    struct Case {
        int value;
        int type;
        int expected;
        int minimum;  // of the value's descriptor afterwards
    };
    // A change to a switch type moves the value to one end, with 500 as the first value that goes
    // up: 499 becomes -1000 or 0 by type, 500 becomes 1000. The continuous type that starts at
    // zero lifts -200 to 0 and leaves 200 alone.
    const Case typeChanges[] = {
        {499, Macro::SWITCH_MINUS_PLUS, -1000, -1000}, {500, Macro::SWITCH_MINUS_PLUS, 1000, -1000},
        {499, Macro::SWITCH_ZERO_PLUS, 0, 0},          {500, Macro::SWITCH_ZERO_PLUS, 1000, 0},
        {-200, Macro::CONTINUOUS_PLUS, 0, 0},          {200, Macro::CONTINUOUS_PLUS, 200, 0},
        {-200, Macro::CONTINUOUS_MINUS_PLUS, -200, -1000},
    };
    for (const Case& c : typeChanges) {
        SCOPED_TRACE(testing::Message() << c.value << " to type " << c.type);
        // The full-range continuous type comes first, since a switch type left from the last case
        // would snap c.value to an end before the change under test.
        Set(macro->GetTypeParameter(), Macro::CONTINUOUS_MINUS_PLUS);
        Set(macro->GetValueParameter(), c.value);
        Set(macro->GetTypeParameter(), c.type);
        EXPECT_EQ(macro->GetValueParameter().GetIntValue(), c.expected);
        EXPECT_EQ(macro->GetValueParameter().GetParameterDescriptor()->GetMinimumInt(), c.minimum);
    }
    // Value edits while a switch: above 499 to the top, else the bottom.
    const Case valueEdits[] = {
        {499, Macro::SWITCH_ZERO_PLUS, 0, 0},
        {500, Macro::SWITCH_ZERO_PLUS, 1000, 0},
        {-3, Macro::SWITCH_MINUS_PLUS, -1000, -1000},
        {731, Macro::SWITCH_MINUS_PLUS, 1000, -1000},
    };
    for (const Case& c : valueEdits) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
        Set(macro->GetTypeParameter(), c.type);
        // With these cases the value starts at 1000, so 499 has to drop to the bottom and 500 has
        // to snap back to the top.
        Set(macro->GetValueParameter(), c.value == 1000 ? 0 : 1000);
        Set(macro->GetValueParameter(), c.value);
        EXPECT_EQ(macro->GetValueParameter().GetIntValue(), c.expected);
    }
}

TEST_F(AssignableMacroTest, StoredTypeUsesTheMessageNumbers)
{
    Set(macro->GetTypeParameter(), Macro::CONTINUOUS_PLUS);
    Set(macro->GetValueParameter(), 205);
    macro->GetNameParameter().SetValue(ParameterValue(std::string("Wide")), Object::DIRECT);
    ZarnProtocolMessage::AssignableMacroModifier message;
    macro->Store(message);
    EXPECT_EQ(message.type().value(), 3);
    EXPECT_EQ(message.name(), "Wide");
    // 205 tenths of a percent are stored as 20.5.
    EXPECT_FLOAT_EQ(message.value_signed_percent().value(), 20.5f);
    EXPECT_STREQ(macro->GetStorageTypeName(), "AssignableMacroModifier");

    // Pairs of stored number and expected type; 17, far outside the others, reads as the
    // full-range continuous type.
    const std::pair<int, int> reads[] = {{1, Macro::SWITCH_ZERO_PLUS}, {3, Macro::CONTINUOUS_PLUS},
                                         {2, Macro::SWITCH_MINUS_PLUS}, {17, Macro::CONTINUOUS_MINUS_PLUS}};
    for (const auto& [stored, type] : reads) {
        ZarnProtocolMessage::AssignableMacroModifier read;
        read.mutable_type()->set_value(stored);
        read.mutable_value_signed_percent()->set_value(-40.0f);
        macro->Recall(read);
        EXPECT_EQ(macro->GetTypeParameter().GetIntValue(), type) << stored;
    }
    // An absent message reads the defaults.
    macro->Recall(ZarnProtocolMessage::AssignableMacroModifier());
    EXPECT_EQ(macro->GetTypeParameter().GetIntValue(), 0);
    EXPECT_EQ(macro->GetValueParameter().GetIntValue(), 0);
    EXPECT_EQ(macro->GetNameParameter().GetRawValue(), "");
}

TEST_F(AssignableMacroTest, DefaultNamesCarryTheOwnersPrefix)
{
    PerformanceAssignableMacroParameterModulation performanceMacro("0");
    Macro plain("0");
    // Takes a zero-based index and writes a label that counts from one, so 31 gives 32; the prefix
    // depends on the class.
    performanceMacro.SetDefaultName(0);
    macro->SetDefaultName(31);
    plain.SetDefaultName(4);
    EXPECT_EQ(performanceMacro.GetNameParameter().GetRawValue(), "Performance Assignable 1");
    EXPECT_EQ(macro->GetNameParameter().GetRawValue(), "Program Assignable 32");
    EXPECT_EQ(plain.GetNameParameter().GetRawValue(), "Assignable 5");
    EXPECT_EQ(macro->GetMacroName(), "Macro Program Assignable 32");
    EXPECT_EQ(static_cast<ModulationSource&>(*macro).GetName(kMacro1), "Macro Program Assignable 32");
}

TEST_F(AssignableMacroTest, PerChannelReadersGetThePreviousValue)
{
    Set(macro->GetValueParameter(), 250);
    macro->UpdateValue(channel);
    // The second update moves 0.25 from current to previous and makes -0.5 current, so the two
    // readings below can be told apart.
    Set(macro->GetValueParameter(), -500);
    const Float4 updated = macro->UpdateValue(channel);
    EXPECT_FLOAT_EQ(updated.GetLane(3), -0.5f);
    EXPECT_FLOAT_EQ(static_cast<ModulationSource&>(*macro).GetValue(channel, 0).GetLane(0), -0.5f);
    // With the flag set the same call returns the previous value, 0.25, instead of the current
    // one.
    channel.perChannelFlag = true;
    EXPECT_FLOAT_EQ(static_cast<ModulationSource&>(*macro).GetValue(channel, 0).GetLane(2), 0.25f);
}

TEST_F(AssignableMacroTest, ADeletedMacroResetsItsUsers)
{
    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    Modulation& first = AddModulation(cutoff);
    Modulation& second = AddModulation(cutoff);
    first.GetSource().SetValue(ParameterValue(std::int32_t{kMacro1}), Object::DIRECT);
    // The second user takes the macro as the source of its intensity, so both kinds of link are
    // covered.
    second.GetIntensityModSource().SetValue(ParameterValue(std::int32_t{kMacro1}), Object::DIRECT);
    ASSERT_EQ(macro->GetUserCount(), 2u);

    // Out of the map first, so a lookup by id cannot return the macro while it is being destroyed.
    context.sources.erase(kMacro1);
    macro.reset();
    EXPECT_EQ(first.GetSource().GetSourceId(), 0);
    EXPECT_EQ(second.GetIntensityModSource().GetSourceId(), 0);
    EXPECT_EQ(first.GetSource().GetUserLink().list, nullptr);
    EXPECT_NE(first.GetSource().GetCachedSource(), nullptr);  // Off
}

// While the engine shuts down the users keep their ids but no longer point
// at the macro.
TEST_F(AssignableMacroTest, AtShutdownUsersAreUnlinkedWithoutReset)
{
    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    Modulation& first = AddModulation(cutoff);
    first.GetSource().SetValue(ParameterValue(std::int32_t{kMacro1}), Object::DIRECT);
    ASSERT_EQ(first.GetSource().GetCachedSource(), static_cast<ModulationSource*>(macro.get()));

    context.sources.erase(kMacro1);
    // The flag must be set before the macro goes, as it decides whether the users are reset or
    // just unlinked.
    mContext.SetShuttingDown(true);
    macro.reset();
    EXPECT_EQ(first.GetSource().GetSourceId(), kMacro1);
    EXPECT_EQ(first.GetSource().GetCachedSource(), nullptr);
    EXPECT_EQ(first.GetSource().GetUserLink().list, nullptr);
}

} // namespace
} // namespace Quorvane
