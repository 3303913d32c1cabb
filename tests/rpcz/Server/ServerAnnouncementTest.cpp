/*
 * Takes a Server through Start, PublishService and Stop with a recording announcer and compares
 * the recorded events with those expected of each step. The server holds the object that Announce
 * returns: making it counts as announcing and destroying it as withdrawing, so lifetimes turn into
 * events. Tests read the events with TakeEvents, which also clears them, and the number of living
 * announcements with GetLive. The announcer is set before Start and has to outlive the server,
 * because the announcements refer back to it.
 */
#include "rpcz/Server/Server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rpcz/Server/ServiceAnnouncer.h"
#include "tests/rpcz/Server/ServerTestSupport.h"

namespace Quorvane::Testing::ServerTesting {
namespace {

// Records what the server asks of it: "announce <domain> <type> <name>
// <port>" and "withdraw <name>", in order, and how many announcements live.
class RecordingAnnouncer : public ServiceAnnouncer {
public:
    class RecordedAnnouncement : public Announcement {
    public:
        RecordedAnnouncement(RecordingAnnouncer& owner, std::string name) : mOwner(owner), mName(std::move(name))
        {
            ++mOwner.mLive;
        }
        // Destruction is the withdrawal, so the position of this event shows exactly when the
        // server let go of the announcement.
        ~RecordedAnnouncement() override
        {
            mOwner.Record("withdraw " + mName);
            --mOwner.mLive;
        }

    private:
        RecordingAnnouncer& mOwner;
        const std::string mName;
    };

    std::unique_ptr<Announcement> Announce(const std::string& domain, const std::string& serviceType,
                                           const std::string& name, std::uint16_t port) override
    {
        // Recorded before the refusal, so a refused attempt still shows as an event, but it adds
        // nothing to the live count and no withdrawal follows it.
        Record("announce " + domain + " " + serviceType + " " + name + " " + std::to_string(port));
        if (mRefuse)
            return nullptr;
        return std::make_unique<RecordedAnnouncement>(*this, name);
    }

    std::vector<std::string> TakeEvents()
    {
        std::lock_guard lock(mMutex);
        std::vector<std::string> events;
        // Leaves the list empty, so each call gives just the events since the one before.
        events.swap(mEvents);
        return events;
    }

    int GetLive() const { return mLive.load(); }
    // Call it only while no other thread may be announcing, since mRefuse is read without the
    // mutex.
    void SetRefuse(bool refuse) { mRefuse = refuse; }

private:
    // Takes the lock because the rename test announces and withdraws from two threads.
    void Record(const std::string& event)
    {
        std::lock_guard lock(mMutex);
        mEvents.push_back(event);
    }

    std::mutex mMutex;
    std::vector<std::string> mEvents;
    std::atomic<int> mLive{0};
    bool mRefuse = false;
};

class ServerAnnouncementTest : public ServerFixture {
protected:
    ServerAnnouncementTest()
    {
        mServer = std::make_unique<Server>(mRoot, "_zarn-synth._tcp");
        mServer->SetServiceAnnouncer(&mAnnouncer);
    }

    // Destroys the server here, in the derived destructor: mServer belongs to the base fixture and
    // would otherwise outlive mAnnouncer, which a living announcement still uses.
    ~ServerAnnouncementTest() override { mServer.reset(); }

    // Reads mPort, so a test must have chosen its port before building an expected event.
    std::string Announced(const std::string& name) const
    {
        return "announce local _zarn-synth._tcp " + name + " " + std::to_string(mPort);
    }

