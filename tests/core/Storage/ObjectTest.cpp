/*
 * Tests the object tree: identity numbers, paths and name lookup, display texts, lifetime, and the
 * helpers that pass values through a descriptor. Objects are locals or members linked with
 * AddChildObject, which does not make the parent their owner, so each test decides who dies first.
 * A dying object detaches from its parent and lets go of its children before it reports its own
 * deletion. Where events matter, a recording listener is declared ahead of the object so that it
 * is still alive for that last report.
 */
#include "Storage/Object.h"

#include "core/Storage/ObjectTestSupport.h"

#include <memory>
#include <stdexcept>

namespace Quorvane {
namespace {

using namespace Testing;

using ObjectIdentityTest = ObjectTest;

// The context is fresh for each test, so the numbers can be given exactly. After ids 2 and 3 the
// object with id 2 is destroyed; the next one gets 4, and looking up 2 finds nothing rather than a
// newer object.
TEST_F(ObjectIdentityTest, IdsStartAtTwoAndAreNeverReused)
{
    auto first = std::make_unique<ServerObject>("first");
    ServerObject second("second");
    EXPECT_EQ(first->GetID(), 2u);
    EXPECT_EQ(second.GetID(), 3u);
    EXPECT_EQ(mContext.FindObject(2), first.get());

    first.reset();
    EXPECT_EQ(mContext.FindObject(2), nullptr);
    ServerObject third("third");
    EXPECT_EQ(third.GetID(), 4u);
    EXPECT_EQ(mContext.FindObject(4), &third);
}

// Uses no fixture, so no context is installed while the constructor runs.
TEST(ObjectWithoutContextTest, ConstructionNeedsAnEngineContext)
{
    // Stops here if a context is still installed, as the throw below would then prove nothing.
    ASSERT_EQ(Context::sContext, nullptr);
    EXPECT_THROW(ServerObject("orphan"), std::logic_error);
}

// An object has to remember the context it was built in. Its destructor removes the id from there
// and cannot rely on the context of the thread it happens to run on.
TEST_F(ObjectIdentityTest, ObjectKeepsItsContextOnOtherThreads)
{
    auto object = std::make_unique<ServerObject>("object");
    const std::uint64_t id = object->GetID();
    // The join makes sure the destruction is complete before the lookup. The id was read earlier
    // because the object is gone by now.
    std::thread([&] { object.reset(); }).join();  // no context installed there
    EXPECT_EQ(mContext.FindObject(id), nullptr);
}

// The tree of the path examples: root "" > A > B, plus siblings.
class ObjectPathTest : public ObjectTest {
protected:
    // The members are built in the order root, A, B and destroyed in reverse, so a child leaves
    // its parent while that parent still exists.
    ObjectPathTest()
    {
        mRoot.AddChildObject(&mA);
        mA.AddChildObject(&mB);
    }

