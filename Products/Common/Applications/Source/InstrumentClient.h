#pragma once

#include <cstdint>
#include <string>

namespace Quorvane {
class Client;
}

namespace Quorvane::Common {

class UpdateTarget;

// What the updater's shell asks of the client library's product client: the
// connection, the identity the instrument reported, and the few requests the
// shell sends itself. The context owns one; the product's context makes it
// over the product client.
class InstrumentClient {
public:
    // Results of Connect.
    enum ConnectResult : std::int32_t {
        kConnected = 0,
        kHostNotResolved = 1,
        kNotificationConnectFailed = 2,
        kAddRefused = 3,
        kNotIdentified = 4,
        kWrongApi = 5,
        kWrongProduct = 6,
    };

    // Told of the connection's teardown and of the synth's state. Called on
    // whichever thread tears the connection down, or the client's thread.
    class ConnectionListener {
    public:
        virtual ~ConnectionListener() = default;
        virtual void ClientConnected(InstrumentClient&) {}
        virtual void ClientDisconnecting(InstrumentClient&) {}
        virtual void ClientDisconnected(InstrumentClient&) {}
        virtual void SynthRunningChanged(InstrumentClient&) {}
    };

    virtual ~InstrumentClient() = default;

    virtual void SetRequestTimeoutMs(int milliseconds) = 0;
    virtual void SetTransferTimeoutMs(int milliseconds) = 0;

    // Joins the instrument at `host` on `port` (requests) and `port` + 1
    // (notifications); one of ConnectResult.
    virtual std::int32_t Connect(const std::string& clientName, const std::string& clientVersion,
                                 const std::string& host, unsigned port, const std::string& expectedProductName) = 0;
    // Leaves the instrument; nothing when not connected. Not on the client's
    // own thread.
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    // The rejection reason of the last Add answer (empty for none).
    virtual std::string GetRejectionReason() const = 0;
    // Whether the last Add answer said the synth runs; a join refused with
    // the synth unavailable (an instrument restarting to install an update)
    // is one to try again later.
    virtual bool IsSynthRunning() const { return true; }

    virtual void AddConnectionListener(ConnectionListener* listener) = 0;
    virtual void RemoveConnectionListener(ConnectionListener* listener) = 0;

    // What the instrument reported when it was identified.
    virtual std::string GetProductName() const = 0;
    virtual std::string GetProductNameCode() const = 0;
    virtual std::string GetProductVersion() const = 0;

    // Whether the remote object at `path` ("|" for the root) can be had.
    virtual bool HasRemoteObject(const std::string& path) = 0;
    // Recalls the default settings of the remote object at `path`; false
    // when there is no such object.
    virtual bool RecallDefaultSettings(const std::string& path) = 0;
    // The instrument's file system writes its global settings.
    virtual bool WriteGlobalSettings() = 0;

    // Sets the instrument's clock from this computer's.
    virtual void SetDateTime() = 0;
    // The product service's requests the connection sends.
    virtual void PreventActivity(bool prevent, bool alsoStealVoices) = 0;
    virtual void ShowPopupMessage(const std::string& text, std::int32_t timeMs) = 0;

    // The instrument as the network update uses it; null when this
    // connection cannot update it.
    virtual UpdateTarget* GetUpdateTarget() { return nullptr; }

    // The client library's client behind the connection, for the pages
    // that talk to the instrument themselves (null for a stand-in).
    virtual Client* GetLibraryClient() { return nullptr; }
};

} // namespace Quorvane::Common
