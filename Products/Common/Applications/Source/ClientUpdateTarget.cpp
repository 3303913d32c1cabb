/*
 * Carries out an instrument update's steps as remote requests. Folder deletion, file writes and
 * the start go through the file system service's stub, the folder and space queries through the
 * client's remote file system, and the version text through a remote object. No state is kept
 * apart from the client reference, so each method fetches its stub or helper anew. Failure comes
 * back in the return value, and only the start tells a refusal from silence.
 */
#include "Products/Common/Applications/Source/ClientUpdateTarget.h"

#include "API/Client/Client.h"
#include "API/Client/PendingClientCalls.h"
#include "API/Client/RemoteFileSystem.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/StubCall.h"
#include "API/Message/FileSystemMessages.stub.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Quorvane::Common {

namespace {

using Stub = ZarnProtocolMessage::FileSystemService_Stub;

Poco::Path RemotePath(const std::string& path)
{
    // The Unix style is named because Poco's default style follows the platform the program runs
    // on.
    return Poco::Path(path, Poco::Path::PATH_UNIX);
}

} // namespace

bool ClientUpdateTarget::DeleteFolder(const std::string& path)
{
    ZarnProtocolMessage::DeleteFileRequest request;
    request.set_file_path(path);
    request.set_recursive(true);
    ZarnProtocolMessage::DeleteFileResponse response;
    return CallStubOk(GetStub(mClient, &Client::Stubs::fileSystem).get(), &Stub::DeleteFile, request, response,
                      mClient.GetTransferTimeout());
}

bool ClientUpdateTarget::FolderExists(const std::string& path)
{
    std::uint64_t bytes = 0;
    RemoteFileSystem* files = mClient.GetFileSystem();
    // The size is discarded: a query that succeeds is the proof that the folder is there, so a
    // failed request also reads as no folder.
    return files != nullptr && files->GetFolderSize(RemotePath(path), false, bytes);
}

bool ClientUpdateTarget::GetAvailableUserStorageSpace(std::uint64_t& bytes)
{
    RemoteFileSystem* files = mClient.GetFileSystem();
    return files != nullptr && files->GetAvailableUserStorageSpace(bytes, 0);
}

bool ClientUpdateTarget::WriteFile(const std::string& path, std::uint64_t offset, std::string& bytes)
{
    ZarnProtocolMessage::WriteFileRequest request;
    request.set_file_path(RemotePath(path).toString(Poco::Path::PATH_UNIX));
    request.set_file_offset_bytes(offset);
    // From here to the second swap `bytes` holds the request's empty buffer, so nothing may read
    // it during the call.
    request.mutable_buffer()->swap(bytes);
    ZarnProtocolMessage::WriteFileResponse response;
    const bool written = CallStubOk(GetStub(mClient, &Client::Stubs::fileSystem).get(), &Stub::WriteFile, request,
                                    response, mClient.GetTransferTimeout());
    // Runs before the result is handed on, so the caller has its block back after a failed write
    // too.
    request.mutable_buffer()->swap(bytes);
    return written;
}

UpdateTarget::StartAnswer ClientUpdateTarget::StartSystemUpdate(std::string& text)
{
    // One of the client's pending calls: the teardown of a connection that
    // goes while the instrument installs completes it at once, as a failure,
    // rather than leaving the update to wait out the deadline.
    class StartCall : public PendingClientCalls::Call {
    public:
        ZarnProtocolMessage::StartSystemUpdateResponse response;
        std::mutex mutex;
        std::condition_variable delivered;
        bool done = false;
        bool answered = false;

    protected:
        void Deliver(bool cancelled) override
        {
            // Both flags change under the mutex the waiter tests them with, so the notification
            // cannot fall between its test and its sleep.
            std::lock_guard<std::mutex> lock(mutex);
            answered = !cancelled && Rpc().ok();
            done = true;
            delivered.notify_all();
        }
    };
    const std::shared_ptr<Stub> stub = GetStub(mClient, &Client::Stubs::fileSystem);
    if (!stub)
        return StartAnswer::kNoAnswer;
    ZarnProtocolMessage::StartSystemUpdateRequest request;
    request.set_updater_path(RemoteFileSystem::kUpdaterFolder);
    // The stub gets raw pointers to the response and the Rpc inside this object, so it has to
    // outlive the request.
    const auto call = std::make_shared<StartCall>();
    call->Rpc().set_deadline_ms(RemoteFileSystem::kStartSystemUpdateDeadlineMs);
    PendingClientCalls& pending = mClient.GetPendingCalls();
    rpcz::closure* done = pending.Add(call);
    try {
        stub->StartSystemUpdate(request, &call->response, &call->Rpc(), done);
    } catch (const std::exception&) {
        // When the stub throws, the closure still belongs to this method: the call is withdrawn
        // first, then the closure deleted.
        pending.Abandon(call);
        delete done;
        return StartAnswer::kNoAnswer;
    }
    // The deadline completes the call; the wait's own bound lies beyond it.
    std::unique_lock<std::mutex> lock(call->mutex);
    // With the 30-second deadline the wait ends after 35 seconds at the latest. The predicate
    // covers spurious wake-ups and a delivery that came before the wait began.
    if (!call->delivered.wait_for(lock, std::chrono::milliseconds(RemoteFileSystem::kStartSystemUpdateDeadlineMs) +
                                            std::chrono::seconds(5),
                                  [&] { return call->done; }) ||
        !call->answered)
        return StartAnswer::kNoAnswer;
    // Filled for a refusal as well as an acceptance; without an answer the caller's text stays
    // untouched.
    text = call->response.result_string();
    return call->response.result() == ZarnProtocolMessage::RESULT_OK ? StartAnswer::kAccepted : StartAnswer::kRefused;
}

bool ClientUpdateTarget::GetVersionText(std::string& text)
{
    if (!mClient.IsConnected())
        return false;
    const ObjectReference object = mClient.GetRemoteObject(SystemUpdateComponent::kVersionPath);
    // The cast gives null both for a missing object and for one of another type, so one test
    // covers the two.
    auto* remote = dynamic_cast<RemoteObject*>(object.Get());
    if (remote == nullptr || !remote->IsValid())
        return false;
    const ParameterValue value = remote->GetValue();
    // A value that is not a string still counts as success, with empty text.
    text = value.IsString() ? value.GetString() : std::string();
    return true;
}

} // namespace Quorvane::Common
