/*
 * Stands in for a mounted disk with a real folder, and keeps a temporary one for tests. Searches
 * and flushes move a small state under mMutex: hidden until enough searches have been made, then
 * found, then hidden for good once unmounted.
 */
#include "TestSupport/Updater/UsbBoot/FakeBootVolume.h"

#include <cstdlib>
#include <stdexcept>

namespace Quorvane::TestSupport {

TemporaryFolder::TemporaryFolder(const std::string& prefix)
{
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    mPath = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code error;
    // The overload with an error code reports failure without throwing a filesystem error out of
    // the destructor.
    std::filesystem::remove_all(mPath, error);
}

FakeBootVolume::FakeBootVolume()
    : FakeBootVolume(Settings{})
{
}

FakeBootVolume::FakeBootVolume(Settings settings)
    : mSettings(std::move(settings))
{
    if (!mSettings.root.empty()) {
        std::filesystem::create_directories(mSettings.root);
        mRoot = mSettings.root;
        // mOwnsRoot stays false, so the destructor leaves a folder named by the caller in place.
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "usb-boot-volume-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make the boot volume's folder");
    mRoot = pattern;
    mOwnsRoot = true;
}

FakeBootVolume::~FakeBootVolume()
{
    std::error_code error;
    if (mOwnsRoot)
        std::filesystem::remove_all(mRoot, error);
}

std::optional<std::filesystem::path> FakeBootVolume::FindBootVolume()
{
    std::lock_guard lock(mMutex);
    ++mSearches;
    // With searchesBeforeMount at 2, searches 1 and 2 find nothing and the third finds the folder.
    if (mUnmounted || mSearches <= mSettings.searchesBeforeMount ||
        mSettings.label.find(kLabelPart) == std::string::npos)
        return std::nullopt;
    return mRoot;
}

bool FakeBootVolume::FlushBootVolume(const std::filesystem::path& root)
{
    std::lock_guard lock(mMutex);
    mFlushes.push_back(root);
    // A refused or mismatched root is still recorded above, but doesn't unmount.
    if (root == mRoot && mSettings.unmountAllowed)
        mUnmounted = true;
    return mUnmounted;
}

int FakeBootVolume::GetSearchCount() const
{
    std::lock_guard lock(mMutex);
    return mSearches;
}

std::vector<std::filesystem::path> FakeBootVolume::GetFlushes() const
{
    std::lock_guard lock(mMutex);
    return mFlushes;
}

bool FakeBootVolume::IsUnmounted() const
{
    std::lock_guard lock(mMutex);
    return mUnmounted;
}

} // namespace Quorvane::TestSupport
