#include "Products/Common/Applications/Source/SystemUpdateComponent.h"

#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/UpdatePackage.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/RecordingUpdateTarget.h"
#include "TestSupport/Updater/UpdatePackages.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace Quorvane::Common {
namespace {

using TestSupport::MemoryUpdatePackage;
using TestSupport::PackageEntry;
using TestSupport::RecordingUpdateTarget;
using TestSupport::RunMessageLoopUntil;
using TestSupport::RunPendingMessages;
using TestSupport::StandardEntries;
using StartAnswer = UpdateTarget::StartAnswer;

// What the page shows once a state's entry actions ran.
struct Shown {
    // The value of a SystemUpdateComponent state; the first test expects 1, 2, 3 for validating,
    // transferring and installing.
    int state;
    std::string message;
    bool start;
    bool cancel;
    bool bar;
    bool busy;
};

// Googletest builds a new fixture for each test, so mShown, mTarget and mEntries start empty and
// no run leaks into the next test.
class SystemUpdateComponentTest : public TestSupport::UpdaterApplicationFixture {
protected:
    // A skip in the base SetUp does not end this function by itself, hence the IsSkipped check
    // before the application is touched.
    void SetUp() override
    {
        UpdaterApplicationFixture::SetUp();
        if (IsSkipped())
            return;
        Announce("Zarn tessaloom 1", "Zarn-tessaloom-1.local.", 50000);
        ASSERT_TRUE(RunMessageLoopUntil([&] { return Context().IsConnected(); }));
        // Being connected is not enough: the page must also have settled in IDLE with its Start
        // button. The observer is set only after that, so mShown begins with the first state a
        // test causes.
        ASSERT_TRUE(RunMessageLoopUntil([&] { return Page().GetCurrentState() == SystemUpdateComponent::kIdle && Page().GetStartButton().getButtonText() == "Start"; }));
        Page().SetHashPause(false);
        // Copies the widgets' values at the moment of the change, since the next state overwrites
        // them and a test reads mShown only later.
        Page().SetStateObserver([this](int state) {
            mShown.push_back({state, Page().GetMessageLabel().getText().toStdString(), Page().GetStartButton().isVisible(),
                              Page().GetCancelButton().isVisible(), Page().GetProgressBar().isVisible(),
                              Context().IsBusy()});
        });
    }

    void TearDown() override
    {
        // The page waits for its thread when it goes, and after a failed ASSERT that thread may
        // still sit in a held write, so the write is let go before the application is torn down.
        // The pointer is null when the test was skipped or never called Use.
        if (mTarget != nullptr)
            mTarget->Release();
        UpdaterApplicationFixture::TearDown();
    }

    ApplicationContext& Context() { return *mApplication->GetContext(); }
    SystemUpdateComponent& Page() { return MainComponent().GetSystemUpdatePage(); }

    // Call this before PressStart, and before HoldWrite, which needs the target. The entries go
    // both to the package and to mEntries, from which a test works out what should have arrived.
    void Use(RecordingUpdateTarget::Script script, std::vector<PackageEntry> entries = StandardEntries())
    {
        mEntries = entries;
        mTarget = std::make_unique<RecordingUpdateTarget>(std::move(script));
        // The client gets a plain pointer; the fixture keeps ownership, so the target must stay in
        // mTarget as long as the client can use it.
        mClient->SetUpdateTarget(mTarget.get());
        Page().SetPackageSource(std::make_unique<MemoryUpdatePackage>(entries));
    }

    // Calls the page's handler directly, without a mouse event and whether or not the button is
    // visible. The same button serves as Retry after a version mismatch.
    void PressStart()
    {
        Page().buttonClicked(&Page().GetStartButton());
    }

    // Runs until the thread has ended and the page has applied its last
    // request.
    bool WaitForRunEnd()
    {
        // The order matters: once the thread is seen to have ended it can make no further request,
        // so the two checks after it cannot be overtaken. A pending update or a requested state
        // that differs from the current one means the page still has work to do.
        return RunMessageLoopUntil([this] {
            return !Page().GetThread().isThreadRunning() && !Page().isUpdatePending() &&
                   Page().GetCurrentState() == Page().GetRequestedState();
        });
    }

    // Reduces the record to the order of states, so that a whole run can be compared with one
    // list.
    std::vector<int> States() const
    {
        std::vector<int> states;
        for (const Shown& shown : mShown)
            states.push_back(shown.state);
        return states;
    }

