/*
 * Writes text by its length, so views need no closing zero, and flushes after each call.
 */
#include "Products/Common/Applications/Source/UsbBoot/UsbBootConsole.h"

#include <cstdio>

namespace Quorvane::Common {

void UsbBootConsole::Out(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void UsbBootConsole::Err(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

UsbBootConsole& UsbBootConsole::Standard()
{
    // Built on first use and shared by callers that supply no console.
    static UsbBootConsole console;
    return console;
}

} // namespace Quorvane::Common
