#pragma once

#include <filesystem>
#include <optional>

namespace Quorvane::Common {

// The disk the module shows once it has booted over USB: found among the
// mounted volumes by its label, written as a folder, then flushed and
// unmounted. The program's form is MountedBootVolumes; tests give a
// temporary folder.
class BootVolumes {
public:
    // The part of the label that marks the module's boot volume.
    static constexpr const char* kLabelPart = "raspberrypi";

    virtual ~BootVolumes() = default;

    // The root folder of the first mounted volume whose label contains
    // kLabelPart (case-sensitive); none when there is none.
    virtual std::optional<std::filesystem::path> FindBootVolume() = 0;

    // Flushes the volume mounted at `root` to its device and unmounts it
    // when the program may. True when it is unmounted; false when it stays
    // mounted (the user must then eject it).
    virtual bool FlushBootVolume(const std::filesystem::path& root) = 0;
};

} // namespace Quorvane::Common