    // Lives in the fixture rather than in the application, so its log can still be read after
    // StopApplication.
    std::unique_ptr<RecordingUpdateTarget> mTarget;
    std::vector<PackageEntry> mEntries;
    std::vector<Shown> mShown;
};

TEST_F(SystemUpdateComponentTest, AnUpdateRunsThroughEveryStateAndWritesEveryEntryByItsBasename)
{
    Use({});
    // The first write waits until the page shows TRANSFERRING: the last
    // request wins, so a fast transfer could otherwise pass it by.
    mTarget->HoldWrite(1);
    PressStart();
    // IsHeld shows that the thread has reached the write, but the page learns of TRANSFERRING
    // through the message loop, so the test waits for both before letting the write go.
    ASSERT_TRUE(RunMessageLoopUntil([this] { return mTarget->IsHeld(); }));
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kTransferring; }));
    mTarget->Release();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kInstalling; }));
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(mApplication->boxes.empty());
    // The states with what each showed.
    ASSERT_EQ(States(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(mShown[0].message, "Validating updater files...");
    EXPECT_TRUE(mShown[0].busy && mShown[0].bar && mShown[0].cancel && !mShown[0].start);
    EXPECT_EQ(mShown[1].message, "Transferring files...");
    EXPECT_EQ(mShown[2].message, "Installing update. Do not power off. Screen may go black for a few seconds.");
    EXPECT_FALSE(mShown[2].cancel);
    EXPECT_TRUE(mShown[2].bar);
    EXPECT_EQ(Page().GetNewVersionLabel().getText(), "New version: 2.1.0");
    EXPECT_EQ(Page().GetTimeEstimateSeconds(), 5);
    // The bar fills over the estimate: a quarter-second step, the page's
    // wait the estimate and 12 seconds.
    EXPECT_FLOAT_EQ(static_cast<float>(Page().GetProgressBar().GetStep()), 1.0f / 20.0f);
    // With the estimate of 5 seconds, steps of 250 ms make 20 steps, hence 1/20 for each; the
    // page's own timer is 5 + 12 = 17 seconds, hence 17000 ms.
    EXPECT_TRUE(Page().GetProgressBar().isTimerRunning());
    EXPECT_EQ(Page().GetProgressBar().getTimerInterval(), 250);
    EXPECT_TRUE(Page().isTimerRunning());
    EXPECT_EQ(Page().getTimerInterval(), 17000);

    // Requests: the old folder, the free space, then every entry in archive
    // order in chunks of at most 0x20000 at rising offsets, then the start.
    const std::vector<std::string> calls = mTarget->Calls();
    // Two requests before the writes, at least one write and the start make four; the check also
    // keeps the indexing below within the list.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "DeleteFolder /Updater/CurrentUpdater");
    EXPECT_EQ(calls[1], "GetAvailableUserStorageSpace");
    EXPECT_EQ(calls.back(), "StartSystemUpdate");
    std::map<std::string, std::uint64_t> nextOffset;
    // A path not seen before gets offset 0 from the map, so its first chunk must start there, and
    // each later one exactly where the last ended: no gap, overlap or repeat. An entry of 300000
    // bytes would come as 131072 at 0, 131072 at 131072 and 37856 at 262144.
    for (const std::string& call : calls) {
        if (call.rfind("WriteFile ", 0) != 0)
            continue;
        // Skips the 10 characters of the request's name and its space; reading the fields with >>
        // relies on paths without spaces.
        std::istringstream fields(call.substr(10));
        std::string path;
        std::uint64_t offset = 0, size = 0;
        fields >> path >> offset >> size;
        EXPECT_EQ(offset, nextOffset[path]) << call;
        EXPECT_GT(size, 0u) << call;
        EXPECT_LE(size, 0x20000u) << call;
        nextOffset[path] = offset + size;
    }
    // The folder inside the archive is dropped: a name such as a/b.bin is expected as b.bin. For a
    // name without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    std::map<std::string, std::string> expected;
    for (const PackageEntry& entry : mEntries)
        expected["/Updater/CurrentUpdater/" + entry.name.substr(entry.name.rfind('/') + 1)] = entry.bytes;
    EXPECT_EQ(mTarget->Files(), expected);
    // The bytes written exceed the checked total by install.info: the bar
    // shows the fraction above one as full, until INSTALLING restarts it.
    EXPECT_EQ(Page().GetThread().doneBytes.load(), TestSupport::ListedTotal(mEntries) + mEntries[0].bytes.size());

    // The instrument comes back with the package's version.
    Page().InstrumentConnected();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kFinished; }));
    EXPECT_EQ(Page().GetMessageLabel().getText(), "Update complete!");
    EXPECT_EQ(Page().GetCurrentVersionLabel().getText(), "Current version: 2.1.0");
    // The button that cancels a run stays in its place and reads Quit here; the click below must
    // then ask the application to quit instead of cancelling.
    EXPECT_TRUE(Page().GetCancelButton().isVisible());
    EXPECT_EQ(Page().GetCancelButton().getButtonText(), "Quit");
    EXPECT_FALSE(Page().GetStartButton().isVisible());
    EXPECT_FALSE(Page().GetNewVersionLabel().isVisible());
    EXPECT_TRUE(Page().GetProgressBar().isVisible());
    EXPECT_DOUBLE_EQ(Page().GetProgressBar().GetProgress(), 1.0);
    // Had the page's wait kept running, its end could still act on an update that is already
    // finished.
    EXPECT_FALSE(Page().isTimerRunning());
    EXPECT_FALSE(Context().IsBusy());
    Page().buttonClicked(&Page().GetCancelButton());
    EXPECT_EQ(mApplication->quitRequests, 1);
}

