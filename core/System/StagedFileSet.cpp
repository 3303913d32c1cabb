#include "System/StagedFileSet.h"

#include "System/AtomicFileWriter.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Quorvane {

namespace {

constexpr std::string_view kManifestHeader = "quorvane staged files 1\n";

// The ids of the sets of this process whose folder exists: Recover leaves
// them alone.
std::mutex sLiveMutex;
std::set<std::string> sLive;

void SetLive(const std::string& id, bool live)
{
    std::lock_guard lock(sLiveMutex);
    if (live)
        sLive.insert(id);
    else
        sLive.erase(id);
}

bool IsLive(const std::string& id)
{
    std::lock_guard lock(sLiveMutex);
    return sLive.count(id) != 0;
}
constexpr size_t kIdLength = 32;

std::string NewId()
{
    static constexpr char kDigits[] = "0123456789abcdef";
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())
        ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::string id;
    id.reserve(kIdLength);
    while (id.size() < kIdLength) {
        std::uint64_t bits = random();
        for (int i = 0; i < 16; ++i, bits >>= 4)
            id.push_back(kDigits[bits & 15]);
    }
    return id;
}

void ReportError(const char* what, const std::filesystem::path& path, int error)
{
    std::fprintf(stderr, "ERROR: %s \"%s\": %s\n", what, path.c_str(), std::strerror(error));
}

void RemoveFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error)
        std::fprintf(stderr, "ERROR: cannot remove the staged files \"%s\": %s\n", folder.c_str(),
            error.message().c_str());
}

// One target's line of a manifest: its length, a space, its text.
void AppendManifestLine(std::string& text, std::string_view target)
{
    char length[24];
    const int digits = std::snprintf(length, sizeof length, "%zu ", target.size());
    text.append(length, static_cast<size_t>(digits));
    text.append(target);
    text += '\n';
}

bool ParseManifest(std::string_view text, std::vector<std::string>& targets)
{
    if (text.substr(0, kManifestHeader.size()) != kManifestHeader)
        return false;
    size_t at = kManifestHeader.size();
    while (at < text.size()) {
        const size_t space = text.find(' ', at);
        if (space == std::string_view::npos || space == at || space - at > 9)
            return false;
        size_t length = 0;
        for (size_t i = at; i < space; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            length = length * 10 + static_cast<size_t>(text[i] - '0');
        }
        const size_t start = space + 1;
        if (length == 0 || start + length >= text.size() || text[start + length] != '\n')
            return false;
        targets.emplace_back(std::string(text.substr(start, length)));
        at = start + length + 1;
    }
    return true;
}

bool ReadManifest(const std::filesystem::path& path, std::vector<std::string>& targets)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ::close(fd);
            return n == 0 && ParseManifest(text, targets);
        }
    }
}

