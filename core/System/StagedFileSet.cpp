#include "System/StagedFileSet.h"

#include "System/AtomicFileWriter.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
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

std::string BuildManifest(const std::vector<std::filesystem::path>& targets)
{
    std::string text(kManifestHeader);
    for (const std::filesystem::path& target : targets) {
        const std::string& path = target.native();
        text += std::to_string(path.size());
        text += ' ';
        text += path;
        text += '\n';
    }
    return text;
}

bool ParseManifest(std::string_view text, std::vector<std::filesystem::path>& targets)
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

bool ReadManifest(const std::filesystem::path& path, std::vector<std::filesystem::path>& targets)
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

// The name of a staged file in its set folder: its number in the set.
struct StagedName {
    explicit StagedName(std::size_t index) { std::snprintf(text, sizeof text, "%zu", index); }
    char text[24];
};

// A folder opened for reading and flushing; -1 (errno set) when it cannot be.
int OpenFolder(const std::filesystem::path& folder)
{
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A folder opened only as the place of *at calls (its entries need not be
// readable); -1 (errno set) when it cannot be.
int OpenFolderPath(const std::filesystem::path& folder)
{
    return ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Renames the staged files that are still there over their targets and
// flushes the target folders once: one folder on its own, several with one
// flush of their file system (the staging folder's, as Open checked), which
// writes their entries together instead of one folder after the other. The
// renames go through open descriptors of the set folder and of each target
// folder (made when missing), so no rename walks a whole path; a staged file
// that is gone was put in place by an earlier, interrupted completion.
bool PutInPlace(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& targets)
{
    const int from = OpenFolder(folder);
    if (from < 0) {
        ReportError("cannot open the staged files in", folder, errno);
        return false;
    }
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
    for (size_t i = 0; i < targets.size(); ++i) {
        const StagedName staged(i);
        const std::filesystem::path parent = targets[i].parent_path();
        if (to < 0 || parent.native() != lastFolder) {
            closeFolder();
            lastFolder = parent.native();
            to = OpenFolderPath(parent);
            if (to < 0 && errno == ENOENT) {
                std::error_code error;
                std::filesystem::create_directories(parent, error);
                to = OpenFolderPath(parent);
            }
            if (to < 0) {
                const int error = errno;
                struct stat status {};
                if (::fstatat(from, staged.text, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                ReportError("cannot put the staged file in place at", targets[i], error);
                ok = false;
                continue;
            }
        }
        if (::renameat(from, staged.text, to, targets[i].filename().c_str()) == 0) {
            renamedInFolder = true;
            continue;
        }
        const int error = errno;
        struct stat status {};
        if (error == ENOENT && ::fstatat(from, staged.text, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ReportError("cannot put the staged file in place at", targets[i], error);
        ok = false;
    }
    closeFolder();
    const bool synced = folders.size() > 1 && ::syncfs(from) == 0;
    ::close(from);
    if (!synced) {
        for (const std::string& target : folders)
            AtomicFileWriter::SyncFolder(target);
    }
    return ok;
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

void StagedFileSet::CloseFolders()
{
    CloseTargetFolder();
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
    const std::filesystem::path normal = target.lexically_normal();
    if (normal.empty() || !normal.has_filename() || normal.native().find('\n') != std::string::npos) {
        std::fprintf(stderr, "ERROR: \"%s\" cannot be the target of a staged file\n", target.c_str());
        Fail();
        return nullptr;
    }
    if (mTargets.count(normal.native()) != 0) {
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
    if (!CheckTargetFolder(normal)) {
        Fail();
        return nullptr;
    }

    std::unique_ptr<File> file(new File);
    file->mTarget = normal;
    file->mIndex = mFiles.size();
    const StagedName staged(file->mIndex);
    file->mDescriptor =
        ::openat(mFolderDescriptor, staged.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file->mDescriptor < 0) {
        ReportError("cannot create the staged file", mFolder / staged.text, errno);
        Fail();
        return nullptr;
    }
    // A regular file replaced keeps its permission bits; looked up in the
    // open target folder when there is one.
    mode_t mode = 0;
    bool replacesFile = false;
    if (mTargetFolderDescriptor >= 0) {
        struct stat replaced {};
        replacesFile =
            ::fstatat(mTargetFolderDescriptor, normal.filename().c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(replaced.st_mode);
        mode = replaced.st_mode & 0777;
    } else {
        replacesFile = AtomicFileWriter::GetReplacedMode(normal, mode);
    }
    if (replacesFile && ::fchmod(file->mDescriptor, mode) != 0) {
        ReportError("cannot set the mode of the staged file", mFolder / staged.text, errno);
        Fail();
        return nullptr;
    }
    mTargets.insert(normal.native());
    mFiles.push_back(std::move(file));
    return mFiles.back().get();
}

bool StagedFileSet::CheckTargetFolder(const std::filesystem::path& target)
{
    std::filesystem::path existing = target.parent_path();
    if (!mTargetFolder.empty() && existing.native() == mTargetFolder)
        return true;
    CloseTargetFolder();
    // Missing folders of the target are made only when it is put in place;
    // the nearest one that exists decides the file system.
    struct stat targetFolder {};
    const int descriptor = OpenFolderPath(existing);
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
            target.c_str(), mStaging.c_str());
        return false;
    }
    mTargetFolder = target.parent_path().native();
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
    std::vector<std::filesystem::path> targets;
    for (const auto& file : mFiles) {
        if (!CloseFile(*file)) {
            Fail();
            return false;
        }
        targets.push_back(file->mTarget);
    }
    CloseTargetFolder();
    // One flush of the staging folder's file system for the whole set (every
    // staged file lies on it), not one per file.
    if (::syncfs(mFolderDescriptor) != 0) {
        ReportError("cannot flush the staged files in", mFolder, errno);
        Fail();
        return false;
    }
    // The manifest's own write flushes the set folder, and with it the
    // entries of the staged files.
    if (!AtomicFileWriter::Write(mFolder / kManifestName, BuildManifest(targets))) {
        ReportError("cannot write the manifest of the staged files", mFolder, errno);
        Fail();
        return false;
    }
    AtomicFileWriter::SyncFolder(mStaging);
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
    std::vector<std::filesystem::path> targets;
    for (const auto& file : mFiles)
        targets.push_back(file->mTarget);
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
        std::vector<std::filesystem::path> targets;
        const bool ready = ReadManifest(folder / kManifestName, targets);
        if (ready && isCommitted && isCommitted(id)) {
            if (!PutInPlace(folder, targets)) {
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
