/*
 * Gives file access by absolute path, confined to two roots: the data root and the updater folder.
 * The operations on a caller's path first pass it to Resolve, which picks the root, follows links
 * and yields a real path, and then work on that path alone. Results come back as a bool, and
 * exceptions derived from std::exception are caught inside these operations. mMutex guards the
 * root path and the product functions and is released before a product function is called.
 */
#include "System/FileSystem.h"

#include "System/FileOpen.h"
#include "System/SystemPaths.h"
#include "System/SystemUtil.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Quorvane {

namespace {

// Deeper folder trees than this are not listed or summed (each level is one
// stack frame; the service runs on threads with small stacks).
constexpr int kMaxDepth = 256;

// Serialises the creation of the instance with its removal in the destructor.
std::mutex sInstanceMutex;
std::atomic<FileSystem*> sInstance{nullptr};

// Lexical form of an absolute path: no empty or "." components, no trailing
// slash. False for relative paths, ".." components and NUL characters.
bool SplitAbsolute(const std::string& path, std::vector<std::string>& components)
{
    components.clear();
    // A NUL would end the path early in the C calls, which would then open another path than the
    // one checked here.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return false;
    std::size_t begin = 1;
    // A begin equal to the size is still valid and gives an empty component, as after a trailing
    // slash. So "/a//./b/" yields a and b, and "/" yields none.
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(begin, end - begin);
        // Refused and not folded away, because after a link ".." leads to the parent of the link's
        // target, which the text alone cannot tell.
        if (component == "..")
            return false;
        if (!component.empty() && component != ".")
            components.push_back(std::move(component));
        begin = end + 1;
    }
    return true;
}

std::string Join(const std::vector<std::string>& components, std::size_t count)
{
    if (count == 0)
        return "/";
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += "/" + components[i];
    return path;
}

// An empty result means that SplitAbsolute refused the path.
std::string Lexical(const std::string& path)
{
    std::vector<std::string> components;
    if (!SplitAbsolute(path, components))
        return {};
    return Join(components, components.size());
}

// Both paths must be in lexical form. The character after the prefix has to be a slash, so "/data"
// holds "/data" and "/data/x" but not "/database". The root "/" is handled apart, as it already
// ends in the slash that this test looks for.
bool IsInside(const std::string& path, const std::string& root)
{
    if (root == "/")
        return !path.empty() && path.front() == '/';
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// Avoids the double slash that joining to "/" would give; IsInside compares text and relies on
// this form.
std::string Child(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Fails when any part of the path does not exist, so a dangling link has no real path. realpath
// allocates its result with malloc, hence the free.
bool RealPath(const std::string& path, std::string& real)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return false;
    real = resolved.get();
    return true;
}

// Makes created and removed names last through a power loss. Errors are ignored.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// Owns a descriptor, so that the early returns and exceptions of the file operations close it.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    ~FileDescriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return mFd; }
    // For writers, who need to know whether close failed. The member is cleared first, so the
    // destructor does not close the same number again, which might by then belong to another file.
    // Call it only while a valid descriptor is held.
    bool Close()
    {
        const int fd = mFd;
        mFd = -1;
        return ::close(fd) == 0;
    }

private:
    int mFd;
};

void ReportRefused(const std::string& path)
{
    std::fprintf(stderr, "ERROR: FileSystem: path refused (outside the file-system roots): \"%s\"\n", path.c_str());
}

} // namespace

FileSystem* FileSystem::GetInstance()
{
    // The acquire pairs with the release store below: a thread that sees the pointer also sees the
    // finished object, without taking the mutex.
    FileSystem* instance = sInstance.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    std::lock_guard lock(sInstanceMutex);
    // Another thread may have created the instance while this one waited for the mutex.
    instance = sInstance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new FileSystem;
        sInstance.store(instance, std::memory_order_release);
    }
    return instance;
}

FileSystem::~FileSystem()
{
    std::lock_guard lock(sInstanceMutex);
    // Only the current instance clears the pointer; the next GetInstance then makes a new one.
    if (sInstance.load() == this)
        sInstance.store(nullptr);
}