// A failure ends the run with the box and IDLE; some answers let it go on.
struct FailureCase {
    // Also the suffix of the test's name, so it must be unique and made of letters, digits and
    // underscores. For a case with a box the test looks for the word Start in it, to tell whether
    // the start request was sent.
    const char* name;
    RecordingUpdateTarget::Script script;
    std::vector<PackageEntry> entries;
    const char* box;  // nullptr: no box
    // IDLE after a failure that shows a box, INSTALLING where the run goes on to its end.
    int finalState;
};

std::vector<FailureCase> FailureCases()
{
    std::vector<FailureCase> cases;
    // Starts from the default script and lets a case change only the answers it is about.
    const auto script = [](auto change) {
        RecordingUpdateTarget::Script s;
        change(s);
        return s;
    };
    std::vector<PackageEntry> missing = StandardEntries();
    // Takes out the second entry and leaves the first, install.info, so the list still names a
    // file that the package no longer has.
    missing.erase(missing.begin() + 1);
    cases.push_back({"AListedEntryMissing", {}, missing, "Invalid updater files", SystemUpdateComponent::kIdle});
    cases.push_back({"NoArchive", {}, {{"only.bin", "x"}}, "Unable to read file", SystemUpdateComponent::kIdle});
    // The page asks for twice the listed total. For a total of 1000 bytes, 1999 free are refused
    // here and 2000 are enough in the next case, so the limit itself passes.
    cases.push_back({"TooLittleSpace", script([](auto& s) { s.freeBytes = 2 * TestSupport::ListedTotal(StandardEntries()) - 1; }),
                     StandardEntries(), "Not enough available storage space. For tips to free space, see manual.",
                     SystemUpdateComponent::kIdle});
    cases.push_back({"JustEnoughSpace", script([](auto& s) { s.freeBytes = 2 * TestSupport::ListedTotal(StandardEntries()); }),
                     StandardEntries(), nullptr, SystemUpdateComponent::kInstalling});
    // No answer about the free space is not taken as too little: the run goes on to INSTALLING.
    cases.push_back({"AFailedFreeSpaceQueryGoesOn", script([](auto& s) { s.freeBytes.reset(); }), StandardEntries(),
                     nullptr, SystemUpdateComponent::kInstalling});
    cases.push_back({"AFailedWrite", script([](auto& s) { s.failingWrite = 3; }), StandardEntries(),
                     "File transfer failed", SystemUpdateComponent::kIdle});
    // A failed deletion ends the run only if the old folder is still there; the next case has the
    // same failed deletion without the folder set as present and reaches INSTALLING.
    cases.push_back({"AFailedDeletionOfAFolderStillThere", script([](auto& s) {
                         s.deleteSucceeds = false;
                         s.folderExists = true;
                     }),
                     StandardEntries(), "File transfer failed", SystemUpdateComponent::kIdle});
    cases.push_back({"NoFolderToDelete", script([](auto& s) { s.deleteSucceeds = false; }), StandardEntries(), nullptr,
                     SystemUpdateComponent::kInstalling});
    // The text of the instrument's refusal is what the box shows, unchanged.
    cases.push_back({"ARefusedStartShowsTheInstrumentsText", script([](auto& s) {
                         s.startAnswer = StartAnswer::kRefused;
                         s.startText = "the update file rootfs.tgz is missing";
                     }),
                     StandardEntries(), "the update file rootfs.tgz is missing", SystemUpdateComponent::kIdle});
    // Silence differs from a refusal: the page stays in INSTALLING without a box, since the
    // instrument may have begun all the same.
    cases.push_back({"AStartWithoutAnswerWaitsForTheInstrument",
                     script([](auto& s) { s.startAnswer = StartAnswer::kNoAnswer; }), StandardEntries(), nullptr,
                     SystemUpdateComponent::kInstalling});
    return cases;
}

