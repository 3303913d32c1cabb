/*
 * Tests the macro lists of programs and performances, which share one list template with
 * capacities of 32 and 12. It covers naming, recall and storing, refreshes of the source
 * descriptor, the per-block value update and the pausing of changes. Lists are locals of their
 * tests, so where one joins the fixture's program tree, the test takes it out again before
 * returning. Macro values are integers in tenths of a percent, so 1000 is 100 % and the modulation
 * reads it as 1.0.
 */
#include "SubRate/Modulation/AssignableMacroParameterModulationList.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "SubRate/Modulation/ModulationSourceParameterDescriptor.h"
#include "SubRate/Modulation/PerformanceAssignableMacroParameterModulation.h"
#include "SubRate/Modulation/ProgramAssignableMacroParameterModulation.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"

namespace Quorvane {
namespace {

using ProgramList = AssignableMacroParameterModulationList<ProgramAssignableMacroParameterModulation, 32>;
using PerformanceList = AssignableMacroParameterModulationList<PerformanceAssignableMacroParameterModulation, 12>;
using Entries = ProgramList::Entries;

// The id under which the push source is entered in the context.
constexpr int kSourceId = ModulationSourceId::kFirstProgramModulator;

// Entry i carries the name "Stored i" and a value of i percent, so a test can tell by either which
// entries survived and in what order.
Entries MakeEntries(int count)
{
    Entries entries;
    for (int i = 0; i < count; ++i) {
        ZarnProtocolMessage::AssignableMacroModifier* entry = entries.Add();
        entry->set_name("Stored " + std::to_string(i));
        entry->mutable_value_signed_percent()->set_value(static_cast<float>(i));
    }
    return entries;
}

// Records, at each refresh of a source descriptor, the source name of the
// watched macro as it is then.
class RefreshRecorder : public ParameterDescriptor::Listener {
public:
    void ParameterDescriptorChanged(ParameterDescriptor*) override
    {
        // Reading the name inside the callback shows whether the refresh came after the rename:
        // one sent too early would record the old name. With no macro watched an empty string is
        // added, so the list still counts refreshes.
        names.push_back(macro != nullptr ? static_cast<ModulationSource*>(macro)->GetName(0) : std::string());
    }

    // Not owned. It must be cleared before the macro is deleted, as the next refresh reads through
    // it.
    AssignableMacroParameterModulation* macro = nullptr;
    std::vector<std::string> names;
};

// An owner that must be paused around changes and records the pause total
// handed up to it.
class PausedOwner : public ServerObject {
public:
    using ServerObject::ServerObject;
    // The list asks its owner this to decide whether a change needs a pause; the test flips the
    // answer through directly.
    bool CanModifyDirectly() override { return directly; }
    void AdjustSubratePauseCount(int delta) override
    {
        total += delta;
        deltas.push_back(delta);
    }

    bool directly = false;
    // The sum shows the pause state now, while deltas keeps the order and number of calls, which a
    // sum back at zero would hide.
    int total = 0;
    std::vector<int> deltas;
};

class AssignableMacroListTest : public Testing::ModulationTreeTest {
protected:

    template <class List>
    void ExpectNamingAndCapacity(List& list, const std::string& kind)
    {
        SCOPED_TRACE(kind);
        EXPECT_EQ(list.GetNumChildren(), 0);
        EXPECT_STREQ(list.GetChildStorageTypeName(), "AssignableMacroModifier");
        // The index -1 appends, and the result is how many macros were really made.
        EXPECT_EQ(list.CreateChildObject(-1, 3, Object::DIRECT), 3);
        for (int i = 0; i < 3; ++i) {
            auto* macro = list.GetMacro(i);
            ASSERT_NE(macro, nullptr);
            // The object name counts from zero and the label from one: child 0 is "0" and reads
            // "Program Assignable 1".
            EXPECT_EQ(std::string(macro->GetName()), std::to_string(i));
            const std::string name = kind + " " + std::to_string(i + 1);
            EXPECT_EQ(macro->GetNameParameter().GetRawValue(), name);
            EXPECT_EQ(static_cast<ModulationSource*>(macro)->GetName(0), "Macro " + name);
        }
        // Inserting at the front renames the followers by index; the new one
        // is named for the index it takes.
        EXPECT_EQ(list.CreateChildObject(0, 1, Object::DIRECT), 1);
        EXPECT_EQ(list.GetMacro(0)->GetNameParameter().GetRawValue(), kind + " 1");
        // The macro that was at index 2 now sits at 3 and carries the new index as its name.
        EXPECT_STREQ(list.GetMacro(3)->GetName(), "3");
        // Up to the capacity, then nothing more.
        EXPECT_EQ(list.CreateChildObject(-1, List::kCapacity, Object::DIRECT), List::kCapacity - 4);
        // Four were there already, so of the full capacity asked for, 28 of 32 or 8 of 12 were
        // added.
        EXPECT_EQ(list.GetNumChildren(), List::kCapacity);
        EXPECT_EQ(list.GetMacro(List::kCapacity - 1)->GetNameParameter().GetRawValue(),
                  kind + " " + std::to_string(List::kCapacity));
        EXPECT_EQ(list.CreateChildObject(-1, 1, Object::DIRECT), 0);
        EXPECT_FALSE(list.CanCreateChildObject());
    }