// A relative path is taken from the current folder, and "/srv/x/../data/" becomes "/srv/data". The
// ".." has to go here because Resolve cannot use a root that contains one. An empty path brings
// back the default root of GetRootPath.
void FileSystem::SetRootPath(const std::string& path)
{
    std::string root;
    if (!path.empty()) {
        root = std::filesystem::absolute(path).lexically_normal().string();
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
    }
    std::lock_guard lock(mMutex);
    mRootPath = std::move(root);
}

// Folders that exist already are no error. The roots have to exist before paths below them can be
// used, since Resolve asks for their real path.
bool FileSystem::CreateRootFolders()
{
    std::error_code error;
    for (const std::string& folder : {GetInternalPath(), GetExternalPath(), GetUpdaterRootPath()}) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "ERROR: FileSystem: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
            return false;
        }
    }
    return true;
}

std::string FileSystem::GetRootPath() const
{
    {
        // The lock covers only the copy of the member and is released before the default is
        // mapped.
        std::lock_guard lock(mMutex);
        if (!mRootPath.empty())
            return mRootPath;
    }
    return SystemPaths::Map(SystemPaths::kDataRoot);
}

std::string FileSystem::GetInternalPath() const
{
    return Child(GetRootPath(), "Internal");
}

std::string FileSystem::GetExternalPath() const
{
    return Child(GetRootPath(), "External");
}

std::string FileSystem::GetUpdaterRootPath() const
{
    return SystemPaths::Map(SystemPaths::kUpdaterFolder);
}

std::string FileSystem::GetDefaultsFolder(const std::string& folder) const
{
    return Child(Child(GetInternalPath(), "Defaults"), folder);
}

// For folder "a" and type "b" this gives Internal/Defaults/a/b.defaults below the root.
std::string FileSystem::GetDefaultsFilePath(const std::string& folder, const std::string& type) const
{
    return Child(GetDefaultsFolder(folder), type + ".defaults");
}

// Replaces the whole set; a call already running keeps the copy of the function it took.
void FileSystem::SetProductFunctions(ProductFunctions functions)
{
    std::lock_guard lock(mMutex);
    mProduct = std::move(functions);
}

// Turns a caller's path into a real one inside a root, or fails. The path need not exist: the part
// that is missing is appended as it stands. With followFinalLink false the last component is not
// looked at, so the result can name a link itself, as deleting needs. `resolved` is set only on
// success.
bool FileSystem::Resolve(const std::string& path, bool followFinalLink, Resolved& resolved) const
{
    std::vector<std::string> components;
    if (!SplitAbsolute(path, components))
        return false;
    std::string lexical = Join(components, components.size());

    const std::string roots[] = {Lexical(GetRootPath()), Lexical(GetUpdaterRootPath())};
    const std::string* root = nullptr;
    // The path is first tried as given and, only if no root holds it, once more after
    // SystemPaths::Map. A root without a lexical form is an empty string and is passed over.
    for (int pass = 0; pass < 2 && root == nullptr; ++pass) {
        if (pass == 1) {
            lexical = SystemPaths::Map(lexical);
            if (!SplitAbsolute(lexical, components))
                return false;
        }
        for (const std::string& candidate : roots)
            if (!candidate.empty() && IsInside(lexical, candidate)) {
                root = &candidate;
                break;
            }
    }
    if (root == nullptr)
        return false;

    // The root may itself be reached through links, so link targets are compared with its real
    // path and not with its given one.
    std::string rootReal;
    if (!RealPath(*root, rootReal))
        return false;
    std::vector<std::string> rootComponents;
    SplitAbsolute(*root, rootComponents);
    // The root's own components are not walked. With the root /srv/data and the path
    // /srv/data/a/b, the walk covers indexes 2 and 3, or only 2 when the final link is not
    // followed.
    const std::size_t first = rootComponents.size();
    std::size_t last = components.size();  // components to walk, links resolved
    if (!followFinalLink) {
        if (last == first)
            return false;  // the root itself
        --last;
    }

    // Walk below the root one component at a time, resolving every link
    // and checking where it leads; once a component does not exist, the rest
    // cannot hold links.
    std::string current = rootReal;
    std::size_t index = first;
    for (; index < last; ++index) {
        const std::string next = Child(current, components[index]);
        struct stat status {};
        if (::lstat(next.c_str(), &status) != 0) {
            // Only a missing component ends the walk quietly. With another error, such as a denied
            // search, it is unknown whether a link stands here, so the path is refused.
            if (errno != ENOENT)
                return false;
            break;
        }
        if (S_ISLNK(status.st_mode)) {
            std::string target;
            // A link that dangles, loops or leads out of this root makes the whole path fail. A
            // link within the root is accepted.
            if (!RealPath(next, target) || !IsInside(target, rootReal))
                return false;
            // The target is already free of links, so the walk goes on from there.
            current = target;
        } else {
            current = next;
        }
    }
    // Appends what the walk left over: the components that do not exist yet and a final one that
    // was not to be followed.
    for (; index < components.size(); ++index)
        current = Child(current, components[index]);

    resolved.path = std::move(current);
    resolved.rootReal = std::move(rootReal);
    return true;
}

