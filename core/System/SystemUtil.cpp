/*
 * Switches the USB network mode, sets up a software update, restarts or powers off the machine,
 * flushes file systems and looks up an interface's address. The two configuration edits share one
 * pattern: read the whole file, rewrite it line by line in memory, replace it through
 * AtomicFileWriter, then flush. Machine requests pass through a diversion step first, which gives
 * them to a registered handler or, on a development machine without one, records them and ends the
 * process. Boot lines, callbacks and the install source live in one shared state, filled by the
 * setters and copied out under its mutex.
 */
#include "System/SystemUtil.h"

#include "System/AtomicFileWriter.h"
#include "System/InstallInfo.h"
#include "System/UpdateFolderCheck.h"
#include "System/SystemPaths.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Quorvane {

namespace {

constexpr const char* kRndisLine = "./network-rndis";
constexpr const char* kRndisCommented = "#./network-rndis";
constexpr const char* kNcmLine = "./network-ncm";
constexpr const char* kNcmCommented = "#./network-ncm";
// 1048576 bytes. A longer file counts as unreadable instead of being cut off, so a rewrite cannot
// lose its tail.
constexpr std::size_t kMaxConfigSize = 1 << 20;

// `mutex` guards the fields and is held just long enough to copy or replace them. `updateMutex` is
// held for a whole update and is taken before `mutex`; taking them in the other order elsewhere
// could deadlock.
struct State {
    std::mutex mutex;
    std::mutex updateMutex;
    std::string initramfsLine;
    std::string kernelLine;
    SystemUtil::UpdateScreenFunction updateScreen;
    SystemUtil::MachineRequestHandler machineRequestHandler;
    std::string installSource;
};

State& GetState()
{
    static State* state = new State;
    return *state;
}

// Passes each line without its newline. "a\nb" and "a\nb\n" both give "a" and "b", blank lines
// arrive as empty views, and empty text gives no call. Callers that add '\n' after each line
// therefore end the last line with one even when the input did not. A carriage return stays part
// of the line.
template <class Function>
void ForEachLine(std::string_view text, Function&& function)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        function(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

bool Contains(std::string_view line, std::string_view part)
{
    return line.find(part) != std::string_view::npos;
}

// Reads a whole (small) file. False when it cannot be opened or read.
bool ReadSmallFile(const std::string& path, std::string& text, mode_t* mode = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    text.clear();
    char buffer[4096];
    while (ok) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // The negative count is tested first, so the cast to an unsigned size never sees it.
        if (count < 0 || text.size() + static_cast<std::size_t>(count) > kMaxConfigSize)
            ok = false;
        else if (count == 0)
            break;
        else
            text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (ok && mode != nullptr)
        *mode = status.st_mode & 07777;
    return ok;
}

// The real file behind a path that may be a link, so that replacing it keeps
// the link.
std::string RealTarget(const std::string& path)
{
    std::error_code error;
    // When the path cannot be resolved, for example because the file is missing, the path itself
    // is returned and the caller's read reports the failure.
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? path : real.string();
}

// Appends one line to the record file and prints the same request. A record that cannot be opened
// or written is passed over, so the request still shows on standard output.
void RecordRequest(const std::string& request)
{
    const std::string file = SystemPaths::GetRequestRecordFile();
    if (!file.empty()) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd >= 0) {
            const std::string line = request + "\n";
            [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    std::printf("SystemUtil: development machine: \"%s\" not carried out (recorded in %s)\n", request.c_str(),
                file.empty() ? "no file" : file.c_str());
    std::fflush(stdout);
}

// Runs a program with its arguments and waits for it. True when it exited
// with status 0.
bool RunProgram(const std::string& program, std::initializer_list<const char*> arguments)
{
    // The argument list starts with the program's own path and must end with a null pointer. The
    // pointers refer to the caller's strings, which outlive the call because it waits for the
    // child.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const char* argument : arguments)
        argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait, so it is repeated; giving up there would report failure for
    // a running program and leave it unreaped.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A machine request that is handed to the handler, or recorded and ends the
// program on a development machine. Returns false when it must be carried
// out for real.
bool DivertMachineRequest(SystemUtil::MachineRequest request)
{
    // Copied under the lock and called after its release, so a handler may itself call functions
    // that take the state mutex, such as SetMachineRequestHandler.
    SystemUtil::MachineRequestHandler handler;
    {
        std::lock_guard lock(GetState().mutex);
        handler = GetState().machineRequestHandler;
    }
    const char* name = request == SystemUtil::MachineRequest::kReboot ? "reboot" : "poweroff";
    // A handler takes precedence on either kind of machine; development only adds the record.
    if (handler) {
        if (SystemPaths::IsDevelopmentMachine())
            RecordRequest(name);
        handler(request);
        return true;
    }
    if (!SystemPaths::IsDevelopmentMachine())
        return false;
    RecordRequest(name);
    std::printf("SystemUtil: ending the program instead\n");
    // `_exit` runs no destructors or exit handlers and flushes no streams, so buffered output is
    // written out here.
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(0);
}

void MountBootPartition(const std::string& configPath)
{
    if (SystemPaths::IsDevelopmentMachine()) {
        RecordRequest(std::string("mount ") + SystemPaths::kBootFolder);
        return;
    }
    struct stat status {};
    if (::stat(configPath.c_str(), &status) == 0)
        return;  // already mounted
    // The result is not decisive: a failed mount shows as a missing file.
    RunProgram(SystemPaths::Map(SystemPaths::kMountProgram), {SystemPaths::kBootFolder});
}

} // namespace

const char* SystemUtil::GetUsbGadgetModeName(int mode)
{
    switch (mode) {
    case kUsbGadgetModeRndis: return "RNDIS";
    case kUsbGadgetModeNcm: return "NCM";
    default: return "";
    }
}

// The plain command is part of its commented form, so one search finds the line in either state.
// The whole line is replaced, including indentation and trailing text. For NCM, "./network-rndis"
// becomes "#./network-rndis" and "#./network-ncm" becomes "./network-ncm"; a second pass changes
// nothing.
std::string SystemUtil::ApplyUsbGadgetMode(std::string_view script, int mode)
{
    std::string result;
    result.reserve(script.size() + 16);
    ForEachLine(script, [&](std::string_view line) {
        if (Contains(line, kRndisLine))
            result += mode == kUsbGadgetModeRndis ? kRndisLine : kRndisCommented;
        else if (Contains(line, kNcmLine))
            result += mode == kUsbGadgetModeNcm ? kNcmLine : kNcmCommented;
        else
            result += line;
        result += '\n';
    });
    return result;
}

// Judges by the command that is commented out, so "#./network-ncm" means RNDIS. If several lines
// match, the last one decides; if none does, the answer is NCM.
int SystemUtil::ParseUsbGadgetMode(std::string_view script)
{
    int mode = kUsbGadgetModeNcm;
    ForEachLine(script, [&](std::string_view line) {
        if (Contains(line, kRndisCommented))
            mode = kUsbGadgetModeNcm;
        else if (Contains(line, kNcmCommented))
            mode = kUsbGadgetModeRndis;
    });
    return mode;
}

bool SystemUtil::SetUsbGadgetMode(int mode)
{
    if (mode != kUsbGadgetModeRndis && mode != kUsbGadgetModeNcm) {
        std::fprintf(stderr, "ERROR: USB gadget mode %d does not exist\n", mode);
        return false;
    }
    const std::string script = RealTarget(SystemPaths::Map(SystemPaths::kUsbGadgetScript));
    std::string text;
    mode_t permissions = 0;
    if (!ReadSmallFile(script, text, &permissions)) {
        std::fprintf(stderr, "ERROR: cannot read the USB gadget script %s\n", script.c_str());
        return false;
    }
    // The replacement gets the permission bits read from the old script, so an executable script
    // stays executable.
    if (!AtomicFileWriter::Write(script, ApplyUsbGadgetMode(text, mode), permissions)) {
        std::fprintf(stderr, "ERROR: cannot replace the USB gadget script %s: %s\n", script.c_str(), std::strerror(errno));
        return false;
    }
    SyncFileSystems();
    return true;
}

int SystemUtil::GetUsbGadgetMode()
{
    std::string text;
    // An unreadable script gives the same answer as one with neither command commented out.
    if (!ReadSmallFile(SystemPaths::Map(SystemPaths::kUsbGadgetScript), text))
        return kUsbGadgetModeNcm;
    return ParseUsbGadgetMode(text);
}

std::string SystemUtil::ApplyBootLines(std::string_view config, const std::string& initramfsLine,
                                       const std::string& kernelLine, bool& found)
{
    found = false;
    std::string result;
    result.reserve(config.size() + 64);
    ForEachLine(config, [&](std::string_view line) {
        // The empty test is needed because every line contains the empty string, so an unset boot
        // line would overwrite the entire file. A match replaces the whole line, which also
        // activates it: "#" followed by the wanted text becomes the text alone. `found` reports
        // this line only; a missing kernel line goes unreported.
        if (!initramfsLine.empty() && Contains(line, initramfsLine)) {
            result += initramfsLine;
            found = true;
        } else if (!kernelLine.empty() && Contains(line, kernelLine)) {
            result += kernelLine;
        } else {
            result += line;
        }
        result += '\n';
    });
    return result;
}

void SystemUtil::SetBootLines(std::string initramfsLine, std::string kernelLine)
{
    std::lock_guard lock(GetState().mutex);
    // Both lines change under one lock, so an update cannot pick up one old and one new line.
    GetState().initramfsLine = std::move(initramfsLine);
    GetState().kernelLine = std::move(kernelLine);
}

void SystemUtil::SetUpdateScreenFunction(UpdateScreenFunction function)
{
    std::lock_guard lock(GetState().mutex);
    GetState().updateScreen = std::move(function);
}

SystemUtil::MachineRequestHandler SystemUtil::SetMachineRequestHandler(MachineRequestHandler handler)
{
    std::lock_guard lock(GetState().mutex);
    // Handing back the previous handler lets a caller restore it later.
    MachineRequestHandler previous = std::move(GetState().machineRequestHandler);
    GetState().machineRequestHandler = std::move(handler);
    return previous;
}

std::string SystemUtil::GetInstallSource()
{
    std::lock_guard lock(GetState().mutex);
    return GetState().installSource;
}

// All checks of the package and the known boot lines come before the first change to the machine,
// so a refused update leaves the boot configuration as it was. The order after that matters too:
// replace the configuration, flush it, show the update screen, then reboot.
bool SystemUtil::TriggerSoftwareUpdate(const std::string& updaterPath, std::string& message)
{
    State& state = GetState();
    // One update at a time: two clients must not rewrite the boot files at once.
    std::lock_guard update(state.updateMutex);

    std::string initramfsLine, kernelLine;
    UpdateScreenFunction updateScreen;
    {
        std::lock_guard lock(state.mutex);
        // Recorded before the checks, so GetInstallSource names this folder even when the update
        // is then refused.
        state.installSource = updaterPath;
        initramfsLine = state.initramfsLine;
        kernelLine = state.kernelLine;
        updateScreen = state.updateScreen;
    }

    const auto fail = [&](std::string text) {
        message = std::move(text);
        std::fprintf(stderr, "ERROR: TriggerSoftwareUpdate: %s\n", message.c_str());
        return false;
    };

    InstallInfo info;
    if (!InstallInfo::Read(updaterPath, info))
        return fail("cannot read " + updaterPath + "/" + InstallInfo::kFileName);
    if (!info.hasVersion || info.version.empty())
        return fail(std::string(InstallInfo::kFileName) + " has no version");
    if (!info.hasTimeEstimate)
        return fail(std::string(InstallInfo::kFileName) + " has no time estimate");
    // Only a complete folder is installed: every listed file present and
    // of its digest, whichever road led here.
    std::string defect;
    if (!CheckUpdateFolder(updaterPath, defect))
        return fail(defect);
    if (initramfsLine.empty())
        return fail("the boot lines of the update are not known");

    const std::string configPath = RealTarget(SystemPaths::Map(SystemPaths::kBootConfig));
    MountBootPartition(configPath);
    std::string config;
    if (!ReadSmallFile(configPath, config))
        return fail("cannot read the boot configuration " + configPath);
    bool found = false;
    const std::string updated = ApplyBootLines(config, initramfsLine, kernelLine, found);
    // Without the initramfs line the rewritten text would not start the update, so nothing is
    // written.
    if (!found)
        return fail("the boot configuration has no line \"" + initramfsLine + "\"");
    // The boot partition is FAT: it has no permission bits to keep.
    if (!AtomicFileWriter::Write(configPath, updated))
        return fail("cannot replace the boot configuration " + configPath + ": " + std::strerror(errno));
    SyncFileSystems();

    if (updateScreen)
        updateScreen(info.version, info.timeEstimate);
    std::printf("TriggerSoftwareUpdate: reboot\n");
    std::fflush(stdout);
    // Set before the reboot, because a real one does not return. The success return below is
    // reached when a handler took the request.
    message = "Installing version " + info.version;
    if (!Reboot())
        return fail("the update is set up but the reboot failed; it installs at the next start");
    return true;
}

bool SystemUtil::Reboot()
{
    std::printf("SystemUtil::Reboot\n");
    std::fflush(stdout);
    // The reboot call does not flush file systems itself, so unwritten data would be lost without
    // this.
    SyncFileSystems();
    if (DivertMachineRequest(MachineRequest::kReboot))
        return true;
    ::reboot(RB_AUTOBOOT);
    // Reached only when the system call failed, since a successful restart never comes back.
    std::fprintf(stderr, "ERROR: SystemUtil::Reboot: %s\n", std::strerror(errno));
    return false;
}

bool SystemUtil::PowerOff()
{
    std::printf("SystemUtil::PowerOff\n");
    std::fflush(stdout);
    SyncFileSystems();
    if (DivertMachineRequest(MachineRequest::kPowerOff))
        return true;
    const std::string program = SystemPaths::Map(SystemPaths::kPowerOffProgram);
    // True means the program exited with status 0; the machine may still be running for a while
    // afterwards.
    if (RunProgram(program, {}))
        return true;
    std::fprintf(stderr, "ERROR: SystemUtil::PowerOff: %s failed\n", program.c_str());
    return false;
}

void SystemUtil::RecordDevelopmentRequest(const std::string& request)
{
    RecordRequest(request);
}

// With a prefix, only the file system holding the sandbox folder is flushed, not every one on the
// developer's machine. If the folder cannot be opened, nothing is flushed and no error is
// reported.
void SystemUtil::SyncFileSystems()
{
    const std::string prefix = SystemPaths::GetPrefix();
    if (prefix.empty()) {
        ::sync();
        return;
    }
    const int fd = ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

bool SystemUtil::GetInterfaceAddress(const std::string& interfaceName, std::string& address)
{
    address.clear();
    // IFNAMSIZ counts the terminating zero, so a name of exactly that length is refused too. The
    // copy below writes no terminator and relies on this limit and the zeroed request.
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ)
        return false;
    // The socket serves only as a handle for the query; no packet is sent.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    request.ifr_addr.sa_family = AF_INET;
    std::memcpy(request.ifr_name, interfaceName.c_str(), interfaceName.size());
    // Fails when the interface does not exist or has no IPv4 address; `address` then stays empty,
    // as cleared at the start.
    const bool ok = ::ioctl(fd, SIOCGIFADDR, &request) == 0;
    ::close(fd);
    if (!ok)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    const auto* inet = reinterpret_cast<const sockaddr_in*>(&request.ifr_addr);
    if (::inet_ntop(AF_INET, &inet->sin_addr, text, sizeof text) == nullptr)
        return false;
    address = text;
    return true;
}

} // namespace Quorvane
