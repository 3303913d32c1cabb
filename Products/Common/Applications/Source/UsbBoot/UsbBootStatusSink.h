#pragma once

#include <string>

namespace Quorvane::Common {

// What the boot server tells the page: a status text and the run's state,
// 0 waiting for the device, 1 device found, 2 sending the boot code,
// 3 serving the second stage, 4 boot complete. Called on the server's
// thread.
class UsbBootStatusSink {
public:
    enum State : int {
        kWaitingForDevice = 0,
        kDeviceFound = 1,
        kSendingBootCode = 2,
        kServingFiles = 3,
        kBootComplete = 4,
    };

    virtual ~UsbBootStatusSink() = default;
    virtual void SetBootStatus(const std::string& text, int state) = 0;
};

} // namespace Quorvane::Common
