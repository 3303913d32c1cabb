#include "Products/Common/Applications/Source/ClientUpdateTarget.h"

#include "API/Client/Client.h"
#include "API/Client/RemoteFileSystem.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/StubCall.h"
#include "API/Message/FileSystemMessages.stub.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"

namespace Quorvane::Common {

namespace {

using Stub = ZarnProtocolMessage::FileSystemService_Stub;

Poco::Path RemotePath(const std::string& path)
{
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
    request.mutable_buffer()->swap(bytes);
    ZarnProtocolMessage::WriteFileResponse response;
    const bool written = CallStubOk(GetStub(mClient, &Client::Stubs::fileSystem).get(), &Stub::WriteFile, request,
                                    response, mClient.GetTransferTimeout());
    request.mutable_buffer()->swap(bytes);
    return written;
}

UpdateTarget::StartAnswer ClientUpdateTarget::StartSystemUpdate(std::string& text)
{
    ZarnProtocolMessage::StartSystemUpdateRequest request;
    request.set_updater_path(RemoteFileSystem::kUpdaterFolder);
    ZarnProtocolMessage::StartSystemUpdateResponse response;
    if (!CallStub(GetStub(mClient, &Client::Stubs::fileSystem).get(), &Stub::StartSystemUpdate, request, response,
                  RemoteFileSystem::kStartSystemUpdateDeadlineMs))
        return StartAnswer::kNoAnswer;
    text = response.result_string();
    return response.result() == ZarnProtocolMessage::RESULT_OK ? StartAnswer::kAccepted : StartAnswer::kRefused;
}

bool ClientUpdateTarget::GetVersionText(std::string& text)
{
    if (!mClient.IsConnected())
        return false;
    const ObjectReference object = mClient.GetRemoteObject(SystemUpdateComponent::kVersionPath);
    auto* remote = dynamic_cast<RemoteObject*>(object.Get());
    if (remote == nullptr || !remote->IsValid())
        return false;
    const ParameterValue value = remote->GetValue();
    text = value.IsString() ? value.GetString() : std::string();
    return true;
}

} // namespace Quorvane::Common
