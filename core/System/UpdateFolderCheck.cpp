/*
 * Compares the files of an update folder with the digests in its listing and stops at the first
 * defect. CheckUpdateFolder reads and parses the listing, then for each entry checks the name, has
 * DigestOf hash the file and compares the two digests. DigestOf reports why a file failed as a
 * FileDigest value, which the caller turns into the message in defect.
 */
#include "System/UpdateFolderCheck.h"

#include "System/InstallInfo.h"
#include "System/InstallInfoListing.h"
#include "System/Md5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Quorvane {

namespace {

constexpr std::size_t kChunkSize = 0x20000;

// A name that stays inside the folder: no path separator, not "." or "..",
// no NUL.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

enum class FileDigest { kOk, kMissing, kNotPlain, kUnreadable };

// digestText is written only for kOk, so the caller must look at the result first. The file is
// hashed in chunks of up to 131072 bytes, which keeps memory use independent of its size.
FileDigest DigestOf(const std::string& path, std::string& digestText)
{
    // O_NOFOLLOW: a link in the update folder is not a plain file of it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileDigest::kMissing : (errno == ELOOP ? FileDigest::kNotPlain : FileDigest::kUnreadable);
    struct stat info {};
    // A directory can be opened read-only without error, so the type is tested on the open
    // descriptor, which stays tied to the file that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileDigest::kNotPlain;
    }
    Md5 md5;
    std::vector<unsigned char> buffer(kChunkSize);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before any data came; trying again loses nothing.
            if (errno == EINTR)
                continue;
            ::close(fd);
            return FileDigest::kUnreadable;
        }
        if (n == 0)
            break;
        md5.Update(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char digest[Md5::kDigestSize];
    md5.Final(digest);
    digestText = DigestText(digest);
    return FileDigest::kOk;
}

} // namespace

bool CheckUpdateFolder(const std::string& folder, std::string& defect)
{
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
    for (const auto& [name, listed] : listing.files) {
        // Tested before the name joins a path: "../a" holds a slash and is refused without opening
        // anything.
        if (!IsPlainName(name)) {
            defect = std::string(InstallInfo::kFileName) + " names a file outside the update folder: \"" + name + "\"";
            return false;
        }
        std::string actual;
        switch (DigestOf(folder + "/" + name, actual)) {
        case FileDigest::kOk:
            break;
        case FileDigest::kMissing:
            defect = "the update file " + name + " is missing";
            return false;
        case FileDigest::kNotPlain:
            defect = "the update file " + name + " is not a plain file";
            return false;
        case FileDigest::kUnreadable:
            defect = "the update file " + name + " cannot be read";
            return false;
        }
        if (actual != listed) {
            defect = "the update file " + name + " does not match its digest in " + InstallInfo::kFileName;
            return false;
        }
    }
    return true;
}

} // namespace Quorvane
