// Writes the updater's stand-in resources, or one update package.
//
//   UpdaterResourceWriter all <folder> --font <ttf>
//       the logos, icon, boot configuration, recovery image, boot-partition
//       archive and the update package "tessaloom_2.1.0.zip" into <folder>
//   UpdaterResourceWriter package <zip> [--version V] [--time-est TEXT]
//       [--rootfs-bytes N] [--wrong-digest NAME] [--omit NAME] [--upper-case]
//       one update package, for the tests of defective packages

#include "UpdaterResourceWriter/BootFilesWriter.h"
#include "UpdaterResourceWriter/StandInImages.h"
#include "UpdaterResourceWriter/UpdatePackageWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Quorvane::UpdaterResources;

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: UpdaterResourceWriter all <folder> --font <ttf>\n"
                 "       UpdaterResourceWriter package <zip> [--version V] [--time-est TEXT] [--rootfs-bytes N]\n"
                 "                             [--wrong-digest NAME] [--omit NAME] [--upper-case]\n");
    return 2;
}

int Fail(const std::string& error)
{
    std::fprintf(stderr, "ERROR: %s\n", error.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string mode = argv[1];
    const std::string target = argv[2];
    UpdatePackageSpec spec;
    std::string fontPath;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--upper-case") {
            spec.upperCaseDigests = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (option == "--font")
            fontPath = value;
        else if (option == "--version")
            spec.version = value;
        else if (option == "--time-est")
            spec.timeEstimate = value;
        else if (option == "--rootfs-bytes")
            spec.rootFileSystemBytes = std::strtoull(value.c_str(), nullptr, 10);
        else if (option == "--wrong-digest")
            spec.wrongDigestFor = value;
        else if (option == "--omit")
            spec.omittedEntry = value;
        else
            return Usage();
    }

    std::string error;
    if (mode == "package")
        return WriteUpdatePackage(spec, target, error) ? 0 : Fail(error);
    if (mode != "all" || fontPath.empty())
        return Usage();
    if (!WriteStandInImages(target, fontPath, error) || !WriteBootFiles(target, error) ||
        !WriteUpdatePackage(spec, target + "/tessaloom_" + spec.version + ".zip", error))
        return Fail(error);
    return 0;
}
