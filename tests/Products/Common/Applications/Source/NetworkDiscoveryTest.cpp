#include "Products/Common/Applications/Source/NetworkDiscovery.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

#include "Products/Common/Applications/Source/DnsSdEntryPoints.h"
#include "Products/Common/Applications/Source/ProcessResultHandler.h"
#include "System/DeletedAtShutdown.h"
#include "TestSupport/Updater/FakeDnsSd.h"
#include "TestSupport/Updater/MessageLoop.h"

namespace Quorvane {
namespace {

using TestSupport::FakeDnsSd;
using TestSupport::RunMessageLoopUntil;

// What the discovery reported, copied as a delegate must.
struct Report {
    std::vector<std::string> names;
    int unresolved = 0;
};

class RecordingDelegate : public NetworkDiscovery::Delegate {
public:
    void DevicesChanged(const std::vector<Bonjour::Service*>& services, int unresolved) override
    {
        Report report;
        for (const Bonjour::Service* service : services)
            report.names.push_back(service->GetName());
        report.unresolved = unresolved;
        reports.push_back(report);
    }
    std::vector<Report> reports;
};

class NetworkDiscoveryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        mDiscovery.reset();
        DeletedAtShutdown::DeleteAll();
    }

    void Start(std::vector<std::string> prefixes = {"Zarn tessaloom"})
    {
        mDiscovery = std::make_unique<NetworkDiscovery>(std::move(prefixes));
        mDiscovery->SetDelegate(&mDelegate);
    }
    // Waits, without running the message loop (so no report comes in
    // between), until the handler thread has run the callback of every
    // queued reply through.
    bool WaitForRepliesHandled()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (mFake.CountPendingReplies() != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        return mFake.CountPendingReplies() == 0;
    }
    // Waits until the handler thread has handled every queued reply and the
    // report that follows has come.
    bool WaitForReports(std::size_t count)
    {
        return RunMessageLoopUntil([&] { return mFake.CountPendingReplies() == 0 && mDelegate.reports.size() >= count; });
    }
    std::vector<NetworkDiscovery::Device> Devices()
    {
        std::vector<NetworkDiscovery::Device> devices;
        mDiscovery->GetDevices(devices);
        return devices;
    }

    juce::ScopedJuceInitialiser_GUI mJuce;
    FakeDnsSd mFake;
    RecordingDelegate mDelegate;
    std::unique_ptr<NetworkDiscovery> mDiscovery;
};

TEST_F(NetworkDiscoveryTest, BrowsesForTheInstrumentsServiceType)
{
    Start();
    EXPECT_EQ(mFake.CountBrowses(), 1);
    EXPECT_TRUE(mDiscovery->IsBrowsing());
    ASSERT_NE(Bonjour::ProcessResultHandler::FindHandlerThread(), nullptr);
    EXPECT_EQ(Bonjour::ProcessResultHandler::FindHandlerThread()->GetName(), "Bonjour");
}

TEST_F(NetworkDiscoveryTest, OneInstanceSeenTwiceIsOneServiceUntilTheSecondRemove)
{
    Start();
    mFake.QueueResolveReply("Zarn tessaloom 1", "zarn-1.local.", 50000);
    mFake.QueueBrowseReply(true, "Zarn tessaloom 1", true);
    mFake.QueueBrowseReply(true, "Zarn tessaloom 1");
    ASSERT_TRUE(WaitForReports(1));
    ASSERT_TRUE(RunMessageLoopUntil([&] { return Devices().size() == 1; }));
    EXPECT_EQ(mFake.CountResolves("Zarn tessaloom 1"), 1);
    EXPECT_EQ(Devices()[0], (NetworkDiscovery::Device{"Zarn tessaloom 1", "zarn-1.local.", 50000}));

    mFake.QueueBrowseReply(false, "Zarn tessaloom 1");
    RunMessageLoopUntil([&] { return mFake.CountPendingReplies() == 0; });
    TestSupport::RunPendingMessages();
    EXPECT_EQ(Devices().size(), 1u);
    mFake.QueueBrowseReply(false, "Zarn tessaloom 1");
    ASSERT_TRUE(RunMessageLoopUntil([&] { return Devices().empty() && !mDelegate.reports.back().names.size(); }));
}

