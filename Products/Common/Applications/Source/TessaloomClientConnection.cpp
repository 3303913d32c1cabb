/*
 * Carries the calls of the instrument connection over to the library client it owns, mostly one to
 * one. What it adds is host name handling before a join, an object lookup that checks validity,
 * and a listener list of its own. Notices travel the other way: the forwarder registered in the
 * constructor gets them from the library client and tells the listeners added here. The destructor
 * cuts that path first, then drops the update target and the client.
 */
#include "Products/Common/Applications/Source/TessaloomClientConnection.h"

#include "API/Client/RemoteObject.h"
#include "Products/Common/Applications/Source/ClientUpdateTarget.h"
#include "Products/Common/Applications/Source/DiscoveredHostName.h"

namespace Quorvane::Tessaloom {

TessaloomClientConnection::TessaloomClientConnection()
    : mClient(std::make_unique<Tessal8::TessaloomClient>())
    , mUpdateTarget(std::make_unique<Common::ClientUpdateTarget>(*mClient))
{
    mClient->AddConnectionListener(&mForwarder);
}

TessaloomClientConnection::~TessaloomClientConnection()
{
    // With the forwarder gone, notices from the client's own teardown below no longer reach the
    // listeners. The update target goes before the client because it was built on a reference to
    // it.
    mClient->RemoveConnectionListener(&mForwarder);
    mUpdateTarget.reset();
    // Leaves the instrument and ends the client thread before the listener
    // list goes.
    mClient.reset();
}

void TessaloomClientConnection::SetRequestTimeoutMs(int milliseconds)
{
    mClient->SetRequestTimeout(milliseconds);
}

void TessaloomClientConnection::SetTransferTimeoutMs(int milliseconds)
{
    mClient->SetTransferTimeout(milliseconds);
}

std::int32_t TessaloomClientConnection::Connect(const std::string& clientName, const std::string& clientVersion,
                                                const std::string& host, unsigned port,
                                                const std::string& expectedProductName)
{
    // An empty host ends here as not resolved and never reaches the library.
    if (host.empty())
        return kHostNotResolved;
    // The library's results are the connection's, number for number.
    return mClient->Connect(clientName, clientVersion, Common::DiscoveredHostName(host, ResolveHostWithPoco), port,
                            expectedProductName);
}

void TessaloomClientConnection::Disconnect()
{
    mClient->Disconnect();
}

bool TessaloomClientConnection::IsConnected() const
{
    return mClient->IsConnected();
}

std::string TessaloomClientConnection::GetRejectionReason() const
{
    return mClient->GetRejectionReason();
}

bool TessaloomClientConnection::IsSynthRunning() const
{
    return mClient->IsSynthRunning();
}

void TessaloomClientConnection::AddConnectionListener(ConnectionListener* listener)
{
    mListeners.Add(listener);
}

void TessaloomClientConnection::RemoveConnectionListener(ConnectionListener* listener)
{
    // May block until a running call of the listener returns, so the caller must not hold a lock
    // which that call needs.
    mListeners.RemoveAndWait(listener);
}

std::string TessaloomClientConnection::GetProductName() const
{
    return mClient->GetProductName();
}

std::string TessaloomClientConnection::GetProductNameCode() const
{
    return mClient->GetProductNameCode();
}

std::string TessaloomClientConnection::GetProductVersion() const
{
    return mClient->GetProductVersion();
}

bool TessaloomClientConnection::HasRemoteObject(const std::string& path)
{
    if (!mClient->IsConnected())
        return false;
    const ObjectReference object = mClient->GetRemoteObject(path);
    // An empty reference or an object of another kind gives null here, so both count as missing.
    auto* remote = dynamic_cast<RemoteObject*>(object.Get());
    return remote != nullptr && remote->IsValid();
}

bool TessaloomClientConnection::RecallDefaultSettings(const std::string& path)
{
    if (!HasRemoteObject(path))
        return false;
    // The object is looked up a second time, and the connection may have gone since the check, so
    // the reference is tested again before use.
    const ObjectReference object = mClient->GetRemoteObject(path);
    return object && object->RecallDefaultSettings();
}

bool TessaloomClientConnection::WriteGlobalSettings()
{
    return mClient->WriteGlobalSettings();
}

void TessaloomClientConnection::SetDateTime()
{
    mClient->SetDateTime();
}

void TessaloomClientConnection::PreventActivity(bool prevent, bool alsoStealVoices)
{
    mClient->PreventActivity(prevent, alsoStealVoices);
}

void TessaloomClientConnection::ShowPopupMessage(const std::string& text, std::int32_t timeMs)
{
    mClient->ShowPopupMessage(text.c_str(), timeMs);
}

std::unique_ptr<Common::InstrumentClient> MakeTessaloomClientConnection()
{
    return std::make_unique<TessaloomClientConnection>();
}

} // namespace Quorvane::Tessaloom
