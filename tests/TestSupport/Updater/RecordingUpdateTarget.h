#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/UpdateTarget.h"

namespace Quorvane::TestSupport {

// An instrument for the network update: its file system in memory, scripted
// answers, every request recorded ("DeleteFolder P", "WriteFile P offset
// size", "StartSystemUpdate", ...). Calls come from the update's thread.
class RecordingUpdateTarget : public Common::UpdateTarget {
public:
    struct Script {
        bool deleteSucceeds = true;
        bool folderExists = false;
        // Free bytes; none: the query fails.
        std::optional<std::uint64_t> freeBytes = std::uint64_t{1} << 32;
        // The WriteFile (counted from 1) that fails; 0: none.
        int failingWrite = 0;
        StartAnswer startAnswer = StartAnswer::kAccepted;
        std::string startText = "Installing version 2.1.0";
        // The version before and after an accepted start; none: no object.
        std::optional<std::string> version = std::string("2.0.0");
        std::optional<std::string> versionAfterStart = std::string("2.1.0");
        // Version reads after an accepted start that get no answer first,
        // as from an instrument that answers later than the request
        // time-out.
        int versionMissesAfterStart = 0;
    };

    RecordingUpdateTarget();
    explicit RecordingUpdateTarget(Script script) : mScript(std::move(script)) {}

    bool DeleteFolder(const std::string& path) override;
    bool FolderExists(const std::string& path) override;
    bool GetAvailableUserStorageSpace(std::uint64_t& bytes) override;
    bool WriteFile(const std::string& path, std::uint64_t offset, std::string& bytes) override;
    StartAnswer StartSystemUpdate(std::string& text) override;
    bool GetVersionText(std::string& text) override;

    std::vector<std::string> Calls() const;
    int CountCalls(const std::string& prefix) const;
    // The files written, by path.
    std::map<std::string, std::string> Files() const;

    // The WriteFile (counted from 1) that waits until Release before it
    // answers; 0: none. IsHeld: whether it waits now.
    void HoldWrite(int number);
    bool IsHeld() const;
    void Release();

private:
    void Record(std::string call);

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    Script mScript;
    std::vector<std::string> mCalls;
    std::map<std::string, std::string> mFiles;
    int mWrites = 0;
    int mHeldWrite = 0;
    bool mHeld = false;
    bool mStarted = false;
};

} // namespace Quorvane::TestSupport
