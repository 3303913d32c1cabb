#pragma once

#include "Products/Common/Applications/Source/UpdateTarget.h"

namespace Quorvane {
class Client;
}

namespace Quorvane::Common {

// The network update's requests through the client library's client: its
// remote file system and the instrument's version object.
//
// A write's request takes the caller's bytes for the call (no copy) and
// gives them back. The deletion of the old update folder and the writes
// carry the client's transfer time-out, the start its fixed 30 seconds,
// everything else the request time-out. A start tells an answer with an
// error from no answer; it is one of the client's pending calls, so that a
// connection lost meanwhile ends it at once as no answer.
class ClientUpdateTarget : public UpdateTarget {
public:
    explicit ClientUpdateTarget(Client& client) : mClient(client) {}

    bool DeleteFolder(const std::string& path) override;
    bool FolderExists(const std::string& path) override;
    bool GetAvailableUserStorageSpace(std::uint64_t& bytes) override;
    bool WriteFile(const std::string& path, std::uint64_t offset, std::string& bytes) override;
    StartAnswer StartSystemUpdate(std::string& text) override;
    bool GetVersionText(std::string& text) override;

private:
    Client& mClient;
};

} // namespace Quorvane::Common
