/*
 * Checks a meter parameter that gathers readings and publishes them on a timer, and a snapshot
 * that writes recorded values back by object path. Readings go in through SetReading and reach the
 * parameter value when Update runs; the tests call Update themselves. Activation either starts the
 * timer directly or queues the start until DrainSubrateTasks runs it. The snapshot tests reuse the
 * meter fixture for its context and range, and build small object trees whose paths the snapshot
 * must resolve.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ObjectValueSnapshot.h"
#include "Parameter/TimedMeterValue.h"
#include "TestSupport/RunOnAudioThread.h"

namespace Quorvane {
namespace TimedMeterValueTests {

ParameterValue Int(std::int32_t v)
{
    return ParameterValue(v);
}

// Long enough that no tick comes during a test: the tests tick by hand.
constexpr int kNeverDuringTheTest = 3600 * 1000;

class TimedMeterValueTest : public testing::Test {
protected:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    // The minimum of -60 differs from 0, so a reading reset to the minimum cannot be confused with
    // the 0 given to Initialize.
    BasicParameterDescriptor mRange{"Meter", -60, 100, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false};
};

TEST_F(TimedMeterValueTest, PublishesTheReadingOncePerTickAndStartsAgainFromTheMinimum)
{
    TimedMeterValue meter("Level", kNeverDuringTheTest);
    meter.Initialize("Level", &mRange, Int(0), 1);
    EXPECT_FALSE(meter.IsRunning());
    // With false the timer starts within the call, and the reading is set to the minimum.
    meter.Activate(false);
    EXPECT_TRUE(meter.IsActive());
    EXPECT_TRUE(meter.IsRunning());
    EXPECT_EQ(meter.GetReading(), -60);

    meter.SetReading(42);
    meter.Activate(false);  // already active: the reading is kept
    EXPECT_EQ(meter.GetReading(), 42);

    // Update publishes 42 and resets the reading to -60. As no new reading arrives, the second
    // Update publishes -60 instead of holding the old 42.
    meter.Update();
    EXPECT_EQ(meter.GetValue(), Int(42));
    EXPECT_EQ(meter.GetReading(), -60);
    meter.Update();
    EXPECT_EQ(meter.GetValue(), Int(-60));
}

TEST_F(TimedMeterValueTest, AfterDeactivateTheNextTickShowsTheMinimumAndStops)
{
    TimedMeterValue meter("Level", kNeverDuringTheTest);
    meter.Initialize("Level", &mRange, Int(0), 1);
    meter.Activate(false);
    meter.SetReading(77);
    // Deactivate leaves the timer running for one more tick. That tick discards the pending 77,
    // publishes -60 and only then stops the timer, so the last level does not remain on display.
    meter.Deactivate();
    EXPECT_TRUE(meter.IsRunning());
    meter.Update();
    EXPECT_EQ(meter.GetValue(), Int(-60));
    EXPECT_FALSE(meter.IsRunning());
    EXPECT_FALSE(meter.IsValueEditable());
}

TEST_F(TimedMeterValueTest, ActivationFromTheAudioSideStartsTheTimerOnTheEditTransactionThread)
{
    TimedMeterValue meter("Level", kNeverDuringTheTest);
    meter.Initialize("Level", &mRange, Int(0), 1);
    // With true the call only queues the start, so the timer stays stopped until the tasks are
    // drained.
    meter.Activate(true);
    EXPECT_FALSE(meter.IsRunning());
    mContext.DrainSubrateTasks();
    EXPECT_TRUE(meter.IsRunning());
    EXPECT_EQ(meter.GetIntervalMs(), kNeverDuringTheTest);
}

// On an engine audio thread the start goes through the thread's lock-free
// ring; a full ring refuses it and leaves the meter inactive, so a later
// activation tries again.
TEST_F(TimedMeterValueTest, ActivationFromAnEngineAudioThreadIsQueuedLockFreeAndRetriedAfterAFullRing)
{
    TimedMeterValue meter("Level", kNeverDuringTheTest);
    meter.Initialize("Level", &mRange, Int(0), 1);
    SubrateTaskQueue& queue = mContext.GetSubrateTaskQueue();
    // Runs a body on an engine audio thread with mContext installed there for the length of the
    // body.
    auto onAudioThread = [&](const std::function<void()>& body) {
        Testing::RunOnAudioThread(mContext, [&] {
            Context::ScopedInstall install(&mContext);
            body();
        });
    };

    onAudioThread([&] {
        // The loop fills the ring and ends at the first refused post. Activate then causes the
        // second refusal, which gives the count of 2 checked below.
        while (queue.PostFromAudio(kNoObjectId, [] {})) {
        }
        meter.Activate(true);
    });
    EXPECT_EQ(queue.GetAudioRefusedCount(), 2u);
    EXPECT_FALSE(meter.IsActive());
    // Draining runs the empty filler tasks and makes room again; no start was queued, so the meter
    // stays stopped.
    mContext.DrainSubrateTasks();
    EXPECT_FALSE(meter.IsRunning());

    // This time the start is accepted, so the refusal count stays at 2. The meter is active at
    // once but runs only after the drain.
    onAudioThread([&] { meter.Activate(true); });
    EXPECT_EQ(queue.GetAudioRefusedCount(), 2u);
    EXPECT_TRUE(meter.IsActive());
    EXPECT_FALSE(meter.IsRunning());
    mContext.DrainSubrateTasks();
    EXPECT_TRUE(meter.IsRunning());
}

class SnapshotTest : public TimedMeterValueTest {
protected:
    ServerObject mRoot{""};
    ServerObject mTrack{"Track"};
    IntParameter mA;
    IntParameter mB;

    void SetUp() override
    {
        mRoot.AddChildObject(&mTrack);
        mTrack.AddParameter(&mA, "A", &mRange, Int(1));
        mTrack.AddParameter(&mB, "B", &mRange, Int(2));
    }
};

TEST_F(SnapshotTest, RestoreSkipsObjectsThatAreGone)
{
    ObjectValueSnapshot snapshot;
    // An empty snapshot has nothing that could fail, so Restore reports success.
    EXPECT_TRUE(snapshot.Restore());
    snapshot.Record(&mA);
    snapshot.Record(&mB);
    ASSERT_EQ(snapshot.GetEntries().size(), 2u);
    EXPECT_EQ(snapshot.GetEntries()[0].path, "|Track|A");
    EXPECT_EQ(snapshot.GetEntries()[1].value, Int(2));

    mA.SetValue(Int(10), Object::DIRECT);
    mB.SetValue(Int(20), Object::DIRECT);
    EXPECT_TRUE(snapshot.Restore());
    EXPECT_EQ(mA.GetValue(), Int(1));
    EXPECT_EQ(mB.GetValue(), Int(2));

    mA.SetValue(Int(10), Object::DIRECT);
    mB.SetValue(Int(20), Object::DIRECT);
    mTrack.RemoveChildObjects(0, 1, false);  // A leaves the tree
    // The path of A no longer resolves, which makes the result false. A is the first entry, yet B
    // is still restored from 20 to 2, so one missing object does not end the pass.
    EXPECT_FALSE(snapshot.Restore());
    EXPECT_EQ(mB.GetValue(), Int(2));
    EXPECT_EQ(mA.GetValue(), Int(10));
}

TEST_F(SnapshotTest, NamedRootsResolveTheirOwnPaths)
{
    ServerObject root("Root");
    IntParameter level;
    root.AddParameter(&level, "Level", &mRange, Int(5));
    ObjectValueSnapshot snapshot;
    snapshot.Record(&level);
    ASSERT_EQ(snapshot.GetEntries().size(), 1u);
    EXPECT_EQ(snapshot.GetEntries()[0].path, "|Root|Level");
    level.SetValue(Int(9), Object::DIRECT);
    EXPECT_TRUE(snapshot.Restore());
    EXPECT_EQ(level.GetValue(), Int(5));
    // The parameter is declared after root and is destroyed first, so it is taken out of the tree
    // beforehand.
    root.RemoveChildObjects(0, 1, false);
}

} // namespace TimedMeterValueTests
} // namespace Quorvane
