/*
 * Drives ServerObject's value edits: direct sets, undoable edits, relative steps, suggestions and
 * edits queued for another thread. The fixtures hang a ValueObject under a recording parent, so an
 * edit shows up as ordered log lines, a stored value and an apply count. A set clips the value,
 * ignores it if it is invalid or unchanged, tells parent and listeners, stores, then tells them
 * again. Queued edits sit in the context's sub-rate task queue until a test drains it, and a task
 * whose object has died by then is passed over.
 */
#include "Storage/ServerObject.h"

#include "TestSupport/RunOnAudioThread.h"
#include "core/Storage/ObjectTestSupport.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace Quorvane {
namespace ServerObjectValueTests {

using namespace Testing;

// Members are destroyed in reverse order, so mValue goes first, while the parent, descriptor,
// listener and log it is tied to still exist. Keep that order when adding members.
class ValueEditTest : public ObjectTest {
protected:
    ValueEditTest()
    {
        mParent.AddChildObject(&mValue);
        mValue.AddListener(&mListener);
        // Attaching the child may already have logged something; the tests compare or index the
        // log from its start.
        mParent.Log().clear();
    }

    std::vector<std::string> mLog;
    RecordingListener mListener{&mLog, "listener"};  // outlives the objects it hears
    RangeDescriptor mRange{0, 100};
    HookRecorder mParent{"Parent", &mLog};
    ValueObject mValue{"Value", &mRange};
};

TEST_F(ValueEditTest, DirectSetClipsThenTellsParentAndListenersAroundTheStore)
{
    // 250 lies above the range's 100, so the parent already sees 100 before the store. The 2 that
    // ends the parent's second line is the change type, here DIRECT.
    mValue.SetValue(ParameterValue(250), Object::DIRECT);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(100));
    EXPECT_EQ(mLog, (std::vector<std::string>{"HandleChildValueAboutToChange Value 100",
                        "listener: ObjectValueAboutToChange @Value", "HandleChildValueChanged Value 2",
                        "listener: ObjectValueChanged @Value"}));
}

TEST_F(ValueEditTest, UnchangedOrInvalidValuesAreIgnored)
{
    mValue.SetValue(ParameterValue(5), Object::DIRECT);
    // From here on nothing may be logged: 5 is already stored, so it is ignored as DIRECT and as
    // EDIT alike, and 7 is turned down by the descriptor. The apply count stays at the 1 left by
    // the first set.
    mLog.clear();
    mValue.SetValue(ParameterValue(5), Object::DIRECT);
    mValue.SetValue(ParameterValue(5), Object::EDIT);
    mRange.mRejected = 7;
    mValue.SetValue(ParameterValue(7), Object::DIRECT);
    EXPECT_TRUE(mLog.empty());
    EXPECT_EQ(mValue.GetValue(), ParameterValue(5));
    EXPECT_EQ(mValue.mApplyCount, 1);
}

TEST_F(ValueEditTest, ParentMayChangeTheValueBeforeItIsApplied)
{
    // The hook gets the value by reference ahead of the store, so what it writes there is what is
    // stored: 30 becomes 60.
    mParent.mOnChildValueAboutToChange = [](Object*, ParameterValue& value) { value.SetInt(value.GetAsInt() * 2); };
    mValue.SetValue(ParameterValue(30), Object::DIRECT);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(60));
}

// The change type passed to SetValue and the one the parent is told afterwards. Both are plain
// ints, so numbers outside the enum can be cases too.
struct ChangeTypeCase {
    int changeType;
    int seenByParent;
};

class ChangeTypeTest : public ValueEditTest, public testing::WithParamInterface<ChangeTypeCase> {};

TEST_P(ChangeTypeTest, OutsideAPerformanceEveryEditIsAppliedDirectly)
{
    const ChangeTypeCase& c = GetParam();
    mValue.SetValue(ParameterValue(9), static_cast<Object::ChangeType>(c.changeType));
    EXPECT_EQ(mValue.GetValue(), ParameterValue(9));
    // Entry 2 is the parent's notice after the store; entries 0 and 1 are the two notices before
    // it.
    EXPECT_EQ(mLog.at(2), "HandleChildValueChanged Value " + std::to_string(c.seenByParent));
}

// EDIT with the default undo manager becomes DIRECT; an unknown change type
// (7) is handled as DIRECT.
INSTANTIATE_TEST_SUITE_P(Cases, ChangeTypeTest,
    testing::Values(ChangeTypeCase{Object::EDIT, Object::DIRECT}, ChangeTypeCase{Object::UNDO_REDO, Object::UNDO_REDO},
        ChangeTypeCase{Object::DIRECT, Object::DIRECT}, ChangeTypeCase{7, Object::DIRECT},
        ChangeTypeCase{-1, Object::DIRECT}));