// Also succeeds for a path that does not exist yet, provided its root does. On failure `resolved`
// keeps its old value.
bool FileSystem::ResolvePath(const std::string& path, std::string& resolved) const
{
    try {
        Resolved result;
        if (!Resolve(path, true, result))
            return false;
        resolved = result.path;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool FileSystem::Synchronize()
{
    SystemUtil::SyncFileSystems();
    return true;
}

// `folder` is the real path that is read, while `shownFolder` is the same folder in the caller's
// terms and forms the entries' paths. One failing subfolder fails the whole listing and may leave
// `entries` partly filled, so GetFileList passes a list of its own. The order is that of readdir,
// without sorting.
bool FileSystem::List(const std::string& folder, const std::string& shownFolder, const std::string& rootReal,
                      EntryList& entries, bool recurse, bool foldersOnly, int depth)
{
    if (depth > kMaxDepth)
        return false;
    Directory directory(::opendir(folder.c_str()));
    if (!directory)
        return false;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* item = ::readdir(directory.get());
        if (item == nullptr) {
            if (errno != 0)
                return false;
            break;
        }
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = Child(folder, name);
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0)
            continue;  // gone meanwhile
        // Remembered now, because for a link the stat below overwrites `status` with the target's
        // data.
        const bool isLink = S_ISLNK(status.st_mode);
        if (isLink) {
            std::string target;
            // A link that dangles or leads out of the root is left out of the list without failing
            // it.
            if (!RealPath(path, target) || !IsInside(target, rootReal) || ::stat(target.c_str(), &status) != 0)
                continue;
        }
        const bool isFolder = S_ISDIR(status.st_mode);
        if (foldersOnly && !isFolder)
            continue;
        Entry entry;
        entry.name = name;
        entry.path = Child(shownFolder, name);
        entry.isFolder = isFolder;
        entry.size = static_cast<std::int64_t>(status.st_size);
        // A link to a folder is listed as a folder but not entered, so a link to a parent folder
        // cannot make the listing run in circles.
        if (recurse && isFolder && !isLink
            && !List(path, entry.path, rootReal, entry.children, recurse, foldersOnly, depth + 1))
            return false;
        entries.push_back(std::move(entry));
    }
    return true;
}

