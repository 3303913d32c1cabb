/*
 * Exercises a group that creates, deletes, reorders and copies its own children and names them by
 * position. The tests build groups on the stack, change them through CreateChildObject,
 * DeleteChildObject and RearrangeChildObject, then compare child pointers with names to tell a
 * moved object from a renamed one. Child lifetimes are tracked by the static Census counters,
 * which the fixture resets before a test and checks after it. One group type has a limit of 0,
 * meaning no limit, and others hold at most three or four children.
 */
#include "Storage/DynamicSizeObjectGroup.h"

#include "core/Storage/ObjectTestSupport.h"

#include <cstring>
#include <memory>

namespace Quorvane {
namespace {

using namespace Testing;

// A counted child that records its renames.
class Element : public CountedObject {
public:
    explicit Element(const char* name) : CountedObject(name) {}
};

using UnlimitedGroup = DynamicSizeObjectGroup<Element, 0>;
using GroupOfFour = DynamicSizeObjectGroup<Element, 4>;

class DynamicGroupTest : public ObjectTest {
protected:
    DynamicGroupTest() { Census::Reset(); }
    // Runs after the test body, when its local groups are already destroyed, so a child still
    // counted here was left behind by its group.
    ~DynamicGroupTest() override { EXPECT_EQ(Census::Alive(), 0) << "children leaked"; }
};

// Index 2999 is the last one with its own digits; from 3000 on the same text is returned whatever
// the index.
TEST(DynamicChildNameTest, TableThenOneSharedNameFrom3000)
{
    EXPECT_STREQ(GetDynamicChildName(0), "0");
    EXPECT_STREQ(GetDynamicChildName(9), "9");
    EXPECT_STREQ(GetDynamicChildName(10), "10");
    EXPECT_STREQ(GetDynamicChildName(123), "123");
    EXPECT_STREQ(GetDynamicChildName(2999), "2999");
    EXPECT_STREQ(GetDynamicChildName(3000), ">2999");
    EXPECT_STREQ(GetDynamicChildName(100000), ">2999");
    // The texts are static: the same pointer each time.
    EXPECT_EQ(GetDynamicChildName(42), GetDynamicChildName(42));
}

TEST_F(DynamicGroupTest, OutOfRangeIndexAppendsNamedByPosition)
{
    UnlimitedGroup group("Group");
    EXPECT_EQ(group.CreateChildObject(-1, 3, Object::DIRECT), 3);
    // Any negative index appends, not just -1: these two land behind the first three, at positions
    // 3 and 4.
    EXPECT_EQ(group.CreateChildObject(-5, 2, Object::DIRECT), 2);
    EXPECT_EQ(ChildNames(group), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(group.CreateChildObject(99, 1, Object::DIRECT), 1);
    EXPECT_STREQ(group.GetChildObject(5)->GetName(), "5");
    EXPECT_EQ(group.GetChildObject(5)->GetParent(), &group);
    EXPECT_TRUE(group.HasDynamicChildren());
    EXPECT_TRUE(group.CanCreateChildObject());
}

TEST_F(DynamicGroupTest, FullGroupCreatesOnlyWhatFitsAndRenames)
{
    GroupOfFour group("Group");
    group.CreateChildObject(-1, 3, Object::DIRECT);
    Object* formerFirst = group.GetChildObject(0);

    // Three of four places are taken, so only one of the five requested children is made and the
    // return value is 1. It goes in at index 0 and pushes the former first child to index 1.
    EXPECT_EQ(group.CreateChildObject(0, 5, Object::DIRECT), 1);
    EXPECT_EQ(ChildNames(group), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(group.GetChildObject(1), formerFirst);
    EXPECT_FALSE(group.CanCreateChildObject());
    // A full group reports 0 created and leaves its children as they were.
    EXPECT_EQ(group.CreateChildObject(0, 1, Object::DIRECT), 0);
    EXPECT_EQ(group.GetNumChildren(), 4);
}

TEST_F(DynamicGroupTest, DeletingRenamesOnlyTheChildrenThatMove)
{
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RecordingListener>> listeners;  // outlive the group's children
    UnlimitedGroup group("Group");
    group.CreateChildObject(-1, 4, Object::DIRECT);
    for (int i = 0; i < 4; ++i) {
        listeners.push_back(std::make_unique<RecordingListener>(&log, "child" + std::to_string(i)));
        group.GetChildObject(i)->AddListener(listeners.back().get());
    }
    // The child at index 1 dies with its listener still registered; its
    // ObjectDeleted is expected.
    EXPECT_TRUE(group.DeleteChildObject(1, 1, Object::DIRECT));
    EXPECT_EQ(ChildNames(group), (std::vector<std::string>{"0", "1", "2"}));
    // Removing index 1 moves child2 from 2 to 1 and child3 from 3 to 2, and each is renamed once.
    // child0 sits before the gap, so nothing is logged for it.
    EXPECT_EQ(log, (std::vector<std::string>{"child1: ObjectDeleted @1", "child2: ObjectRenamed @1",
                       "child3: ObjectRenamed @2"}));
    EXPECT_EQ(Census::sDestroyed, 1);
}

TEST_F(DynamicGroupTest, RearrangingRenamesByNewPosition)
{
    UnlimitedGroup group("Group");
    group.CreateChildObject(-1, 3, Object::DIRECT);
    Object* first = group.GetChildObject(0);
    // Entry i is the new position of the child now at i: the first child goes to 2, the second to
    // 0 and the third to 1. Names belong to positions, so the list still reads 0, 1, 2 while the
    // first object is now called "2".
    group.RearrangeChildObject({2, 0, 1}, Object::DIRECT);
    EXPECT_EQ(group.GetChildObject(2), first);
    EXPECT_EQ(ChildNames(group), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_STREQ(first->GetName(), "2");
}

TEST_F(DynamicGroupTest, ChildrenFrom3000OnShareTheCappedName)
{
    UnlimitedGroup group("Group");
    // The indexes run from 0 to 3001, so exactly two children, at 3000 and 3001, get the capped
    // name.
    EXPECT_EQ(group.CreateChildObject(-1, 3002, Object::DIRECT), 3002);
    EXPECT_STREQ(group.GetChildObject(2999)->GetName(), "2999");
    EXPECT_STREQ(group.GetChildObject(3000)->GetName(), ">2999");
    EXPECT_STREQ(group.GetChildObject(3001)->GetName(), ">2999");
    Object* firstCapped = group.GetChildObject(3000);
    // Each child moves down by one. The one from 3000 reaches 2999 and gets a name of its own,
    // while the one from 3001 lands on 3000 and stays capped.
    group.DeleteChildObject(0, 1, Object::DIRECT);
    EXPECT_EQ(group.GetChildObject(2999), firstCapped);
    EXPECT_STREQ(firstCapped->GetName(), "2999");
    EXPECT_STREQ(group.GetChildObject(3000)->GetName(), ">2999");
}

TEST_F(DynamicGroupTest, DestroyingTheGroupDeletesItsChildren)
{
    auto group = std::make_unique<UnlimitedGroup>("Group");
    group->CreateChildObject(-1, 5, Object::DIRECT);
    EXPECT_EQ(Census::Alive(), 5);
    group.reset();
    EXPECT_EQ(Census::Alive(), 0);
    EXPECT_EQ(Census::sDestroyed, 5);
}

TEST_F(DynamicGroupTest, EditWithoutUndoManagerCreatesDirectly)
{
    UnlimitedGroup group("Group");
    // No undo manager is attached here, so EDIT has to take effect at once instead of being
    // recorded.
    EXPECT_EQ(group.CreateChildObject(0, 2, Object::EDIT), 2);
    EXPECT_EQ(group.CreateChildObject(0, 0, Object::EDIT), 0);
    // A change type cast from a bare number still creates the child, which brings the total to 2 +
    // 0 + 1 = 3.
    EXPECT_EQ(group.CreateChildObject(0, 1, static_cast<Object::ChangeType>(5)), 1);
    EXPECT_EQ(group.GetNumChildren(), 3);
}

TEST_F(DynamicGroupTest, CopyFromMatchesTheChildCountThenCopiesByName)
{
    // Remembers which object it was copied from, so the test can check how source and target
    // children were paired.
    struct Copied : CountedObject {
        explicit Copied(const char* name) : CountedObject(name) {}
        void CopyFrom(Object* source) override { copiedFrom = source; }
        Object* copiedFrom = nullptr;
    };
    DynamicSizeObjectGroup<Copied, 3> source("Source");
    DynamicSizeObjectGroup<Copied, 3> target("Target");
    source.CreateChildObject(-1, 2, Object::DIRECT);
    target.CreateChildObject(-1, 3, Object::DIRECT);

    // The target holds three children and the source two, so the third is deleted before the rest
    // are copied one to one. That leaves 2 + 2 = 4 alive.
    target.CopyFrom(&source);
    ASSERT_EQ(target.GetNumChildren(), 2);
    EXPECT_EQ(static_cast<Copied*>(target.GetChildObject(0))->copiedFrom, source.GetChildObject(0));
    EXPECT_EQ(static_cast<Copied*>(target.GetChildObject(1))->copiedFrom, source.GetChildObject(1));
    EXPECT_EQ(Census::Alive(), 4);
}

TEST_F(DynamicGroupTest, AddedChildrenRenameTheOnesAfterThem)
{
    UnlimitedGroup group("Group");
    group.CreateChildObject(-1, 2, Object::DIRECT);
    Element outsider("Outsider");  // inserted as it is, then renamed by position
    group.AddChildObject(&outsider);
    EXPECT_STREQ(outsider.GetName(), "Outsider");  // inserted children keep their names
    // The outsider lives on the stack, so it must leave the group before the group's destructor
    // deletes the remaining children. Passing false takes it out without deleting it.
    group.RemoveChildObjects(2, 1, false);
    Object* first = group.GetChildObject(0);
    // Creating at index 0 shifts the existing children up, and the former first child takes the
    // name of its new place.
    group.CreateChildObject(0, 1, Object::DIRECT);
    EXPECT_STREQ(first->GetName(), "1");
}

} // namespace
} // namespace Quorvane
