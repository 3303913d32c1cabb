#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <sys/types.h>

namespace Quorvane {

// Files written piece by piece that become visible together, only when the
// owner says so (after a database transaction committed), and that a killed
// process leaves in a state the next start can finish or undo.
//
// Staging layout: each set is a folder below the staging folder named after
// the set's id (32 lowercase hexadecimal digits). Its files are named by
// their number in the set ("0", "1", ...) and lie in group folders of
// kFilesPerGroup files each, named by the group's number (file n in group
// n / kFilesPerGroup): small folders, where a file is created, found and
// renamed away at a fraction of the cost in one folder of thousands of
// entries (a set whose files lie directly in its folder is completed as
// well). Prepare writes the set's "manifest", which lists the targets in
// file order, beside them and then flushes the staged files and the
// manifest with one flush of their file system; the owner commits only
// after Prepare, so the manifest of a set that may have committed is always
// whole on the device. A set folder without a manifest (or with one that
// does not read whole) is incomplete.
// Complete renames every file over its target and removes the set folder.
// So after a crash: no manifest -> the set was never ready and is removed;
// a manifest -> the set was ready, and whether it is completed or removed
// depends on whether its transaction committed, which only the owner knows
// (see Recover).
//
// Targets must lie on the staging folder's file system (renames do not
// cross file systems); Open refuses others. Replacing a regular file keeps
// its permission bits (0777 part); new files get 0666 less the umask.
// Missing parent folders of a target are created when it is put in place, so
// nothing outside the staging folder changes before Complete.
//
// One thread uses a set at a time. Everything here makes system calls:
// never on the audio threads. Failures print an "ERROR: " line on standard
// error and answer false (or null).
class StagedFileSet {
public:
    static constexpr std::string_view kManifestName = "manifest";
    // Staged files per group folder.
    static constexpr std::size_t kFilesPerGroup = 64;

    // One file of a set, written in sequence.
    class File {
    public:
        ~File();
        File(const File&) = delete;
        File& operator=(const File&) = delete;

        // Appends exactly `length` bytes; false (and the file marked as
        // failed) otherwise. A failed file makes the set's Prepare fail.
        bool Write(const void* data, std::size_t length);
        bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
        // Bytes written so far.
        std::int64_t Tell() const { return mWritten; }
        bool HasFailed() const { return mFailed; }
        // The target's normal text.
        const std::string& GetTarget() const { return mTarget; }

    private:
        friend class StagedFileSet;
        File() = default;

        // Kept as text: a set of many files builds no path objects per file.
        std::string mTarget;
        // The file's number in the set, which is its name in its group
        // folder.
        std::size_t mIndex = 0;
        int mDescriptor = -1;
        std::int64_t mWritten = 0;
        bool mFailed = false;
    };

    // A new, empty set with a fresh id. The staging folder is created when
    // it is missing; nothing else is created before the first Open.
    explicit StagedFileSet(std::filesystem::path stagingFolder);
    // Discards the set unless Complete ran.
    ~StagedFileSet();
    StagedFileSet(const StagedFileSet&) = delete;
    StagedFileSet& operator=(const StagedFileSet&) = delete;

    const std::string& GetId() const { return mId; }
    const std::filesystem::path& GetFolder() const { return mFolder; }
    bool IsEmpty() const { return mFiles.empty(); }
    // True once any Open, Write or Prepare failed: the set can then only be
    // discarded.
    bool HasFailed() const;
    bool IsPrepared() const { return mState == State::Prepared; }

    // A new file of the set that will replace `target` (which must not be
    // in the set already). Null on failure, and the set is failed. Files are
    // written in sequence: opening the next one closes the previous one,
    // which takes no more bytes afterwards.
    File* Open(const std::filesystem::path& target);
    // Open and one Write.
    bool Write(const std::filesystem::path& target, std::string_view bytes);

    // Flushes every file to the device once, closes them and writes the
    // manifest. False when any file failed, a flush failed or the manifest
    // could not be written; the set is then failed. Once per set; no file
    // may be added afterwards. A set without files prepares trivially.
    bool Prepare();
    // After a successful Prepare: puts every file in place and removes the
    // staging folder of the set. False when a rename failed; the files not
    // renamed stay staged with the manifest, for Recover to finish.
    bool Complete();
    // Removes the set's staged files and folder; the targets are untouched.
    void Discard();

    // Finishes what earlier processes left below `stagingFolder`: a set
    // without a manifest (or with one that cannot be read) is removed; a set
    // with a manifest is completed when `isCommitted` answers true for its
    // id (a file already renamed is passed over), else removed. Ids of
    // completed sets are added to `completed` (may be null). Entries of the
    // staging folder that are not set folders, and the sets of live
    // StagedFileSet objects of this process, are left alone. True unless
    // something could not be completed or removed. A missing staging folder
    // is nothing to do.
    static bool Recover(const std::filesystem::path& stagingFolder,
        const std::function<bool(const std::string& id)>& isCommitted, std::vector<std::string>* completed);

    // Whether `name` has the form of a set folder's name.
    static bool IsSetId(std::string_view name);

private:
    enum class State { Open, Prepared, Completed, Discarded, Failed };

    bool MakeFolder();
    // Creates and opens the next group folder of the set folder.
    bool OpenGroup(const char* name);
    // Checks that a file can be created in the folder `parent` of `target`
    // (or, when that is missing, in the nearest folder above it that exists)
    // on the set's file system. The folder of the last check stays open, so
    // the targets that follow it there cost no look-up of their folder.
    bool CheckTargetFolder(std::string_view target, std::string_view parent);
    void CloseTargetFolder();
    // Closes the file's descriptor once; false when it failed or fails now.
    bool CloseFile(File& file);
    void CloseFolders();
    void Fail() { mState = State::Failed; }

    std::filesystem::path mStaging;
    std::filesystem::path mFolder;
    std::string mId;
    bool mFolderMade = false;
    // The set folder, open from its creation until the set ends: the staged
    // files are created, flushed and renamed through it.
    int mFolderDescriptor = -1;
    // The group folder of the file last opened, open until the next group
    // is made or the set ends.
    int mGroupDescriptor = -1;
    dev_t mDevice = 0;
    // The folder of the last target checked (its text), open when it
    // exists; empty before the first check and after a failed one.
    std::string mTargetFolder;
    int mTargetFolderDescriptor = -1;
    State mState = State::Open;
    std::vector<std::unique_ptr<File>> mFiles;
    // The targets of mFiles (views of their texts, which live as long as the
    // files), for the test that none is staged twice.
    std::unordered_set<std::string_view> mTargets;
};

} // namespace Quorvane
