#pragma once

#include <string>

#include "Products/Common/Applications/Source/UsbBoot/BootVolumes.h"

namespace Quorvane::Common {

class UsbBootConsole;

// The boot volume among the volumes mounted in this process's mount
// namespace. Each mount of a device in the kernel's mount table is looked at
// in the table's order; its label comes from udev's label links where udev
// runs (an ordinary user may read them but not the device), else, for a
// block device, from its superblock through libblkid (where the device may
// be read: as root, in a container, in the "disk" group).
//
// Flushing is the file system's own flush (syncfs) of the mounted volume;
// then the volume is unmounted, which needs the right to unmount (root, or
// a mount the user may undo). Where that is refused the volume stays
// mounted and a line on the console says so.
class MountedBootVolumes final : public BootVolumes {
public:
    struct Settings {
        std::string mountTable = "/proc/self/mountinfo";
        std::string labelLinks = "/dev/disk/by-label";
        // Null: standard output and standard error.
        UsbBootConsole* console = nullptr;
    };

    MountedBootVolumes();
    explicit MountedBootVolumes(Settings settings);

    std::optional<std::filesystem::path> FindBootVolume() override;
    bool FlushBootVolume(const std::filesystem::path& root) override;

private:
    Settings mSettings;
    UsbBootConsole& mConsole;
};

} // namespace Quorvane::Common
