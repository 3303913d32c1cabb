/*
 * Checks that the matrix keeps one row for each modulation in the object tree, and that picking
 * another target in a row moves the modulation there. The tests add and delete children of
 * parameters, then read names, targets and modulations back through context.matrix, so the rows
 * must follow the tree without being told. A move runs through TargetChangeAction, which rescales
 * the intensity and can be undone and redone. Rows are addressed by index, and an index can mean
 * another modulation after any deletion or move.
 */
#include <gtest/gtest.h>

#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"
#include "SubRate/Modulation/ModulationTargetParameterDescriptor.h"
#include "SubRate/Modulation/RowDynamic.h"
#include "SubRate/Modulation/RowSource.h"
#include "SubRate/Modulation/TargetChangeAction.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"

namespace Quorvane {
namespace {

using Row = ModulationMatrix::Row;
using TargetChangeAction = ModulationMatrix::Row::TargetSelector::TargetChangeAction;

// Serves both as the index into context.sources and as the id set on a selector, so the two must
// remain the same number.
constexpr int kSlot0 = ModulationSourceId::kFirstProgramModulator;

class ModulationMatrixTest : public Testing::ModulationTreeTest {
protected:
    // The body runs after slot0 has been constructed, although it is declared further down, so the
    // address stored is that of a finished object.
    ModulationMatrixTest() { context.sources[kSlot0] = &slot0; }

    // Copies the names into strings, so a result stays valid when rows are renamed or removed
    // afterwards.
    std::vector<std::string> RowNames()
    {
        std::vector<std::string> names;
        for (int i = 0; i < context.matrix.GetRowCount(); ++i)
            names.emplace_back(context.matrix.GetRow(i)->GetName());
        return names;
    }
    ServerObject* RowModulationOf(int row) { return context.matrix.GetRow(row)->GetModulationObject(); }
    // A row's target selector holds the object ID of the target parameter, which is why the tests
    // compare it with GetID().
    std::int64_t TargetIdOf(int row)
    {
        return context.matrix.GetRow(row)->GetTargetSelector().GetValue().GetAsInt64();
    }
    // Uses Object::EDIT where the other changes use DIRECT: the move test calls manager.Undo()
    // afterwards, so this change has to reach the undo history.
    void SetTarget(int row, ServerObject& target)
    {
        context.matrix.GetRow(row)->GetTargetSelector().SetValue(
            ParameterValue(static_cast<std::int64_t>(target.GetID())), Object::EDIT);
    }

    Testing::FixedSource slot0{0.5f};
};

TEST_F(ModulationMatrixTest, RowsComeAndGoWithTheModulations)
{
    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    // One call creates five modulations, and each must bring its own row, named 0 to 4 in the
    // order of the parameter's children.
    cutoff.CreateChildObject(-1, 5, Object::DIRECT);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(RowModulationOf(i), cutoff.GetChildObject(i));
        EXPECT_EQ(TargetIdOf(i), static_cast<std::int64_t>(cutoff.GetID()));
        EXPECT_TRUE(context.matrix.GetRow(i)->GetTargetSelector().IsValueEditable());
    }
    // The alias browses as the modulation.
    auto* row = dynamic_cast<ModulationMatrix::RowModulation*>(context.matrix.GetRow(3));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetAlias().GetNumChildren(), 4);
    // Compared by address: the alias must hand out the modulation's own Source object, not a copy
    // of it.
    EXPECT_EQ(row->GetAlias().GetChildObject(0), cutoff.GetChildObject(3)->FindChildByName("Source"));
    EXPECT_EQ(row->GetAlias().GetReferencedObject().Get(), cutoff.GetChildObject(3));

    // Removing row 3 of five renames row 4 to 3.
    Object* fourth = cutoff.GetChildObject(4);
    // The pointer to the last child is taken before this call, because the child slides from index
    // 4 to 3. Comparing it below shows that the row changed its name but still stands for the same
    // modulation.
    cutoff.DeleteChildObject(3, 1, Object::DIRECT);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(RowModulationOf(3), fourth);

