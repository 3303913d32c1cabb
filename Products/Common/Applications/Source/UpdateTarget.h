#pragma once

#include <cstdint>
#include <string>

namespace Quorvane::Common {

// The instrument as the network update uses it: its file system's update
// requests and its version. Every call blocks until the instrument answered
// or the call's deadline passed. Remote paths are in Unix form.
class UpdateTarget {
public:
    // How the instrument took a start request.
    enum class StartAnswer {
        kAccepted,  // it installs and restarts now
        kRefused,   // it answered with an error and its text
        kNoAnswer,  // no answer came (deadline, connection gone): it may be restarting
    };

    virtual ~UpdateTarget() = default;

    // Deletes `path` with its contents, with the deadline of a transfer.
    virtual bool DeleteFolder(const std::string& path) = 0;
    // Whether `path` is a folder on the instrument (false also when the
    // question finds no answer).
    virtual bool FolderExists(const std::string& path) = 0;
    // The instrument's free user storage; false when the query failed.
    virtual bool GetAvailableUserStorageSpace(std::uint64_t& bytes) = 0;
    // Writes `bytes` at `offset` of the file at `path`. The bytes are lent
    // for the call: the target may move them into its request, and gives
    // them back as they were, so that the caller's buffer, and its storage,
    // serves the next chunk.
    virtual bool WriteFile(const std::string& path, std::uint64_t offset, std::string& bytes) = 0;
    // Asks the instrument to install from its update folder; `text`
    // receives the instrument's answer text when one came.
    virtual StartAnswer StartSystemUpdate(std::string& text) = 0;
    // The text of "|System Preferences|Version|Version"; false when the
    // object cannot be had (`text` unchanged).
    virtual bool GetVersionText(std::string& text) = 0;
};

} // namespace Quorvane::Common
