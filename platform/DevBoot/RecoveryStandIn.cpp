/*
 * Takes a staged update through one boot step. RunRecovery reads the boot configuration, returns
 * kNormalBoot unless StartsRecovery finds the initramfs line, lets Install check the folder and
 * write the firmware and then the version, and puts the configuration back with RestoreBootLines
 * before it reports the result. The configuration keeps its active lines until Install has
 * returned, so a process that ends inside Install meets them again at the next boot and repeats
 * the whole step.
 */
#include "platform/DevBoot/RecoveryStandIn.h"

#include "System/AtomicFileWriter.h"
#include "System/InstallInfo.h"
#include "System/InstallInfoListing.h"
#include "System/InstalledVersion.h"
#include "System/Md5.h"
#include "System/SystemPaths.h"
#include "System/SystemUtil.h"
#include "System/UpdateFolderCheck.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace Quorvane::DevBoot {

namespace {

constexpr std::size_t kMaxConfigBytes = 1 << 20;
constexpr std::size_t kMaxFirmwareBytes = 16 << 20;
constexpr std::string_view kFirmwareSuffix = "Firmware.bin";

template <class Function>
void ForEachLine(std::string_view text, Function&& function)
{
    // The line feed is not handed over. "a\nb" gives "a" and "b"; "a\n" gives just "a", with no
    // empty line after it; an empty text gives no call.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        function(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

// A whole plain file (not through a link) of at most `limit` bytes.
bool ReadPlainFile(const std::string& path, std::size_t limit, std::string& bytes)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; links in
    // the folders above it are still followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    // Asked of the open descriptor, not of the path, so the answer holds for the very file that is
    // read below. When it is not a regular file the loop is skipped and the descriptor still
    // closed.
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    bytes.clear();
    char buffer[1 << 16];
    while (ok) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Tested before the append, so `bytes` never grows past the limit. A file of exactly
        // `limit` bytes passes: its last read returns 0 and adds nothing to the sum.
        if (count < 0 || bytes.size() + static_cast<std::size_t>(count) > limit)
            ok = false;
        else if (count == 0)
            break;
        else
            bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return ok;
}

std::string DigestOf(const std::string& bytes)
{
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    unsigned char digest[Md5::kDigestSize];
    md5.Final(digest);
    return DigestText(digest);
}

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Checks the staged folder and installs it; false with the defect when it is
// not complete or a file could not be installed.
bool Install(const std::string& folder, std::string& version, std::string& defect)
{
    // The checks go from the folder as a whole to its listing and then to the version text; up to
    // the firmware folder's creation below, a defect leaves the system untouched.
    if (!CheckUpdateFolder(folder, defect))
        return false;
    std::string text;
    if (!InstallInfo::ReadText(folder, text)) {
        defect = "cannot read " + folder + "/" + InstallInfo::kFileName;
        return false;
    }
    const InstallInfoListing listing = InstallInfoListing::Parse(text);
    if (!listing.wellFormed) {
        defect = listing.defect;
        return false;
    }
    if (!listing.IsComplete()) {
        defect = std::string(InstallInfo::kFileName) + " lacks its version, its time estimate or its files";
        return false;
    }
    if (!InstalledVersion::IsValidText(listing.version)) {
        defect = std::string(InstallInfo::kFileName) + " names no usable version: \"" + listing.version + "\"";
        return false;
    }

    // The firmware files, each read once: the bytes installed are the bytes
    // whose digest is checked here (the folder may have changed since the
    // check above).
    std::vector<std::pair<std::string, std::string>> firmware;
    // The loop only reads and compares. Writing starts after every firmware file has passed, so a
    // bad last file does not leave the earlier ones installed.
    for (const auto& [name, digest] : listing.files) {
        if (!EndsWith(name, kFirmwareSuffix))
            continue;
        std::string bytes;
        if (!ReadPlainFile(folder + "/" + name, kMaxFirmwareBytes, bytes)) {
            defect = "cannot read " + name;
            return false;
        }
        if (DigestOf(bytes) != digest) {
            defect = name + " changed after its check";
            return false;
        }
        firmware.emplace_back(name, std::move(bytes));
    }
    const std::filesystem::path firmwareFolder = SystemPaths::Map(SystemPaths::kFirmwareFolder);
    std::error_code error;
    // The error is not looked at here: without the folder, the first write below fails and reports
    // it.
    std::filesystem::create_directories(firmwareFolder, error);
    for (const auto& [name, bytes] : firmware) {
        if (!AtomicFileWriter::Write(firmwareFolder / name, bytes)) {
            defect = "cannot install " + name + " into " + firmwareFolder.string();
            return false;
        }
        std::printf("Recovery: installed %s\n", name.c_str());
    }
    if (std::getenv(kStopInRecoveryVariable) != nullptr) {
        std::printf("Recovery: stopped mid-install (%s)\n", kStopInRecoveryVariable);
        std::fflush(stdout);
        ::raise(SIGSTOP);
    }
    // Written after the firmware, so the new version is not on record while firmware files are
    // still to be written.
    if (!InstalledVersion::Write(listing.version)) {
        defect = std::string("cannot write ") + SystemPaths::Map(InstalledVersion::kFile);
        return false;
    }
    version = listing.version;
    return true;
}

} // namespace