    cutoff.DeleteChildObject(0, cutoff.GetNumChildren(), Object::DIRECT);
    EXPECT_EQ(context.matrix.GetRowCount(), 0);
}

TEST_F(ModulationMatrixTest, ParametersThatCannotModulateMakeNoRows)
{
    IntParameter& fixed = AddParameter("Fixed", 0, 10, false);
    // The return value is the number of children made, so a parameter created with false as its
    // last argument answers 0.
    EXPECT_EQ(fixed.CreateChildObject(-1, 1, Object::DIRECT), 0);
    EXPECT_EQ(context.matrix.GetRowCount(), 0);
}

TEST_F(ModulationMatrixTest, SourceRowsGoWithTheirSelectors)
{
    // The test stays the owner: program gets a raw pointer, and the reset below destroys the
    // selector while it is still a child.
    auto selector = std::make_unique<ModulationSourceSelector>("Source", &context, -1);
    program.AddChildObject(selector.get());
    context.matrix.AddSourceRow(*selector, context);
    ASSERT_EQ(context.matrix.GetRowCount(), 1);
    auto* row = dynamic_cast<ModulationMatrix::RowSource*>(context.matrix.GetRow(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetModulationObject(), selector.get());
    EXPECT_FALSE(row->GetTargetSelector().IsValueEditable());
    EXPECT_STREQ(row->GetChildObject(1)->GetName(), "Modulation");
    EXPECT_STREQ(row->GetChildObject(1)->GetChildObject(0)->GetName(), "Source");
    // Nothing is called on the matrix here; the end of the selector alone has to take its row
    // away.
    selector.reset();
    EXPECT_EQ(context.matrix.GetRowCount(), 0);
}

TEST_F(ModulationMatrixTest, IndexNamesStopAt2999)
{
    std::vector<std::unique_ptr<ServerObject>> objects;
    // Makes indices 0 to 3001, two more than can have a number of their own, so that the shared
    // name is seen on more than one row.
    for (int i = 0; i < 3002; ++i) {
        objects.push_back(std::make_unique<ServerObject>("Object"));
        program.AddChildObject(objects.back().get());
        ModulationMatrix::AddObjectAliasRow(&context.matrix, objects.back().get(), &context);
    }
    EXPECT_STREQ(context.matrix.GetRow(2999)->GetName(), "2999");
    EXPECT_STREQ(context.matrix.GetRow(3000)->GetName(), ">2999");
    EXPECT_STREQ(context.matrix.GetRow(3001)->GetName(), ">2999");
    EXPECT_FALSE(context.matrix.GetRow(0)->GetTargetSelector().IsValueEditable());
    // Every row moves down by one: the old row 3000 becomes 2999 and must now get a number, while
    // the old 3001 becomes 3000 and keeps the shared name.
    objects.erase(objects.begin());
    EXPECT_STREQ(context.matrix.GetRow(0)->GetName(), "0");
    EXPECT_STREQ(context.matrix.GetRow(2999)->GetName(), "2999");
    EXPECT_STREQ(context.matrix.GetRow(3000)->GetName(), ">2999");
    objects.clear();
    EXPECT_EQ(context.matrix.GetRowCount(), 0);
}

TEST_F(ModulationMatrixTest, RescaleFollowsTheBoundsOfTheSign)
{
    auto old100 = Testing::MakeTarget("Old", 0, 100);
    auto new1200 = Testing::MakeTarget("New", 0, 1200);
    auto new400 = Testing::MakeTarget("Min", 0, 400);
    auto none = Testing::MakeTarget("None", 0, 0);
    const auto* from = old100->GetModulationIntensityDescriptor();
    // The intensity is scaled by new bound over old bound: 50 * 1200 / 100 = 600. The next two
    // work alike with 400 / 100: -50 gives -200 and 33 gives 132.
    EXPECT_EQ(TargetChangeAction::RescaleIntensity(50, from, new1200->GetModulationIntensityDescriptor()).GetAsInt(), 600);
    EXPECT_EQ(TargetChangeAction::RescaleIntensity(-50, from, new400->GetModulationIntensityDescriptor()).GetAsInt(), -200);
    EXPECT_EQ(TargetChangeAction::RescaleIntensity(33, from, new400->GetModulationIntensityDescriptor()).GetAsInt(), 132);
    // The old target has an empty range, so there is no bound to divide by; the answer is 0
    // instead of a quotient.
    EXPECT_EQ(TargetChangeAction::RescaleIntensity(50, none->GetModulationIntensityDescriptor(), from).GetAsInt(), 0);
}

TEST_F(ModulationMatrixTest, MovingAModulationRescalesItAndUndoRestoresIt)
{
    IntParameter& from = AddParameter("From", 0, 100);
    IntParameter& to = AddParameter("To", 0, 1200);
    // Three modulations, of which the middle one moves, so that undo has to put it back between
    // its neighbours and not merely at an end.
    from.CreateChildObject(-1, 3, Object::DIRECT);
    auto& moved = *dynamic_cast<Modulation*>(from.GetChildObject(1));
    moved.GetSource().SetValue(ParameterValue(std::int32_t{kSlot0 + 1}), Object::DIRECT);
    moved.GetIntensityModSource().SetValue(ParameterValue(std::int32_t{ModulationSourceId::kVelocity}), Object::DIRECT);
    moved.GetIntensity().SetValue(ParameterValue(std::int32_t{50}), Object::DIRECT);
    moved.GetNotes().SetValue(ParameterValue(std::string("keep")), Object::DIRECT);

    // Row 1 belongs to the modulation at index 1, as the rows follow the children. The moved
    // reference must not be used from here on; the modulation is looked up again under its new
    // parent.
    SetTarget(1, to);
    ASSERT_EQ(from.GetNumChildren(), 2);
    ASSERT_EQ(to.GetNumChildren(), 1);
    auto& landed = *dynamic_cast<Modulation*>(to.GetChildObject(0));
    EXPECT_EQ(landed.GetSource().GetSourceId(), kSlot0 + 1);
    EXPECT_EQ(landed.GetIntensityModSource().GetSourceId(), ModulationSourceId::kVelocity);
    // 50 of 100 becomes 600 of 1200, while sources and notes are carried over unchanged.
    EXPECT_EQ(landed.GetIntensity().GetIntValue(), 600);
    EXPECT_EQ(landed.GetNotes().GetRawValue(), "keep");
    // The old row went; the new modulation has a row of its own, last.
    ASSERT_EQ(context.matrix.GetRowCount(), 3);
    EXPECT_EQ(RowModulationOf(2), &landed);
    EXPECT_EQ(TargetIdOf(2), static_cast<std::int64_t>(to.GetID()));

    ASSERT_TRUE(manager.Undo());
    ASSERT_EQ(from.GetNumChildren(), 3);
    EXPECT_EQ(to.GetNumChildren(), 0);
    // Looked up again as well, and at index 1: undo restores the position along with the old
    // intensity, sources and notes.
    auto& restored = *dynamic_cast<Modulation*>(from.GetChildObject(1));
    EXPECT_EQ(restored.GetIntensity().GetIntValue(), 50);
    EXPECT_EQ(restored.GetSource().GetSourceId(), kSlot0 + 1);
    EXPECT_EQ(restored.GetNotes().GetRawValue(), "keep");
    EXPECT_EQ(context.matrix.GetRowCount(), 3);

    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(from.GetNumChildren(), 2);
    ASSERT_EQ(to.GetNumChildren(), 1);
    EXPECT_EQ(dynamic_cast<Modulation*>(to.GetChildObject(0))->GetIntensity().GetIntValue(), 600);
}

TEST_F(ModulationMatrixTest, FailedMovesLeaveTheTreeAsItWas)
{
    IntParameter& from = AddParameter("From", 0, 100);
    IntParameter& to = AddParameter("To", 0, 100);
    IntParameter& fixed = AddParameter("Fixed", 0, 100, false);
    // The four blocks below share this tree and build on each other: from holds 2 modulations,
    // then 1 after the second block, and 0 after the last.
    from.CreateChildObject(-1, 2, Object::DIRECT);
    auto* modulation = static_cast<ServerObject*>(from.GetChildObject(1));

    // Captures by reference, so each call counts the children as they are at that moment.
    auto snapshot = [&] { return std::make_pair(from.GetNumChildren(), to.GetNumChildren()); };

    // A target that takes no modulations: nothing is created or deleted.
    {
        TargetChangeAction action(from, *modulation, fixed);
        EXPECT_FALSE(action.Perform());
        EXPECT_EQ(snapshot(), std::make_pair(2, 0));
        EXPECT_EQ(fixed.GetNumChildren(), 0);
        // An action whose Perform failed has nothing to take back, so Undo must refuse too.
        EXPECT_FALSE(action.Undo());
    }
    // The modulation at the saved index is gone.
    {
        // The action is built while the modulation still exists and performed after it is deleted.
        // It therefore has to find the modulation again at Perform instead of relying on the
        // reference it was given.
        TargetChangeAction action(from, *modulation, to);
        from.DeleteChildObject(1, 1, Object::DIRECT);
        EXPECT_FALSE(action.Perform());
        EXPECT_EQ(snapshot(), std::make_pair(1, 0));
    }
    // The new target's path no longer resolves.
    {
        IntParameter& gone = AddParameter("Gone", 0, 100);
        TargetChangeAction action(from, *static_cast<ServerObject*>(from.GetChildObject(0)), gone);
        program.RemoveChildObjects(program.GetChildIndex(&gone), 1, false);
        EXPECT_FALSE(action.Perform());
        EXPECT_EQ(snapshot(), std::make_pair(1, 0));
    }
    // Undo after the moved modulation went.
    {
        TargetChangeAction action(from, *static_cast<ServerObject*>(from.GetChildObject(0)), to);
        ASSERT_TRUE(action.Perform());
        // Takes away what Undo would move back. It must then fail without creating a replacement
        // in from, which leaves both parents empty.
        to.DeleteChildObject(0, 1, Object::DIRECT);
        EXPECT_FALSE(action.Undo());
        EXPECT_EQ(snapshot(), std::make_pair(0, 0));
    }
}

// The row's target descriptor is that of the context that provides one of
// the modulation's sources.
TEST_F(ModulationMatrixTest, DynamicRowsFollowTheOwningContext)
{
    Testing::ContextOwner performance("Performance");
    Testing::TestContext outer(nullptr, "Modulation Source Performance", "Modulation Target Performance", &performance);
    Testing::FixedSource performanceSlot{0.25f};
    outer.sources[ModulationSourceId::kFirstPerformanceModulator] = &performanceSlot;
    // Sources the program context does not provide are now looked for in outer.
    context.SetFallbackContext(&outer);

    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    Modulation& modulation = AddModulation(cutoff);
    Row& row = *context.matrix.GetRow(0);
    EXPECT_EQ(modulation.GetOwningContext(), &outer);
    EXPECT_EQ(row.GetTargetSelector().GetParameterDescriptor(), &outer.GetTargetDescriptor());
    modulation.GetSource().SetValue(ParameterValue(std::int32_t{kSlot0}), Object::DIRECT);
    EXPECT_EQ(row.GetTargetSelector().GetParameterDescriptor(), &context.GetTargetDescriptor());
    // Source goes back to 0 so that it no longer decides the owner; only the intensity source set
    // next can lead to outer.
    modulation.GetSource().SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    modulation.GetIntensityModSource().SetValue(
        ParameterValue(std::int32_t{ModulationSourceId::kFirstPerformanceModulator}), Object::DIRECT);
    EXPECT_EQ(row.GetTargetSelector().GetParameterDescriptor(), &outer.GetTargetDescriptor());
    // The modulation goes and the fallback is cleared while outer still exists, since outer is a
    // local and ends before the fixture's context.
    cutoff.DeleteChildObject(0, 1, Object::DIRECT);
    context.SetFallbackContext(nullptr);
}

} // namespace
} // namespace Quorvane
