#pragma once

#include "platform/Microcontroller/McuProtocol.h"

#include <memory>
#include <string>

namespace Quorvane::TovikPi {

// The reset and BOOT0 lines of the micro-controllers (see McuProtocol.h).
// Called from one thread at a time.
class McuGpio {
public:
    virtual ~McuGpio() = default;
    // Holds the controller in reset (true) or lets it run (false).
    virtual bool SetReset(McuId id, bool held) = 0;
    // Selects what the controller starts at its next reset release: its ROM
    // boot loader (true) or its firmware (false).
    virtual bool SetBootLoader(McuId id, bool bootLoader) = 0;
};

// The lines through the kernel's sysfs GPIO interface: each line is exported
// and made an output on first use. `folder` is the mapped "/sys/class/gpio".
class SysfsMcuGpio : public McuGpio {
public:
    explicit SysfsMcuGpio(std::string folder);

    bool SetReset(McuId id, bool held) override;
    bool SetBootLoader(McuId id, bool bootLoader) override;

private:
    bool SetLine(int line, bool high);

    std::string mFolder;
    bool mExported[64] = {};
};

} // namespace Quorvane::TovikPi
