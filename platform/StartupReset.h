#pragma once

#include <optional>
#include <string>

namespace Quorvane::TovikPi {

// Which micro-controllers the start-up resets. Right after power-on (the
// system up for 60 s or less) every controller has just started by itself
// and only the key scanner is reset; later (the program restarted while the
// system ran) all of them are, since their state is unknown. When the
// uptime cannot be read all of them are reset.
class StartupReset {
public:
    static constexpr double kFreshBootSeconds = 60.0;

    // The seconds the system has been up, from the first number of
    // "/proc/uptime" (mapped through SystemPaths) or of `path` when given;
    // nothing when it cannot be read.
    static std::optional<double> ReadUptimeSeconds(const std::string& path = {});
    // The ResetMicroControllers mode for an uptime: 0 (all) or the key
    // scanner's bit.
    static int ModeForUptime(std::optional<double> uptimeSeconds);
};

} // namespace Quorvane::TovikPi