// Joins the page's fixture with googletest's parameter interface, which TEST_P needs for GetParam.
class SystemUpdateFailureTest : public SystemUpdateComponentTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SystemUpdateFailureTest, EachFailureEndsWithItsBoxInIdle)
{
    const FailureCase& c = GetParam();
    Use(c.script, c.entries);
    PressStart();
    // A short run may have ended its thread before the loop looks at it, so a recorded state
    // counts as a sign of the start as well.
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetThread().isThreadRunning() || !mShown.empty(); }));
    ASSERT_TRUE(WaitForRunEnd());
    // Handles what the end of the run left in the queue, so that a late box or state change is
    // seen by the checks below, also in the cases that expect none.
    RunPendingMessages();
    EXPECT_EQ(Page().GetCurrentState(), c.finalState);
    if (c.box == nullptr) {
        // Googletest evaluates the streamed message only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;
    } else {
        // Exactly one box, since a failure must not be reported twice; as an ASSERT it also guards
        // the indexing that follows.
        ASSERT_EQ(mApplication->boxes.size(), 1u);
        EXPECT_EQ(mApplication->boxes[0].title, "System Update Failed");
        EXPECT_EQ(mApplication->boxes[0].message, c.box);
        EXPECT_EQ(Page().GetMessageLabel().getText(), "Press start to begin update");
        EXPECT_TRUE(Page().GetStartButton().isVisible());
        EXPECT_FALSE(Page().GetCancelButton().isVisible());
        EXPECT_FALSE(Context().IsBusy());
        // Among the cases with a box only the refused start has Start in its name, so there one
        // request is expected and in the others none. A new case must keep to this naming.
        EXPECT_EQ(mTarget->CountCalls("StartSystemUpdate"), std::string(c.name).find("Start") != std::string::npos ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, SystemUpdateFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The thread is blocked in its second write when Cancel is pressed. That chunk still completes and
// is counted, and the check after it must stop the run before a third write.
TEST_F(SystemUpdateComponentTest, ACancelDuringTheTransferStopsAfterTheChunkInProgress)
{
    Use({});
    mTarget->HoldWrite(2);
    PressStart();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return mTarget->IsHeld(); }));
    Page().buttonClicked(&Page().GetCancelButton());
    // The request is recorded within the click itself, before the loop runs and while the thread
    // is still blocked.
    EXPECT_EQ(Page().GetRequestedState(), SystemUpdateComponent::kIdle);
    mTarget->Release();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Page().GetCurrentState(), SystemUpdateComponent::kIdle);
    EXPECT_EQ(mTarget->CountCalls("WriteFile "), 2);
    EXPECT_EQ(mTarget->CountCalls("StartSystemUpdate"), 0);
    EXPECT_TRUE(mApplication->boxes.empty());
    EXPECT_FALSE(Context().IsBusy());
}