TEST_F(NetworkDiscoveryTest, ABurstIsReportedOnceAndOnlyMatchingNamesAreListed)
{
    Start();
    for (const char* name : {"Zarn tessaloom A", "Zarn tessaloom B", "Zarn other C", "zarn tessaloom D"})
        mFake.QueueResolveReply(name, std::string(name).substr(std::string(name).rfind(' ') + 1) + ".local.", 50000);
    for (const char* name : {"Zarn tessaloom A", "Zarn tessaloom B", "Zarn other C", "zarn tessaloom D"})
        mFake.QueueBrowseReply(true, name, true);
    ASSERT_TRUE(RunMessageLoopUntil([&] {
        return !mDelegate.reports.empty() && mDelegate.reports.back().unresolved == 0 &&
               mDelegate.reports.back().names.size() == 2;
    }));
    // Replies came close together: the last report has both, and the
    // discovery reported at most a few times, never once per reply.
    EXPECT_LE(mDelegate.reports.size(), 4u);
    EXPECT_EQ(mDelegate.reports.back().names, (std::vector<std::string>{"Zarn tessaloom A", "Zarn tessaloom B"}));
    // Services of other names are resolved all the same.
    EXPECT_EQ(mFake.CountResolves("Zarn other C"), 1);
}

TEST_F(NetworkDiscoveryTest, OneReportFollowsABurstThatArrivesTogether)
{
    Start();
    mFake.QueueResolveReply("Zarn tessaloom A", "a.local.", 50000);
    mFake.QueueResolveReply("Zarn tessaloom B", "b.local.", 50000);
    // Nothing is handled on the message thread until every reply has been
    // processed: the timer restarts with each, so one report comes.
    mFake.QueueBrowseReply(true, "Zarn tessaloom A", true);
    mFake.QueueBrowseReply(true, "Zarn tessaloom B");
    ASSERT_TRUE(WaitForRepliesHandled());
    ASSERT_TRUE(RunMessageLoopUntil([&] { return !mDelegate.reports.empty(); }));
    TestSupport::RunPendingMessages();
    EXPECT_EQ(mDelegate.reports.size(), 1u);
    EXPECT_EQ(mDelegate.reports[0].names.size(), 2u);
}

TEST_F(NetworkDiscoveryTest, TwoMatchingPrefixesListAServiceTwice)
{
    Start({"Zarn ", "Zarn tessaloom"});
    mFake.QueueResolveReply("Zarn tessaloom A", "a.local.", 50000);
    mFake.QueueBrowseReply(true, "Zarn tessaloom A");
    ASSERT_TRUE(RunMessageLoopUntil([&] { return !mDelegate.reports.empty() && mDelegate.reports.back().unresolved == 0; }));
    EXPECT_EQ(mDelegate.reports.back().names.size(), 2u);
}

TEST_F(NetworkDiscoveryTest, UnresolvedServicesAreCountedAndAResolveErrorIsPrinted)
{
    Start();
    mFake.QueueResolveReply("Zarn tessaloom A", "a.local.", 50000);
    mFake.QueueResolveReply("Zarn tessaloom B", "", 0, kDNSServiceErr_Unknown);
    testing::internal::CaptureStdout();
    mFake.QueueBrowseReply(true, "Zarn tessaloom A");
    mFake.QueueBrowseReply(true, "Zarn tessaloom B");
    mFake.QueueBrowseReply(true, "Zarn tessaloom C");
    // B's resolve callback prints its error on the handler thread: every
    // callback has returned before the output is read. The message loop
    // runs only then, so every report knows of all three services.
    const bool handled = WaitForRepliesHandled();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(handled);
    EXPECT_NE(printed.find("DNSServiceResolve Error #-65537\n"), std::string::npos) << printed;
    // B failed and C never answered: both count as unresolved, in every
    // report; A is listed.
    ASSERT_TRUE(RunMessageLoopUntil(
        [&] { return !mDelegate.reports.empty() && mDelegate.reports.back().names.size() == 1; }));
    for (const Report& report : mDelegate.reports)
        EXPECT_GE(report.unresolved, 2);
    EXPECT_EQ(mFake.CountResolves("Zarn tessaloom B"), 1);
}

TEST_F(NetworkDiscoveryTest, RemovalsOfServicesNeverSeenAndOddNamesChangeNothingButTheLists)
{
    Start();
    const std::string longName(300, 'x');
    const std::string notUtf8 = std::string("Zarn tessaloom \xff\xfe\xc3", 18);
    mFake.QueueBrowseReply(false, "Zarn tessaloom never seen");
    mFake.QueueBrowseReply(true, "");
    mFake.QueueBrowseReply(true, longName);
    mFake.QueueBrowseReply(true, notUtf8);
    mFake.QueueResolveReply("", "empty.local.", 50000);
    mFake.QueueResolveReply(longName, std::string(1000, 'h'), 50000);
    mFake.QueueResolveReply(notUtf8, "", 50000);
    // A resolve reply for a service nobody browsed waits and never arrives.
    mFake.QueueResolveReply("Zarn tessaloom unknown", "u.local.", 50000);
    ASSERT_TRUE(RunMessageLoopUntil([&] { return !mDelegate.reports.empty() && mDelegate.reports.back().unresolved == 0; }));
    // The non-UTF-8 name matches the prefix but has no host: listed, not a
    // device.
    EXPECT_EQ(mDelegate.reports.back().names, std::vector<std::string>{notUtf8});
    EXPECT_TRUE(Devices().empty());
    mFake.QueueBrowseReply(false, notUtf8);
    mFake.QueueBrowseReply(false, longName);
    ASSERT_TRUE(RunMessageLoopUntil([&] { return mDelegate.reports.back().names.empty(); }));
}

