// Checks the boot volume layer against a real mounted volume: run by the
// volume tests inside a mount namespace of their own, with the volume
// mounted at the expected root.
//
// usage: UsbBootVolumeCheck <expected root> <file with the bytes to write>
//
// Finds the boot volume, writes the bytes to "config.txt" in it through a
// replacing write, flushes and unmounts it, and prints what it did; exit
// status 0 when the volume was found at the root, written and unmounted.

#include <cstdio>
#include <fstream>
#include <sstream>

#include "Products/Common/Applications/Source/UsbBoot/MountTable.h"
#include "Products/Common/Applications/Source/UsbBoot/MountedBootVolumes.h"
#include "System/AtomicFileWriter.h"

int main(int argc, char** argv)
{
    using namespace Quorvane;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <expected root> <file with the bytes to write>\n", argv[0]);
        return 64;
    }
    const std::filesystem::path expected = argv[1];
    std::ifstream input(argv[2], std::ios::binary);
    std::ostringstream bytes;
    bytes << input.rdbuf();

    Common::MountedBootVolumes volumes;
    const std::optional<std::filesystem::path> root = volumes.FindBootVolume();
    if (!root) {
        std::printf("no boot volume found\n");
        return 2;
    }
    std::printf("found %s\n", root->c_str());
    if (*root != expected)
        return 2;
    if (!AtomicFileWriter::Write(*root / "config.txt", bytes.str())) {
        std::printf("cannot write config.txt\n");
        return 3;
    }
    const bool unmounted = volumes.FlushBootVolume(*root);
    std::printf(unmounted ? "unmounted\n" : "left mounted\n");
    for (const Common::MountEntry& mount : Common::ReadMountTable()) {
        if (mount.mountPoint == root->string()) {
            std::printf("still in the mount table\n");
            return 4;
        }
    }
    return unmounted ? 0 : 4;
}
