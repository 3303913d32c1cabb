/*
 * Mirrors one remote undo manager: commands go out as blocking requests, while questions about its
 * state are answered from a cached status without any traffic. The constructor fetches the first
 * status and then registers for notifications, each of which replaces the cache and informs the
 * change listeners. A process-wide registry of weak pointers lets Get hand out an instance that is
 * still alive, and the destructor clears its expired entry. Two separate locks are used, one for
 * the registry and one for each instance's status.
 */
#include "API/Client/RemoteUndoManager.h"

#include <map>
#include <utility>

#include "API/Client/Client.h"
#include "API/Client/StubCall.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/UndoMessages.stub.h"
#include "Storage/UndoableAction.h"

namespace Quorvane {

namespace {

using Stub = ZarnProtocolMessage::UndoService_Stub;

// The live instances by client and id.
struct Registry {
    std::mutex mutex;
    std::map<std::pair<const Client*, std::int64_t>, std::weak_ptr<RemoteUndoManager>> managers;
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

// The raw pointer is borrowed from `stubs` and is valid only while that object lives, which is why
// it is obtained inside the call expression that uses it and not stored. Null tells CallStub to
// fail without sending.
Stub* UndoStub(const std::shared_ptr<Client::Stubs>& stubs)
{
    return stubs ? stubs->undo.get() : nullptr;
}

} // namespace

std::shared_ptr<RemoteUndoManager> RemoteUndoManager::Get(Client& client, std::int64_t undoManagerId)
{
    Registry& registry = GetRegistry();
    const auto key = std::make_pair(static_cast<const Client*>(&client), undoManagerId);
    {
        // `live` is returned and not dropped under this lock: releasing the last reference here
        // would run the destructor, which takes the same mutex and would block forever.
        std::lock_guard<std::mutex> lock(registry.mutex);
        const auto found = registry.managers.find(key);
        if (found != registry.managers.end())
            if (std::shared_ptr<RemoteUndoManager> live = found->second.lock())
                return live;
    }
    // Made outside the lock: it asks the status first.
    auto manager = std::make_shared<RemoteUndoManager>(client, undoManagerId);
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Overwrites an expired entry that the search above passed over, as well as adding a new one.
    registry.managers[key] = manager;
    return manager;
}

RemoteUndoManager::RemoteUndoManager(Client& client, std::int64_t undoManagerId)
    : mClient(client)
    , mUndoManagerId(undoManagerId)
{
    ZarnProtocolMessage::GetStatusRequest request;
    request.set_undo_manager_id(mUndoManagerId);
    ZarnProtocolMessage::GetStatusResponse response;
    // If the request fails, the members keep their defaults: nothing to undo or redo, empty
    // descriptions, not dirty. Construction succeeds all the same, and the next notification
    // brings the real status.
    if (CallStubOk(UndoStub(mClient.GetStubs()), &Stub::GetStatus, request, response, mClient.GetRequestTimeout()))
        ApplyStatus(response.status());
    mClient.AddServerMessageListener(mUndoManagerId, this);
}

RemoteUndoManager::~RemoteUndoManager()
{
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // When the destructor runs, the last shared reference is already gone, so this instance's
        // own weak pointer reads as expired. An entry that is not expired must belong to another
        // instance under the same key.
        const auto found = registry.managers.find(std::make_pair(static_cast<const Client*>(&mClient), mUndoManagerId));
        // Only this instance's entry: a newer live one keeps its own.
        if (found != registry.managers.end() && found->second.expired())
            registry.managers.erase(found);
    }
    // The client holds the bare `this`, so it has to be removed before the object goes. This is
    // done after the registry lock has been released.
    mClient.RemoveServerMessageListener(mUndoManagerId, this);
}

// The fields change together under one lock, but each getter locks separately, so CanUndo followed
// by GetUndoName may answer from two different statuses.
void RemoteUndoManager::ApplyStatus(const ZarnProtocolMessage::UndoStatus& status)
{
    std::lock_guard<std::mutex> lock(mStatusMutex);
    mCanUndo = status.can_undo();
    mUndoDescription = status.undo_description();
    mCanRedo = status.can_redo();
    mRedoDescription = status.redo_description();
    mIsDirty = status.is_dirty();
}

// The outcome is not reported, and the cached status stays as it is until a notification replaces
// it.
void RemoteUndoManager::ClearUndoHistory()
{
    ZarnProtocolMessage::ClearUndoHistoryRequest request;
    request.set_undo_manager_id(mUndoManagerId);
    ZarnProtocolMessage::ClearUndoHistoryResponse response;
    CallStub(UndoStub(mClient.GetStubs()), &Stub::ClearUndoHistory, request, response, mClient.GetRequestTimeout());
}

bool RemoteUndoManager::Perform(UndoableAction* action, const std::string&)
{
    delete action;
    return false;
}

void RemoteUndoManager::BeginNewTransaction(const std::string& name)
{
    ZarnProtocolMessage::BeginNewTransactionRequest request;
    request.set_undo_manager_id(mUndoManagerId);
    request.set_action_name(name);
    ZarnProtocolMessage::BeginNewTransactionResponse response;
    CallStub(UndoStub(mClient.GetStubs()), &Stub::BeginNewTransaction, request, response,
             mClient.GetRequestTimeout());
}

bool RemoteUndoManager::CanUndo()
{
    std::lock_guard<std::mutex> lock(mStatusMutex);
    return mCanUndo;
}

std::string RemoteUndoManager::GetUndoName()
{
    std::lock_guard<std::mutex> lock(mStatusMutex);
    return mUndoDescription;
}

// True means that the server answered RESULT_OK within the transfer time-out, which is used here
// in place of the request time-out of the status and transaction calls.
bool RemoteUndoManager::Undo(bool currentTransactionOnly)
{
    ZarnProtocolMessage::UndoRequest request;
    request.set_undo_manager_id(mUndoManagerId);
    request.set_current_transaction_only(currentTransactionOnly);
    ZarnProtocolMessage::UndoResponse response;
    return CallStubOk(UndoStub(mClient.GetStubs()), &Stub::Undo, request, response, mClient.GetTransferTimeout());
}

bool RemoteUndoManager::Undo()
{
    return Undo(false);
}

bool RemoteUndoManager::UndoCurrentTransactionOnly()
{
    return Undo(true);
}

bool RemoteUndoManager::CanRedo()
{
    std::lock_guard<std::mutex> lock(mStatusMutex);
    return mCanRedo;
}

std::string RemoteUndoManager::GetRedoName()
{
    std::lock_guard<std::mutex> lock(mStatusMutex);
    return mRedoDescription;
}

bool RemoteUndoManager::Redo()
{
    ZarnProtocolMessage::RedoRequest request;
    request.set_undo_manager_id(mUndoManagerId);
    ZarnProtocolMessage::RedoResponse response;
    return CallStubOk(UndoStub(mClient.GetStubs()), &Stub::Redo, request, response, mClient.GetTransferTimeout());
}

void RemoteUndoManager::ClearFutureTransactions()
{
    ZarnProtocolMessage::ClearFutureTransactionsRequest request;
    request.set_undo_manager_id(mUndoManagerId);
    ZarnProtocolMessage::ClearFutureTransactionsResponse response;
    CallStub(UndoStub(mClient.GetStubs()), &Stub::ClearFutureTransactions, request, response,
             mClient.GetRequestTimeout());
}

bool RemoteUndoManager::IsDirty()
{
    std::lock_guard<std::mutex> lock(mStatusMutex);
    return mIsDirty;
}

// The mark lasts only until the next status arrives, which overwrites it with the server's own
// value.
void RemoteUndoManager::SetDirty()
{
    std::lock_guard<std::mutex> lock(mStatusMutex);
    mIsDirty = true;
}

void RemoteUndoManager::HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message)
{
    if (message.server_message_type_case() != ZarnProtocolMessage::ServerPublishMessage::kUndoStatusChanged)
        return;
    // The status lock is released when ApplyStatus returns, so listeners can call the getters from
    // their handlers without blocking and find the new values.
    ApplyStatus(message.undo_status_changed().status());
    SendChangeMessage();
}

} // namespace Quorvane
