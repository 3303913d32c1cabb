#pragma once

#include <string>

namespace Quorvane {

// Which connections have joined as clients (ClientService Add, and no Remove
// since). Requests that change the machine (quit, clock, calibration,
// system update) are refused on any other connection. The server implements
// it.
//
// A connection is the request's rpcz peer key: a peer that reconnects
// (ZeroMQ re-makes a dropped TCP connection silently) arrives with a new key
// and must call Add again.
class JoinedClients {
public:
    virtual ~JoinedClients() = default;

    // Any thread.
    virtual bool HasJoined(const std::string& peerKey) const = 0;
};

} // namespace Quorvane