TEST_F(NetworkDiscoveryTest, ARemovedServiceLeavesTheDeviceListAtOnce)
{
    Start();
    mFake.QueueResolveReply("Zarn tessaloom A", "a.local.", 50000);
    mFake.QueueBrowseReply(true, "Zarn tessaloom A");
    ASSERT_TRUE(RunMessageLoopUntil([&] { return Devices().size() == 1; }));
    // The browser deletes the service right after telling of its removal;
    // the device list reads no freed service, before the next report too.
    mFake.QueueBrowseReply(false, "Zarn tessaloom A");
    // The message loop does not run here, so no report comes in between: the
    // matching list empties on the handler thread by the removal alone.
    ASSERT_TRUE(WaitForRepliesHandled());
    EXPECT_EQ(mDiscovery->CountMatchingServices(), 0);
    EXPECT_TRUE(Devices().empty());
}

TEST(NetworkDiscoveryWithoutLibraryTest, TheMissingLibraryIsSaidOnceAndNothingIsEverFound)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Common::DnsSdEntryPoints missing("libquorvane-no-such-dns-sd.so.1");
    ASSERT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.RefSockFD(nullptr), -1);
    DNSServiceRef ref = nullptr;
    EXPECT_EQ(missing.Browse(&ref, 0, 0, "_zarn-synth._tcp", "local.", nullptr, nullptr),
              Common::DnsSdApi::kServiceNotRunning);
    EXPECT_EQ(missing.ProcessResult(nullptr), Common::DnsSdApi::kServiceNotRunning);
    missing.RefDeallocate(nullptr);

    Common::SetDnsSdApi(&missing);
    RecordingDelegate delegate;
    testing::internal::CaptureStderr();
    {
        NetworkDiscovery discovery({"Zarn tessaloom"});
        discovery.SetDelegate(&delegate);
        EXPECT_FALSE(discovery.IsBrowsing());
        TestSupport::RunPendingMessages();
        std::vector<NetworkDiscovery::Device> devices;
        discovery.GetDevices(devices);
        EXPECT_TRUE(devices.empty());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mDNS service is not available.\n");
    EXPECT_TRUE(delegate.reports.empty());
    Common::SetDnsSdApi(nullptr);
    DeletedAtShutdown::DeleteAll();
}

// A handler that counts its deletions.
class CountedHandler : public Bonjour::ProcessResultHandler {
public:
    explicit CountedHandler(std::atomic<int>& deleted)
        : mDeleted(deleted)
    {
    }
    ~CountedHandler() override { ++mDeleted; }

private:
    std::atomic<int>& mDeleted;
};

TEST(ProcessResultHandlerTest, OwnersOnTwoThreadsDeleteEachHandlerOnce)
{
    // Resolves are retained on the handler thread and released on the
    // message thread: the counts must hold under both.
    constexpr int kHandlers = 2000;
    std::atomic<int> deleted{0};
    std::vector<CountedHandler*> handlers;
    for (int i = 0; i < kHandlers; ++i) {
        handlers.push_back(new CountedHandler(deleted));
        handlers.back()->Retain();
    }
    std::atomic<bool> go{false};
    const auto churn = [&] {
        while (!go.load()) {
        }
        for (CountedHandler* handler : handlers) {
            handler->Retain();
            handler->Release();
        }
    };
    std::thread first(churn);
    std::thread second(churn);
    go.store(true);
    first.join();
    second.join();
    EXPECT_EQ(deleted.load(), 0);
    for (CountedHandler* handler : handlers)
        handler->Release();
    EXPECT_EQ(deleted.load(), kHandlers);
}

TEST(ProcessResultHandlerTest, TheHandlerThreadDeletesReleasedHandlersAndGoesAtShutdown)
{
    FakeDnsSd fake;
    std::atomic<int> deleted{0};
    auto* handler = new CountedHandler(deleted);
    DNSServiceRef* ref = handler->GetServiceRefAddress();
    fake.Browse(ref, 0, 0, "_zarn-synth._tcp", "local.", nullptr, nullptr);
    ASSERT_TRUE(handler->Start());
    handler->Retain();
    Bonjour::ProcessResultHandler::HandlerThread* thread = Bonjour::ProcessResultHandler::FindHandlerThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->CountHandlers(), 1u);
    handler->Release();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (deleted.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_GE(DeletedAtShutdown::GetRegisteredCount(), 1u);
    DeletedAtShutdown::DeleteAll();
    EXPECT_EQ(Bonjour::ProcessResultHandler::FindHandlerThread(), nullptr);
}

} // namespace
} // namespace Quorvane
