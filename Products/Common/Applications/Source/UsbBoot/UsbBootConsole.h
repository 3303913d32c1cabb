#pragma once

#include <string_view>

namespace Quorvane::Common {

// Where the boot server's diagnostic lines go: standard output and standard
// error, each line flushed at once (the program keeps no log file). Tests
// record them instead.
class UsbBootConsole {
public:
    virtual ~UsbBootConsole() = default;
    virtual void Out(std::string_view text);
    virtual void Err(std::string_view text);

    // The console of standard output and standard error.
    static UsbBootConsole& Standard();
};

} // namespace Quorvane::Common
