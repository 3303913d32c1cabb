/*
 * Checks the service through which clients identify the server, join, leave, set the clock, quit
 * and place checkpoints. The tests call its methods directly, under a peer name that stands for
 * the connection, so one test can play several clients. Joining comes first for some calls: the
 * server remembers which connections have joined and refuses the clock and quit requests of
 * others. The server's clock setter and the machine's restart are replaced by recording or empty
 * functions. Only the checkpoint test starts the server and listens to its notifications.
 */
#include "rpcz/Server/ClientServiceImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "System/SystemUtil.h"
#include "rpcz/Server/HeldSystemRestart.h"
#include "tests/rpcz/Server/ServerTestSupport.h"

namespace Quorvane::Testing::ServerTesting {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A product that answers as the instrument's does.
class ProductServer : public Server {
public:
    using Server::Server;
    std::string GetApiName() override { return "Quorvane Development"; }
    int GetApiVersion() override { return 1; }
    std::string GetProductName() override { return "tessaloom"; }
    std::string GetProductNameCode() override { return "m52730"; }
    // The explicit length of 6 covers the five characters of "2.1.0" and the byte 0xff, which does
    // not occur in valid UTF-8. It makes the service repair the text before answering.
    std::string GetProductVersion() override { return std::string("2.1.0\xff", 6); }
    // Returning false refuses the join, and the text put in reason reaches the client as
    // rejection_reason. The name must match exactly; the version, left unnamed, plays no part.
    bool AllowClient(const std::string& name, const std::string&, std::string& reason) override
    {
        if (name != "tessaloom Sound Librarian")
            return true;
        reason = "The original Sound Librarian is no longer supported. Please use the Editor/Librarian instead.";
        return false;
    }
};

class ClientServiceTest : public ServerFixture {
protected:
    ClientServiceTest()
    {
        mServer = std::make_unique<ProductServer>(mRoot, "_test._tcp");
        // Records the time instead of changing the clock of the machine that runs the tests.
        // Returning true reports success, so a test sees from mClock whether the request got as
        // far as the setter.
        mServer->SetClockSetter([this](std::time_t seconds) {
            mClock.push_back(seconds);
            return true;
        });
        // The service works on the fixture's server. As a member of the derived class it is
        // destroyed before mServer, which belongs to the base.
        mService = std::make_unique<ClientServiceImpl>(*mServer);
    }

    // The peer is the connection's identity: a later call with the same peer counts as coming from
    // the client that joined here.
    Msg::ClientAddResponse Add(const std::string& peer, const std::string& name = "Editor")
    {
        Msg::ClientAddRequest request;
        request.set_client_name(name);
        request.set_client_version("1.0");
        return CallFrom(peer, *mService, &ClientServiceImpl::Add, request);
    }

