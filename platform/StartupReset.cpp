/*
 * Chooses the start-up reset mode from the system's uptime. The uptime is read and checked first,
 * and a missing value leads to the same mode as a long uptime.
 */
#include "platform/StartupReset.h"

#include "System/SystemPaths.h"
#include "platform/Microcontroller/FirmwareUpdate.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace Quorvane::TovikPi {

std::optional<double> StartupReset::ReadUptimeSeconds(const std::string& path)
{
    std::ifstream in(path.empty() ? SystemPaths::Map(SystemPaths::kUptimeFile) : path);
    if (!in)
        return std::nullopt;
    std::string first;
    if (!(in >> first))
        return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(first.c_str(), &end);
    // The whole word must be a number: "12.5" passes, while "12x", "nan", "inf" and "-1" are
    // refused.
    if (end == first.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

int StartupReset::ModeForUptime(std::optional<double> uptimeSeconds)
{
    if (uptimeSeconds && *uptimeSeconds <= kFreshBootSeconds)
        return kResetKeyScanner;
    return kResetAllMicroControllers;
}

} // namespace Quorvane::TovikPi
