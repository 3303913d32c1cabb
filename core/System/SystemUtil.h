#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Quorvane {

// Machine-level operations of the instrument: the USB gadget network mode,
// the software-update trigger, reboot and power-off. Every system file goes
// through SystemPaths. On a development machine (SystemPaths prefix set) the
// machine is never mounted, rebooted or powered off: the request is written
// to SystemPaths::GetRequestRecordFile and a line on stdout, and reboot and
// power-off end the program instead.
class SystemUtil {
public:
    // USB gadget network modes.
    enum UsbGadgetMode : int {
        kUsbGadgetModeRndis = 0,
        kUsbGadgetModeNcm = 1,  // the default
    };

    // "RNDIS" for 0, "NCM" for 1, "" otherwise.
    static const char* GetUsbGadgetModeName(int mode);

    // The gadget configuration script with `mode` selected: a line that
    // contains "./network-rndis" becomes exactly "./network-rndis" for mode 0
    // and "#./network-rndis" otherwise; any other line that contains
    // "./network-ncm" becomes "./network-ncm" for mode 1 and "#./network-ncm"
    // otherwise; other lines stay; every line ends with a line feed.
    static std::string ApplyUsbGadgetMode(std::string_view script, int mode);

    // The mode a script selects: 1 when the last line holding a commented
    // form holds "#./network-rndis", 0 when it holds "#./network-ncm", 1 when
    // no line holds either.
    static int ParseUsbGadgetMode(std::string_view script);

    // Rewrites "/etc/init.d/usb-gadget/configure" for `mode` (atomically, its
    // permission bits kept) and flushes the file systems. False when the
    // script cannot be read or replaced (it is then unchanged).
    static bool SetUsbGadgetMode(int mode);

    // The mode the script selects; 1 when it cannot be read.
    static int GetUsbGadgetMode();

    // The boot configuration with the update boot lines: a line that contains
    // `initramfsLine` becomes exactly that line; else a line that contains
    // `kernelLine` becomes exactly that line; other lines stay; every line
    // ends with a line feed. `found` tells whether a line held the initramfs
    // line.
    static std::string ApplyBootLines(std::string_view config, const std::string& initramfsLine,
                                      const std::string& kernelLine, bool& found);

    // The product's two boot lines (e.g. "initramfs scriptexecute.img" and
    // "kernel=\"kernel.img\""). Must be set before an update is triggered.
    static void SetBootLines(std::string initramfsLine, std::string kernelLine);

    // Shows the update screen with the package's version and time estimate
    // (the front panel sets it). Called just before the reboot.
    using UpdateScreenFunction = std::function<void(const std::string& version, const std::string& timeEstimate)>;
    static void SetUpdateScreenFunction(UpdateScreenFunction function);

    // Starts the installation of the update package in `updaterPath` (a
    // folder holding "install.info"): records the folder as the install
    // source, reads "install.info", mounts the boot partition, rewrites
    // "/boot/config.txt" to boot the update, syncs, shows the update screen,
    // prints "TriggerSoftwareUpdate: reboot" and reboots. Returns false with
    // `message` saying why when the update cannot be triggered (the boot
    // configuration is then unchanged); on the instrument it does not return
    // on success.
    static bool TriggerSoftwareUpdate(const std::string& updaterPath, std::string& message);

    // The folder of the last triggered update; empty when none.
    static std::string GetInstallSource();

    // Prints "SystemUtil::Reboot", syncs and restarts the machine. Returns
    // only on failure (false).
    static bool Reboot();

    // Prints "SystemUtil::PowerOff", syncs and runs "/sbin/poweroff". False
    // when it could not be run.
    static bool PowerOff();

    // Machine requests that are not carried out but handed to a function
    // instead (tests). With a handler set, Reboot and PowerOff record the
    // request, call it and return true, on any machine. Returns the handler
    // set before, so that a caller that installs one for a while can put the
    // earlier one back.
    enum class MachineRequest { kReboot, kPowerOff };
    using MachineRequestHandler = std::function<void(MachineRequest)>;
    static MachineRequestHandler SetMachineRequestHandler(MachineRequestHandler handler);

    // On a development machine: writes `request` as a line to the request
    // record file and says so on stdout, for a machine-level request that is
    // not carried out there (a clock change, say).
    static void RecordDevelopmentRequest(const std::string& request);

    // Flushes file-system buffers to storage: every file system on the
    // instrument, only the sandbox's on a development machine.
    static void SyncFileSystems();

    // The IPv4 address of a network interface ("usb0") in dotted form.
    static bool GetInterfaceAddress(const std::string& interfaceName, std::string& address);
};

} // namespace Quorvane