    ServerObject mRoot{""};
    ServerObject mA{"A"};
    ServerObject mB{"B"};
};

// Each named object adds a separator and its name. An empty name at the top adds nothing, but
// below a parent it still adds its separator, hence the trailing one in "|A|".
TEST_F(ObjectPathTest, FullPaths)
{
    EXPECT_EQ(mRoot.GetFullPath(), "");
    EXPECT_EQ(mA.GetFullPath(), "|A");
    EXPECT_EQ(mB.GetFullPath(), "|A|B");

    ServerObject unnamed("");
    mA.AddChildObject(&unnamed);
    EXPECT_EQ(unnamed.GetFullPath(), "|A|");

    ServerObject namedRoot("Top");
    EXPECT_EQ(namedRoot.GetFullPath(), "|Top");
}

struct PathCase {
    const char* path;
    const char* expected;  // name of the object found; null for none; "<root>" for the root
};

// Each path runs as a test of its own with a newly built tree.
class FindObjectByPathTest : public ObjectPathTest, public testing::WithParamInterface<PathCase> {};

TEST_P(FindObjectByPathTest, ResolvesFromTheRoot)
{
    const PathCase& c = GetParam();
    Object* found = mRoot.FindObjectByPath(c.path);
    // Null has to be ruled out first, as a std::string cannot be built from it.
    if (c.expected == nullptr)
        EXPECT_EQ(found, nullptr) << c.path;
    else if (std::string(c.expected) == "<root>")
        EXPECT_EQ(found, &mRoot) << c.path;
    else {
        // Ends the test on null, because the next line reads the name through the pointer.
        ASSERT_NE(found, nullptr) << c.path;
        EXPECT_STREQ(found->GetName(), c.expected) << c.path;
    }
}

// Empty parts are skipped, so leading, doubled and trailing separators do not matter: "A||B|"
// resolves like "A|B". A step ".." goes to the parent and fails above the root. "..." is an
// ordinary name that no child has, and upper and lower case differ, so "a|b" finds nothing.
INSTANTIATE_TEST_SUITE_P(Forms, FindObjectByPathTest,
    testing::Values(PathCase{"|A|B", "B"}, PathCase{"A|B", "B"}, PathCase{"A||B|", "B"}, PathCase{"", "<root>"},
        PathCase{"|", "<root>"}, PathCase{"||", "<root>"}, PathCase{"..", nullptr}, PathCase{"A|..|A", "A"},
        PathCase{"A|B|..", "A"}, PathCase{"A|B|..|..", "<root>"}, PathCase{"A|C", nullptr},
        PathCase{"a|b", nullptr}, PathCase{"A|B|C", nullptr}, PathCase{"|A|...", nullptr}));

TEST_F(ObjectPathTest, FindObjectByPathStartsAtTheObjectItself)
{
    EXPECT_EQ(mA.FindObjectByPath("B"), &mB);
    EXPECT_EQ(mB.FindObjectByPath(".."), &mA);
    // Goes from B up to A and to the root, then down again through A to B.
    EXPECT_EQ(mB.FindObjectByPath("..|..|A|B"), &mB);
    // A null path counts as an empty one and gives the object itself.
    EXPECT_EQ(mB.FindObjectByPath(nullptr), &mB);
}

// B already holds index 0 under A, so the twins sit at 1 and 2. A search by name stops at 1, while
// a search by object compares identity and can still find the second twin.
TEST_F(ObjectPathTest, SiblingsWithTheSameNameFindTheFirst)
{
    ServerObject twin1("Twin");
    ServerObject twin2("Twin");
    mA.AddChildObject(&twin1);
    mA.AddChildObject(&twin2);
    EXPECT_EQ(mA.FindChildByName("Twin"), &twin1);
    EXPECT_EQ(mA.GetChildIndexByName("Twin"), 1);
    EXPECT_EQ(mA.GetChildIndex(&twin2), 2);
    EXPECT_EQ(mA.GetChildIndex(&mRoot), -1);
    EXPECT_EQ(mA.GetChildIndexByName("None"), -1);
    EXPECT_EQ(mA.FindChildByName("None"), nullptr);
}

class DisplayPathTest : public ObjectTest {};

// A name made of digits is a zero-based index and is shown one higher, so "1" becomes "2". The
// value of its child called Name follows it. The argument is the ancestor at which the path
// begins, and that ancestor itself is left out.
TEST_F(DisplayPathTest, IndexNamesShowTheirNameChild)
{
    ServerObject list("Slots");
    ServerObject slot("1");
    ValueObject slotName("Name");
    slotName.ApplyValue(ParameterValue("Lead"));
    ServerObject filter("Filter");
    ServerObject cutoff("Cutoff");
    list.AddChildObject(&slot);
    slot.AddChildObject(&slotName);
    slot.AddChildObject(&filter);
    filter.AddChildObject(&cutoff);

    EXPECT_EQ(cutoff.GetDisplayPath(&list), "2: Lead: Filter: Cutoff");
    EXPECT_EQ(cutoff.GetDisplayPath(nullptr), "Slots: 2: Lead: Filter: Cutoff");
    // Relative to itself an object has no path left.
    EXPECT_EQ(cutoff.GetDisplayPath(&cutoff), "");
    EXPECT_EQ(cutoff.GetDisplayPath(&filter), "Cutoff");

    ServerObject stranger("Stranger");
    // An object that is not an ancestor has no effect, so the path starts at the top as it does
    // for null.
    EXPECT_EQ(cutoff.GetDisplayPath(&stranger), "Slots: 2: Lead: Filter: Cutoff");

    // With an empty text the name part disappears together with its separator, leaving no empty
    // piece between the colons.
    slotName.ApplyValue(ParameterValue(""));
    EXPECT_EQ(cutoff.GetDisplayPath(&list), "2: Filter: Cutoff");
}

// The slot has neither a Name nor a Type child and is shown by its number alone. The levels called
// Object and Filter Matrix are left out, so four levels below Top shrink to "1: Cutoff".
TEST_F(DisplayPathTest, IndexWithoutNameOrTypeAndHiddenNames)
{
    ServerObject top("Top");
    ServerObject slot("0");
    ServerObject object("Object");
    ServerObject matrix("Filter Matrix");
    ServerObject cutoff("Cutoff");
    top.AddChildObject(&slot);
    slot.AddChildObject(&object);
    object.AddChildObject(&matrix);
    matrix.AddChildObject(&cutoff);

    EXPECT_EQ(cutoff.GetDisplayPath(&top), "1: Cutoff");
}

TEST_F(DisplayPathTest, TypeChildGivesItsValueText)
{
    RangeDescriptor types(0, 10);
    types.mUnit = "units";  // not shown: the value text is without unit
    ServerObject top("Top");
    // The slot has no name at all and is still shown as number 1.
    ServerObject slot("");
    ValueObject type("Type", &types);
    type.ApplyValue(ParameterValue(7));
    top.AddChildObject(&slot);
    slot.AddChildObject(&type);

    EXPECT_EQ(slot.GetDisplayPath(&top), "1: 7");

    // The increment has to carry through all digits: 2999 gives 3000.
    ServerObject deep("2999");
    slot.AddChildObject(&deep);
    EXPECT_EQ(deep.GetDisplayPath(&slot), "3000");
    // Twenty nines do not fit into 64 bits, yet the result is exact and one digit longer.
    ServerObject huge("99999999999999999999");
    slot.AddChildObject(&huge);
    EXPECT_EQ(huge.GetDisplayPath(&slot), "100000000000000000000");
    // The leading sign means the name is not purely digits, so it is shown unchanged.
    ServerObject capped(">2999");
    slot.AddChildObject(&capped);
    EXPECT_EQ(capped.GetDisplayPath(&slot), ">2999");
}

class ObjectLifecycleTest : public ObjectTest {};

// The listener of the parent hears first. Index 1 is the position the child had behind its
// sibling, and the count is 1.
TEST_F(ObjectLifecycleTest, DestroyingAChildDetachesItBeforeObjectDeleted)
{
    std::vector<std::string> log;
    RecordingListener parentListener(&log, "parent");
    RecordingListener childListener(&log, "child");
    ServerObject parent("Parent");
    ServerObject sibling("Sibling");
    auto child = std::make_unique<ServerObject>("Child");
    parent.AddChildObject(&sibling);
    parent.AddChildObject(child.get());
    parent.AddListener(&parentListener);
    child->AddListener(&childListener);

    child.reset();
    EXPECT_EQ(parent.GetNumChildren(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"parent: ChildRemoved 1 1 @Parent", "child: ObjectDeleted @Child"}));
}

// The parent gives up its children in one step, so one event covers index 0 and count 2 instead of
// one event per child. Both children outlive the block and must no longer point to the destroyed
// parent.
TEST_F(ObjectLifecycleTest, PlainObjectDetachesButDoesNotDeleteItsChildren)
{
    // The counters are static and carry over from earlier tests, so they are cleared before the
    // first counted object is built.
    Census::Reset();
    CountedObject first("First");
    CountedObject second("Second");
    std::vector<std::string> log;
    RecordingListener listener(&log);
    {
        ServerObject parent("Parent");
        parent.AddChildObject(&first);
        parent.AddChildObject(&second);
        parent.AddListener(&listener);
    }
    EXPECT_EQ(Census::Alive(), 2);
    EXPECT_EQ(first.GetParent(), nullptr);
    EXPECT_EQ(second.GetParent(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"ChildRemoved 0 2 @Parent", "ObjectDeleted @Parent"}));
}