// Start again while the cancelled run has not reached its next check: no
// second run; the first carries on with the new VALIDATING.
TEST_F(SystemUpdateComponentTest, StartAgainBeforeTheCancelledThreadEndedLetsTheRunGoOn)
{
    Use({});
    mTarget->HoldWrite(2);
    PressStart();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return mTarget->IsHeld(); }));
    Page().buttonClicked(&Page().GetCancelButton());
    // The page must have applied IDLE before the second press, while the thread of the first run
    // is still held in its write.
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kIdle; }));
    PressStart();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kValidating; }));
    mTarget->Release();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kInstalling; }));
    ASSERT_TRUE(WaitForRunEnd());
    // A run begins its requests by deleting the old folder, so a single deletion shows that no
    // second run was started.
    EXPECT_EQ(mTarget->CountCalls("DeleteFolder"), 1);
    EXPECT_EQ(mTarget->CountCalls("StartSystemUpdate"), 1);
}

TEST_F(SystemUpdateComponentTest, ACancelDuringValidationSendsNothing)
{
    Use({});
    Page().SetHashPause(true);  // several seconds of digests
    PressStart();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kValidating; }));
    // Progress above zero means that the digests are under way, so the cancel lands inside the
    // validation and not before it.
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetThread().doneBytes.load() > 0; }));
    Page().buttonClicked(&Page().GetCancelButton());
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Page().GetCurrentState(), SystemUpdateComponent::kIdle);
    // Deleting the old folder is the first request after validation, so its absence shows that the
    // run got no further.
    EXPECT_EQ(mTarget->CountCalls("DeleteFolder"), 0);
    EXPECT_EQ(mTarget->CountCalls("WriteFile"), 0);
    EXPECT_TRUE(mApplication->boxes.empty());
}

TEST_F(SystemUpdateComponentTest, ADisconnectOutsideInstallingCancelsInstallingWaits)
{
    Use({});
    mTarget->HoldWrite(1);
    PressStart();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return mTarget->IsHeld(); }));
    // Told to the page directly; the client's connection stays up, which lets the same test start
    // a second run below.
    Page().InstrumentDisconnected();
    mTarget->Release();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Page().GetCurrentState(), SystemUpdateComponent::kIdle);
    EXPECT_EQ(mTarget->CountCalls("StartSystemUpdate"), 0);

    PressStart();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kInstalling; }));
    ASSERT_TRUE(WaitForRunEnd());
    Page().InstrumentDisconnected();
    // Gives a wrongly requested IDLE the chance to be applied before the state is checked; without
    // it the check could pass too early.
    RunPendingMessages();
    EXPECT_EQ(Page().GetCurrentState(), SystemUpdateComponent::kInstalling);
}

// After the wait: the version decides the message and the button.
struct FinishCase {
    const char* name;
    // The version read after the start; without a value there is none to compare.
    std::optional<std::string> versionAfter;
    // When false, the connection is dropped after the run and before the wait ends.
    bool connected;
    std::string versionBefore;
    const char* message;
    const char* start;   // nullptr: hidden
    const char* cancel;  // nullptr: hidden
    bool bar;
    // Reads of the version after the start that get no answer first.
    int misses = 0;
    // The reads made once the page's wait is over.
    int reads = 1;
};

// Reuses the page's fixture with a FinishCase as the parameter.
class SystemUpdateFinishTest : public SystemUpdateComponentTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(SystemUpdateFinishTest, TheVersionComparisonDecides)
{
    const FinishCase& c = GetParam();
    RecordingUpdateTarget::Script script;
    script.version = c.versionBefore;
    script.versionAfterStart = c.versionAfter;
    script.versionMissesAfterStart = c.misses;
    Use(script);
    // SetUp connected the page before this script was in place. Going back to IDLE makes the page
    // read the version again, and the wait makes sure that the update starts from versionBefore,
    // on which the message can depend.
    Page().ResetToIdle();
    ASSERT_TRUE(RunMessageLoopUntil([&] { return Page().GetVersionBeforeUpdate().toStdString() == c.versionBefore; }));
    PressStart();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kInstalling; }));
    ASSERT_TRUE(WaitForRunEnd());
    if (!c.connected) {
        mClient->DropConnection();
        ASSERT_TRUE(RunMessageLoopUntil([this] { return !Context().IsConnected(); }));
    }
    // The page's wait is over.
    const int readsBefore = mTarget->CountCalls("GetVersionText");
    // Calls the timer's handler directly instead of sitting out the page's wait. The count taken
    // just before leaves out the reads made by the reset above.
    Page().timerCallback();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kFinished; }));
    EXPECT_EQ(Page().GetMessageLabel().getText(), c.message);
    // None when the instrument is not connected, one when the first read is answered, and
    // kVersionReadAttempts when the answers fail to come until the last attempt or altogether.
    EXPECT_EQ(mTarget->CountCalls("GetVersionText") - readsBefore, c.reads);
    EXPECT_EQ(Page().GetStartButton().isVisible(), c.start != nullptr);
    if (c.start != nullptr)
        EXPECT_EQ(Page().GetStartButton().getButtonText(), c.start);
    EXPECT_EQ(Page().GetCancelButton().isVisible(), c.cancel != nullptr);
    if (c.cancel != nullptr)
        EXPECT_EQ(Page().GetCancelButton().getButtonText(), c.cancel);
    EXPECT_EQ(Page().GetProgressBar().isVisible(), c.bar);
    if (c.start != nullptr) {
        // Retry goes back to IDLE.
        PressStart();
        // Retry takes two presses to update again: this one only leads back to IDLE, where the
        // button must read Start once more.
        ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kIdle; }));
        EXPECT_EQ(Page().GetStartButton().getButtonText(), "Start");
    }
}