bool StartsRecovery(std::string_view config, const BootLines& lines)
{
    // An empty initramfs text would otherwise equal any blank line of the configuration and start
    // a recovery.
    if (lines.initramfs.empty())
        return false;
    bool found = false;
    ForEachLine(config, [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The whole line has to match: "#" before the text, or a blank after it, makes it
        // inactive.
        found = found || line == lines.initramfs;
    });
    return found;
}

std::string RestoreBootLines(std::string_view config, const BootLines& lines)
{
    std::string result;
    result.reserve(config.size() + 4);
    ForEachLine(config, [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The empty texts are left out so that blank lines are not commented out. With the kernel
        // text "kernel=x", the input "a\r\nkernel=x" becomes "a\n#kernel=x\n": the carriage return
        // goes and the last line gains its line feed.
        if ((!lines.initramfs.empty() && line == lines.initramfs) || (!lines.kernel.empty() && line == lines.kernel))
            result += '#';
        result += line;
        result += '\n';
    });
    return result;
}

RecoveryResult RunRecovery(const BootLines& lines)
{
    RecoveryResult result;
    // Fills the shared `result` and returns a copy of it, so a caller can return the failure in
    // one statement.
    const auto fail = [&](RecoveryOutcome outcome, std::string text) {
        result.outcome = outcome;
        result.text = std::move(text);
        std::fprintf(stderr, "ERROR: Recovery: %s\n", result.text.c_str());
        std::fflush(stderr);
        return result;
    };
    if (!SystemPaths::IsDevelopmentMachine())
        return fail(RecoveryOutcome::kFailed, "no sandbox system root: the recovery stand-in runs on development machines only");

    const std::string configPath = SystemPaths::Map(SystemPaths::kBootConfig);
    std::string config;
    if (!ReadPlainFile(configPath, kMaxConfigBytes, config)) {
        struct stat status {};
        // lstat looks at the link itself, so a dangling link counts as present and ends in
        // kFailed, not in a normal boot. ENOENT alone means that there is no configuration.
        if (::lstat(configPath.c_str(), &status) != 0 && errno == ENOENT)
            return result;  // no boot configuration: nothing set up an update
        return fail(RecoveryOutcome::kFailed, "cannot read the boot configuration " + configPath);
    }
    if (!StartsRecovery(config, lines))
        return result;

    const std::string folder = SystemPaths::Map(kStagedUpdateFolder);
    std::printf("Recovery: installing the update staged in %s\n", kStagedUpdateFolder);
    std::fflush(stdout);
    std::string defect;
    // Kept for later, since the configuration is restored first. If that restore fails, the
    // outcome is kFailed even after a successful install.
    const bool installed = Install(folder, result.version, defect);

    // The next start is a normal one, whatever happened.
    if (!AtomicFileWriter::Write(configPath, RestoreBootLines(config, lines)))
        return fail(RecoveryOutcome::kFailed, "cannot restore the boot configuration " + configPath);
    SystemUtil::SyncFileSystems();

    if (!installed) {
        result.version.clear();
        return fail(RecoveryOutcome::kRefused, defect + "; nothing installed");
    }
    result.outcome = RecoveryOutcome::kInstalled;
    result.text = "installed version " + result.version;
    std::printf("Recovery: installed version %s\n", result.version.c_str());
    std::fflush(stdout);
    return result;
}

} // namespace Quorvane::DevBoot