// Once both members have detached themselves, the base destructor finds an empty list and adds no
// further ChildRemoved event.
TEST_F(ObjectLifecycleTest, MemberChildrenLeaveTheirOwnerInOrder)
{
    struct Owner : ServerObject {
        Owner() : ServerObject("Owner")
        {
            AddChildObject(&a);
            AddChildObject(&b);
        }
        ServerObject a{"a"};
        ServerObject b{"b"};
    };
    std::vector<std::string> log;
    RecordingListener listener(&log);
    {
        Owner owner;
        owner.AddListener(&listener);
    }
    // Members die before the owner's base part: b first, then a.
    EXPECT_EQ(log, (std::vector<std::string>{"ChildRemoved 1 1 @Owner", "ChildRemoved 0 1 @Owner",
                       "ObjectDeleted @Owner"}));
}

// Six calls leave two events. The enablement line still carries the old name, while the rename
// line carries the new one, so listeners are told after the name has changed.
TEST_F(ObjectLifecycleTest, EnablementAndRenameNotifyOnlyOnChange)
{
    std::vector<std::string> log;
    RecordingListener listener(&log);
    ServerObject object("Old");
    object.AddListener(&listener);

    EXPECT_TRUE(object.IsEnabled());
    object.SetEnabled(true);
    object.SetEnabled(false);
    EXPECT_FALSE(object.IsEnabled());
    object.Rename("Old");
    const std::string sameText = "Old";
    // Names are compared by content; comparing pointers would report a change here.
    object.Rename(sameText.c_str());  // another pointer, same bytes
    object.Rename("New");
    EXPECT_STREQ(object.GetName(), "New");
    // SetName changes the name without telling the listeners, unlike Rename.
    object.SetName("Quiet");
    EXPECT_EQ(log, (std::vector<std::string>{"ObjectEnablementChanged @Old", "ObjectRenamed @New"}));
}