TEST_F(ValueEditTest, EditWithTheInstalledDefaultUndoManagerIsDirect)
{
    FakeUndoManager defaultManager;
    UndoManagerBase* const installed = GetDefaultUndoManager();
    SetDefaultUndoManager(&defaultManager);
    mValue.SetValue(ParameterValue(11), Object::EDIT);
    // The default is shared state, so the earlier manager goes back before defaultManager leaves
    // scope. Otherwise later edits would meet a pointer to a destroyed object.
    SetDefaultUndoManager(installed);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(11));
    // The manager was given no action, although the edit came in as EDIT.
    EXPECT_EQ(defaultManager.mPerformCount, 0);
    EXPECT_EQ(mLog.at(2), "HandleChildValueChanged Value 2");
}

// Puts the value below a performance with an undo manager of its own, which is not the installed
// default. The manager and the range are declared before the objects that point to them, so they
// are destroyed after them.
class PerformanceEditTest : public ObjectTest {
protected:
    PerformanceEditTest()
    {
        mPerformance.mUndoManager = &mManager;
        mPerformance.AddChildObject(&mValue);
        mPerformance.Log().clear();
    }

    FakeUndoManager mManager;
    RangeDescriptor mRange{0, 100};
    FakePerformance mPerformance{"Performance"};
    ValueObject mValue{"Value", &mRange};
};

TEST_F(PerformanceEditTest, EditOfAValueThatMayNotBeUndoneIsDirect)
{
    mRange.mAllowUndo = false;
    mValue.SetValue(ParameterValue(3), Object::EDIT);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(3));
    // Type 2 shows that the EDIT was turned into DIRECT once the descriptor ruled out undo, rather
    // than dropped.
    EXPECT_EQ(mPerformance.Log().back(), "HandleChildValueChanged Value 2");
}

TEST_F(PerformanceEditTest, EditInAnInactivePerformanceOrOfANonEditableValueIsDropped)
{
    mPerformance.mActive = false;
    mValue.SetValue(ParameterValue(3), Object::EDIT);
    // Active again, so that the second edit can only be stopped by mEditable.
    mPerformance.mActive = true;
    mValue.mEditable = false;
    mValue.SetValue(ParameterValue(4), Object::EDIT);
    // The object starts out null, so neither 3 nor 4 arrived.
    EXPECT_TRUE(mValue.GetValue().IsNull());
    EXPECT_EQ(mValue.mApplyCount, 0);
    EXPECT_EQ(mManager.mPerformCount, 0);

    // DIRECT still applies.
    mValue.SetValue(ParameterValue(4), Object::DIRECT);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(4));
}

TEST_F(PerformanceEditTest, EditWithoutAValueChangeActionIsAppliedDirectly)
{
    // A missing action does not lose the edit: the value is stored without going through the undo
    // manager.
    mValue.mWithoutValueChangeAction = true;
    mValue.SetValue(ParameterValue(8), Object::EDIT);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(8));
    EXPECT_EQ(mManager.mPerformCount, 0);
}

TEST_F(PerformanceEditTest, StoreRunsOnTheSubrateSideWhenTheAudioSideReadsTheValue)
{
    // The store moves to the other thread when two conditions hold together: the performance may
    // not be changed directly, and the sub-rate side uses the value. The steps below start with
    // both and then lift one at a time.
    mPerformance.mCanModifyDirectly = false;
    // Has to exist before the first set, because SetValue comes back only after the store has run
    // on that side.
    SubratePass subrate(mContext.GetSubrateTransactionFifo());

    mValue.mUsedBySubrate = true;
    mValue.SetValue(ParameterValue(12), Object::DIRECT);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(12));  // in place when SetValue returns
    EXPECT_EQ(mValue.mAppliedOn, subrate.GetId());

    // Values the sub-rate side does not read are stored by the caller.
    mValue.mUsedBySubrate = false;
    mValue.SetValue(ParameterValue(13), Object::DIRECT);
    EXPECT_EQ(mValue.mAppliedOn, std::this_thread::get_id());

    // So are all values of an object that may be changed directly.
    mPerformance.mCanModifyDirectly = true;
    mValue.mUsedBySubrate = true;
    mValue.SetValue(ParameterValue(14), Object::DIRECT);
    EXPECT_EQ(mValue.mAppliedOn, std::this_thread::get_id());
}

TEST_F(ValueEditTest, RelativeStepsGoThroughTheDescriptorAndSetValue)
{
    // With false a step counts one here, so 50 + 3 = 53. With true it counts ten: 53 - 2 * 10 =
    // 33, and 33 + 100 * 10 = 1033, which ends up as 100.
    mValue.SetValue(ParameterValue(50), Object::DIRECT);
    mValue.SetValueByRelativeSteps(3, false, Object::DIRECT);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(53));
    mValue.SetValueByRelativeSteps(-2, true, Object::DIRECT);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(33));
    mValue.SetValueByRelativeSteps(100, true, Object::DIRECT);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(100));  // clipped by SetValue
}