bool PathExists(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The name of a staged file in its group folder: its number in the set.
struct StagedName {
    explicit StagedName(std::size_t index) { std::snprintf(text, sizeof text, "%zu", index); }
    char text[24];
};

// The name of the group folder, in the set folder, of the staged file with
// that number.
struct GroupName {
    explicit GroupName(std::size_t index)
    {
        std::snprintf(text, sizeof text, "%zu", index / StagedFileSet::kFilesPerGroup);
    }
    char text[24];
};

// A folder opened for reading and flushing; -1 (errno set) when it cannot be.
int OpenFolder(const std::filesystem::path& folder)
{
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A folder opened only as the place of *at calls (its entries need not be
// readable); -1 (errno set) when it cannot be. The empty text is the
// current folder.
int OpenFolderPath(const std::string& folder)
{
    return ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether a target's text is its own lexically normal form as it stands:
// names that are neither empty nor "." nor "..", and no separator at the
// end. Texts that fail the test are normalized the slow way; those that pass
// need no path object.
bool IsPlainNormalText(std::string_view text)
{
    if (text.empty())
        return false;
    size_t at = text.front() == '/' ? 1 : 0;
    if (at == text.size())
        return false;
    while (at <= text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view name = text.substr(at, end - at);
        if (name.empty() || name == "." || name == "..")
            return false;
        at = end + 1;
    }
    return true;
}

// The folder and the name of a target's normal text, as parent_path and
// filename give them: no folder (the current one) without a separator, "/"
// for a name at the root. The name ends where the text ends.
struct TargetParts {
    std::string_view folder;
    std::string_view name;
};

TargetParts SplitTarget(std::string_view text)
{
    const size_t slash = text.rfind('/');
    if (slash == std::string_view::npos)
        return {{}, text};
    return {text.substr(0, slash == 0 ? 1 : slash), text.substr(slash + 1)};
}

// Renames the staged files that are still there over their targets and
// flushes the target folders once: one folder on its own, several with one
// flush of their file system (the staging folder's, as Open checked), which
// writes their entries together instead of one folder after the other. The
// renames go through open descriptors of the set folder and of each target
// folder (made when missing), so no rename walks a whole path; a staged file
// that is gone was put in place by an earlier, interrupted completion.
bool PutInPlace(const std::filesystem::path& folder, const std::vector<std::string_view>& targets)
{
    const int set = OpenFolder(folder);
    if (set < 0) {
        ReportError("cannot open the staged files in", folder, errno);
        return false;
    }
    // The group folder of the files being renamed; the set folder itself
    // for a set whose files lie directly in it (the layout before groups).
    int from = -1;
    const auto closeGroup = [&] {
        if (from >= 0 && from != set)
            ::close(from);
        from = -1;
    };
    bool ok = true;
    std::set<std::string> folders;
    // Targets of one folder tend to follow each other: the folder is opened
    // (made when missing) once per run of them.
    std::string lastFolder;
    int to = -1;
    bool renamedInFolder = false;
    const auto closeFolder = [&] {
        if (to >= 0)
            ::close(to);
        if (renamedInFolder)
            folders.insert(lastFolder);
        to = -1;
        renamedInFolder = false;
    };
    const auto report = [&](std::string_view target, int error) {
        ReportError("cannot put the staged file in place at", std::filesystem::path(std::string(target)), error);
        ok = false;
    };
    char name[NAME_MAX + 1];
    for (size_t i = 0; i < targets.size(); ++i) {
        const StagedName staged(i);
        if (from < 0 || i % StagedFileSet::kFilesPerGroup == 0) {
            closeGroup();
            from = ::openat(set, GroupName(i).text, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (from < 0 && (errno == ENOENT || errno == ENOTDIR))
                from = set;
            if (from < 0) {
                // Not taken for put in place: the set stays for recovery.
                report(targets[i], errno);
                continue;
            }
        }
        const TargetParts parts = SplitTarget(targets[i]);
        if (to < 0 || parts.folder != lastFolder) {
            closeFolder();
            lastFolder.assign(parts.folder);
            to = OpenFolderPath(lastFolder);
            if (to < 0 && errno == ENOENT) {
                std::error_code error;
                std::filesystem::create_directories(std::filesystem::path(lastFolder), error);
                to = OpenFolderPath(lastFolder);
            }
            if (to < 0) {
                const int error = errno;
                struct stat status {};
                if (::fstatat(from, staged.text, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                report(targets[i], error);
                continue;
            }
        }
        if (parts.name.size() > NAME_MAX) {
            report(targets[i], ENAMETOOLONG);
            continue;
        }
        parts.name.copy(name, parts.name.size());
        name[parts.name.size()] = '\0';
        if (::renameat(from, staged.text, to, name) == 0) {
            renamedInFolder = true;
            continue;
        }
        const int error = errno;
        struct stat status {};
        if (error == ENOENT && ::fstatat(from, staged.text, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        report(targets[i], error);
    }
    closeFolder();
    closeGroup();
    const bool synced = folders.size() > 1 && ::syncfs(set) == 0;
    ::close(set);
    if (!synced) {
        for (const std::string& target : folders)
            AtomicFileWriter::SyncFolder(std::filesystem::path(target));
    }
    return ok;
}

// Writes the manifest into the open set folder. Not flushed here: the set's
// one flush in Prepare takes it to the device with the staged files.
bool WriteManifest(int folder, std::string_view text)
{
    const int fd = ::openat(folder, std::string(StagedFileSet::kManifestName).c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = AtomicFileWriter::WriteAll(fd, text);
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    if (!written)
        errno = error;
    return written && closed;
}

} // namespace

StagedFileSet::File::~File()
{
    if (mDescriptor >= 0)
        ::close(mDescriptor);
}

bool StagedFileSet::File::Write(const void* data, std::size_t length)
{
    if (mFailed)
        return false;
    if (mDescriptor < 0) {
        // Written after the next file of the set was opened, or after Prepare.
        std::fprintf(stderr, "ERROR: the staged file for \"%s\" is closed already\n", mTarget.c_str());
        mFailed = true;
        return false;
    }
    if (!AtomicFileWriter::WriteAll(mDescriptor, std::string_view(static_cast<const char*>(data), length))) {
        ReportError("cannot write the staged file for", mTarget, errno);
        mFailed = true;
        return false;
    }
    mWritten += static_cast<std::int64_t>(length);
    return true;
}

StagedFileSet::StagedFileSet(std::filesystem::path stagingFolder)
    : mStaging(std::move(stagingFolder))
    , mId(NewId())
{
    mFolder = mStaging / mId;
}

StagedFileSet::~StagedFileSet()
{
    if (mState != State::Completed && mState != State::Discarded)
        Discard();
    CloseFolders();
    if (mFolderMade)
        SetLive(mId, false);
}

void StagedFileSet::CloseTargetFolder()
{
    if (mTargetFolderDescriptor >= 0)
        ::close(mTargetFolderDescriptor);
    mTargetFolderDescriptor = -1;
    mTargetFolder.clear();
}

bool StagedFileSet::OpenGroup(const char* name)
{
    if (mGroupDescriptor >= 0)
        ::close(mGroupDescriptor);
    mGroupDescriptor = -1;
    if (::mkdirat(mFolderDescriptor, name, 0777) != 0) {
        ReportError("cannot create the staging folder", mFolder / name, errno);
        return false;
    }
    mGroupDescriptor = ::openat(mFolderDescriptor, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (mGroupDescriptor < 0) {
        ReportError("cannot open the staging folder", mFolder / name, errno);
        return false;
    }
    return true;
}

void StagedFileSet::CloseFolders()
{
    CloseTargetFolder();
    if (mGroupDescriptor >= 0)
        ::close(mGroupDescriptor);
    mGroupDescriptor = -1;
    if (mFolderDescriptor >= 0)
        ::close(mFolderDescriptor);
    mFolderDescriptor = -1;
}

bool StagedFileSet::HasFailed() const
{
    if (mState == State::Failed)
        return true;
    for (const auto& file : mFiles) {
        if (file->mFailed)
            return true;
    }
    return false;
}

bool StagedFileSet::MakeFolder()
{
    if (mFolderMade)
        return true;
    std::error_code error;
    std::filesystem::create_directories(mStaging, error);
    if (error) {
        ReportError("cannot create the staging folder", mStaging, error.value());
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::mkdir(mFolder.c_str(), 0777) == 0) {
            mFolderMade = true;
            SetLive(mId, true);
            struct stat status {};
            mFolderDescriptor = OpenFolder(mFolder);
            if (mFolderDescriptor < 0 || ::fstat(mFolderDescriptor, &status) != 0) {
                ReportError("cannot open the staging folder", mFolder, errno);
                return false;
            }
            mDevice = status.st_dev;
            return true;
        }
        if (errno != EEXIST)
            break;
        mId = NewId();
        mFolder = mStaging / mId;
    }
    ReportError("cannot create the staging folder", mFolder, errno);
    return false;
}

StagedFileSet::File* StagedFileSet::Open(const std::filesystem::path& target)
{
    if (mState != State::Open) {
        std::fprintf(stderr, "ERROR: the staged file set is %s; \"%s\" is not added\n",
            mState == State::Failed ? "failed" : "closed", target.c_str());
        return nullptr;
    }
    std::string normal = IsPlainNormalText(target.native()) ? target.native() : target.lexically_normal().native();
    if (normal.empty() || SplitTarget(normal).name.empty() || normal.find('\n') != std::string::npos) {
        std::fprintf(stderr, "ERROR: \"%s\" cannot be the target of a staged file\n", target.c_str());
        Fail();
        return nullptr;
    }
    if (mTargets.count(normal) != 0) {
        std::fprintf(stderr, "ERROR: \"%s\" is staged twice in one set\n", target.c_str());
        Fail();
        return nullptr;
    }
    if (!MakeFolder()) {
        Fail();
        return nullptr;
    }
    // Files are written in sequence: the previous one is complete and is
    // closed now, so that a large set holds one descriptor at a time. Its
    // bytes reach the device with the set's one flush in Prepare.
    if (!mFiles.empty() && !CloseFile(*mFiles.back())) {
        Fail();
        return nullptr;
    }
    if (!CheckTargetFolder(normal, SplitTarget(normal).folder)) {
        Fail();
        return nullptr;
    }

    std::unique_ptr<File> file(new File);
    file->mTarget = std::move(normal);
    // Views of the file's own text, which stays where it is with the file.
    const std::string_view text = file->mTarget;
    const TargetParts parts = SplitTarget(text);
    file->mIndex = mFiles.size();
    const StagedName staged(file->mIndex);
    const GroupName group(file->mIndex);
    if (file->mIndex % kFilesPerGroup == 0 && !OpenGroup(group.text)) {
        Fail();
        return nullptr;
    }
    file->mDescriptor =
        ::openat(mGroupDescriptor, staged.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file->mDescriptor < 0) {
        ReportError("cannot create the staged file", mFolder / group.text / staged.text, errno);
        Fail();
        return nullptr;
    }
    // A regular file replaced keeps its permission bits; looked up in the
    // open target folder when there is one.
    mode_t mode = 0;
    bool replacesFile = false;
    if (mTargetFolderDescriptor >= 0) {
        // The name ends the target's text, so it ends with its zero too.
        struct stat replaced {};
        replacesFile = ::fstatat(mTargetFolderDescriptor, parts.name.data(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(replaced.st_mode);
        mode = replaced.st_mode & 0777;
    } else {
        replacesFile = AtomicFileWriter::GetReplacedMode(std::filesystem::path(file->mTarget), mode);
    }
    if (replacesFile && ::fchmod(file->mDescriptor, mode) != 0) {
        ReportError("cannot set the mode of the staged file", mFolder / group.text / staged.text, errno);
        Fail();
        return nullptr;
    }
    mTargets.insert(text);
    mFiles.push_back(std::move(file));
    return mFiles.back().get();
}

bool StagedFileSet::CheckTargetFolder(std::string_view target, std::string_view parent)
{
    if (!mTargetFolder.empty() && parent == mTargetFolder)
        return true;
    CloseTargetFolder();
    // Missing folders of the target are made only when it is put in place;
    // the nearest one that exists decides the file system.
    const std::string folder(parent);
    std::filesystem::path existing(folder);
    struct stat targetFolder {};
    const int descriptor = OpenFolderPath(folder);
    bool found = descriptor >= 0 && ::fstat(descriptor, &targetFolder) == 0;
    if (descriptor < 0) {
        while (!existing.empty()) {
            found = ::stat(existing.c_str(), &targetFolder) == 0;
            if (found || errno != ENOENT)
                break;
            existing = existing.parent_path();
        }
        if (existing.empty()) {
            existing = ".";
            found = ::stat(existing.c_str(), &targetFolder) == 0;
        }
    }
    if (!found || !S_ISDIR(targetFolder.st_mode)) {
        if (descriptor >= 0)
            ::close(descriptor);
        ReportError("cannot create a file in", existing, ENOTDIR);
        return false;
    }
    if (targetFolder.st_dev != mDevice) {
        if (descriptor >= 0)
            ::close(descriptor);
        std::fprintf(stderr, "ERROR: \"%s\" is not on the file system of the staging folder \"%s\"\n",
            std::string(target).c_str(), mStaging.c_str());
        return false;
    }
    mTargetFolder = folder;
    mTargetFolderDescriptor = descriptor;
    return true;
}

bool StagedFileSet::Write(const std::filesystem::path& target, std::string_view bytes)
{
    File* file = Open(target);
    return file != nullptr && file->Write(bytes);
}

bool StagedFileSet::CloseFile(File& file)
{
    if (file.mDescriptor < 0)
        return !file.mFailed;
    const int fd = file.mDescriptor;
    file.mDescriptor = -1;
    if (::close(fd) != 0) {
        ReportError("cannot close the staged file for", file.mTarget, errno);
        file.mFailed = true;
        return false;
    }
    return !file.mFailed;
}

bool StagedFileSet::Prepare()
{
    if (mState != State::Open || HasFailed()) {
        if (mState == State::Open)
            Fail();
        return false;
    }
    if (mFiles.empty()) {
        mState = State::Prepared;
        return true;
    }
    std::string manifest(kManifestHeader);
    for (const auto& file : mFiles) {
        if (!CloseFile(*file)) {
            Fail();
            return false;
        }
        AppendManifestLine(manifest, file->mTarget);
    }
    CloseTargetFolder();
    if (!WriteManifest(mFolderDescriptor, manifest)) {
        ReportError("cannot write the manifest of the staged files", mFolder, errno);
        Fail();
        return false;
    }
    // One flush of the staging folder's file system for the whole set (every
    // staged file lies on it), not one per file: the staged files, the
    // manifest and the entries of both folders. A crash before it ends
    // leaves a set whose transaction has not committed, whatever of the
    // manifest reached the device.
    if (::syncfs(mFolderDescriptor) != 0) {
        ReportError("cannot flush the staged files in", mFolder, errno);
        Fail();
        return false;
    }
    mState = State::Prepared;
    return true;
}

bool StagedFileSet::Complete()
{
    if (mState != State::Prepared) {
        std::fprintf(stderr, "ERROR: the staged files \"%s\" are not ready to be put in place\n", mFolder.c_str());
        return false;
    }
    mState = State::Completed;
    if (mFiles.empty())
        return true;
    std::vector<std::string_view> targets;
    targets.reserve(mFiles.size());
    for (const auto& file : mFiles)
        targets.emplace_back(file->mTarget);
    CloseFolders();
    if (!PutInPlace(mFolder, targets))
        return false;
    RemoveFolder(mFolder);
    return true;
}

void StagedFileSet::Discard()
{
    for (const auto& file : mFiles) {
        if (file->mDescriptor >= 0)
            ::close(file->mDescriptor);
        file->mDescriptor = -1;
    }
    CloseFolders();
    if (mFolderMade && mState != State::Completed)
        RemoveFolder(mFolder);
    mState = State::Discarded;
}

bool StagedFileSet::IsSetId(std::string_view name)
{
    if (name.size() != kIdLength)
        return false;
    for (const char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool StagedFileSet::Recover(const std::filesystem::path& stagingFolder,
    const std::function<bool(const std::string& id)>& isCommitted, std::vector<std::string>* completed)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(stagingFolder, error);
    if (error)
        return error == std::errc::no_such_file_or_directory;
    bool ok = true;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::error_code typeError;
        if (IsSetId(name) && entry.is_directory(typeError) && !entry.is_symlink(typeError) && !IsLive(name))
            folders.push_back(entry.path());
    }
    for (const std::filesystem::path& folder : folders) {
        const std::string id = folder.filename().string();
        std::vector<std::string> targets;
        const bool ready = ReadManifest(folder / kManifestName, targets);
        if (ready && isCommitted && isCommitted(id)) {
            if (!PutInPlace(folder, std::vector<std::string_view>(targets.begin(), targets.end()))) {
                ok = false;
                continue;
            }
            if (completed != nullptr)
                completed->push_back(id);
        }
        RemoveFolder(folder);
        if (PathExists(folder))
            ok = false;
    }
    if (!folders.empty())
        AtomicFileWriter::SyncFolder(stagingFolder);
    return ok;
}

} // namespace Quorvane
