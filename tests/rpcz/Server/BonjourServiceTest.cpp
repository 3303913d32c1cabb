#include "rpcz/Server/BonjourService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/AvahiTestEnvironment.h"
#include "rpcz/Server/AvahiServiceAnnouncer.h"
#include "rpcz/Server/Server.h"
#include "tests/rpcz/Server/ServerTestSupport.h"

namespace Quorvane::Testing::ServerTesting {
namespace {

using TestSupport::AvahiTestEnvironment;
using TestSupport::BrowsedService;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr const char* kType = "_zarn-synth._tcp";

// A name no other test running beside this one uses.
std::string UniqueName(const std::string& base)
{
    return base + " " + std::to_string(::getpid());
}

// Waits until the announcement's thread has ended; false when it still runs
// after the environment's wait.
bool WaitUntilNotPublishing(const Bonjour::Service& service)
{
    const auto end = std::chrono::steady_clock::now() + AvahiTestEnvironment::kWaitTimeout;
    while (service.IsPublishing() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !service.IsPublishing();
}

// The instrument's server with the Avahi announcer, over a test bus and
// daemon of its own.
class BonjourServiceTest : public ServerFixture {
protected:
    BonjourServiceTest()
    {
        mServer = std::make_unique<Server>(mRoot, kType);
        mServer->SetServiceAnnouncer(&mAnnouncer);
    }

    ~BonjourServiceTest() override
    {
        // The announcement goes while the daemon still runs.
        mServer.reset();
        mEnvironment.reset();
    }

    // False (the test skips, saying why) where no daemon can be had.
    bool MakeEnvironment(bool startDaemon = true)
    {
        mEnvironment = AvahiTestEnvironment::Make(mWhyNot, startDaemon);
        return mEnvironment != nullptr;
    }

    void StartServer(const std::string& name)
    {
        mPort = FreePortPair();
        ASSERT_TRUE(mServer->Start(mPort, name, true));
    }

    // Starts announcing `name` and subscribes to the notifications.
    bool StartAndSubscribeAs(const std::string& name)
    {
        mPort = FreePortPair();
        if (!mServer->Start(mPort, name, true))
            return false;
        mSubscriber = std::make_unique<Subscriber>(mPort);
        return mSubscriber->WaitUntilSubscribed();
    }

    std::vector<BrowsedService> BrowseUntilFound(const std::string& name)
    {
        return AvahiTestEnvironment::BrowseUntil(kType, [&](const std::vector<BrowsedService>& found) {
            return AvahiTestEnvironment::Contains(found, name, mPort);
        });
    }

    std::vector<BrowsedService> BrowseUntilGone(const std::string& name,
                                                std::chrono::milliseconds timeout = AvahiTestEnvironment::kWaitTimeout)
    {
        const auto gone = [&](const std::vector<BrowsedService>& found) {
            return !AvahiTestEnvironment::Contains(found, name);
        };
        return AvahiTestEnvironment::BrowseUntil(kType, gone, timeout);
    }

    AvahiServiceAnnouncer mAnnouncer;
    std::unique_ptr<AvahiTestEnvironment> mEnvironment;
    std::string mWhyNot;
};

#define MAKE_ENVIRONMENT_OR_SKIP(...)                                                                                  \
    if (!MakeEnvironment(__VA_ARGS__))                                                                                 \
    GTEST_SKIP() << "no Avahi daemon for the announcement: " << mWhyNot

TEST_F(BonjourServiceTest, TheServerNameIsFoundWithTheRequestPortAndGoesWithStop)
{
    MAKE_ENVIRONMENT_OR_SKIP();
    const std::string name = UniqueName("Studio Keys");
    StartServer(name);
    std::vector<BrowsedService> found = BrowseUntilFound(name);
    EXPECT_TRUE(AvahiTestEnvironment::Contains(found, name, mPort)) << ::testing::PrintToString(found);
    for (const BrowsedService& service : found)
        EXPECT_EQ(service.type, kType);

    // Stop has joined the publisher thread, which withdrew the entry: it is
    // gone once the daemon's cache has taken the goodbye, well within the
    // 5000 ms that Stop may wait for the thread.
    mServer->Stop();
    found = BrowseUntilGone(name, std::chrono::milliseconds(Bonjour::Service::kStopTimeoutMs));
    EXPECT_FALSE(AvahiTestEnvironment::Contains(found, name)) << ::testing::PrintToString(found);
}

TEST_F(BonjourServiceTest, AChangedServerNameReplacesTheEntry)
{
    MAKE_ENVIRONMENT_OR_SKIP();
    const std::string first = UniqueName("First Name");
    const std::string second = UniqueName("Second Name");
    StartServer(first);
    ASSERT_TRUE(AvahiTestEnvironment::Contains(BrowseUntilFound(first), first, mPort));

    mServer->PublishService(second);
    std::vector<BrowsedService> found = BrowseUntilFound(second);
    EXPECT_TRUE(AvahiTestEnvironment::Contains(found, second, mPort)) << ::testing::PrintToString(found);
    found = BrowseUntilGone(first);
    EXPECT_FALSE(AvahiTestEnvironment::Contains(found, first)) << ::testing::PrintToString(found);
    EXPECT_TRUE(AvahiTestEnvironment::Contains(found, second, mPort)) << ::testing::PrintToString(found);
}

// A name that another service holds is announced under Avahi's alternative
// name: when it was taken before the server started, and when the server is
// renamed to a name taken while it runs.
TEST_F(BonjourServiceTest, ANameAlreadyPublishedGivesAvahisAlternativeName)
{
    MAKE_ENVIRONMENT_OR_SKIP();
    const int otherPort = FreePortPair();
    const std::string taken = UniqueName("Taken Name");
    std::unique_ptr<TestSupport::ChildProcess> first = mEnvironment->Publish(taken, kType, otherPort);
    ASSERT_NE(first, nullptr);

    StartServer(taken);
    std::vector<BrowsedService> found = BrowseUntilFound(taken + " #2");
    EXPECT_TRUE(AvahiTestEnvironment::Contains(found, taken + " #2", mPort)) << ::testing::PrintToString(found);
    EXPECT_TRUE(AvahiTestEnvironment::Contains(found, taken, otherPort)) << ::testing::PrintToString(found);

    // Taken while the server runs, then chosen as its name.
    const std::string later = UniqueName("Later Name");
    std::unique_ptr<TestSupport::ChildProcess> second = mEnvironment->Publish(later, kType, otherPort);
    ASSERT_NE(second, nullptr);
    mServer->PublishService(later);
    found = BrowseUntilFound(later + " #2");
    EXPECT_TRUE(AvahiTestEnvironment::Contains(found, later + " #2", mPort)) << ::testing::PrintToString(found);
    EXPECT_TRUE(AvahiTestEnvironment::Contains(found, later, otherPort)) << ::testing::PrintToString(found);
    found = BrowseUntilGone(taken + " #2");
    EXPECT_FALSE(AvahiTestEnvironment::Contains(found, taken + " #2")) << ::testing::PrintToString(found);
}

// Another host claims the announced name: the daemon reports the collision to
// the entry group, which registers again under the alternative name.
TEST_F(BonjourServiceTest, ANameClaimedOnTheNetworkWhileAnnouncedGivesTheAlternativeName)
{
    MAKE_ENVIRONMENT_OR_SKIP();
    const std::string name = UniqueName("Contested");
    StartServer(name);
    ASSERT_TRUE(AvahiTestEnvironment::Contains(BrowseUntilFound(name), name, mPort));

    std::string whyNot;
    if (!mEnvironment->ClaimOnNetwork(name, kType, mPort + 7, whyNot))
        GTEST_SKIP() << "no other host can be played: " << whyNot;
    const std::vector<BrowsedService> found = BrowseUntilFound(name + " #2");
    EXPECT_TRUE(AvahiTestEnvironment::Contains(found, name + " #2", mPort)) << ::testing::PrintToString(found);
    EXPECT_FALSE(AvahiTestEnvironment::Contains(found, name, mPort)) << ::testing::PrintToString(found);
}

TEST_F(BonjourServiceTest, ADaemonKilledAndStartedAgainAnnouncesAgain)
{
    MAKE_ENVIRONMENT_OR_SKIP();
    const std::string name = UniqueName("Survivor");
    StartServer(name);
    ASSERT_TRUE(AvahiTestEnvironment::Contains(BrowseUntilFound(name), name, mPort));

    mEnvironment->StopDaemon(SIGKILL);
    ASSERT_TRUE(mEnvironment->StartDaemon(mWhyNot)) << mWhyNot;
    std::vector<BrowsedService> found = BrowseUntilFound(name);
    EXPECT_TRUE(AvahiTestEnvironment::Contains(found, name, mPort)) << ::testing::PrintToString(found);

    // And once more, the daemon ending in order this time.
    mEnvironment->StopDaemon(SIGTERM);
    ASSERT_TRUE(mEnvironment->StartDaemon(mWhyNot)) << mWhyNot;
    found = BrowseUntilFound(name);
    EXPECT_TRUE(AvahiTestEnvironment::Contains(found, name, mPort)) << ::testing::PrintToString(found);
}

TEST_F(BonjourServiceTest, ADaemonStartedAfterTheServerAnnouncesItThen)
{
    MAKE_ENVIRONMENT_OR_SKIP(false);
    const std::string name = UniqueName("Early Bird");
    StartServer(name);
    // The client waits for the daemon.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    ASSERT_TRUE(mEnvironment->StartDaemon(mWhyNot)) << mWhyNot;
    std::vector<BrowsedService> found = BrowseUntilFound(name);
    EXPECT_TRUE(AvahiTestEnvironment::Contains(found, name, mPort)) << ::testing::PrintToString(found);
}

TEST_F(BonjourServiceTest, AFailedRegistrationEndsTheThreadWithTheNameAndAvahisReason)
{
    MAKE_ENVIRONMENT_OR_SKIP();
    struct Case {
        std::string name;
        std::string reason;  // Avahi's text
    };
    // A name of more than 63 bytes is no DNS label.
    const std::vector<Case> cases = {{"", "Invalid service name"}, {std::string(64, 'x'), "Invalid service name"}};
    for (const Case& c : cases) {
        CaptureStderr();
        Bonjour::Service service("local", kType, c.name, 50000);
        ASSERT_TRUE(service.Start());
        const bool ended = WaitUntilNotPublishing(service);
        const std::string errors = GetCapturedStderr();
        EXPECT_TRUE(ended) << "name \"" << c.name << "\"";
        EXPECT_NE(errors.find("ERROR: Bonjour::Service: \"" + c.name + "\" cannot be announced: " + c.reason),
                  std::string::npos)
            << errors;
    }
}

// A publisher thread stuck in a call to the bus when the announcement goes:
// after the 5000 ms wait its objects are left to it, with an "ERROR: " line,
// and it frees them itself once the call returns.
TEST_F(BonjourServiceTest, AThreadThatDoesNotEndInTimeKeepsWhatItUses)
{
    MAKE_ENVIRONMENT_OR_SKIP();
    const std::string name = UniqueName("Held Up");
    auto service = std::make_unique<Bonjour::Service>("local", kType, name, 50000);
    ASSERT_TRUE(service->Start());
    mPort = 50000;
    ASSERT_TRUE(AvahiTestEnvironment::Contains(BrowseUntilFound(name), name, mPort));

    // Withdrawing the entry asks the daemon through the held bus.
    mEnvironment->PauseBus();
    CaptureStderr();
    service.reset();
    const std::string errors = GetCapturedStderr();
    mEnvironment->ResumeBus();
    const std::string expected = "ERROR: Bonjour::Service: the thread announcing \"" + name + "\" did not end";
    EXPECT_NE(errors.find(expected + " within 5000 ms"), std::string::npos) << errors;

    // The thread carries on and withdraws the entry.
    const std::vector<BrowsedService> found = BrowseUntilGone(name);
    EXPECT_FALSE(AvahiTestEnvironment::Contains(found, name)) << ::testing::PrintToString(found);
}

// Without a system bus the publisher says why and ends; the server goes on
// serving. The daemon tests above skip in such a place, saying why.
TEST_F(BonjourServiceTest, WithoutABusThePublisherEndsAndTheServerServes)
{
    // The test bus's address, with nothing listening there.
    AvahiTestEnvironment::UseTestBus();
    const std::string name = UniqueName("Nobody Hears");
    {
        CaptureStderr();
        Bonjour::Service service("local", kType, name, 50000);
        ASSERT_TRUE(service.Start());
        const bool ended = WaitUntilNotPublishing(service);
        const std::string errors = GetCapturedStderr();
        EXPECT_TRUE(ended);
        EXPECT_NE(errors.find("ERROR: Bonjour::Service: \"" + name + "\" is not announced: the Avahi daemon cannot be "
                              "reached: "),
                  std::string::npos)
            << errors;
    }

    CaptureStderr();
    ASSERT_TRUE(StartAndSubscribeAs(name));
    mServer->PublishService(name);
    EXPECT_TRUE(mServer->IsRunning());
    std::optional<Msg::ServerPublishMessage> ping = mSubscriber->Receive(std::chrono::seconds(3));
    ASSERT_TRUE(ping.has_value());
    EXPECT_TRUE(ping->has_server_ping());
    mServer->Stop();
    const std::string errors = GetCapturedStderr();
    EXPECT_NE(errors.find("\"" + name + "\" is not announced"), std::string::npos) << errors;
}

} // namespace
} // namespace Quorvane::Testing::ServerTesting
