// The panel's step poll over a patch whose step state the test writes: each
// tick hands what the bound patch answers on the sub-rate side to the lanes'
// display (nothing while no patch is bound), and the poll waits for the pass
// holding the object tree's read side only: another thread reads the tree
// meanwhile, nobody holds the write side, and a writer (which could delete
// or swap the patch) gets in only once the pass has read the patch.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Engine/Context/SubrateTransactionFifo.h"
#include "Products/Common/MainLib/Panel/PatchSequenceListener.h"
#include "SubRate/VoiceModels/ProgramPatchOff.h"
#include "SubRate/VoiceModels/VoiceModelOff.h"
#include "TestSupport/SoundPagesRig.h"

namespace Quorvane::Testing {
namespace {

using namespace CommonPanel;
using Clock = std::chrono::steady_clock;

// A patch that answers the step state it was given, on whichever thread
// runs the pass, and counts the answers.
class SteppingPatch : public ProgramPatchOff {
public:
    explicit SteppingPatch(VoiceModelBase& model) : ProgramPatchOff(model, nullptr) {}

    bool FillStepState(PatchStepState& state) override
    {
        fills.fetch_add(1, std::memory_order_acq_rel);
        state = answer;
        return playing;
    }

    PatchStepState answer;
    bool playing = false;
    std::atomic<int> fills{0};
};

PatchStepState Steps(std::initializer_list<int> steps)
{
    PatchStepState state;
    int i = 0;
    for (const int step : steps)
        state.currentStep[static_cast<std::size_t>(i++)] = step;
    return state;
}

class PatchSequenceListenerTest : public SoundPagesRig {
protected:
    void SetUp() override
    {
        SoundPagesRig::SetUp();
        if (HasFatalFailure())
            return;
        mModel = std::make_unique<VoiceModelOff>();
        mPatch = std::make_unique<SteppingPatch>(*mModel);
        auto lock = Lock();
        Listener().SetServerObject(mPatch.get(), false);
    }
    void TearDown() override
    {
        if (mPanel && mPatch) {
            auto lock = Lock();
            Listener().ServerObjectListener::SetServerObject(nullptr, false);
        }
        mPatch.reset();
        mModel.reset();
        SoundPagesRig::TearDown();
    }

    PatchSequenceListener& Listener() { return mPanel->GetPatchSequenceListener(); }
    SubrateTransactionFifo& Fifo() { return mContext->GetSubrateTransactionFifo(); }
    // What the lanes' display was last handed.
    PatchStepState Shown() { return mPanel->GetLaneSnapshot(); }
    void Show(const PatchStepState& state)
    {
        auto lock = Lock();
        mPanel->UpdateSequenceSteps(state, true);
    }

    std::unique_ptr<VoiceModelOff> mModel;
    std::unique_ptr<SteppingPatch> mPatch;
};

TEST_F(PatchSequenceListenerTest, EachTickShowsWhatTheBoundPatchAnswersOnTheLanes)
{
    const PatchStepState earlier = Steps({5, 5, 5, 5, 5, 5, 5, 5});
    struct Case {
        const char* label;
        bool bound;
        PatchStepState answer;
        bool playing;
        PatchStepState shown;
        int fills;
    };
    const std::vector<Case> cases = {
        {"a note plays steps on some lanes", true, Steps({0, 1, 2, -1, -1, -1, 3, 1}), true,
         Steps({0, 1, 2, -1, -1, -1, 3, 1}), 1},
        {"no note plays", true, PatchStepState{}, false, PatchStepState{}, 1},
        {"no patch bound: nothing asked, nothing shown", false, Steps({0, 0, 0, 0, 0, 0, 0, 0}), true, earlier, 0},
    };
    ASSERT_TRUE(Fifo().IsBypassed()) << "no audio loop: the pass's work runs on the poll at once";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            auto lock = Lock();
            Listener().SetServerObject(c.bound ? mPatch.get() : nullptr, false);
        }
        Show(earlier);
        mPatch->answer = c.answer;
        mPatch->playing = c.playing;
        const int fills = mPatch->fills;
        const int polls = Listener().GetPollCount();
        Advance(PatchSequenceListener::kPollIntervalMs);
        EXPECT_EQ(mPatch->fills - fills, c.fills);
        EXPECT_EQ(Listener().GetPollCount() - polls, c.fills);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(Listener().GetStepState(), c.bound ? c.answer : PatchStepState{});
    }
}

