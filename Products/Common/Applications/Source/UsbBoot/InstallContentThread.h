#pragma once

#include <functional>

#include "System/Thread.h"

namespace Quorvane::Common {

class UsbBootAbort;

// The USB boot page's worker, "Rpi Boot thread": runs one body (a boot run)
// per start, at priority 5 with the ordinary policy on any core. Stopping it
// sets the run's abort flag, which ends the body's every pause at once, so
// the body returns within its transfers' time-outs.
class InstallContentThread final : public Thread {
public:
    static constexpr const char* kName = "Rpi Boot thread";

    explicit InstallContentThread(UsbBootAbort& abort);
    ~InstallContentThread() override;

    // Starts `body` on the thread with the abort flag cleared (a running
    // body is stopped first). False when the thread could not be started.
    bool StartBody(std::function<void()> body);

protected:
    void Run() override;
    void OnStopRequested() override;

private:
    UsbBootAbort& mAbort;
    std::function<void()> mBody;
};

} // namespace Quorvane::Common
