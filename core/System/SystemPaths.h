#pragma once

#include <string>
#include <string_view>

namespace Quorvane {

// The one place that turns a system path ("/boot/config.txt", "/var/lock/...")
// into the path this process really uses. On the instrument the prefix is
// empty and every path is used as it stands. On a development machine, and in
// tests, the prefix names a sandbox folder and every system path is mapped
// below it, so nothing on the real system is read or written.
//
// The prefix comes from the environment variable QUORVANE_SYSTEM_ROOT the
// first time it is needed, or from SetPrefix. All functions are thread-safe.
class SystemPaths {
public:
    static constexpr const char* kEnvironmentVariable = "QUORVANE_SYSTEM_ROOT";

    // System paths as the instrument knows them (before mapping).
    static constexpr const char* kUsbGadgetScript = "/etc/init.d/usb-gadget/configure";
    static constexpr const char* kBootFolder = "/boot";
    static constexpr const char* kBootConfig = "/boot/config.txt";
    static constexpr const char* kLockFile = "/var/lock/TovikSynth.lock";
    static constexpr const char* kFirmwareFolder = "/usr/Zarn/firmware/";
    static constexpr const char* kPowerOffProgram = "/sbin/poweroff";
    static constexpr const char* kMountProgram = "/bin/mount";
    static constexpr const char* kHostnameFile = "/etc/hostname";
    static constexpr const char* kUsbProductNameFile = "/etc/usb_product_name";
    static constexpr const char* kUsbProductIdFile = "/etc/usb_product_id";
    static constexpr const char* kUptimeFile = "/proc/uptime";
    static constexpr const char* kThermalFolder = "/sys/class/thermal";
    static constexpr const char* kTemporaryFolder = "/tmp";
    // The folder that desktop updaters fill with an update package.
    static constexpr const char* kUpdaterFolder = "/Updater";
    // The data root of the file system (holds "Internal" and "External").
    static constexpr const char* kDataRoot = "/data";

    // The sandbox prefix without a trailing slash; empty on the instrument.
    static std::string GetPrefix();
    // Replaces the prefix (a relative prefix is made absolute; "" or "/" means
    // no prefix). Meant for tests and development start-up.
    static void SetPrefix(std::string_view prefix);
    // True when a prefix is set: the machine must not be stopped, rebooted or
    // reconfigured for real.
    static bool IsDevelopmentMachine();

    // The path to use for a system path. A relative path is taken below "/".
    // A path that already lies inside the prefix is returned unchanged, so
    // mapping twice is harmless.
    static std::string Map(std::string_view systemPath);

    // Where a development machine records the machine-level requests
    // (mount, reboot, power-off) that it did not carry out. Empty on the
    // instrument.
    static std::string GetRequestRecordFile();
};

} // namespace Quorvane
