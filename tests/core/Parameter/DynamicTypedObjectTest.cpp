/*
 * Exercises a slot that owns one component of a numbered kind and replaces it when its type
 * changes. A change can come from the type parameter, from SetType or from a stored message;
 * CreateObject makes the new component, and a failed change must leave the old component, its
 * settings and the type as they were. The tests follow a change through the hooks, the listener
 * events, undo and redo, and the pause that holds off the subrate pass. The fixture puts a slot
 * below a performance root with an undo manager, so that edits are recorded and actions can find
 * their objects.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Storage/ObjectTestSupport.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/StringParameterDescriptor.h"
#include "Parameter/DynamicTypedObject.h"
#include "Parameter/NamedDynamicTypedObject.h"
#include "Parameter/ParameterValue.pb.h"
#include "Storage/TypedStorableObjectBase.h"
#include "Storage/UndoManager.h"
#include "SubRate/Fx/Effect.pb.h"

namespace Quorvane {
namespace {

using Testing::ChildNames;
using Testing::FakePerformance;
using Testing::RecordingListener;

ParameterValue Int(int v)
{
    return ParameterValue(std::int32_t{v});
}

BasicParameterDescriptor& LevelDescriptor()
{
    // Components hand this descriptor's address to AddParameter, so it has to outlive them; a
    // function-local static does.
    static BasicParameterDescriptor descriptor("Test Level", 0, 100, nullptr, ParameterDescriptor::NUMERIC_INT,
                                               nullptr, false);
    return descriptor;
}

// A component of kind k with one setting, "Level", whose default is k × 10.
// Stored as the level's IntParameter message.
class Component : public TypedStorableObjectBase<ZarnProtocolMessage::IntParameter, ServerObject> {
public:
    explicit Component(int kind) : TypedStorableObjectBase(""), mKind(kind)
    {
        // A component of kind 2 therefore starts at level 20. The tests set levels off these
        // defaults to tell a kept component from a newly made one.
        AddParameter(&mLevel, "Level", &LevelDescriptor(), Int(kind * 10));
    }

    bool RecallDefaultSettings() override
    {
        mLevel.SetValue(Int(mKind * 10), DIRECT);
        return true;
    }
    void Store(ZarnProtocolMessage::IntParameter& message) const override
    {
        // Store is const, which makes mLevel const here; the cast gives StoreValue the non-const
        // object.
        const_cast<IntParameter&>(mLevel).StoreValue(message);
    }
    void Recall(const ZarnProtocolMessage::IntParameter& message) override { mLevel.RecallValue(message); }

    int Level() const { return mLevel.GetIntValue(); }
    void SetLevel(int level) { mLevel.SetValue(Int(level), DIRECT); }

    const int mKind;

private:
    IntParameter mLevel;
};

using Slot = DynamicTypedObject<Component, int, TypeChangeAction>;

// The kind in the form of the stored effect slot: "Zarn", four zero bytes,
// 00 08, two zero bytes, then the number as little-endian 32 bits.
std::string EncodeKind(int kind)
{
    // The length is passed because the literal contains zero bytes; without it the string would
    // end after "Zarn".
    std::string bytes("Zarn\0\0\0\0\0\x08\0\0", 12);
    const auto k = static_cast<std::uint32_t>(kind);
    // Lowest byte first: kind 3 becomes 03 00 00 00, and -1, converted to unsigned above, becomes
    // FF FF FF FF.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((k >> (8 * i)) & 0xFF));
    return bytes;
}

bool DecodeKind(const std::string& bytes, int& kind)
{
    // Twelve fixed bytes and four for the number make 16. EncodeKind(0) supplies the fixed part
    // for the comparison, so writer and reader cannot drift apart.
    if (bytes.size() != 16 || bytes.compare(0, 12, EncodeKind(0), 0, 12) != 0)
        return false;
    std::uint32_t k = 0;
    // The step through unsigned char keeps a byte such as FF at 255; a signed char would be
    // widened to a negative number and set the higher bits too.
    for (int i = 0; i < 4; ++i)
        k |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[12 + static_cast<std::size_t>(i)])) << (8 * i);
    // The range is not checked here: 3 and -1 decode successfully, and it is left to
    // ReadTypedState to refuse them.
    kind = static_cast<int>(k);
    return true;
}

// A storable slot of kinds 0 to 2 (its descriptor's range); kind 2 can be
// refused to stand for a kind the slot cannot make.
class TestSlot : public TypedStorableObjectBase<ZarnProtocolMessage::Effect, Slot> {
public:
    TestSlot(const char* name, ParameterDescriptor* types, int initial) : TypedStorableObjectBase(name)
    {
        // Initialize runs in this constructor's body, when the object is already a TestSlot with
        // its fields set, so the first component also comes from the CreateObject override below.
        Initialize(types, Int(initial));
    }

    Component* CreateObject(int type) override
    {
        // Counted before the refusal, so mCreated is the number of requests, including those
        // answered with null.
        ++mCreated;
        if (type == mRefused)
            return nullptr;
        return new Component(type);
    }

    // Passes the result on to the caller, while Recall has no return value and leaves a failure
    // visible in mError alone.
    bool TryRecall(const ZarnProtocolMessage::Effect& message) override { return Read(message); }
    void Store(ZarnProtocolMessage::Effect& message) const override
    {
        // WriteTypedState fills in both the kind and the component's own serialized bytes; the
        // effect message then carries the two side by side.
        int type = 0;
        std::string state;
        WriteTypedState(type, state);
        message.set_type_uuid(EncodeKind(type));
        message.set_data(state);
    }
    void Recall(const ZarnProtocolMessage::Effect& message) override { Read(message); }

    // -1 matches none of the kinds 0 to 2, so nothing is refused until a test sets this.
    int mRefused = -1;
    int mCreated = 0;
    std::string mError;

private:
    // Turns the type bytes into a kind before the slot is asked to do anything, so bytes of the
    // wrong form fail without touching the component. Either step can leave its reason in mError.
    bool Read(const ZarnProtocolMessage::Effect& message)
    {
        int type = 0;
        if (!DecodeKind(message.type_uuid(), type)) {
            mError = "the slot's type is not a kind number";
            return false;
        }
        return ReadTypedState(type, message.data(), &mError);
    }
};

class NamedSlot : public NamedDynamicTypedObject<Component> {
public:
    NamedSlot(const char* name, ParameterDescriptor* types, ParameterDescriptor* names, int initial)
        : NamedDynamicTypedObject(name, names)
    {
        Initialize(types, Int(initial));
    }
    Component* CreateObject(int type) override { return new Component(type); }
    // Builds the name from the component current at the time of the call, which is how the name
    // can follow a type change.
    std::string GetDefaultName() override
    {
        // A slot can be asked for things before it has a component, as the hook log shows during
        // construction; the name is then "Kind -1".
        const Component* component = GetObject();
        return "Kind " + std::to_string(component ? component->mKind : -1);
    }
};

// Records the pause adjustments that reach it and answers CanModifyDirectly
// as told.
class PausingPerformance : public FakePerformance {
public:
    using FakePerformance::FakePerformance;
    void AdjustSubratePauseCount(int delta) override { mAdjustments.push_back(delta); }
    std::vector<int> mAdjustments;
};

class DynamicTypedObjectTest : public testing::Test {
protected:
    DynamicTypedObjectTest()
    {
        // The slot reaches the undo manager through its root, so this is needed for EDIT changes
        // to become undoable.
        mRoot.mUndoManager = &mManager;
        mRoot.AddChildObject(&mSlot);
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&mRoot));
    }
    // The finder was made from mRoot's address. A destructor's body runs before the members are
    // destroyed, so the finder is gone before the root is.
    ~DynamicTypedObjectTest() override { UndoableAction::SetObjectFinder(nullptr); }

    // Serializes the whole slot, so that comparing two results checks the kind and the component's
    // settings at once.
    std::string Stored(TestSlot& slot)
    {
        std::string buffer;
        EXPECT_TRUE(slot.WriteToBuffer(buffer));
        return buffer;
    }

    // The order of these members matters. The context is installed before the others are built and
    // stays so until they are destroyed, and the descriptors and the root come before the slot
    // that uses them.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    BasicParameterDescriptor mTypes{"Test Kind", 0, 2, nullptr, ParameterDescriptor::STRING_LIST, nullptr, false};
    StringParameterDescriptor mNames{"Test Name", 32};
    UndoManager mManager{1000, 0};
    PausingPerformance mRoot{""};
    TestSlot mSlot{"Slot", &mTypes, 1};
};

TEST_F(DynamicTypedObjectTest, SlotStartsWithTheInitialKind)
{
    EXPECT_EQ(ChildNames(mSlot), (std::vector<std::string>{"Type", "Object"}));
    ASSERT_NE(mSlot.GetObject(), nullptr);
    // The component is child 1, after the type parameter; the listener events below carry this
    // index.
    EXPECT_EQ(mSlot.GetChildObject(1), mSlot.GetObject());
    EXPECT_EQ(mSlot.GetObject()->mKind, 1);
    EXPECT_EQ(mSlot.GetType(), 1);
    EXPECT_EQ(mSlot.GetTypeParameter().GetValue(), Int(1));
    EXPECT_EQ(mSlot.GetObject()->GetFullPath(), "|Slot|Object");
}

TEST_F(DynamicTypedObjectTest, TypeChangeReplacesTheComponentInPlaceAndUndoes)
{
    // 55 is not kind 1's default of 10, so after the undo it shows that the settings came back,
    // not just the kind.
    mSlot.GetObject()->SetLevel(55);
    RecordingListener listener;
    mSlot.AddListener(&listener);

    mSlot.GetTypeParameter().SetValue(Int(2), Object::EDIT);
    ASSERT_EQ(mSlot.GetObject()->mKind, 2);
    EXPECT_EQ(mSlot.GetObject()->Level(), 20);  // the new kind's defaults
    EXPECT_EQ(mSlot.GetChildObject(1), mSlot.GetObject());
    // One pair of change events at the same index: listeners see a replacement, not a removal
    // followed by an addition.
    EXPECT_EQ(listener.Log(), (std::vector<std::string>{"ChildAboutToChange 1 Object @Slot", "ChildChanged 1 Object @Slot"}));
    ASSERT_TRUE(mManager.CanUndo());

    ASSERT_TRUE(mManager.Undo());
    EXPECT_EQ(mSlot.GetType(), 1);
    EXPECT_EQ(mSlot.GetTypeParameter().GetValue(), Int(1));
    EXPECT_EQ(mSlot.GetObject()->mKind, 1);
    EXPECT_EQ(mSlot.GetObject()->Level(), 55);  // the old kind with its settings

    ASSERT_TRUE(mManager.Redo());
    EXPECT_EQ(mSlot.GetObject()->mKind, 2);
    EXPECT_EQ(mSlot.GetObject()->Level(), 20);
    mSlot.RemoveListener(&listener);
}

// Logs the replacement hooks, with the component current at each.
class HookSlot : public Slot {
public:
    // The hooks are virtual and Initialize is called from this constructor's body, so the making
    // of the first component is logged as well.
    HookSlot(const char* name, ParameterDescriptor* types, int initial) : Slot(name) { Initialize(types, Int(initial)); }
    Component* CreateObject(int type) override { return new Component(type); }
    void DetachObject(Component* old) override { Record("Detach " + std::to_string(old->mKind)); }
    void AttachObject(Component* fresh) override { Record("Attach " + std::to_string(fresh->mKind)); }
    void ObjectAttached(Component* fresh) override { Record("Attached " + std::to_string(fresh->mKind)); }
    void HandleChildrenAdded(int index, int count) override
    {
        // The base class handles the addition first; the entry then shows the component current
        // after that.
        Slot::HandleChildrenAdded(index, count);
        Record("ChildrenAdded " + std::to_string(index));
    }
    void Record(const std::string& event)
    {
        // Taken at the moment of the hook, so an entry tells which component the slot held then,
        // not just which one was passed in.
        const Component* current = GetObject();
        mLog.push_back(event + " current " + (current ? std::to_string(current->mKind) : "none"));
    }
    std::vector<std::string> mLog;
};

TEST_F(DynamicTypedObjectTest, FirstComponentIsAttachedBeforeItIsAnnounced)
{
    HookSlot slot("Hooks", &mTypes, 1);
    // The type parameter is added at index 0 while there is no component yet. The component is
    // made current and attached before its own addition at index 1 is announced, so whoever hears
    // of it finds it ready.
    EXPECT_EQ(slot.mLog,
              (std::vector<std::string>{"ChildrenAdded 0 current none", "Attach 1 current 1", "Attached 1 current 1",
                                        "ChildrenAdded 1 current 1"}));
}

TEST_F(DynamicTypedObjectTest, ListenersOfChildChangedSeeTheNewAttachedComponent)
{
    HookSlot slot("Hooks", &mTypes, 1);
    // Drops the entries from construction, leaving those of the type change.
    slot.mLog.clear();
    Component* old = slot.GetObject();
    RecordingListener listener;
    // Listener events go into the same log as the hooks, which is what lets the order between the
    // two be checked.
    listener.mOnEvent = [&](const std::string& event) {
        if (event.rfind("ChildChanged", 0) == 0) {
            slot.Record("ChildChanged");
            EXPECT_EQ(slot.GetChildObject(1), slot.GetObject());
        } else {
            // ChildAboutToChange: nothing has moved yet.
            EXPECT_EQ(slot.GetObject(), old);
        }
    };
    slot.AddListener(&listener);
    ASSERT_TRUE(slot.SetType(2));
    slot.RemoveListener(&listener);
    // The old component is still current while it is detached. The new one is current from its
    // attach on, and ChildChanged comes last, when both hooks are done.
    EXPECT_EQ(slot.mLog, (std::vector<std::string>{"Detach 1 current 1", "Attach 2 current 2", "Attached 2 current 2",
                                                   "ChildChanged current 2"}));
    EXPECT_EQ(listener.Log(), (std::vector<std::string>{"ChildAboutToChange 1 Object @Hooks", "ChildChanged 1 Object @Hooks"}));
}

TEST_F(DynamicTypedObjectTest, SameTypeMakesNoComponent)
{
    Component* before = mSlot.GetObject();
    const int created = mSlot.mCreated;
    // The slot already has kind 1, so even an EDIT must leave the component, the creation count
    // and the undo history alone.
    mSlot.GetTypeParameter().SetValue(Int(1), Object::EDIT);
    EXPECT_EQ(mSlot.GetObject(), before);
    EXPECT_EQ(mSlot.mCreated, created);
    EXPECT_FALSE(mManager.CanUndo());
}

TEST_F(DynamicTypedObjectTest, StoredSlotReadsBackIntoAnotherSlot)
{
    mSlot.GetTypeParameter().SetValue(Int(2), Object::DIRECT);
    // 37 differs from kind 2's default of 20, so the copy can have it only from the stored bytes.
    mSlot.GetObject()->SetLevel(37);
    const std::string stored = Stored(mSlot);

    // Starts with a kind other than the stored one, so that reading has to replace the component.
    TestSlot copy("Copy", &mTypes, 0);
    RecordingListener listener;
    copy.AddListener(&listener);
    ASSERT_TRUE(copy.ReadFromBuffer(stored)) << copy.mError;
    EXPECT_EQ(copy.GetType(), 2);
    EXPECT_EQ(copy.GetTypeParameter().GetValue(), Int(2));
    EXPECT_EQ(copy.GetObject()->mKind, 2);
    EXPECT_EQ(copy.GetObject()->Level(), 37);
    EXPECT_EQ(ChildNames(copy), (std::vector<std::string>{"Type", "Object"}));
    // Kind and settings arrive as a single replacement; listeners hear of no intermediate state.
    EXPECT_EQ(listener.Log(), (std::vector<std::string>{"ChildAboutToChange 1 Object @Copy", "ChildChanged 1 Object @Copy"}));
    EXPECT_EQ(Stored(copy), stored);
    copy.RemoveListener(&listener);
}

TEST_F(DynamicTypedObjectTest, StoredFileReadsBackTheKindAndSettings)
{
    // The process id and the test's name keep runs that share the temporary directory apart.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
        ("dynamic-typed-" + std::to_string(::getpid()) + "-" +
         testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    mSlot.GetTypeParameter().SetValue(Int(2), Object::DIRECT);
    mSlot.GetObject()->SetLevel(73);
    ASSERT_TRUE(mSlot.WriteToFile(folder / "slot.effect", nullptr));

    TestSlot copy("Copy", &mTypes, 0);
    EXPECT_TRUE(copy.ReadFromFile(folder / "slot.effect", nullptr));
    EXPECT_EQ(copy.GetType(), 2);
    EXPECT_EQ(copy.GetObject()->Level(), 73);
    std::filesystem::remove_all(folder);
}

// One message to be refused. The two strings go into it unchanged, and refused is copied to the
// slot's mRefused.
struct BadInput {
    const char* label;
    std::string typeBytes;
    std::string data;
    int refused;  // kind the slot cannot make, -1 for none
};

class DynamicTypedObjectBadInputTest : public DynamicTypedObjectTest, public testing::WithParamInterface<BadInput> {};

TEST_P(DynamicTypedObjectBadInputTest, IsRefusedWithAReasonAndChangesNothing)
{
    const BadInput& input = GetParam();
    // 44 is not the default, so a component rebuilt behind the same type would show in the
    // comparison of stored bytes.
    mSlot.GetObject()->SetLevel(44);
    mSlot.mRefused = input.refused;
    const std::string before = Stored(mSlot);
    Component* component = mSlot.GetObject();
    RecordingListener listener;
    mSlot.AddListener(&listener);

    ZarnProtocolMessage::Effect message;
    message.set_type_uuid(input.typeBytes);
    message.set_data(input.data);
    EXPECT_FALSE(mSlot.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_FALSE(mSlot.mError.empty());
    // The same pointer is expected: replacing the component with an equal one would also be a
    // failure.
    EXPECT_EQ(mSlot.GetObject(), component);
    EXPECT_EQ(mSlot.GetType(), 1);
    EXPECT_EQ(Stored(mSlot), before);
    EXPECT_TRUE(listener.Log().empty());
    mSlot.RemoveListener(&listener);
}

// The serialized state of a component with this level. The cases below use it as valid data, so
// that the type is their sole reason for refusal.
std::string LevelBytes(int level)
{
    ZarnProtocolMessage::IntParameter message;
    message.set_value(level);
    return message.SerializeAsString();
}

// Kinds 3 and -1 lie just outside 0 to 2. Kind 2 is in range but refused by CreateObject in one
// case and, in another, comes with three FF bytes that do not parse as a level message. The last
// type has 4 bytes, not 16, and fails in DecodeKind.
INSTANTIATE_TEST_SUITE_P(Cases, DynamicTypedObjectBadInputTest,
    testing::Values(BadInput{"KindAboveTheRange", EncodeKind(3), LevelBytes(5), -1},
                    BadInput{"NegativeKind", EncodeKind(-1), LevelBytes(5), -1},
                    BadInput{"KindTheSlotCannotMake", EncodeKind(2), LevelBytes(5), 2},
                    BadInput{"ComponentBytesDoNotParse", EncodeKind(2), std::string("\xff\xff\xff", 3), -1},
                    BadInput{"TypeIsNoKindNumber", std::string("Zarn"), LevelBytes(5), -1}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.label); });

TEST_F(DynamicTypedObjectTest, UnparsableSlotMessageChangesNothing)
{
    const std::string before = Stored(mSlot);
    EXPECT_FALSE(mSlot.ReadFromBuffer(std::string("\x0a\x7f", 2)));
    EXPECT_EQ(Stored(mSlot), before);
}

TEST_F(DynamicTypedObjectTest, KindTheSlotCannotMakeLeavesTypeAndComponent)
{
    mSlot.GetObject()->SetLevel(44);
    Component* component = mSlot.GetObject();
    mSlot.mRefused = 2;
    // SetType reports the refusal to its caller; the parameter has no such result, so below it has
    // to return to 1 to agree with the component.
    EXPECT_FALSE(mSlot.SetType(2));

    mSlot.GetTypeParameter().SetValue(Int(2), Object::DIRECT);
    EXPECT_EQ(mSlot.GetTypeParameter().GetValue(), Int(1));
    EXPECT_EQ(mSlot.GetObject(), component);

    // As an edit: the action fails, and the component keeps its settings.
    mSlot.GetTypeParameter().SetValue(Int(2), Object::EDIT);
    EXPECT_EQ(mSlot.GetTypeParameter().GetValue(), Int(1));
    EXPECT_EQ(mSlot.GetObject(), component);
    EXPECT_EQ(component->Level(), 44);
    // An action that failed must not stay in the history, or a later Undo would reverse something
    // that never took place.
    EXPECT_FALSE(mManager.CanUndo());
}

TEST_F(DynamicTypedObjectTest, PausingRaisesTheAncestorsPauseOnceAndNests)
{
    // With the root not directly modifiable, the slot has to raise the root's pause before it runs
    // a task.
    mRoot.mCanModifyDirectly = false;
    std::vector<int> seenInside;
    bool directInside = false;
    mSlot.PauseSubrateWhileRunningTask([&] {
        // Copied while the task runs, so it holds the +1 but not yet the -1. The 99 marks that the
        // nested task ran; the nested call adds no adjustment of its own.
        seenInside = mRoot.mAdjustments;
        directInside = mSlot.CanModifyDirectly();
        mSlot.PauseSubrateWhileRunningTask([&] { seenInside.push_back(99); });
    });
    EXPECT_EQ(seenInside, (std::vector<int>{+1, 99}));
    EXPECT_TRUE(directInside);
    EXPECT_EQ(mRoot.mAdjustments, (std::vector<int>{+1, -1}));
    EXPECT_FALSE(mSlot.CanModifyDirectly());
    EXPECT_EQ(mSlot.GetPauseCount(), 0);

    // Under a parent that can be modified directly the task runs as it is.
    mRoot.mCanModifyDirectly = true;
    mRoot.mAdjustments.clear();
    bool ran = false;
    mSlot.PauseSubrateWhileRunningTask([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(mRoot.mAdjustments.empty());
}

TEST_F(DynamicTypedObjectTest, TypeChangeInAnActivePerformanceRunsWithTheSubratePassHeldOff)
{
    mRoot.mCanModifyDirectly = false;
    mSlot.GetObject()->SetLevel(61);
    {
        // The pass lives in its own scope, so it has ended before the final checks.
        Testing::SubratePass pass(mContext.GetSubrateTransactionFifo());
        mSlot.GetTypeParameter().SetValue(Int(0), Object::EDIT);
        ASSERT_EQ(mSlot.GetObject()->mKind, 0);
        EXPECT_EQ(mRoot.mAdjustments, (std::vector<int>{+1, -1}));
        ASSERT_TRUE(mManager.Undo());
        // The edit and its undo each raise and lower the pause once, four adjustments in total,
        // and the pass must have run at least that often.
        EXPECT_GE(pass.GetRunCount(), 4u);
    }
    EXPECT_EQ(mSlot.GetObject()->mKind, 1);
    EXPECT_EQ(mSlot.GetObject()->Level(), 61);
    EXPECT_EQ(mRoot.mAdjustments, (std::vector<int>{+1, -1, +1, -1}));
    EXPECT_EQ(mSlot.GetPauseCount(), 0);
}

TEST_F(DynamicTypedObjectTest, ATypeSetInAnActivePerformanceChangesTheComponentOnTheSubratePass)
{
    // The pass reads the component (as an arpeggiator slot's pass does): it
    // must change only inside the pass's transactions.
    mRoot.mCanModifyDirectly = false;
    SubrateTransactionFifo& fifo = mContext.GetSubrateTransactionFifo();
    std::atomic<bool> stop{false};
    std::atomic<bool> changedInPass{false};
    std::atomic<bool> changedOutside{false};
    // Bypassing is off while the thread below is there to run queued transactions, and goes back
    // on once it has been joined.
    fifo.SetBypassed(false);
    std::thread pass([&] {
        const Component* seen = mSlot.GetObject();
        while (!stop.load()) {
            // A difference found here arose between two rounds, outside the transactions; one
            // found after RunQueuedTransactions arose within them.
            if (mSlot.GetObject() != seen)
                changedOutside = true;
            fifo.RunQueuedTransactions();
            if (mSlot.GetObject() != seen)
                changedInPass = true;
            // Taking the new component as the reference keeps one change from being counted again
            // in the next round.
            seen = mSlot.GetObject();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    mSlot.GetTypeParameter().SetValue(Int(2), Object::DIRECT);
    // The loop tests stop at its top, so a round that ran the transaction still makes its
    // comparison before the thread ends.
    stop = true;
    pass.join();
    fifo.SetBypassed(true);
    EXPECT_EQ(mSlot.GetObject()->mKind, 2);
    EXPECT_TRUE(changedInPass);
    EXPECT_FALSE(changedOutside);
}

TEST_F(DynamicTypedObjectTest, PauseEndsWhenTheTaskThrows)
{
    mRoot.mCanModifyDirectly = false;
    // The exception has to reach the caller, and the pause must be lowered on the way out;
    // otherwise the count would stay raised.
    EXPECT_THROW(mSlot.PauseSubrateWhileRunningTask([] { throw std::runtime_error("task"); }), std::runtime_error);
    EXPECT_EQ(mRoot.mAdjustments, (std::vector<int>{+1, -1}));
    EXPECT_EQ(mSlot.GetPauseCount(), 0);
}

TEST_F(DynamicTypedObjectTest, NamedSlotFollowsItsKindUntilRenamed)
{
    NamedSlot slot("0", &mTypes, &mNames, 2);
    mRoot.AddChildObject(&slot);
    // The name comes first and moves the component to index 2, where the events below report it.
    EXPECT_EQ(ChildNames(slot), (std::vector<std::string>{"Name", "Type", "Object"}));
    EXPECT_EQ(slot.GetNameParameter().GetValue(), ParameterValue("Kind 2"));
    EXPECT_FALSE(slot.IsNameEdited());

    RecordingListener listener;
    slot.AddListener(&listener);
    slot.GetTypeParameter().SetValue(Int(0), Object::DIRECT);
    // The name had not been edited, so it is taken afresh from GetDefaultName for the new
    // component.
    EXPECT_EQ(slot.GetNameParameter().GetValue(), ParameterValue("Kind 0"));
    EXPECT_EQ(slot.GetChildObject(2), slot.GetObject());
    EXPECT_EQ(listener.Log(), (std::vector<std::string>{"ChildAboutToChange 2 Object @0", "ChildChanged 2 Object @0"}));
    EXPECT_EQ(slot.GetObject()->GetDisplayPath(&mRoot), "1: Kind 0");

    slot.GetNameParameter().SetValue(ParameterValue("Lead"), Object::DIRECT);
    EXPECT_TRUE(slot.IsNameEdited());
    // After the rename the kind still changes, but the name given by hand stays.
    slot.GetTypeParameter().SetValue(Int(1), Object::DIRECT);
    EXPECT_EQ(slot.GetObject()->mKind, 1);
    EXPECT_EQ(slot.GetNameParameter().GetValue(), ParameterValue("Lead"));
    slot.RemoveListener(&listener);
}

} // namespace
} // namespace Quorvane
