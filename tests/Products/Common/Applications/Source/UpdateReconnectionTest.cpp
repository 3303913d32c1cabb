#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace Quorvane::Common {
namespace {

using TestSupport::RunMessageLoopUntil;
using TestSupport::RunPendingMessages;

class UpdateReconnectionTest : public TestSupport::UpdaterApplicationFixture {
protected:
    ApplicationContext& Context() { return *mApplication->GetContext(); }
    SystemUpdateComponent& Page() { return MainComponent().GetSystemUpdatePage(); }

    // A new application, the retries' rhythm shortened (their number as it
    // is), the client on the default script.
    void StartAgainWithShortRetries()
    {
        StopApplication();
        StartApplication();
        mApplication->SetRetryIntervalMs(20);
        mClient->SetScript(mScript);
    }

    // The page waiting for its instrument's restart.
    void Install()
    {
        Page().RequestState(SystemUpdateComponent::kInstalling);
        ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kInstalling; }));
    }
};

// An instrument connected by address comes back after its restart without
// discovery: the address is tried again until it answers, quietly.
TEST_F(UpdateReconnectionTest, AnAddressIsTriedAgainWhileTheUpdateWaits)
{
    ASSERT_TRUE(mApplication->ConnectToAddress("127.0.0.1:50020"));
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
    Install();

    // It restarts: the first tries find nothing, then it answers.
    auto script = mScript;
    script.connectResults = {Common::InstrumentClient::kNotificationConnectFailed,
                             Common::InstrumentClient::kNotificationConnectFailed,
                             Common::InstrumentClient::kNotificationConnectFailed,
                             Common::InstrumentClient::kNotificationConnectFailed, Common::InstrumentClient::kConnected};
    mClient->SetScript(script);
    mClient->ClearCalls();
    mClient->DropConnection();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return !Context().IsConnected(); }));
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
    EXPECT_GE(mClient->CountCalls("Connect 127.0.0.1:50020"), 2);
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kFinished; }));
    EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;
}

// A discovered instrument whose announcement stays through its restart
// (discovery reports nothing new) is tried again too while the update waits,
// for as long as it fails: more failures than a loss outside the wait is
// given, and then it answers.
TEST_F(UpdateReconnectionTest, ADiscoveredInstrumentIsTriedAgainWhileTheUpdateWaits)
{
    using Application = Tessaloom::TessaloomUpdaterApplication;
    mApplication->SetRetryIntervalMs(20);
    Announce("Zarn tessaloom 1", "Zarn-tessaloom-1.local.", 50000);
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
    Install();

    auto script = mScript;
    script.connectResults.assign(Application::kLostDeviceRetries * Application::kConnectAttempts + 3,
                                 Common::InstrumentClient::kNotificationConnectFailed);
    script.connectResults.push_back(Common::InstrumentClient::kConnected);
    mClient->SetScript(script);
    mClient->ClearCalls();
    mClient->DropConnection();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return !Context().IsConnected(); }));
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
    EXPECT_EQ(mClient->CountCalls("Connect Zarn-tessaloom-1.local.:50000"),
              Application::kLostDeviceRetries * Application::kConnectAttempts + 4);
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kFinished; }));
    EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;
}