TEST_F(ValueEditTest, SuggestValueTellsButChangesNothing)
{
    mValue.SetValue(ParameterValue(10), Object::DIRECT);
    mLog.clear();

    // 500 is clipped to 100 before it is passed on, both to the object's own record and to the
    // parent. Listeners hear nothing of it.
    mValue.SuggestValue(ParameterValue(500));
    mValue.SuggestValue(ParameterValue(10));  // the current value: not suggested
    mRange.mRejected = 20;
    mValue.SuggestValue(ParameterValue(20));  // invalid: not suggested

    EXPECT_EQ(mValue.GetValue(), ParameterValue(10));
    ASSERT_EQ(mValue.mSuggested.size(), 1u);
    EXPECT_EQ(mValue.mSuggested[0], ParameterValue(100));
    EXPECT_EQ(mLog, (std::vector<std::string>{"ChildValueSuggested Value 100"}));
}

TEST_F(ValueEditTest, ContainerWithoutValueTakesAndNotifiesAnyValue)
{
    // The dummy descriptor accepts everything; the container stores nothing.
    RecordingListener listener(&mLog, "container");
    // Declared after its listener, so the listener still exists when the container is destroyed.
    ServerObject container("Container");
    container.AddListener(&listener);
    mLog.clear();
    container.SetValue(ParameterValue(1), Object::DIRECT);
    EXPECT_EQ(mLog.size(), 2u);
    // The first set stored nothing, so the container is still null and this set counts as
    // unchanged. The log keeps the two lines of the first set.
    container.SetValue(ParameterValue(), Object::DIRECT);  // equals its null value
    EXPECT_EQ(mLog.size(), 2u);
}

TEST_F(ValueEditTest, EditTransactionRunsOnTheEditThreadOnlyForLiveObjects)
{
    auto doomed = std::make_unique<ValueObject>("Doomed", &mRange);
    EXPECT_TRUE(mValue.SetValueAsEditTransaction(ParameterValue(40), Object::DIRECT));
    EXPECT_TRUE(doomed->SetValueAsEditTransaction(ParameterValue(41), Object::DIRECT));
    EXPECT_TRUE(mValue.GetValue().IsNull());  // queued, not run
    // Both posts were accepted while their objects lived. Destroying this one before the drain
    // must keep its task from running, so only the edit to 40 is counted.
    doomed.reset();

    std::size_t ran = 0;
    std::thread editThread([&] {
        Context::ScopedInstall install(&mContext);
        ran = mContext.DrainSubrateTasks();
    });
    // The thread writes ran, so it may be read only after the join.
    editThread.join();
    EXPECT_EQ(ran, 1u);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(40));

    // The current value queues nothing.
    EXPECT_TRUE(mValue.SetValueAsEditTransaction(ParameterValue(40), Object::DIRECT));
    EXPECT_EQ(mContext.GetSubrateTaskQueue().GetQueuedCount(), 0u);
}

