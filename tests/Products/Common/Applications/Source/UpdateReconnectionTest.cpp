#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"

#include <gtest/gtest.h>

namespace Quorvane::Common {
namespace {

using TestSupport::RunMessageLoopUntil;
using TestSupport::RunPendingMessages;

class UpdateReconnectionTest : public TestSupport::UpdaterApplicationFixture {
protected:
    ApplicationContext& Context() { return *mApplication->GetContext(); }
    SystemUpdateComponent& Page() { return MainComponent().GetSystemUpdatePage(); }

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

// A connection by address lost outside an update's wait (nobody asked for
// it) is made again, so that Start can be pressed again at once.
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