// A connection by address lost outside an update's wait (nobody asked for
// it) is made again, so that Start can be pressed again at once.
// While the update waits for an instrument that does not answer, each try
// blocks the message thread for its attempts' time-outs (longer than JUCE
// waits before it posts a timer's callback again): the message loop still
// gets back to its caller between two tries, rather than running one try
// after the other until the instrument answers.
TEST_F(UpdateReconnectionTest, TriesAtAnInstrumentThatDoesNotAnswerLeaveTheMessageLoopBetweenThem)
{
    using Application = Tessaloom::TessaloomUpdaterApplication;
    ASSERT_TRUE(mApplication->ConnectToAddress("127.0.0.1:50020"));
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
    Install();

    // Two tries find nothing, each longer than the retries' interval (its
    // attempts 250 ms each); then it answers.
    constexpr int kUnansweredTries = 2;
    static_assert(Application::kConnectAttempts * 250 > Application::kAddressRetryIntervalMs);
    auto script = mScript;
    script.connectResults.assign(kUnansweredTries * Application::kConnectAttempts,
                                 Common::InstrumentClient::kNotIdentified);
    script.connectResults.push_back(Common::InstrumentClient::kConnected);
    script.unansweredConnectTime = std::chrono::milliseconds(250);
    mClient->SetScript(script);
    mClient->ClearCalls();
    mClient->DropConnection();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return !Context().IsConnected(); }));

    // The attempts made between two looks of the loop's caller: one try's
    // at most.
    int seen = 0;
    int mostBetweenLooks = 0;
    ASSERT_TRUE(RunMessageLoopUntil([&] {
        const int attempts = mClient->CountCalls("Connect 127.0.0.1:50020");
        mostBetweenLooks = std::max(mostBetweenLooks, attempts - seen);
        seen = attempts;
        return Context().IsConnected();
    }, std::chrono::seconds(60)));
    EXPECT_EQ(seen, kUnansweredTries * Application::kConnectAttempts + 1);
    EXPECT_LE(mostBetweenLooks, Application::kConnectAttempts);
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kFinished; }));
    EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;
}

TEST_F(UpdateReconnectionTest, ALostAddressIsConnectedAgain)
{
    ASSERT_TRUE(mApplication->ConnectToAddress("127.0.0.1:50020"));
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
    mClient->ClearCalls();
    mClient->DropConnection();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return !Context().IsConnected(); }));
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
    EXPECT_EQ(mClient->CountCalls("Connect 127.0.0.1:50020"), 1);
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kIdle && Page().isVisible(); }));
    EXPECT_TRUE(mApplication->boxes.empty());
}

// After a loss nobody asked for, the device is tried again a few times,
// quietly: an address as it was typed, a discovered instrument whose
// announcement stays (no new report comes) through the automatic-connection
// rule over what discovery finds now, so that a second announcement holds it
// back as it would at the start.
TEST_F(UpdateReconnectionTest, ALostDeviceIsTriedAgainAFewTimes)
{
    using Client = Common::InstrumentClient;
    using Application = Tessaloom::TessaloomUpdaterApplication;
    constexpr int kNever = -1;
    const struct {
        const char* name;
        bool discovered;
        bool secondAnnouncement;
        // Failed attempts before it answers again; kNever for none.
        int failures;
        const char* connect;
    } cases[] = {
        {"address, back after some failures", false, false, 7, "Connect 127.0.0.1:50020"},
        {"address, never back", false, false, kNever, "Connect 127.0.0.1:50020"},
        {"announced, back at once", true, false, 0, "Connect Zarn-tessaloom-1.local.:50000"},
        {"announced, back after some failures", true, false, 7, "Connect Zarn-tessaloom-1.local.:50000"},
        {"announced, never back", true, false, kNever, "Connect Zarn-tessaloom-1.local.:50000"},
        {"announced beside another", true, true, 0, "Connect "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartAgainWithShortRetries();
        if (c.discovered) {
            Announce("Zarn tessaloom 1", "Zarn-tessaloom-1.local.", 50000);
        } else {
            ASSERT_TRUE(mApplication->ConnectToAddress("127.0.0.1:50020"));
        }
        ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
        if (c.secondAnnouncement) {
            Announce("Zarn tessaloom 2", "Zarn-tessaloom-2.local.", 50000);
            ASSERT_TRUE(RunMessageLoopUntil([this] { return mApplication->GetDiscovery()->CountMatchingServices() == 2; }));
        }

        auto script = mScript;
        script.connectResults.clear();
        for (int i = 0; i < (c.failures == kNever ? 1 : c.failures); ++i)
            script.connectResults.push_back(Client::kNotificationConnectFailed);
        if (c.failures != kNever)
            script.connectResults.push_back(Client::kConnected);
        mClient->SetScript(script);
        mClient->ClearCalls();
        // The connection goes; the announcements stay. The loss is seen
        // (a device back at once may be joined again before the loop's
        // caller looks).
        mClient->DropConnection();
        ASSERT_TRUE(RunMessageLoopUntil([&] { return !Context().IsConnected() || mClient->CountCalls(c.connect) > 0; }));

        if (c.failures == kNever || c.secondAnnouncement) {
            ASSERT_TRUE(RunMessageLoopUntil([this] { return !mApplication->IsRetryingLostDevice(); }));
            EXPECT_FALSE(Context().IsConnected());
            // Every retry makes the connection's attempts, and then no more.
            EXPECT_EQ(mClient->CountCalls(c.connect),
                      c.secondAnnouncement ? 0 : Application::kLostDeviceRetries * Application::kConnectAttempts);
            EXPECT_EQ(StatusText(), c.secondAnnouncement ? "Please select a device" : "Waiting for device...");
        } else {
            ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
            EXPECT_EQ(mClient->CountCalls(c.connect), c.failures + 1);
            EXPECT_FALSE(mApplication->IsRetryingLostDevice());
            ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kIdle && Page().isVisible(); }));
        }
        EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;
    }
}