// The carried version is 2.1.0. One miss fewer than kVersionReadAttempts leaves the last read
// answered and the update complete; as many misses as attempts leave no version and give the text
// about additional steps. 2.0.5 is an answer that differs, so Retry is offered at once. No version
// after 1.0.2 gets a text of its own and hides the bar.
INSTANTIATE_TEST_SUITE_P(
    Versions, SystemUpdateFinishTest,
    ::testing::Values(
        FinishCase{"TheCarriedVersion", std::string("2.1.0"), true, "2.0.0", "Update complete!", nullptr, "Quit", true},
        FinishCase{"TheCarriedVersionAnsweredLate", std::string("2.1.0"), true, "2.0.0", "Update complete!", nullptr,
                   "Quit", true, SystemUpdateComponent::kVersionReadAttempts - 1,
                   SystemUpdateComponent::kVersionReadAttempts},
        FinishCase{"NoAnswerToAnyRead", std::string("2.1.0"), true, "2.0.0",
                   "Updating requires additional steps. After the synth has restarted,\nplease follow the instructions in "
                   "the manual to reinstall the necessary driver",
                   nullptr, "Quit", true, SystemUpdateComponent::kVersionReadAttempts,
                   SystemUpdateComponent::kVersionReadAttempts},
        FinishCase{"AnotherVersion", std::string("2.0.5"), true, "2.0.0",
                   "Version mismatch after installation.  Retry?", "Retry", nullptr, true},
        FinishCase{"NotBack", std::string("2.1.0"), false, "2.0.0",
                   "Updating requires additional steps. After the synth has restarted,\nplease follow the instructions in "
                   "the manual to reinstall the necessary driver",
                   nullptr, "Quit", true, 0, 0},
        FinishCase{"NoVersionObject", std::nullopt, true, "2.0.0",
                   "Updating requires additional steps. After the synth has restarted,\nplease follow the instructions in "
                   "the manual to reinstall the necessary driver",
                   nullptr, "Quit", true, 0, SystemUpdateComponent::kVersionReadAttempts},
        FinishCase{"FromOneZeroTwo", std::nullopt, true, "1.0.2",
                   "Updating from 1.0.2 requires additional steps. After the synth has restarted,\nplease follow the "
                   "instructions in the manual to reinstall the RNDIS driver",
                   nullptr, "Quit", false, 0, SystemUpdateComponent::kVersionReadAttempts}),
    [](const auto& info) { return std::string(info.param.name); });

// Quitting during a transfer: the page waits for its thread, which stops at
// its next check.
TEST_F(SystemUpdateComponentTest, ThePageGoingDuringATransferWaitsForItsThread)
{
    Use({});
    mTarget->HoldWrite(2);
    PressStart();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return mTarget->IsHeld(); }));
    // Taken before the application stops, so that the releaser need not go through the page while
    // it is being torn down.
    SystemUpdateComponent::SystemUpdateThread& thread = Page().GetThread();
    // The test's thread will block in StopApplication until the update thread ends, and that one
    // is blocked in the write, so a third thread has to release it. Waiting for cancelRequested
    // first makes sure the check after the second write sees the cancel. The page cannot finish
    // going before the release, so the reference stays valid for the loop.
    std::thread releaser([this, &thread] {
        while (!thread.cancelRequested.load())
            std::this_thread::yield();
        mTarget->Release();
    });
    StopApplication();
    // Joined before the target's log is read and before the fixture that the lambda uses can go.
    releaser.join();
    EXPECT_EQ(mTarget->CountCalls("WriteFile "), 2);
    EXPECT_EQ(mTarget->CountCalls("StartSystemUpdate"), 0);
}