// The search for a storable object begins with the object itself and then climbs, giving null when
// it passes the top. The second half pins the answers of an object that overrides nothing: no
// database id, a reference to itself and the default undo manager.
TEST_F(ObjectLifecycleTest, StorableAncestorAndDatabaseDefaults)
{
    struct Storable : ServerObject {
        using ServerObject::ServerObject;
        bool IsStorable() override { return true; }
    };
    Storable storable("Stored");
    ServerObject middle("Middle");
    ServerObject leaf("Leaf");
    storable.AddChildObject(&middle);
    middle.AddChildObject(&leaf);

    EXPECT_EQ(leaf.FindStorableAncestor(), &storable);
    EXPECT_EQ(storable.FindStorableAncestor(), &storable);
    ServerObject alone("Alone");
    EXPECT_EQ(alone.FindStorableAncestor(), nullptr);

    EXPECT_FALSE(leaf.HasDatabaseUuid());
    EXPECT_TRUE(leaf.GetSourceDatabaseUuid().IsNull());
    EXPECT_STREQ(leaf.GetStorageTypeName(), "Unknown");
    EXPECT_EQ(leaf.GetReferencedObject().Get(), &leaf);
    EXPECT_EQ(leaf.GetUndoManager(), GetDefaultUndoManager());
}

// Two accessors with different answers to a bad index: GetChildAt throws, GetChildObject returns
// null. With one child, 1 is the first index past the end.
TEST_F(ObjectLifecycleTest, GetChildAtThrowsOutsideTheList)
{
    ServerObject parent("Parent");
    EXPECT_THROW(parent.GetChildAt(0), std::out_of_range);
    ServerObject child("Child");
    parent.AddChildObject(&child);
    EXPECT_EQ(parent.GetChildAt(0), &child);
    EXPECT_THROW(parent.GetChildAt(1), std::out_of_range);
    EXPECT_THROW(parent.GetChildAt(-1), std::out_of_range);
    EXPECT_EQ(parent.GetChildObject(1), nullptr);
    EXPECT_EQ(parent.GetChildObject(-1), nullptr);
}