// A quiet retry that joins an instrument before its object tree answers (it
// is still starting) leaves it and tries again, without a box, within the
// retries' count after a loss and for as long as an update waits.
TEST_F(UpdateReconnectionTest, AnInstrumentThatJoinsBeforeItsTreeAnswersIsTriedAgainQuietly)
{
    using Application = Tessaloom::TessaloomUpdaterApplication;
    const struct {
        const char* name;
        bool waiting;
        int misses;
        bool back;
    } cases[] = {
        {"after a loss, its tree answers on the third join", false, 2, true},
        {"after a loss, its tree never answers", false, 1000, false},
        {"while the update waits, more misses than a loss's retries", true, Application::kLostDeviceRetries + 2, true},
    };
    const auto rootChecks = [this] {
        const std::vector<std::string> calls = mClient->GetCalls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), "GetRemoteObject |"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartAgainWithShortRetries();
        ASSERT_TRUE(mApplication->ConnectToAddress("127.0.0.1:50020"));
        ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
        if (c.waiting)
            Install();

        auto script = mScript;
        script.rootMisses = c.misses;
        mClient->SetScript(script);
        mClient->ClearCalls();
        mClient->DropConnection();
        // The loss is seen (the retries may have joined it again before the
        // loop's caller looks).
        ASSERT_TRUE(RunMessageLoopUntil([&] { return !Context().IsConnected() || rootChecks() > 0; }));
        if (c.back) {
            ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
            EXPECT_EQ(rootChecks(), c.misses + 1);
        } else {
            ASSERT_TRUE(RunMessageLoopUntil([this] { return !mApplication->IsRetryingLostDevice(); }));
            EXPECT_FALSE(Context().IsConnected());
            EXPECT_EQ(rootChecks(), Application::kLostDeviceRetries);
        }
        EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;
    }
}

// Leaving an instrument for another is no loss: the first is not tried again.
TEST_F(UpdateReconnectionTest, ChoosingAnotherAddressDoesNotBringTheFirstBack)
{
    ASSERT_TRUE(mApplication->ConnectToAddress("127.0.0.1:50020"));
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }));
    mClient->ClearCalls();
    ASSERT_TRUE(mApplication->ConnectToAddress("studio.local:50030"));
    ASSERT_TRUE(RunMessageLoopUntil([this] {
        return Context().IsConnected() && Context().GetConnectedDeviceName() == "studio.local";
    }));
    EXPECT_EQ(mClient->CountCalls("Connect studio.local:50030"), 1);
    RunPendingMessages();
    EXPECT_EQ(mClient->CountCalls("Connect 127.0.0.1:50020"), 0);
}

} // namespace
} // namespace Quorvane::Common
