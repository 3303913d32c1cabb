#include "rpcz/Server/HeldSystemRestart.h"

#include <cstdio>
#include <thread>

#include <unistd.h>

#include "System/SystemPaths.h"

namespace Quorvane {

HeldSystemRestart::HeldSystemRestart(std::chrono::milliseconds replyDelay, RestartFunction restart)
    : mReplyDelay(replyDelay)
    , mRestart(restart ? std::move(restart) : RestartFunction([this](SystemUtil::MachineRequest request) {
          if (!RestartMachine(request))
              mRestarting = false;
      }))
{
}

bool HeldSystemRestart::RunTriggerHoldingRestart(const std::function<bool()>& trigger)
{
    std::lock_guard triggerLock(mTriggerMutex);
    {
        std::lock_guard lock(mMutex);
        mHeld.reset();
    }
    // While the trigger runs, machine requests are held here; the handler
    // set before (a test's, say) comes back when it is done, also when it
    // throws, and before a held request is carried out.
    struct HandlerRestore {
        SystemUtil::MachineRequestHandler previous;
        ~HandlerRestore() { SystemUtil::SetMachineRequestHandler(std::move(previous)); }
    };
    // A join while the trigger runs would be lost with the program if the
    // trigger accepts the update: joins are refused until its outcome is
    // known (the flag is cleared after mRestarting is set, and on a throw).
    struct TriggerRunning {
        std::atomic<bool>& running;
        explicit TriggerRunning(std::atomic<bool>& flag) : running(flag) { running = true; }
        ~TriggerRunning() { running = false; }
    };
    const TriggerRunning running(mTriggerRunning);
    bool accepted = false;
    {
        const HandlerRestore restore{SystemUtil::SetMachineRequestHandler([this](SystemUtil::MachineRequest request) {
            std::lock_guard lock(mMutex);
            // A power-off outranks a reboot asked for in the same window.
            if (!mHeld || request == SystemUtil::MachineRequest::kPowerOff)
                mHeld = request;
        })};
        accepted = trigger();
    }
    if (accepted) {
        // From now on the instrument is leaving: no new joins.
        std::lock_guard lock(mMutex);
        if (mHeld)
            mRestarting = true;
    }
    if (!accepted) {
        std::optional<SystemUtil::MachineRequest> held;
        {
            std::lock_guard lock(mMutex);
            held.swap(mHeld);
        }
        if (held)
            CarryOut(*held);
    }
    return accepted;
}

void HeldSystemRestart::RestartAfterReply()
{
    std::optional<SystemUtil::MachineRequest> held;
    {
        std::lock_guard lock(mMutex);
        held.swap(mHeld);
    }
    if (!held)
        return;
    std::this_thread::sleep_for(mReplyDelay);
    CarryOut(*held);
}

void HeldSystemRestart::CarryOut(SystemUtil::MachineRequest request)
{
    mRestart(request);
}

bool HeldSystemRestart::RestartMachine(SystemUtil::MachineRequest request)
{
    if (SystemPaths::IsDevelopmentMachine()) {
        std::printf("SystemUtil: ending the program instead\n");
        std::fflush(nullptr);
        ::_exit(0);
    }
    const bool done = request == SystemUtil::MachineRequest::kPowerOff ? SystemUtil::PowerOff() : SystemUtil::Reboot();
    if (!done)
        std::fprintf(stderr, "ERROR: the instrument could not be restarted after the system update was set up\n");
    return done;
}

} // namespace Quorvane