    std::unique_ptr<ClientServiceImpl> mService;
    std::vector<std::time_t> mClock;
};

TEST_F(ClientServiceTest, IdentifyServerGivesTheApiAndTheProduct)
{
    // Sent without a join, since a client may identify the server before it adds itself.
    const Msg::ClientIdentifyServerResponse identity =
        CallFrom("a", *mService, &ClientServiceImpl::IdentifyServer, Msg::ClientIdentifyServerRequest());
    EXPECT_EQ(identity.result(), Msg::RESULT_OK);
    EXPECT_EQ(identity.api_name(), "Quorvane Development");
    EXPECT_EQ(identity.api_version(), 1);
    EXPECT_EQ(identity.product_name(), "tessaloom");
    EXPECT_EQ(identity.product_name_code(), "m52730");
    // A byte that is not UTF-8 becomes U+FFFD.
    EXPECT_EQ(identity.product_version(), "2.1.0\xef\xbf\xbd");
    EXPECT_TRUE(identity.unique_system_id().empty());
}

TEST_F(ClientServiceTest, AddCountsClientsAndRefusesTheOldLibrarian)
{
    // The server prints its client count to standard output at each change, and the capture lets
    // the test compare the whole sequence.
    CaptureStdout();
    const Msg::ClientAddResponse first = Add("a");
    const Msg::ClientAddResponse second = Add("b");
    const Msg::ClientAddResponse refused = Add("c", "tessaloom Sound Librarian");
    CallFrom("b", *mService, &ClientServiceImpl::Remove, Msg::ClientRemoveRequest());
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(first.client_id(), 1);
    EXPECT_EQ(second.client_id(), 2);
    EXPECT_TRUE(first.rejection_reason().empty());
    // No audio threads run here.
    EXPECT_TRUE(first.synth_is_unavailable());
    // A refused join is a valid answer, not a failed call: the result is OK, and the client learns
    // of the refusal from id 0 and the reason.
    EXPECT_EQ(refused.result(), Msg::RESULT_OK);
    EXPECT_EQ(refused.client_id(), 0);
    EXPECT_EQ(refused.rejection_reason(),
              "The original Sound Librarian is no longer supported. Please use the Editor/Librarian instead.");
    // Two joins and one leave give 1, 2, 1. The refused join prints no line because it does not
    // change the count.
    EXPECT_EQ(out, "Server::numConnectedClients = 1\nServer::numConnectedClients = 2\n"
                   "Server::numConnectedClients = 1\n");
    EXPECT_EQ(mServer->GetNumConnectedClients(), 1);
}

// Between an accepted system update and the program's end, and while a
// start is still being checked, a join would be (or may be) lost with the
// program: it is refused, so that the client joins the instrument that comes
// back.
TEST_F(ClientServiceTest, AddIsRefusedWhileTheInstrumentRestartsAfterAnAcceptedUpdate)
{
    auto restart = std::make_unique<HeldSystemRestart>(std::chrono::milliseconds(0), [](SystemUtil::MachineRequest) {});
    // The server takes ownership below. Moving the unique_ptr does not move the object, so this
    // reference stays valid.
    HeldSystemRestart& held = *restart;
    mServer->SetUpdateRestart(std::move(restart));
    // Takes the machine requests, so that the Reboot below does not restart the computer running
    // the tests.
    SystemUtil::SetMachineRequestHandler([](SystemUtil::MachineRequest) {});
    CaptureStdout();
    EXPECT_EQ(Add("a").client_id(), 1);
    // While a start is checked its outcome is not known: refused too, and
    // admitted again once the check refused the update.
    Msg::ClientAddResponse whileChecked;
    // The join is tried inside the trigger, that is, while the update is still being checked.
    // Returning false means the update was refused, which must open the server to joins again.
    EXPECT_FALSE(held.RunTriggerHoldingRestart([&] {
        whileChecked = Add("checked");
        return false;
    }));
    const Msg::ClientAddResponse afterRefusedUpdate = Add("after");
    // This trigger succeeds, so the restart is now pending and joins stay refused from here on.
    ASSERT_TRUE(held.RunTriggerHoldingRestart([] { return SystemUtil::Reboot(); }));
    const Msg::ClientAddResponse refused = Add("b");
    held.RestartAfterReply();
    // Releasing the held restart must not reopen the server, as the program is about to end.
    const Msg::ClientAddResponse stillRefused = Add("c");
    const std::string out = GetCapturedStdout();
    // The handler is not part of the fixture, so it would otherwise still be in place for the
    // tests that follow.
    SystemUtil::SetMachineRequestHandler(nullptr);
    EXPECT_EQ(refused.result(), Msg::RESULT_OK);
    EXPECT_EQ(refused.client_id(), 0);
    EXPECT_EQ(refused.rejection_reason(), Server::kRestartingText);
    EXPECT_TRUE(refused.synth_is_unavailable());
    EXPECT_EQ(stillRefused.client_id(), 0);
    EXPECT_EQ(whileChecked.client_id(), 0);
    EXPECT_EQ(whileChecked.rejection_reason(), Server::kRestartingText);
    EXPECT_TRUE(whileChecked.synth_is_unavailable());
    // Id 2 comes directly after the 1 given to "a", so the join refused during the check used up
    // no id.
    EXPECT_EQ(afterRefusedUpdate.client_id(), 2);
    // The refused joins counted nothing.
    EXPECT_EQ(out.find("Server::numConnectedClients = 3"), std::string::npos) << out;
    EXPECT_EQ(mServer->GetNumConnectedClients(), 2);
}

TEST_F(ClientServiceTest, QuitAndSetDateTimeAreRefusedUnlessTheConnectionJoined)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    Msg::SetDateTimeRequest date;
    date.set_year(2024);
    // Months count from 0, so this date is 15 January 2024, 12:34:56.
    date.set_month(0);
    date.set_day(15);
    date.set_hour(12);
    date.set_minute(34);
    date.set_second(56);

