#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/UsbBoot/BootVolumes.h"

namespace Quorvane::TestSupport {

// A boot volume for tests: a folder (by default a temporary folder of its
// own, removed with the object) with a label, found once the label holds
// the boot volume's mark and the search has asked often enough. Flushes and
// unmounts are recorded; an unmount may be refused.
class FakeBootVolume final : public Common::BootVolumes {
public:
    struct Settings {
        std::string label = "raspberrypi-boot";
        // Searches that find nothing before the volume is mounted.
        int searchesBeforeMount = 0;
        bool unmountAllowed = true;
        // The volume's folder (made when missing); empty: a temporary folder
        // of its own, removed with the object.
        std::filesystem::path root;
    };

    FakeBootVolume();
    explicit FakeBootVolume(Settings settings);
    ~FakeBootVolume() override;

    std::optional<std::filesystem::path> FindBootVolume() override;
    bool FlushBootVolume(const std::filesystem::path& root) override;

    const std::filesystem::path& GetRoot() const { return mRoot; }
    int GetSearchCount() const;
    std::vector<std::filesystem::path> GetFlushes() const;
    bool IsUnmounted() const;

private:
    Settings mSettings;
    std::filesystem::path mRoot;
    bool mOwnsRoot = false;
    mutable std::mutex mMutex;
    int mSearches = 0;
    std::vector<std::filesystem::path> mFlushes;
    bool mUnmounted = false;
};

// A folder of the test's own below the system's temporary folder, removed
// with the object.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "usb-boot-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& GetPath() const { return mPath; }

private:
    std::filesystem::path mPath;
};

} // namespace Quorvane::TestSupport