    RecordingAnnouncer mAnnouncer;
};

TEST_F(ServerAnnouncementTest, StartAnnouncesTheServerNameInTheLocalDomainOnThePortWhenAsked)
{
    mPort = FreePortPair();
    ASSERT_TRUE(mServer->Start(mPort, "Studio Keys", true));
    EXPECT_EQ(mAnnouncer.TakeEvents(), std::vector<std::string>{Announced("Studio Keys")});
    EXPECT_EQ(mAnnouncer.GetLive(), 1);

    mServer->Stop();
    EXPECT_EQ(mAnnouncer.TakeEvents(), std::vector<std::string>{"withdraw Studio Keys"});
    EXPECT_EQ(mAnnouncer.GetLive(), 0);

    // Without the publish flag nothing is announced.
    mPort = FreePortPair();
    ASSERT_TRUE(mServer->Start(mPort, "Studio Keys", false));
    EXPECT_TRUE(mAnnouncer.TakeEvents().empty());
}

TEST_F(ServerAnnouncementTest, ANewNameWithdrawsTheOldAnnouncementBeforeTheNewOneIsMade)
{
    mPort = FreePortPair();
    ASSERT_TRUE(mServer->Start(mPort, "First", true));
    mServer->PublishService("Second");
    mServer->PublishService("Second");
    // The same name again is not skipped: the second "Second" withdraws the first and announces
    // anew, which makes five events in all.
    EXPECT_EQ(mAnnouncer.TakeEvents(),
              (std::vector<std::string>{Announced("First"), "withdraw First", Announced("Second"), "withdraw Second",
                                        Announced("Second")}));
    EXPECT_EQ(mAnnouncer.GetLive(), 1);

    // An announcement that cannot be made leaves none.
    mAnnouncer.SetRefuse(true);
    mServer->PublishService("Third");
    // The old announcement is gone before the new one is tried, so a refusal leaves the server
    // with none instead of falling back to "Second".
    EXPECT_EQ(mAnnouncer.TakeEvents(), (std::vector<std::string>{"withdraw Second", Announced("Third")}));
    EXPECT_EQ(mAnnouncer.GetLive(), 0);
}

TEST_F(ServerAnnouncementTest, NothingIsAnnouncedWithoutAPortAServiceTypeOrAnAnnouncer)
{
    // Before Start the port is 0.
    mServer->PublishService("Early");
    EXPECT_TRUE(mAnnouncer.TakeEvents().empty());

    // An empty service type.
    {
        Server untyped(mRoot, "");
        untyped.SetServiceAnnouncer(&mAnnouncer);
        ASSERT_TRUE(untyped.Start(FreePortPair(), "Untyped", true));
        untyped.PublishService("Untyped");
        untyped.Stop();
    }
    EXPECT_TRUE(mAnnouncer.TakeEvents().empty());

    // No announcer.
    mServer->SetServiceAnnouncer(nullptr);
    mPort = FreePortPair();
    // Start succeeds without an announcer; the missing announcement is no error.
    ASSERT_TRUE(mServer->Start(mPort, "Silent", true));
    mServer->PublishService("Silent");
    mServer->Stop();
    EXPECT_TRUE(mAnnouncer.TakeEvents().empty());
}

TEST_F(ServerAnnouncementTest, APublishServiceAfterStopIsIgnoredAndAStartAnnouncesAgain)
{
    mPort = FreePortPair();
    ASSERT_TRUE(mServer->Start(mPort, "Before", true));
    mServer->Stop();
    // Drops the events of the first start and stop, so the next check sees only what "After"
    // causes.
    mAnnouncer.TakeEvents();
    mServer->PublishService("After");
    EXPECT_TRUE(mAnnouncer.TakeEvents().empty());
    EXPECT_EQ(mAnnouncer.GetLive(), 0);

    mPort = FreePortPair();
    ASSERT_TRUE(mServer->Start(mPort, "Again", true));
    EXPECT_EQ(mAnnouncer.TakeEvents(), std::vector<std::string>{Announced("Again")});
}

// The system preferences rename from the shared timer thread while the
// engine's thread stops the server: every announcement made is withdrawn,
// none outlives Stop.
TEST_F(ServerAnnouncementTest, RenamesOnAnotherThreadDuringStopLeaveNoAnnouncement)
{
    // Several rounds, since how the renames fall around Stop differs from run to run.
    for (int round = 0; round < 5; ++round) {
        mPort = FreePortPair();
        ASSERT_TRUE(mServer->Start(mPort, "Start", true));
        // Set after Stop has returned, so the renamer knows that its last name comes too late.
        std::atomic<bool> stopped{false};
        std::thread renamer([&] {
            for (int i = 0; i < 200 && !stopped.load(); ++i)
                mServer->PublishService("Name " + std::to_string(i));
            // One more after Stop has returned.
            while (!stopped.load())
                std::this_thread::yield();
            mServer->PublishService("Late");
        });
        mServer->Stop();
        stopped.store(true);
        // Joined before the checks, so "Late" has been dealt with and no event can still be added.
        renamer.join();
        EXPECT_EQ(mAnnouncer.GetLive(), 0) << "round " << round;
        const std::vector<std::string> events = mAnnouncer.TakeEvents();
        ASSERT_FALSE(events.empty());
        // An announcement made during or after Stop and never withdrawn would stand last in the
        // list. Start's own announcement ensures that the list isn't empty.
        EXPECT_TRUE(events.back().starts_with("withdraw ")) << events.back();
    }
}

} // namespace
} // namespace Quorvane::Testing::ServerTesting