bool FileSystem::GetFileList(const std::string& path, EntryList& entries, bool recurse, bool foldersOnly)
{
    try {
        // `entries` stays empty unless the whole listing succeeds.
        entries.clear();
        Resolved resolved;
        if (!Resolve(path, true, resolved)) {
            ReportRefused(path);
            return false;
        }
        struct stat status {};
        if (::stat(resolved.path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return false;
        EntryList list;
        // Entry paths start with the path as the caller wrote it, tidied but with its links kept:
        // "/a//b/" is shown as "/a/b".
        const std::string shown = Lexical(path);
        if (!List(resolved.path, shown, resolved.rootReal, list, recurse, foldersOnly, 0))
            return false;
        entries = std::move(list);
        return true;
    } catch (const std::exception&) {
        entries.clear();
        return false;
    }
}

// Overwrites part of a file in place, creating the file and its parent folders when missing. Bytes
// outside the written range stay, and a gap left by an offset beyond the end reads as zeros. This
// is no atomic replacement: after a failure, the bytes written so far remain.
bool FileSystem::WriteFile(const std::string& path, std::int64_t offset, std::string_view bytes)
{
    try {
        if (offset < 0)
            return false;
        Resolved resolved;
        if (!Resolve(path, true, resolved)) {
            ReportRefused(path);
            return false;
        }
        const std::filesystem::path target(resolved.path);
        std::error_code error;
        std::filesystem::create_directories(target.parent_path(), error);
        if (error)
            return false;

        // Not truncated, so that a file can be sent in pieces: a second call at offset 4096 must
        // keep the first 4096 bytes.
        FileDescriptor fd(OpenFileForWriting(resolved.path, false));
        if (fd.Get() < 0)
            return false;
        struct stat status {};
        // Asked of the open descriptor, so the answer concerns the very file that is written.
        if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        off_t at = static_cast<off_t>(offset);
        while (left > 0) {
            const ssize_t written = ::pwrite(fd.Get(), data, left, at);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            // Pointer, remainder and file position move together, as pwrite may take only part of
            // the bytes.
            data += written;
            left -= static_cast<std::size_t>(written);
            at += written;
        }
        // Closed by hand to learn of a late write error. If fsync fails, the destructor closes the
        // descriptor instead.
        if (::fsync(fd.Get()) != 0 || !fd.Close())
            return false;
        SyncFolder(target.parent_path().string());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Reads exactly `count` bytes or fails with `bytes` empty. The range test subtracts because offset
// plus count could overflow: in a file of 100 bytes, offset 90 leaves 10, so a count of 20 is
// refused. A count of 0 at offset 100 succeeds with an empty result.
bool FileSystem::ReadFile(const std::string& path, std::int64_t offset, std::int64_t count, std::string& bytes)
{
    bytes.clear();
    try {
        if (offset < 0 || count < 0)
            return false;
        Resolved resolved;
        if (!Resolve(path, true, resolved)) {
            ReportRefused(path);
            return false;
        }
        FileDescriptor fd(OpenFileForReading(resolved.path));
        if (fd.Get() < 0)
            return false;
        struct stat status {};
        if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        // Checked before anything is allocated: a short read fails anyway.
        if (offset > status.st_size || count > status.st_size - offset)
            return false;
        std::string buffer(static_cast<std::size_t>(count), '\0');
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t got = ::pread(fd.Get(), buffer.data() + done, buffer.size() - done,
                                        static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            // The file has become shorter since its size was read.
            if (got == 0)
                return false;
            done += static_cast<std::size_t>(got);
        }
        bytes = std::move(buffer);
        return true;
    } catch (const std::exception&) {
        bytes.clear();
        return false;
    }
}

// Deletes a file, a link or a folder; a folder with content needs `recursive`. A link is removed
// itself and its target stays, which is why Resolve must not follow the last component. That call
// also refuses the root itself.
bool FileSystem::DeleteFile(const std::string& path, bool recursive)
{
    try {
        Resolved resolved;
        if (!Resolve(path, false, resolved)) {
            ReportRefused(path);
            return false;
        }
        struct stat status {};
        if (::lstat(resolved.path.c_str(), &status) != 0)
            return false;
        const bool isLink = S_ISLNK(status.st_mode);
        // Removing a name needs write permission only on the folder around it, so a read-only file
        // would go without this test. Links are exempt because access would judge their target.
        if (!isLink && ::access(resolved.path.c_str(), W_OK) != 0)
            return false;
        std::error_code error;
        if (S_ISDIR(status.st_mode)) {
            if (!recursive && !std::filesystem::is_empty(resolved.path, error))
                return false;
            if (error)
                return false;
            // remove_all removes links, never what they lead to.
            std::filesystem::remove_all(resolved.path, error);
        } else {
            std::filesystem::remove(resolved.path, error);
        }
        if (error)
            return false;
        // The removal is a change to the parent folder, so that is what has to reach the device.
        SyncFolder(std::filesystem::path(resolved.path).parent_path().string());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// `text` receives the reason when the path is refused or an exception is caught; otherwise it is
// left to TriggerSoftwareUpdate. Only the resolved path is handed on.
bool FileSystem::StartSystemUpdate(const std::string& path, std::string& text)
{
    try {
        Resolved resolved;
        if (!Resolve(path, true, resolved)) {
            ReportRefused(path);
            text = "The update path is outside the file system";
            return false;
        }
        return SystemUtil::TriggerSoftwareUpdate(resolved.path, text);
    } catch (const std::exception& exception) {
        text = exception.what();
        return false;
    } catch (...) {
        text = "Unknown error";
        return false;
    }
}

bool FileSystem::GetCalibrationData(std::string& bytes)
{
    bytes.clear();
    try {
        std::function<bool(std::string&)> function;
        {
            std::lock_guard lock(mMutex);
            // Copied under the lock and called without it, so the function may take its time or
            // call back into this object.
            function = mProduct.getCalibrationData;
        }
        // An unset function answers false here; calling it would throw.
        return function && function(bytes);
    } catch (const std::exception&) {
        bytes.clear();
        return false;
    }
}

bool FileSystem::SetCalibrationData(const std::string& bytes)
{
    try {
        std::function<bool(const std::string&)> function;
        {
            std::lock_guard lock(mMutex);
            // Taken as a copy for the same reason as in GetCalibrationData.
            function = mProduct.setCalibrationData;
        }
        return function && function(bytes);
    } catch (const std::exception&) {
        return false;
    }
}

bool FileSystem::GetAvailableUserStorageSpace(std::uint64_t& bytes, int /*deviceIndex*/)
{
    bytes = 0;
    try {
        std::function<bool(std::uint64_t&)> function;
        {
            std::lock_guard lock(mMutex);
            function = mProduct.getAvailableUserStorageSpace;
        }
        // A product function takes precedence; without one, the free space of the file system
        // holding the internal folder is reported.
        const bool ok = function ? function(bytes) : GetFreeSpace(GetInternalPath(), bytes);
        if (!ok)
            bytes = 0;
        return ok;
    } catch (const std::exception&) {
        bytes = 0;
        return false;
    }
}

// Adds the lengths of the regular files to `bytes`, which the recursion shares. Links are neither
// counted nor followed, and a file with two hard links in the tree counts twice. After a failure
// the sum is incomplete.
bool FileSystem::SumFolder(const std::string& folder, bool recurse, std::uint64_t& bytes, int depth)
{
    if (depth > kMaxDepth)
        return false;
    Directory directory(::opendir(folder.c_str()));
    if (!directory)
        return false;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(directory.get());
        if (item == nullptr)
            return errno == 0;
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = Child(folder, name);
        struct stat status {};
        // An entry that cannot be examined, such as one deleted meanwhile, adds nothing and does
        // not fail the sum.
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISREG(status.st_mode))
            bytes += static_cast<std::uint64_t>(status.st_size);
        else if (recurse && S_ISDIR(status.st_mode) && !SumFolder(path, recurse, bytes, depth + 1))
            return false;
    }
}

bool FileSystem::GetFolderSize(const std::string& path, bool recurse, std::uint64_t& bytes)
{
    bytes = 0;
    try {
        Resolved resolved;
        if (!Resolve(path, true, resolved)) {
            ReportRefused(path);
            return false;
        }
        struct stat status {};
        if (::stat(resolved.path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return false;
        // Summed apart, so that the caller never sees part of a sum when SumFolder fails.
        std::uint64_t total = 0;
        if (!SumFolder(resolved.path, recurse, total, 0))
            return false;
        bytes = total;
        return true;
    } catch (const std::exception&) {
        bytes = 0;
        return false;
    }
}

// Gives a regular file's length, following links inside the root; a folder or a missing file fails
// with 0.
bool FileSystem::GetFileSize(const std::string& path, std::uint64_t& bytes)
{
    bytes = 0;
    try {
        Resolved resolved;
        if (!Resolve(path, true, resolved)) {
            ReportRefused(path);
            return false;
        }
        struct stat status {};
        if (::stat(resolved.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        bytes = static_cast<std::uint64_t>(status.st_size);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool FileSystem::GetFreeSpace(const std::string& path, std::uint64_t& bytes)
{
    bytes = 0;
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return false;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. Both are widened first, so that the product is formed in 64 bits.
    bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    return true;
}

} // namespace Quorvane