TEST_F(ValueEditTest, EditTransactionReportsAFullQueue)
{
    int accepted = 0;
    bool refused = false;
    // The values stay within 1 to 100 (i = 99 gives 100, i = 100 gives 1), so none equals the null
    // still stored and each call has to post. 255 fit and the 256th is refused; the bound of 300
    // ends the loop if no call is.
    for (int i = 1; i <= 300 && !refused; ++i) {
        if (mValue.SetValueAsEditTransaction(ParameterValue(i % 100 + 1), Object::DIRECT))
            ++accepted;
        else
            refused = true;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(accepted, 255);
    // Runs the waiting edits while mValue still exists.
    mContext.DrainSubrateTasks();
}

TEST_F(ValueEditTest, TaskQueuePostTakesConstAndNonConstServerObjects)
{
    SubrateTaskQueue& queue = mContext.GetSubrateTaskQueue();
    const ValueObject& constValue = mValue;
    EXPECT_EQ(constValue.GetID(), mValue.GetID());
    auto doomed = std::make_unique<ValueObject>("Doomed", &mRange);
    const ServerObject* constDoomed = doomed.get();
    int ran = 0;
    EXPECT_TRUE(queue.Post(&mValue, [&] { ++ran; }));
    EXPECT_TRUE(queue.Post(&constValue, [&] { ++ran; }));
    // If this ran for the destroyed object, ran would end at 102 instead of 2.
    EXPECT_TRUE(queue.Post(constDoomed, [&] { ran += 100; }));
    doomed.reset();
    EXPECT_EQ(mContext.DrainSubrateTasks(), 2u);
    EXPECT_EQ(ran, 2);
}

// A value sent from an audio thread and whether it can be queued. Text is accepted up to
// kMaxAudioEditTextLength bytes; one byte more and the call returns false.
struct AudioEditCase {
    const char* name;
    ParameterValue value;
    bool accepted;
};

TEST_F(ValueEditTest, EditTransactionFromAnAudioThreadCarriesValuesThatFitInline)
{
    const std::string longest(ServerObject::kMaxAudioEditTextLength, 'x');
    const AudioEditCase cases[] = {
        {"int", ParameterValue(std::int32_t{-7}), true},
        {"int64", ParameterValue(std::int64_t{1} << 40), true},
        {"float", ParameterValue(2.5f), true},
        {"uuid", ParameterValue(Uuid::Parse("5a61726e-0001-0000-0000-00000000002a")), true},
        {"short text", ParameterValue("short"), true},
        {"longest text", ParameterValue(longest), true},
        {"text one byte too long", ParameterValue(longest + "y"), false},
        {"long text", ParameterValue(std::string(100, 'z')), false},
    };
    SubrateTaskQueue& queue = mContext.GetSubrateTaskQueue();
    for (const AudioEditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made without mRange, whose bounds would clip values such as -7. A fresh target for each
        // case starts out null, so a refused edit shows as a null value and no store.
        ValueObject target("Target");
        // Starts as the wrong answer, so the case fails if the call is not made.
        bool result = !c.accepted;
        bool audioPath = false;
        RunOnAudioThread(mContext, [&] {
            audioPath = queue.IsAudioPostThread();
            result = target.SetValueAsEditTransaction(c.value, Object::DIRECT);
        });
        EXPECT_TRUE(audioPath);
        EXPECT_EQ(result, c.accepted);
        EXPECT_EQ(mContext.DrainSubrateTasks(), c.accepted ? 1u : 0u);
        EXPECT_EQ(target.mValue, c.accepted ? c.value : ParameterValue());
        EXPECT_EQ(target.mApplyCount, c.accepted ? 1 : 0);
    }
    // Text that is too long is turned down without being counted here.
    EXPECT_EQ(queue.GetAudioRefusedCount(), 0u);
}

TEST_F(ValueEditTest, EditTransactionFromAnAudioThreadDoesNotReadTheCurrentValue)
{
    mValue.SetValue(ParameterValue(40), Object::DIRECT);
    auto doomed = std::make_unique<ValueObject>("Doomed", &mRange);
    bool same = false, other = false, ofDoomed = false;
    RunOnAudioThread(mContext, [&] {
        // 40 is already stored, yet the edit is queued: on this path the comparison waits until
        // the task runs. On the test's own thread the same call would return true and queue
        // nothing.
        same = mValue.SetValueAsEditTransaction(ParameterValue(40), Object::DIRECT);
        other = mValue.SetValueAsEditTransaction(ParameterValue(50), Object::DIRECT);
        ofDoomed = doomed->SetValueAsEditTransaction(ParameterValue(60), Object::DIRECT);
    });
    EXPECT_TRUE(same && other && ofDoomed);
    EXPECT_EQ(mContext.GetSubrateTaskQueue().GetQueuedCount(), 3u);
    doomed.reset();
    // The edit to the current value changes nothing when it runs.
    EXPECT_EQ(mContext.DrainSubrateTasks(), 2u);
    EXPECT_EQ(mValue.GetValue(), ParameterValue(50));
    // One store comes from the direct set of 40 and one from the queued 50. The queued 40 ran but
    // stored nothing.
    EXPECT_EQ(mValue.mApplyCount, 2);
    EXPECT_EQ(mContext.GetSubrateTaskQueue().GetDiscardedCount(), 1u);
}

TEST_F(ValueEditTest, EditTransactionsOfStorageNeedAStorableObject)
{
    EXPECT_FALSE(mValue.ReadFromBufferAsEditTransaction("bytes"));
    EXPECT_FALSE(mValue.RecallDefaultSettingsAsEditTransaction());

    // Declares itself storable and keeps the bytes it is handed, so the test can see that the read
    // took place.
    struct Storable : ServerObject {
        using ServerObject::ServerObject;
        bool IsStorable() override { return true; }
        bool ReadFromBuffer(const std::string& buffer) override
        {
            read = buffer;
            return true;
        }
        std::string read;
    };
    Storable storable("Storable");
    EXPECT_TRUE(storable.ReadFromBufferAsEditTransaction("bytes"));
    // No drain is needed, unlike for the value edits above: the buffer has been read by the time
    // the call returns.
    EXPECT_EQ(storable.read, "bytes");
    EXPECT_FALSE(storable.RecallDefaultSettingsAsEditTransaction());  // no defaults
}

} // namespace ServerObjectValueTests
} // namespace Quorvane
