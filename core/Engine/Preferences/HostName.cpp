/*
 * Reduces a free-form name to a host name and applies it to the machine.
 */
#include "Engine/Preferences/HostName.h"

#include <unistd.h>

#include "System/AtomicFileWriter.h"
#include "System/SystemPaths.h"

namespace Quorvane {

std::string MakeHostName(std::string_view name)
{
    std::string result;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        // Characters beyond the limit are dropped, not refused; "My Piano_2" becomes "MyPiano2".
        if (allowed && result.size() < kMaxHostNameLength)
            result.push_back(c);
    }
    return result;
}

bool ApplyHostName(const std::string& hostName)
{
    // Checked again because callers may pass a name that MakeHostName did not produce.
    if (hostName.empty() || hostName.size() > kMaxHostNameLength)
        return false;
    if (!SystemPaths::IsDevelopmentMachine())
        sethostname(hostName.data(), hostName.size());
    return AtomicFileWriter::Write(SystemPaths::Map(SystemPaths::kHostnameFile), hostName + "\n");
}

} // namespace Quorvane