    struct Step {
        const char* name;
        const char* peer;
        bool joinFirst;
        bool leaveFirst;
        Msg::QueryResult expected;
    };
    // The steps share one service and depend on their order: "a" is still joined when "b" is
    // refused, which shows that one client's join does not cover another connection. The last step
    // removes "a" first.
    const Step steps[] = {
        {"never joined", "a", false, false, Msg::RESULT_GENERIC_FAILURE},
        {"joined", "a", true, false, Msg::RESULT_OK},
        {"another connection", "b", false, false, Msg::RESULT_GENERIC_FAILURE},
        {"left again", "a", false, true, Msg::RESULT_GENERIC_FAILURE},
    };
    CaptureStdout();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.joinFirst)
            Add(step.peer);
        if (step.leaveFirst)
            CallFrom(step.peer, *mService, &ClientServiceImpl::Remove, Msg::ClientRemoveRequest());
        // Emptied for each step, so that the size below counts only this step's call to the
        // setter.
        mClock.clear();
        const bool quitBefore = mServer->IsQuitRequested();
        EXPECT_EQ(CallFrom(step.peer, *mService, &ClientServiceImpl::SetDateTime, date).result(), step.expected);
        EXPECT_EQ(mClock.size(), step.expected == Msg::RESULT_OK ? 1u : 0u);
        EXPECT_EQ(CallFrom(step.peer, *mService, &ClientServiceImpl::Quit, Msg::ServerQuitRequest()).result(),
                  step.expected);
        // The quit flag is not cleared between steps. Once the second step has set it, the refused
        // steps after it can only be checked for leaving it as it was.
        EXPECT_EQ(mServer->IsQuitRequested(), quitBefore || step.expected == Msg::RESULT_OK);
    }
    GetCapturedStdout();
    ASSERT_TRUE(mServer->IsDateAndTimeSet());
}

TEST_F(ClientServiceTest, ADateThatCannotBeSetAnswersAFailure)
{
    CaptureStdout();
    Add("a");
    GetCapturedStdout();
    Msg::SetDateTimeRequest date;
    date.set_year(2023);
    // With months counted from 0 this is 30 February, a day that does not exist. Read as January
    // it would be valid, so the case also guards the month's base.
    date.set_month(1);
    date.set_day(30);
    EXPECT_EQ(CallFrom("a", *mService, &ClientServiceImpl::SetDateTime, date).result(), Msg::RESULT_GENERIC_FAILURE);
    // The date is rejected before the clock setter is called, and the server does not count its
    // date as set.
    EXPECT_TRUE(mClock.empty());
    EXPECT_FALSE(mServer->IsDateAndTimeSet());
}

TEST_F(ClientServiceTest, EachCheckpointIsPublishedBeforeItsAnswer)
{
    ASSERT_TRUE(StartAndSubscribe());
    // Checkpoint ids start at 0 and rise by one with each request.
    for (std::uint32_t expected = 0; expected < 2; ++expected) {
        SCOPED_TRACE(expected);
        auto answer = std::make_shared<CapturedAnswer>();
        // The subscriber must hold the notification by the time of the reply.
        mService->Checkpoint(Msg::CheckpointRequest(),
                            rpcz::reply<Msg::CheckpointResponse>(new CapturingChannel(answer, "a")));
        Msg::CheckpointResponse response;
        // The payload is parsed without any wait, so the service has to have replied by the time
        // Checkpoint returns.
        ASSERT_TRUE(response.ParseFromString(answer->payload));
        EXPECT_EQ(response.checkpoint_id(), expected);
        // Pings arrive on the same subscription and are skipped. The loop also ends when Receive
        // gives nothing, and the assertion after it then fails.
        std::optional<Msg::ServerPublishMessage> notification;
        do
            notification = mSubscriber->Receive(std::chrono::seconds(3));
        while (notification && notification->has_server_ping());
        ASSERT_TRUE(notification.has_value());
        EXPECT_EQ(notification->object_id(), 1);
        EXPECT_EQ(notification->checkpoint().checkpoint_id(), expected);
    }
}

// Its product answers fail.
class FailingServer : public Server {
public:
    using Server::Server;
    std::string GetProductName() override { throw std::runtime_error("no product"); }
    // Throws an int, which is not a std::exception and has no text. Together with the
    // runtime_error above it covers both kinds of failure the service must catch.
    bool AllowClient(const std::string&, const std::string&, std::string&) override { throw 42; }
};

TEST_F(ClientServiceTest, AnExceptionAnswersAGenericFailure)
{
    FailingServer server(mRoot, "");
    ClientServiceImpl service(server);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CallFrom("a", service, &ClientServiceImpl::IdentifyServer, Msg::ClientIdentifyServerRequest()).result(),
              Msg::RESULT_GENERIC_FAILURE);
    EXPECT_EQ(CallFrom("a", service, &ClientServiceImpl::Add, Msg::ClientAddRequest()).result(),
              Msg::RESULT_GENERIC_FAILURE);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The text of a std::exception is added to the log line, while the client sees only the
    // generic failure.
    EXPECT_NE(err.find("ERROR: ClientService::IdentifyServer failed: no product"), std::string::npos) << err;
    EXPECT_NE(err.find("ERROR: ClientService::Add failed"), std::string::npos) << err;
    // The exception comes from the admission check, and a join that fails there must not be
    // counted.
    EXPECT_EQ(server.GetNumConnectedClients(), 0);
}

} // namespace
} // namespace Quorvane::Testing::ServerTesting