// The collection takes values whose descriptor allows modulation, goes down through containers,
// and stops at values and at objects with another modulation context. Mode fails on its
// descriptor, Hidden lies below a value, and InnerTarget belongs to the inner context.
TEST_F(ObjectLifecycleTest, CollectModulationTargetsStaysInItsModulationContext)
{
    struct Context2 : ServerObject {
        using ServerObject::ServerObject;
        // The cast merely gives each such object a distinct address as its context. No
        // ModulationContext lies behind it, so nothing may be called through the pointer.
        ModulationContext* GetModulationContext() override { return reinterpret_cast<ModulationContext*>(this); }
    };
    RangeDescriptor modulatable(0, 10);
    modulatable.mCanModulate = true;
    RangeDescriptor fixed(0, 10);

    Context2 program("Program");
    ValueObject cutoff("Cutoff", &modulatable);
    ValueObject mode("Mode", &fixed);
    ServerObject filter("Filter");
    ValueObject resonance("Resonance", &modulatable);
    ValueObject modulatedParent("Drive", &modulatable);
    ValueObject hidden("Hidden", &modulatable);  // below a value: not visited
    Context2 inner("Inner");
    ValueObject innerTarget("InnerTarget", &modulatable);

    program.AddChildObject(&cutoff);
    program.AddChildObject(&mode);
    program.AddChildObject(&filter);
    filter.AddChildObject(&resonance);
    program.AddChildObject(&modulatedParent);
    modulatedParent.AddChildObject(&hidden);
    program.AddChildObject(&inner);
    inner.AddChildObject(&innerTarget);

    std::vector<ObjectReference> targets;
    program.CollectModulationTargets(targets);
    std::vector<std::string> names;
    for (const ObjectReference& target : targets)
        names.emplace_back(target->GetName());
    // Targets directly below the start come before deeper ones: Drive was added after Filter, but
    // precedes Resonance, which lies inside Filter.
    EXPECT_EQ(names, (std::vector<std::string>{"Cutoff", "Drive", "Resonance"}));
}

// The object keeps the value and leaves text, limits and storage form to its descriptor. The
// descriptor is asked anew on each call, so changing the unit of the range shows at once in the
// next text.
TEST_F(ObjectLifecycleTest, ValueHelpersGoThroughTheDescriptor)
{
    RangeDescriptor range(0, 100);
    ValueObject level("Level", &range);
    level.ApplyValue(ParameterValue(42));

    // A percent sign follows the number directly, other units are set off by a space, and an empty
    // unit adds nothing.
    range.mUnit = "%";
    EXPECT_EQ(level.GetValueTextWithUnit(ParameterValue(42)), "42%");
    EXPECT_EQ(level.GetValueText(true), "42%");
    range.mUnit = "dB";
    EXPECT_EQ(level.GetValueText(true), "42 dB");
    EXPECT_EQ(level.GetValueText(false), "42");
    range.mUnit = "";
    EXPECT_EQ(level.GetValueText(true), "42");

    EXPECT_EQ(level.GetMinimumValue(), ParameterValue(0));
    EXPECT_EQ(level.GetMaximumValue(), ParameterValue(100));
    // The text goes through the clipping of the descriptor, so 250 ends at the maximum of 100.
    EXPECT_EQ(level.ConvertTextToValue("250"), ParameterValue(100));
    // The test descriptor stores a tenth of the value, so 42 is written as 4.2 and 5.5 is read
    // back as 55.
    EXPECT_EQ(level.GetValueForStorage(), ParameterValue(4.2f));
    level.SetValueFromStorage(ParameterValue(5.5f));
    EXPECT_EQ(level.GetValue(), ParameterValue(55));
    EXPECT_TRUE(level.IsValidValue(ParameterValue(3)));
    EXPECT_FALSE(level.IsValidValue(ParameterValue(range.mRejected)));
    EXPECT_TRUE(level.HasValue());

    // An object without a descriptor of its own falls back to the shared dummy, so these calls
    // need no null check and give neutral answers.
    ServerObject container("Container");
    EXPECT_FALSE(container.HasValue());
    EXPECT_EQ(container.GetParameterDescriptor(), ValueDescriptor::GetDummy());
    EXPECT_EQ(container.GetValueAsText(ParameterValue(5)), "");
    EXPECT_FALSE(container.CanModulate());
}

} // namespace
} // namespace Quorvane
