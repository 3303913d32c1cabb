/*
 * Finds the mounted volume whose label marks it as the boot volume, and later flushes and unmounts
 * it. The search reads the label links once, then walks the mount table and stops at the first
 * match. The mount point it returns is the root that the flush expects.
 */
#include "Products/Common/Applications/Source/UsbBoot/MountedBootVolumes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "Products/Common/Applications/Source/UsbBoot/MountTable.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootConsole.h"
#include "Products/Common/Applications/Source/UsbBoot/VolumeLabel.h"

namespace Quorvane::Common {

namespace {

bool IsBlockDevice(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode);
}

} // namespace

MountedBootVolumes::MountedBootVolumes()
    : MountedBootVolumes(Settings{})
{
}

// The console reference is taken from mSettings, not from the moved-from parameter, which relies
// on mSettings being declared before mConsole.
MountedBootVolumes::MountedBootVolumes(Settings settings)
    : mSettings(std::move(settings))
    , mConsole(mSettings.console != nullptr ? *mSettings.console : UsbBootConsole::Standard())
{
}

std::optional<std::filesystem::path> MountedBootVolumes::FindBootVolume()
{
    const std::map<std::string, std::string> links = ReadLabelLinks(mSettings.labelLinks);
    for (const MountEntry& mount : ReadMountTable(mSettings.mountTable)) {
        // Sources such as "proc" or "tmpfs" are no paths and have no device to look up.
        if (mount.source.empty() || mount.source.front() != '/')
            continue;
        std::error_code error;
        const std::filesystem::path device = std::filesystem::canonical(mount.source, error);
        std::optional<std::string> label;
        // The links are searched by the device's resolved path, or by the source as written when
        // it cannot be resolved. A label found here spares opening the device, which an ordinary
        // user may not be allowed to read.
        if (const auto link = links.find(error ? mount.source : device.string()); link != links.end())
            label = link->second;
        else if (IsBlockDevice(mount.source))
            label = ReadVolumeLabel(mount.source);
        // The label need only contain kLabelPart, not equal it.
        if (label && label->find(kLabelPart) != std::string::npos)
            return std::filesystem::path(mount.mountPoint);
    }
    return std::nullopt;
}

// True means the volume is unmounted; false means it is still mounted and the user has to eject
// it.
bool MountedBootVolumes::FlushBootVolume(const std::filesystem::path& root)
{
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder must be closed before the unmount, because an open descriptor on the volume keeps
    // it busy. If it cannot be opened, the unmount is still tried.
    if (folder >= 0) {
        ::syncfs(folder);
        ::close(folder);
    }
    if (::umount2(root.c_str(), UMOUNT_NOFOLLOW) == 0)
        return true;
    // errno is read first, before another call can overwrite it.
    const std::string reason = std::error_code(errno, std::generic_category()).message();
    mConsole.Out("boot volume " + root.string() + " left mounted: " + reason + "\n");
    return false;
}

} // namespace Quorvane::Common