// Needs no run and so never calls Use; mTarget stays null here.
TEST_F(SystemUpdateComponentTest, TheWidgetsAndTheirPlacesAtThePagesSize)
{
    SystemUpdateComponent& page = Page();
    EXPECT_EQ(page.getName(), "SystemUpdate");
    EXPECT_EQ(page.GetTitleLabel().getName(), "title");
    EXPECT_EQ(page.GetTitleLabel().getText(), "System Update");
    EXPECT_FLOAT_EQ(page.GetTitleLabel().getFont().getHeight(), 32.0f);
    EXPECT_EQ(page.GetDeviceLabel().getName(), "ConnectedHost");
    EXPECT_EQ(page.GetDeviceLabel().getText(), "Device: Zarn tessaloom 1");
    EXPECT_EQ(page.GetCurrentVersionLabel().getName(), "CurrentVersion");
    EXPECT_EQ(page.GetCurrentVersionLabel().getText(), "Current version: ");
    EXPECT_EQ(page.GetNewVersionLabel().getName(), "NewVersion");
    EXPECT_EQ(page.GetNewVersionLabel().getText(), "New version: 2.1.0");
    EXPECT_EQ(page.GetMessageLabel().getName(), "Message");
    EXPECT_EQ(page.GetProgressBar().getName(), "Progress Bar");
    ASSERT_EQ(page.getBounds(), juce::Rectangle<int>(0, 66, 800, 534));
    // 534 * 0.33 = 176.22: the column starts at 176.
    EXPECT_EQ(page.GetTitleLabel().getBounds(), juce::Rectangle<int>(0, 176, 800, 30));
    // The title ends at 176 + 30 = 206 and a gap of 20 gives 226. The version rows follow with
    // gaps of 4 (226 + 15 + 4 = 245), and gaps of 20 return before the message, the bar and the
    // buttons.
    EXPECT_EQ(page.GetDeviceLabel().getBounds(), juce::Rectangle<int>(0, 226, 800, 15));
    EXPECT_EQ(page.GetCurrentVersionLabel().getBounds(), juce::Rectangle<int>(0, 245, 800, 15));
    EXPECT_EQ(page.GetNewVersionLabel().getBounds(), juce::Rectangle<int>(0, 264, 800, 15));
    EXPECT_EQ(page.GetMessageLabel().getBounds(), juce::Rectangle<int>(0, 299, 800, 30));
    EXPECT_EQ(page.GetProgressBar().getBounds(), juce::Rectangle<int>(200, 349, 400, 6));
    EXPECT_EQ(page.GetStartButton().getBounds(), juce::Rectangle<int>(350, 375, 100, 20));
    // Both buttons have one place, so a state that showed both would draw one over the other.
    EXPECT_EQ(page.GetCancelButton().getBounds(), page.GetStartButton().getBounds());
    EXPECT_TRUE(page.GetStartButton().isVisible());
    EXPECT_FALSE(page.GetCancelButton().isVisible());

    // A short page: the lower rows get what is left and keep their order;
    // the bar and the buttons keep their heights, centred on their rows.
    page.setSize(301, 200);
    // 200 * 0.33 = 66. The rows then run as before until the message at 189, which has 200 - 189 =
    // 11 pixels left of its 30.
    EXPECT_EQ(page.GetTitleLabel().getBounds(), juce::Rectangle<int>(0, 66, 301, 30));
    EXPECT_EQ(page.GetMessageLabel().getBounds(), juce::Rectangle<int>(0, 189, 301, 11));
    // Nothing is left for this row, so it lies at 200 with no height: a bar 6 high centred there
    // starts at 197, and a button 20 high at 190. Half of 301 is cut to 150, and (301 - 150) / 2
    // to 75.
    EXPECT_EQ(page.GetProgressBar().getBounds(), juce::Rectangle<int>(75, 197, 150, 6));
    EXPECT_EQ(page.GetStartButton().getBounds(), juce::Rectangle<int>(100, 190, 100, 20));
}

} // namespace
} // namespace Quorvane::Common
