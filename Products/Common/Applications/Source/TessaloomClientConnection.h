/*
 * Joins two interfaces: the program talks to an InstrumentClient, and a library client owned here
 * serves the calls. The library has a listener type of its own, so a nested forwarder stands
 * between, receiving its notices and passing them to the listeners of this connection with the
 * connection itself as the argument. The library client and the update target are made with the
 * object and live until its destructor. Member order matters, since the client calls the forwarder
 * and the update target refers to the client.
 */
#pragma once

#include <memory>

#include "API/Client/Client.h"
#include "API/Client/TessaloomClient.h"
#include "Parameter/Descriptors/LockedListenerList.h"
#include "Products/Common/Applications/Source/InstrumentClient.h"
#include "Products/Common/Applications/Source/UpdateTarget.h"

namespace Quorvane::Tessaloom {

// The connection to instruments through the client library's product
// client. The client's connection listeners are told on the thread that
// tears the connection down (the client thread for a lost instrument);
// removing a listener waits for a call of it that runs there.
class TessaloomClientConnection : public Common::InstrumentClient {
public:
    TessaloomClientConnection();
    ~TessaloomClientConnection() override;

    void SetRequestTimeoutMs(int milliseconds) override;
    void SetTransferTimeoutMs(int milliseconds) override;
    std::int32_t Connect(const std::string& clientName, const std::string& clientVersion, const std::string& host,
                         unsigned port, const std::string& expectedProductName) override;
    void Disconnect() override;
    bool IsConnected() const override;
    std::string GetRejectionReason() const override;
    bool IsSynthRunning() const override;
    void AddConnectionListener(ConnectionListener* listener) override;
    void RemoveConnectionListener(ConnectionListener* listener) override;
    std::string GetProductName() const override;
    std::string GetProductNameCode() const override;
    std::string GetProductVersion() const override;
    bool HasRemoteObject(const std::string& path) override;
    bool RecallDefaultSettings(const std::string& path) override;
    bool WriteGlobalSettings() override;
    void SetDateTime() override;
    void PreventActivity(bool prevent, bool alsoStealVoices) override;
    void ShowPopupMessage(const std::string& text, std::int32_t timeMs) override;
    // The pointer stays owned by the connection and must not be kept beyond it; the same holds for
    // the update target.
    Client* GetLibraryClient() override { return mClient.get(); }
    Common::UpdateTarget* GetUpdateTarget() override { return mUpdateTarget.get(); }

private:
    // Tells the library client's notices to this connection's listeners.
    class Forwarder : public Client::ConnectionListener {
    public:
        explicit Forwarder(TessaloomClientConnection& connection) : mConnection(connection) {}
        void ClientConnected(Client&) override { Tell(&InstrumentClient::ConnectionListener::ClientConnected); }
        void ClientDisconnecting(Client&) override { Tell(&InstrumentClient::ConnectionListener::ClientDisconnecting); }
        void ClientDisconnected(Client&) override { Tell(&InstrumentClient::ConnectionListener::ClientDisconnected); }
        void SynthRunningChanged(Client&) override { Tell(&InstrumentClient::ConnectionListener::SynthRunningChanged); }

    private:
        // Swaps the library's Client argument, which the overrides leave unnamed, for the
        // connection: a listener sees the InstrumentClient it registered with.
        void Tell(void (InstrumentClient::ConnectionListener::*call)(InstrumentClient&))
        {
            mConnection.mListeners.Call(call, static_cast<InstrumentClient&>(mConnection));
        }
        TessaloomClientConnection& mConnection;
    };

    // Declared before the client, so that it is made earlier and destroyed later than the client
    // whose notices run through it.
    LockedListenerList<InstrumentClient::ConnectionListener> mListeners;
    Forwarder mForwarder{*this};
    std::unique_ptr<Tessal8::TessaloomClient> mClient;
    // After mClient, because its constructor takes a reference to the client.
    std::unique_ptr<Common::UpdateTarget> mUpdateTarget;
};

// The connection the program uses.
std::unique_ptr<Common::InstrumentClient> MakeTessaloomClientConnection();

} // namespace Quorvane::Tessaloom
