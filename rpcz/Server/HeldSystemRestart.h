#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "System/SystemUtil.h"
#include "rpcz/Server/SystemUpdateRestart.h"

namespace Quorvane {

// The instrument's SystemUpdateRestart over SystemUtil's machine requests.
// While a trigger runs, the machine-request handler is this object's: a
// reboot or power-off asked for meanwhile (on a development machine it is
// recorded in the request record file as always) is only noted, and
// RestartAfterReply carries it out after `replyDelay`, the bound on the time
// the RPC layer needs to put the reply on the wire. A request noted while a
// trigger that then failed was running is carried out at once.
//
// The default restart is the machine's: SystemUtil::Reboot or PowerOff; on
// a development machine, where the request is already recorded, the program
// ends with status 0 instead. Tests pass their own.
//
// Replaces any machine-request handler installed before while a trigger
// runs, and leaves none installed afterwards.
class HeldSystemRestart : public SystemUpdateRestart {
public:
    using RestartFunction = std::function<void(SystemUtil::MachineRequest request)>;

    static constexpr std::chrono::milliseconds kDefaultReplyDelay{1000};

    explicit HeldSystemRestart(std::chrono::milliseconds replyDelay = kDefaultReplyDelay, RestartFunction restart = {});

    bool RunTriggerHoldingRestart(const std::function<bool()>& trigger) override;
    void RestartAfterReply() override;
    // While a trigger runs (it may accept the update and ask for the
    // restart), and from an accepted trigger that asked for a restart until
    // the program ends; false again after a refused trigger, one that asked
    // for no restart, or when the machine's restart failed.
    bool IsRestarting() const override { return mTriggerRunning.load() || mRestarting.load(); }

    // The machine's own restart, as described above; false when it failed.
    static bool RestartMachine(SystemUtil::MachineRequest request);

private:
    void CarryOut(SystemUtil::MachineRequest request);

    const std::chrono::milliseconds mReplyDelay;
    const RestartFunction mRestart;
    std::mutex mTriggerMutex;  // one trigger at a time
    std::mutex mMutex;         // guards mHeld
    std::optional<SystemUtil::MachineRequest> mHeld;
    std::atomic<bool> mRestarting{false};
    std::atomic<bool> mTriggerRunning{false};
};

} // namespace Quorvane