    Testing::FixedSource push{1.0f};
};

TEST_F(AssignableMacroListTest, NewMacrosAreNamedByIndexAndKindUpToTheCapacity)
{
    ProgramList programMacros("Assignable", &context);
    PerformanceList performanceMacros("Macro Modifiers", &context);
    ExpectNamingAndCapacity(programMacros, "Program Assignable");
    ExpectNamingAndCapacity(performanceMacros, "Performance Assignable");
}

TEST_F(AssignableMacroListTest, RecallReplacesTheMacrosUpToTheCapacity)
{
    struct Case {
        int existing;
        int stored;
        int expectedProgram;
        int expectedPerformance;
    };
    // Existing macros must go rather than be added to: 5 existing and 2 stored leave 2. With 40
    // stored, the program list keeps the first 32 and the performance list the first 12.
    const Case cases[] = {{0, 0, 0, 0}, {5, 2, 2, 2}, {0, 14, 14, 12}, {3, 40, 32, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.existing << " existing, " << c.stored << " stored");
        ProgramList programMacros("Assignable", &context);
        PerformanceList performanceMacros("Macro Modifiers", &context);
        programMacros.CreateChildObject(-1, c.existing, Object::DIRECT);
        performanceMacros.CreateChildObject(-1, c.existing, Object::DIRECT);
        const Entries entries = MakeEntries(c.stored);
        programMacros.Recall(entries);
        performanceMacros.Recall(entries);
        ASSERT_EQ(programMacros.GetNumChildren(), c.expectedProgram);
        ASSERT_EQ(performanceMacros.GetNumChildren(), c.expectedPerformance);
        for (int i = 0; i < c.expectedPerformance; ++i) {
            EXPECT_EQ(performanceMacros.GetMacro(i)->GetNameParameter().GetRawValue(), "Stored " + std::to_string(i));
            EXPECT_EQ(performanceMacros.GetMacro(i)->GetValueParameter().GetIntValue(), 10 * i);
        }
        // Storing gives back the entries that were kept, in order.
        Entries written;
        programMacros.Store(written);
        ASSERT_EQ(written.size(), c.expectedProgram);
        for (int i = 0; i < c.expectedProgram; ++i) {
            EXPECT_EQ(written.Get(i).name(), entries.Get(i).name());
            EXPECT_FLOAT_EQ(written.Get(i).value_signed_percent().value(), entries.Get(i).value_signed_percent().value());
        }
    }
}

TEST_F(AssignableMacroListTest, RenamingAMacroRefreshesTheSourceListsAtOnce)
{
    ProgramList macros("Assignable", &context);
    program.AddChildObject(&macros);
    RefreshRecorder recorder;
    context.GetSourceDescriptor().AddListener(&recorder);

    macros.CreateChildObject(-1, 2, Object::DIRECT);
    EXPECT_FALSE(recorder.names.empty());  // the additions refresh too
    recorder.macro = macros.GetMacro(1);
    recorder.names.clear();
    // The label changes from "Program Assignable 2" to "Lead"; the last refresh has to see the new
    // one.
    macros.GetMacro(1)->GetNameParameter().SetValue(ParameterValue(std::string("Lead")), Object::DIRECT);
    ASSERT_FALSE(recorder.names.empty());
    EXPECT_EQ(recorder.names.back(), "Macro Lead");

    // A removal and the renaming of a macro added by a recall refresh too.
    recorder.names.clear();
    // Removes macro 0; the watched one was at index 1, so the recorder's pointer stays valid.
    macros.DeleteChildObject(0, 1, Object::DIRECT);
    EXPECT_FALSE(recorder.names.empty());
    // The recall replaces the watched macro: the recorder forgets it first.
    recorder.macro = nullptr;
    macros.Recall(MakeEntries(1));
    recorder.macro = macros.GetMacro(0);
    recorder.names.clear();
    macros.GetMacro(0)->GetNameParameter().SetValue(ParameterValue(std::string("Pad")), Object::DIRECT);
    ASSERT_FALSE(recorder.names.empty());
    EXPECT_EQ(recorder.names.back(), "Macro Pad");

    // The recorder and the list end with this test, while the context and program go on, so both
    // links are cut here.
    context.GetSourceDescriptor().RemoveListener(&recorder);
    program.RemoveChildObjects(program.GetChildIndex(&macros), 1, false);
}

// The macro's value is its own plus its modulations, held to the range of
// its descriptor at both ends.
TEST_F(AssignableMacroListTest, AModulatedValueStaysAtTheEndsOfItsRange)
{
    ProgramList macros("Assignable", &context);
    program.AddChildObject(&macros);
    context.sources[kSourceId] = &push;
    macros.CreateChildObject(-1, 2, Object::DIRECT);
    ProgramAssignableMacroParameterModulation& macro = *macros.GetMacro(1);
    Modulation& modulation = AddModulation(macro.GetValueParameter());
    modulation.GetSource().SetValue(ParameterValue(std::int32_t{kSourceId}), Object::DIRECT);

    struct Case {
        int value;
        int intensity;
        float expected;
    };
    // The push source gives 1.0, so the sum is value plus intensity, in thousandths: 900 + 500 is
    // 1.4 and is held to 1.0, while 200 + 300 stays inside the range as 0.5.
    const Case cases[] = {{1000, 1000, 1.0f}, {900, 500, 1.0f}, {-1000, -1000, -1.0f}, {200, 300, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " + " << c.intensity);
        macro.GetValueParameter().SetValue(ParameterValue(std::int32_t{c.value}), Object::DIRECT);
        modulation.GetIntensity().SetValue(ParameterValue(std::int32_t{c.intensity}), Object::DIRECT);
        // The update hands the old current value on as the previous one, so it is read first.
        const float before = macro.GetCurrentValue();
        macros.UpdateMacroValues(channel, 0);
        EXPECT_FLOAT_EQ(macro.GetCurrentValue(), c.expected);
        EXPECT_FLOAT_EQ(macro.GetPreviousValue(), before);
    }
    // From a first index on only.
    macros.GetMacro(0)->GetValueParameter().SetValue(ParameterValue(std::int32_t{500}), Object::DIRECT);
    // Starting at index 1 skips macro 0, which keeps the 0.0 from the loop above although its
    // value is now 500.
    macros.UpdateMacroValues(channel, 1);
    EXPECT_FLOAT_EQ(macros.GetMacro(0)->GetCurrentValue(), 0.0f);
    macros.UpdateMacroValues(channel, 0);
    EXPECT_FLOAT_EQ(macros.GetMacro(0)->GetCurrentValue(), 0.5f);

    // Taken down from the user to the source: the modulation goes before its source leaves the
    // map, and the list leaves the tree last.
    macro.GetValueParameter().DeleteChildObject(0, 1, Object::DIRECT);
    context.sources.erase(kSourceId);
    program.RemoveChildObjects(program.GetChildIndex(&macros), 1, false);
}

TEST_F(AssignableMacroListTest, TasksRunWithTheListPausedAndTheOwnerTold)
{
    PausedOwner owner("Performance");
    ProgramList macros("Assignable", &context);
    owner.AddChildObject(&macros);
    macros.CreateChildObject(-1, 1, Object::DIRECT);
    macros.GetMacro(0)->GetValueParameter().SetValue(ParameterValue(std::int32_t{400}), Object::DIRECT);
    EXPECT_FALSE(macros.CanChangeWithoutPause());

    bool ran = false;
    macros.PauseSubrateWhileRunningTask([&] {
        ran = true;
        EXPECT_TRUE(macros.IsPausing());
        EXPECT_TRUE(macros.CanChangeWithoutPause());
        EXPECT_EQ(owner.total, 1);
        // Nested pauses of the list run at once.
        macros.PauseSubrateWhileRunningTask([&] { EXPECT_EQ(macros.GetPauseCount(), 1); });
        // The per-block update leaves paused macros alone.
        macros.UpdateMacroValues(channel, 0);
        // Still 0.0 although the value is 400; the update after the pauses below brings it to 0.4.
        EXPECT_FLOAT_EQ(macros.GetMacro(0)->GetCurrentValue(), 0.0f);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(macros.GetPauseCount(), 0);
    // One rise and one fall: the nested pause inside the task did not reach the owner.
    EXPECT_EQ(owner.deltas, (std::vector<int>{1, -1}));

    // A task that throws still lowers the count and the owner's total.
    owner.deltas.clear();
    EXPECT_THROW(macros.PauseSubrateWhileRunningTask([] { throw std::runtime_error("task failed"); }),
                 std::runtime_error);
    EXPECT_EQ(macros.GetPauseCount(), 0);
    EXPECT_EQ(owner.total, 0);
    EXPECT_EQ(owner.deltas, (std::vector<int>{1, -1}));
    // Shows that the failed task left no pause behind, since a paused list would skip this update.
    macros.UpdateMacroValues(channel, 0);
    EXPECT_FLOAT_EQ(macros.GetMacro(0)->GetCurrentValue(), 0.4f);

    // An owner that can be changed directly, or none, needs no pause.
    owner.directly = true;
    // Emptied so that the last check covers both runs below, with a direct owner and with no
    // owner.
    owner.deltas.clear();
    EXPECT_TRUE(macros.CanChangeWithoutPause());
    macros.PauseSubrateWhileRunningTask([&] { EXPECT_FALSE(macros.IsPausing()); });
    owner.RemoveChildObjects(0, 1, false);
    EXPECT_TRUE(macros.CanChangeWithoutPause());
    macros.PauseSubrateWhileRunningTask([&] { EXPECT_FALSE(macros.IsPausing()); });
    EXPECT_TRUE(owner.deltas.empty());
}

} // namespace
} // namespace Quorvane
