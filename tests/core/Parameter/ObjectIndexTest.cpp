/*
 * Verifies a parameter that selects a child of a group by position and keeps pointing at it while
 * the group changes. The group reports insertions, removals and reorderings, upon which the index
 * adjusts its value, its range and, when modulatable, the scale of its modulations. The variants
 * differ in whether -1, for no selection, is allowed: not at all, at any time, or just while the
 * group is empty. The fixture owns the children, so groups and indexes can be destroyed without
 * taking the children along.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/ObjectIndex.h"
#include "Parameter/ParameterModulation.h"
#include "Storage/ServerObject.h"

namespace Quorvane {
namespace ObjectIndexTests {

ParameterValue Int(std::int32_t v)
{
    return ParameterValue(v);
}

// Counts the notifications that a descriptor's range or contents changed.
class DescriptorChanges : public ParameterDescriptorListener {
public:
    void ParameterDescriptorChanged(ParameterDescriptor*) override { ++changed; }
    int changed = 0;
};

// A group whose children are plain objects kept by the fixture.
class ObjectIndexTest : public testing::Test {
protected:
    // Appends `count` new children.
    void Fill(ServerObject& group, int count)
    {
        // Adds the children one at a time, so an index already attached sees a separate change for
        // each.
        for (int i = 0; i < count; ++i)
            Insert(group, -1, 1);
    }
    // Inserts `count` new children at `index` (-1: at the end) in one change.
    void Insert(ServerObject& group, int index, int count)
    {
        // The pointers are gathered first so that the group gets all new children in a single
        // call, and a listener sees one insertion of count children.
        std::vector<Object*> added;
        for (int i = 0; i < count; ++i) {
            // A deque keeps the addresses of its elements when it grows at the end; a vector could
            // move them and leave the group with dangling pointers.
            mChildren.emplace_back("child");
            added.push_back(&mChildren.back());
        }
        ASSERT_TRUE(group.AddChildObjects(added.data(), count, index));
    }
    static int Value(ObjectIndex& index) { return index.GetValue().GetAsInt(); }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    // Declared before the group, so the group is destroyed first, while its children still exist.
    std::deque<ServerObject> mChildren;
    ServerObject mGroup{"Scale List"};
};

TEST_F(ObjectIndexTest, NullableIndexFollowsInsertionsBeforeIt)
{
    Fill(mGroup, 3);
    NullableObjectIndex index("Scale", &mGroup);
    EXPECT_EQ(index.GetMinimumInt(), -1);
    EXPECT_EQ(index.GetMaximumInt(), 2);
    EXPECT_EQ(Value(index), -1);
    EXPECT_EQ(index.GetValueAsText(index.GetValue()), "None");
    EXPECT_EQ(index.ConvertValueToText(Int(-1)), "None");

    index.SetValue(Int(1), Object::DIRECT);
    EXPECT_EQ(index.GetValueAsText(index.GetValue()), "1");
    // Two children go in before the selected one, so 1 becomes 3, and with five children the
    // maximum is 4.
    Insert(mGroup, 0, 2);
    EXPECT_EQ(Value(index), 3);
    EXPECT_EQ(index.GetMaximumInt(), 4);
    Insert(mGroup, -1, 1);  // after the selected child: no change
    EXPECT_EQ(Value(index), 3);
}

TEST_F(ObjectIndexTest, PlainIndexStartsAtZeroAndCannotBeNone)
{
    ObjectIndex index("Select", &mGroup);
    EXPECT_EQ(Value(index), 0);
    EXPECT_EQ(index.GetMinimumInt(), 0);
    EXPECT_EQ(index.GetMaximumInt(), 0);  // empty target: the null index alone
    EXPECT_EQ(index.ConvertValueToText(Int(-1)), "0");
    // The index is both a parameter and its own descriptor, and both sides have a name, so the
    // call is qualified to reach the descriptor's.
    EXPECT_STREQ(index.ParameterDescriptor::GetName(), "Object Index");
    EXPECT_EQ(index.GetParameterDescriptor(), static_cast<ParameterDescriptor*>(&index));
}

// value is the position selected beforehand; index and count give the range removed from a group
// of five; expected is the position afterwards.
struct RemovalCase {
    const char* name;
    int value;
    int index;
    int count;
    int expected;
};

class ObjectIndexRemovalTest : public ObjectIndexTest, public testing::WithParamInterface<RemovalCase> {};

TEST_P(ObjectIndexRemovalTest, RemovalKeepsTheSelectionOrClips)
{
    const RemovalCase& c = GetParam();
    Fill(mGroup, 5);
    ObjectIndex index("Select", &mGroup);
    index.SetValue(Int(c.value), Object::DIRECT);
    ASSERT_EQ(Value(index), c.value);
    ASSERT_TRUE(mGroup.RemoveChildObjects(c.index, c.count, false));
    EXPECT_EQ(Value(index), c.expected);
    // Five children have a highest position of 4, which drops by one for each child removed.
    EXPECT_EQ(index.GetMaximumInt(), 4 - c.count);
}

// When the selected child itself is removed the number stays, if it still fits: with 1 and 2
// removed, position 2 holds the former child 4. With 3 and 4 removed the highest position is 2, so
// 4 is clipped to 2. Removing two children before position 2 lowers it by two, to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectIndexRemovalTest,
    testing::Values(RemovalCase{"SelectedRemovedNextTakesItsPlace", 2, 1, 2, 2},
                    RemovalCase{"RemovedBeforeMovesDown", 2, 0, 2, 0},
                    RemovalCase{"SelectedLastRemovedClips", 4, 3, 2, 2},
                    RemovalCase{"RemovedAfterLeavesIt", 1, 2, 3, 1},
                    RemovalCase{"SelectedFirstRemoved", 0, 0, 1, 0}),
    [](const testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

TEST_F(ObjectIndexTest, RearrangingFollowsTheSelectedChild)
{
    Fill(mGroup, 3);
    ObjectIndex index("Select", &mGroup);
    Object* selected = mGroup.GetChildObject(0);
    // Entry i of the order is the new position of the child now at i, so the child at 0 moves to
    // 2.
    mGroup.RearrangeChildObject({2, 0, 1}, Object::DIRECT);
    EXPECT_EQ(Value(index), 2);
    EXPECT_EQ(mGroup.GetChildObject(Value(index)), selected);

    NullableObjectIndex none("None", &mGroup);
    // The child followed by the first index is now at 2, and entry 2 sends it back to 0.
    mGroup.RearrangeChildObject({1, 2, 0}, Object::DIRECT);
    EXPECT_EQ(Value(none), -1);  // nothing selected: nothing to follow
    EXPECT_EQ(mGroup.GetChildObject(Value(index)), selected);
}

TEST_F(ObjectIndexTest, DynamicallyNullableIndexSelectsWhileTheGroupIsNotEmpty)
{
    DynamicallyNullableObjectIndex index("Step", &mGroup);
    EXPECT_TRUE(index.IsNullable());
    EXPECT_EQ(Value(index), -1);
    // The first child to arrive is selected automatically, and the minimum rises from -1 to 0
    // because no selection is no longer allowed.
    Insert(mGroup, -1, 1);
    EXPECT_FALSE(index.IsNullable());
    EXPECT_EQ(Value(index), 0);
    EXPECT_EQ(index.GetMinimumInt(), 0);
    // The text for -1 remains even while -1 is outside the range.
    EXPECT_EQ(index.ConvertValueToText(Int(-1)), "None");
    ASSERT_TRUE(mGroup.RemoveChildObjects(0, 1, false));
    EXPECT_TRUE(index.IsNullable());
    EXPECT_EQ(Value(index), -1);

    // Built over a group with children it selects the first at once.
    Fill(mGroup, 2);
    DynamicallyNullableObjectIndex filled("Filled", &mGroup);
    EXPECT_FALSE(filled.IsNullable());
    EXPECT_EQ(Value(filled), 0);
    // Once something is selected it is followed as in the other variants, so an insertion before
    // it moves 0 to 1.
    Insert(mGroup, 0, 1);
    EXPECT_EQ(Value(filled), 1);
}

TEST_F(ObjectIndexTest, TargetChangesFollowTheNewGroup)
{
    ServerObject other("Other");
    Fill(other, 4);
    // A null target is accepted and behaves like an empty group: the maximum is -1, the same as
    // the value for no selection.
    DynamicallyNullableObjectIndex index("Step", nullptr);
    EXPECT_TRUE(index.IsNullable());
    EXPECT_EQ(index.GetMaximumInt(), -1);
    index.SetTarget(&other);
    EXPECT_FALSE(index.IsNullable());
    EXPECT_EQ(Value(index), 0);
    EXPECT_EQ(index.GetMaximumInt(), 3);

    // Leaves a selection that would be out of range in the next target, so the change of target
    // has to drop it.
    index.SetValue(Int(3), Object::DIRECT);
    index.SetTarget(&mGroup);  // empty: nothing selected
    EXPECT_TRUE(index.IsNullable());
    EXPECT_EQ(Value(index), -1);
    // This would have shifted a selection in the old group; the value stays -1 because the index
    // stopped listening there.
    Insert(other, 0, 1);  // the old target is no longer followed
    EXPECT_EQ(Value(index), -1);
    Insert(mGroup, -1, 1);
    EXPECT_EQ(Value(index), 0);
}

TEST_F(ObjectIndexTest, DestroyedTargetLeavesTheIndexWithoutOne)
{
    auto group = std::make_unique<ServerObject>("Doomed");
    Fill(*group, 3);
    ObjectIndex index("Select", group.get());
    index.SetValue(Int(2), Object::DIRECT);
    // Destroying the group must clear the index's pointer to it, or the calls below would use a
    // dangling target.
    group.reset();
    EXPECT_EQ(index.GetTarget(), nullptr);
    EXPECT_EQ(index.GetMaximumInt(), 0);
    // Without a target the range is 0 to 0, so the 2 is clipped.
    index.SetValue(Int(2), Object::DIRECT);
    EXPECT_EQ(Value(index), 0);
}

TEST_F(ObjectIndexTest, DestroyedIndexStopsListening)
{
    // The index lives in the inner block only; the changes after the block would call into a
    // destroyed object if its destructor did not unregister it.
    Fill(mGroup, 2);
    {
        NullableObjectIndex index("Scale", &mGroup);
        index.SetValue(Int(1), Object::DIRECT);
    }
    Insert(mGroup, 0, 1);  // no listener left behind
    ASSERT_TRUE(mGroup.RemoveChildObjects(0, 3, false));
    EXPECT_EQ(mGroup.GetNumChildren(), 0);
}

TEST_F(ObjectIndexTest, EveryIndexHasItsOwnDescriptorAndTellsRangeChanges)
{
    Fill(mGroup, 2);
    ObjectIndex first("First", &mGroup);
    ObjectIndex second("Second", &mGroup);
    EXPECT_NE(first.ParameterDescriptor::GetID(), 0u);
    EXPECT_NE(first.ParameterDescriptor::GetID(), second.ParameterDescriptor::GetID());

    DescriptorChanges changes;
    first.ParameterDescriptor::AddListener(&changes);
    Insert(mGroup, 0, 1);
    ASSERT_TRUE(mGroup.RemoveChildObjects(0, 1, false));
    mGroup.RearrangeChildObject({1, 0}, Object::DIRECT);
    // One notification for each of the three operations, including the reordering, which leaves
    // the range as it was.
    EXPECT_EQ(changes.changed, 3);
    first.ParameterDescriptor::RemoveListener(&changes);
}

// A text with the value each kind of index reads from it. Text that is not a number gives the
// kind's own null index, 0 or -1.
struct TextCase {
    const char* text;
    int plain;     // ObjectIndex
    int nullable;  // NullableObjectIndex
};

class ObjectIndexTextTest : public ObjectIndexTest, public testing::WithParamInterface<TextCase> {};

TEST_P(ObjectIndexTextTest, TextIsReadAsAnUnclippedDecimal)
{
    const TextCase& c = GetParam();
    Fill(mGroup, 3);
    ObjectIndex plain("Plain", &mGroup);
    NullableObjectIndex nullable("Nullable", &mGroup);
    // Conversion does not look at the range: with three children the maximum is 2, yet 7 and 1234
    // come through, and so does -1 for the index whose minimum is 0. Trailing characters, as in
    // "1x", reject the whole text.
    EXPECT_EQ(plain.ConvertTextToValue(c.text), Int(c.plain));
    EXPECT_EQ(nullable.ConvertTextToValue(c.text), Int(c.nullable));
}

INSTANTIATE_TEST_SUITE_P(Texts, ObjectIndexTextTest,
                         testing::Values(TextCase{"2", 2, 2}, TextCase{"7", 7, 7}, TextCase{"1,234", 1234, 1234},
                                         TextCase{"-1", -1, -1}, TextCase{"  +1", 1, 1}, TextCase{"abc", 0, -1},
                                         TextCase{"", 0, -1}, TextCase{"1x", 0, -1}));

TEST_F(ObjectIndexTest, ModulatableIndexRescalesWithTheGroup)
{
    Fill(mGroup, 3);
    ObjectIndex index("Scale", &mGroup);
    EXPECT_FALSE(static_cast<ParameterDescriptor&>(index).CanModulate());
    index.CreateModulationIntensityDescriptor();
    ASSERT_TRUE(static_cast<ParameterDescriptor&>(index).CanModulate());
    EXPECT_TRUE(index.IntParameter::CanModulate());  // the object sees it through its descriptor
    ModulationIntensityParameterDescriptor* intensity = index.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    // The scale is the highest position, 2 for three children, so position 1 reads as 1/2; a
    // fourth child makes it 1/3 below.
    EXPECT_EQ(intensity->GetMagnitude(), 2);
    index.SetValue(Int(1), Object::DIRECT);
    EXPECT_FLOAT_EQ(index.GetNormalisedValue(), 0.5f);

    Insert(mGroup, -1, 1);  // after the selection: value kept, scale follows
    EXPECT_EQ(Value(index), 1);
    EXPECT_EQ(intensity->GetMagnitude(), 3);
    EXPECT_EQ(intensity->GetMaximumInt(), 3);
    EXPECT_FLOAT_EQ(index.GetNormalisedValue(), 1.0f / 3.0f);
}

// A modulation that keeps the normalised intensity as the modulation layer
// does: intensity value x the scale of its parent's intensity descriptor.
class ScaledModulation : public ParameterModulation {
public:
    explicit ScaledModulation(int intensity) : ParameterModulation("0"), intensity(intensity) {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    // The normalised value is worked out only here, so the expectations in the test below hold
    // only if the index calls this again after each change of scale.
    void AttachIntensityDescriptor(ParameterBase& parent) override
    {
        const ModulationIntensityParameterDescriptor* descriptor =
            parent.GetParameterDescriptor()->GetModulationIntensityDescriptor();
        normalised = descriptor != nullptr ? static_cast<float>(intensity * descriptor->GetReciprocal()) : 0.0f;
    }
    int intensity;
    // Starts at a value the test never expects, so a modulation that was not attached is noticed.
    float normalised = -1.0f;
};

TEST_F(ObjectIndexTest, ModulationsRescaleWithTheGroup)
{
    Fill(mGroup, 5);
    ObjectIndex index("Scale", &mGroup);
    index.CreateModulationIntensityDescriptor();
    ScaledModulation modulation(2);
    ASSERT_TRUE(index.AddChildObject(&modulation));
    // The modulation holds a value taken from the previous descriptor, so the replacement has to
    // reattach the existing children.
    index.CreateModulationIntensityDescriptor();  // a new one replaces the old; modulations follow
    EXPECT_FLOAT_EQ(modulation.normalised, 0.5f);  // 2 x 1/4
    ASSERT_TRUE(mGroup.RemoveChildObjects(0, 2, false));
    EXPECT_FLOAT_EQ(modulation.normalised, 1.0f);  // 2 x 1/2
    // The number of children is unchanged, so the scale stays 2 and the modulation keeps its
    // value.
    mGroup.RearrangeChildObject({2, 1, 0}, Object::DIRECT);
    EXPECT_FLOAT_EQ(modulation.normalised, 1.0f);
    // The modulation is a local variable that is destroyed before the index, so it is detached
    // first and not deleted.
    ASSERT_TRUE(index.RemoveChildObjects(0, 1, false));
}

} // namespace ObjectIndexTests
} // namespace Quorvane
