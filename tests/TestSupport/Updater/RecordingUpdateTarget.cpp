/*
 * Plays the device side of an update from a script: each operation logs itself as a line of text,
 * then answers as mScript says. Written bytes collect in mFiles by path, and an accepted start
 * switches which version is reported. One mutex covers log, files and state, so a test thread can
 * inspect them, or hold and release a chosen write, while another thread runs the update.
 */
#include "TestSupport/Updater/RecordingUpdateTarget.h"

namespace Quorvane::TestSupport {

RecordingUpdateTarget::RecordingUpdateTarget() : mScript() {}

// The caller holds mMutex.
void RecordingUpdateTarget::Record(std::string call)
{
    mCalls.push_back(std::move(call));
}

bool RecordingUpdateTarget::DeleteFolder(const std::string& path)
{
    std::lock_guard lock(mMutex);
    Record("DeleteFolder " + path);
    if (!mScript.deleteSucceeds)
        return false;
    // The added slash keeps siblings: deleting "/a/b" drops "/a/b/x" but not "/a/bc".
    for (auto it = mFiles.begin(); it != mFiles.end();)
        it = it->first.rfind(path + "/", 0) == 0 ? mFiles.erase(it) : std::next(it);
    return true;
}

bool RecordingUpdateTarget::FolderExists(const std::string& path)
{
    std::lock_guard lock(mMutex);
    Record("FolderExists " + path);
    return mScript.folderExists;
}

bool RecordingUpdateTarget::GetAvailableUserStorageSpace(std::uint64_t& bytes)
{
    std::lock_guard lock(mMutex);
    Record("GetAvailableUserStorageSpace");
    if (!mScript.freeBytes)
        return false;
    bytes = *mScript.freeBytes;
    return true;
}

bool RecordingUpdateTarget::WriteFile(const std::string& path, std::uint64_t offset, std::string& bytes)
{
    std::unique_lock lock(mMutex);
    Record("WriteFile " + path + " " + std::to_string(offset) + " " + std::to_string(bytes.size()));
    // Held and failing writes are logged and numbered too, so a retry after a failure has the next
    // number.
    const int number = ++mWrites;
    if (number == mHeldWrite) {
        mHeld = true;
        // Waiting gives up the mutex, so IsHeld, Calls and Release work meanwhile. Only Release
        // ends the wait; HoldWrite with another number does not.
        mChanged.wait(lock, [this] { return mHeldWrite == 0; });
        mHeld = false;
    }
    if (number == mScript.failingWrite)
        return false;
    std::string& file = mFiles[path];
    // Grows the file with zero bytes up to the end of this write: 3 bytes at offset 4 of a 2-byte
    // file make it 7 long, with bytes 2 and 3 zero.
    if (file.size() < offset + bytes.size())
        file.resize(offset + bytes.size());
    file.replace(offset, bytes.size(), bytes);
    return true;
}

Common::UpdateTarget::StartAnswer RecordingUpdateTarget::StartSystemUpdate(std::string& text)
{
    std::lock_guard lock(mMutex);
    Record("StartSystemUpdate");
    // Without an answer the caller's text stays untouched.
    if (mScript.startAnswer != StartAnswer::kNoAnswer)
        text = mScript.startText;
    if (mScript.startAnswer == StartAnswer::kAccepted)
        mStarted = true;
    return mScript.startAnswer;
}

bool RecordingUpdateTarget::GetVersionText(std::string& text)
{
    std::lock_guard lock(mMutex);
    Record("GetVersionText");
    // Mimics a restart: with 2 misses, the first two queries after an accepted start fail and the
    // third is answered from versionAfterStart.
    if (mStarted && mScript.versionMissesAfterStart > 0) {
        --mScript.versionMissesAfterStart;
        return false;
    }
    const std::optional<std::string>& version = mStarted ? mScript.versionAfterStart : mScript.version;
    if (!version)
        return false;
    text = *version;
    return true;
}

std::vector<std::string> RecordingUpdateTarget::Calls() const
{
    std::lock_guard lock(mMutex);
    return mCalls;
}

int RecordingUpdateTarget::CountCalls(const std::string& prefix) const
{
    std::lock_guard lock(mMutex);
    int count = 0;
    // Matches the start of the logged line, so "WriteFile" counts writes to all paths.
    for (const std::string& call : mCalls)
        count += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

std::map<std::string, std::string> RecordingUpdateTarget::Files() const
{
    std::lock_guard lock(mMutex);
    return mFiles;
}

void RecordingUpdateTarget::HoldWrite(int number)
{
    std::lock_guard lock(mMutex);
    mHeldWrite = number;
}

bool RecordingUpdateTarget::IsHeld() const
{
    std::lock_guard lock(mMutex);
    return mHeld;
}

void RecordingUpdateTarget::Release()
{
    std::lock_guard lock(mMutex);
    // Clearing the number is what the waiting write checks for; done before that write arrives, it
    // lets it pass without stopping.
    mHeldWrite = 0;
    mChanged.notify_all();
}

} // namespace Quorvane::TestSupport