TEST_F(PatchSequenceListenerTest, ThePollWaitsForThePassOnTheTreesReadSideAndAWriterOnlyAfterThePassReadThePatch)
{
    ObjectTreeLock& tree = mContext->GetObjectTreeLock();
    ASSERT_TRUE(Fifo().IsBypassed());
    const PatchStepState earlier = Steps({5, 5, 5, 5, 5, 5, 5, 5});
    Show(earlier);
    mPatch->answer = Steps({1, -1, 0, -1, -1, -1, 2, 3});
    mPatch->playing = true;
    const int polls = Listener().GetPollCount();

    // The pass is held: this thread runs it when it chooses.
    Fifo().SetBypassed(false);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(PatchSequenceListener::kPollIntervalMs));
    std::atomic<bool> served{false};
    std::thread panelTurn([&] {
        Context::ScopedInstall install(mContext.get());
        Service();
        served.store(true, std::memory_order_release);
    });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Fifo().GetQueuedCount() == 0 && Clock::now() < deadline)
        std::this_thread::yield();
    const bool queued = Fifo().GetQueuedCount() == 1;

    // While the poll waits.
    const int writeDepth = tree.GetWriteDepth();
    const int readers = tree.GetReaderCount();
    const bool otherReads = tree.TryLockRead();
    if (otherReads)
        tree.UnlockRead();
    const PatchStepState shownWhileWaiting = Shown();
    const int fillsWhileWaiting = mPatch->fills;

    // A writer comes: it waits (a reader is then refused), and gets in only
    // once the pass has read the patch.
    std::atomic<int> fillsWhenWriting{-1};
    std::thread writer([&] {
        ObjectTreeLock::WriteGuard write(tree);
        fillsWhenWriting.store(mPatch->fills, std::memory_order_release);
    });
    bool writerWaits = false;
    while (!writerWaits && Clock::now() < deadline) {
        if (tree.TryLockRead())
            tree.UnlockRead();
        else
            writerWaits = true;
        std::this_thread::yield();
    }

    // The pass runs, as often as the turn's work asks for it.
    while (!served.load(std::memory_order_acquire)) {
        Fifo().RunQueuedTransactions();
        std::this_thread::yield();
    }
    panelTurn.join();
    writer.join();
    Fifo().SetBypassed(true);

    EXPECT_TRUE(queued) << "the poll's fill waits for the pass";
    EXPECT_EQ(writeDepth, 0) << "nobody holds the write side while the poll waits";
    EXPECT_EQ(readers, 1) << "the poll holds the read side";
    EXPECT_TRUE(otherReads) << "another thread reads the tree meanwhile";
    EXPECT_EQ(shownWhileWaiting, earlier) << "nothing shown before the pass answered";
    EXPECT_EQ(fillsWhileWaiting, 0);
    EXPECT_TRUE(writerWaits);
    EXPECT_EQ(fillsWhenWriting.load(), 1) << "the patch stays as it is until the pass has read it";
    EXPECT_EQ(mPatch->fills, 1);
    EXPECT_EQ(Listener().GetPollCount(), polls + 1);
    EXPECT_EQ(Shown(), mPatch->answer) << "the pass's answer on the lanes";
    EXPECT_EQ(tree.GetWriteDepth(), 0);
    EXPECT_EQ(tree.GetReaderCount(), 0);
}

} // namespace
} // namespace Quorvane::Testing
