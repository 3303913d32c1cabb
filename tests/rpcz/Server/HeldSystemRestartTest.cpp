#include "rpcz/Server/HeldSystemRestart.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace Quorvane {
namespace {

using Request = SystemUtil::MachineRequest;

// A handler installed before the update (a test's) is back once the trigger
// is done, whether the trigger was accepted, refused or threw; requests made
// by the trigger are held and carried out only through the restart function.
TEST(HeldSystemRestartTest, TheEarlierHandlerComesBackOnEveryPath)
{
    std::vector<Request> earlier;
    std::vector<Request> carriedOut;
    SystemUtil::SetMachineRequestHandler([&](Request request) { earlier.push_back(request); });
    HeldSystemRestart restart(std::chrono::milliseconds(0), [&](Request request) { carriedOut.push_back(request); });

    EXPECT_TRUE(restart.RunTriggerHoldingRestart([] { return SystemUtil::Reboot(); }));
    EXPECT_TRUE(carriedOut.empty());
    restart.RestartAfterReply();
    EXPECT_EQ(carriedOut, std::vector<Request>{Request::kReboot});

    // Refused: a held request is carried out at once.
    EXPECT_FALSE(restart.RunTriggerHoldingRestart([] {
        SystemUtil::PowerOff();
        return false;
    }));
    EXPECT_EQ(carriedOut, (std::vector<Request>{Request::kReboot, Request::kPowerOff}));

    EXPECT_THROW(restart.RunTriggerHoldingRestart([]() -> bool { throw std::runtime_error("trigger failed"); }),
                 std::runtime_error);

    EXPECT_TRUE(earlier.empty());
    EXPECT_TRUE(SystemUtil::Reboot());
    EXPECT_EQ(earlier, std::vector<Request>{Request::kReboot});
    SystemUtil::SetMachineRequestHandler(nullptr);
}

// The instrument counts as restarting while a trigger runs (its outcome is
// not known yet) and from an accepted trigger that asked for a restart on; a
// refused one, one that asked for none, or one that threw leaves it serving.
TEST(HeldSystemRestartTest, AnAcceptedTriggerThatAskedForARestartMarksTheInstrumentRestarting)
{
    SystemUtil::SetMachineRequestHandler([](Request) {});
    HeldSystemRestart restart(std::chrono::milliseconds(0), [](Request) {});
    EXPECT_FALSE(restart.IsRestarting());
    bool whileRunning = false;
    EXPECT_FALSE(restart.RunTriggerHoldingRestart([&] {
        SystemUtil::Reboot();
        whileRunning = restart.IsRestarting();
        return false;
    }));
    EXPECT_TRUE(whileRunning);
    EXPECT_FALSE(restart.IsRestarting());
    whileRunning = false;
    EXPECT_TRUE(restart.RunTriggerHoldingRestart([&] {
        whileRunning = restart.IsRestarting();
        return true;
    }));
    EXPECT_TRUE(whileRunning);
    EXPECT_FALSE(restart.IsRestarting());
    EXPECT_THROW(restart.RunTriggerHoldingRestart([]() -> bool { throw std::runtime_error("trigger failed"); }),
                 std::runtime_error);
    EXPECT_FALSE(restart.IsRestarting());
    EXPECT_TRUE(restart.RunTriggerHoldingRestart([] { return SystemUtil::Reboot(); }));
    EXPECT_TRUE(restart.IsRestarting());
    restart.RestartAfterReply();
    EXPECT_TRUE(restart.IsRestarting());
    SystemUtil::SetMachineRequestHandler(nullptr);
}

} // namespace
} // namespace Quorvane
