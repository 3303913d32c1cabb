#pragma once

#include <string>
#include <string_view>

namespace Quorvane::DevBoot {

// The development machine's stand-in for the instrument's recovery image.
//
// On the instrument the software-update trigger activates two boot lines of
// "/boot/config.txt" (the initramfs line and the kernel line) and restarts;
// the next boot then runs the recovery image instead of the system, which
// installs the update staged in "/Updater/CurrentUpdater" and boots into
// the program again. A development machine has no such boot: the
// supervisor (Supervisor.h) runs this step before each start of the
// program instead.
//
// When the boot configuration carries the active initramfs line, the step
// checks the staged folder again, as the trigger did (CheckUpdateFolder:
// every file of its "install.info" present with its MD5 digest), and only
// when it is complete installs it: the firmware files ("*Firmware.bin") are
// copied into the firmware folder, from the bytes whose digest was checked
// once more while they were read; the root file system archive is checked
// but not unpacked (the program that runs here is the build's own); the
// package's "VERSION" becomes the installed version (InstalledVersion).
// Then, whether it installed or not, the two boot lines are commented out
// again (AtomicFileWriter), so the next start is a normal one. An
// incomplete folder installs nothing and prints an "ERROR: " line.
//
// With TOVIKBOOT_STOP_IN_RECOVERY set, the step stops its process (SIGSTOP)
// mid-install, the firmware installed and the version not yet, after a
// "Recovery: stopped mid-install" line: a test ends the boot there, as a
// power cut would, and the next boot installs again.
//
// Development machines only: without a sandbox prefix nothing is done.
struct BootLines {
    std::string initramfs;  // "initramfs scriptexecute.img"
    std::string kernel;     // "kernel=\"kernel.img\""
};

enum class RecoveryOutcome {
    kNormalBoot,  // no update to install: the boot configuration is not active
    kInstalled,   // the staged update was installed, the configuration restored
    kRefused,     // the staged folder was incomplete: nothing installed, configuration restored
    kFailed,      // the configuration could not be read or restored, or no sandbox
};

struct RecoveryResult {
    RecoveryOutcome outcome = RecoveryOutcome::kNormalBoot;
    // The installed version (kInstalled).
    std::string version;
    // What happened, for the log: the defect of a refused folder, the
    // failure.
    std::string text;
};

// The variable that stops the step mid-install.
constexpr const char* kStopInRecoveryVariable = "TOVIKBOOT_STOP_IN_RECOVERY";

// The staged update folder as the instrument names it.
constexpr const char* kStagedUpdateFolder = "/Updater/CurrentUpdater";

// True when a line of `config` is exactly the initramfs line: the next boot
// runs the recovery image.
bool StartsRecovery(std::string_view config, const BootLines& lines);

// `config` with every line that is exactly one of the two boot lines
// commented out ("#" before it); every line ends with a line feed.
std::string RestoreBootLines(std::string_view config, const BootLines& lines);

// The step described above.
RecoveryResult RunRecovery(const BootLines& lines);

} // namespace Quorvane::DevBoot
