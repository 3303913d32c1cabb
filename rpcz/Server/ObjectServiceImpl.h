#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/API/Message/ObjectMessages.rpcz.h"

namespace Quorvane {

class JoinedClients;
class ModulatedValueSource;
class ObjectFinder;
class ObjectPoolFinder;
class ServerObject;
class SystemUpdateRestart;

// The object service: the remote view of the object tree that desktop
// clients browse and edit. Every method but HasValue (left to the generated
// base, which answers METHOD_NOT_IMPLEMENTED) is served here.
//
// Frame of every method: the method's locks are taken in the order object-
// tree lock (read or write side), then edit mutex; the object is found and
// the operation runs; any exception, of whatever type, answers
// RESULT_GENERIC_FAILURE (fields filled before it stay) with an "ERROR: "
// line; the locks are released, and only then is the response sent. A
// response that cannot be sent (it does not serialise) is answered with
// RESULT_GENERIC_FAILURE alone. Changes are always made as user edits
// (Object::EDIT), whatever change type the request gives.
//
// Work that the sub-rate pass must not see half done runs after the
// sub-rate transaction fifo has drained (file, buffer, database and defaults
// writes), with the sub-rate paused by the object (reads from files and
// buffers, recalls of defaults), or on the sub-rate side (the modulated
// values, which only copy numbers there).
//
// Paths that clients give (WriteToFile, ReadFromFile) go through
// FileSystem::ResolvePath: a path outside the file system's roots, with
// "..", through a link that leads out, or with a NUL byte is refused with
// RESULT_FILE_IO_ERROR.
//
// An object that carries the JoinedClientsOnly mark is changed (SetValue,
// SetValueByRelativeSteps, ReadFromFile, ReadFromBuffer, CopyFromDatabase,
// RecallDefaultSettings) only for a connection that has joined; any other
// is answered RESULT_GENERIC_FAILURE with an "ERROR: " line, and the object
// stays as it was. Setting a marked object (SetValue,
// SetValueByRelativeSteps) may start a system update (the preferences'
// trigger): the change runs through the SystemUpdateRestart given, so that
// the restart it asks for is held until the reply has gone.
//
// Threads: RPC worker threads with the engine context installed
// (Context::sContext; without it every method answers
// RESULT_GENERIC_FAILURE). The service keeps no state between calls.
class ObjectServiceImpl final : public ZarnProtocolMessage::ObjectService {
public:
    // The digest responses are built in an arena of blocks growing from
    // kDigestArenaFirstBlockSize to kDigestArenaMaxBlockSize bytes; GetDigest
    // starts it in a kDigestStackBlockSize buffer on the worker's stack.
    static constexpr std::size_t kDigestArenaFirstBlockSize = 256;
    static constexpr std::size_t kDigestArenaMaxBlockSize = 8192;
    static constexpr std::size_t kDigestStackBlockSize = 1024;

    // `finder` must outlive the service. Without `pools` the pool methods
    // answer RESULT_NO_OBJECT; without `modulation` the modulated values
    // answer as with no sounding performance (empty lists). Both, when
    // given, must outlive the service.
    // `joined` tells which connections have joined; without it every
    // connection counts as joined. `updateRestart` holds the restart of an
    // update that a marked object's change starts; without it the restart
    // is not held. When given, both must outlive the service.
    explicit ObjectServiceImpl(ObjectFinder& finder, ObjectPoolFinder* pools = nullptr,
        ModulatedValueSource* modulation = nullptr, const JoinedClients* joined = nullptr,
        SystemUpdateRestart* updateRestart = nullptr);
    ~ObjectServiceImpl() override;

    template <class T>
    using Reply = ::rpcz::reply<T>;

    // Lookup, digests, tree and values.
    void GetID(const ZarnProtocolMessage::GetIDRequest& request,
        Reply<ZarnProtocolMessage::GetIDResponse> reply) override;
    void GetName(const ZarnProtocolMessage::GetNameRequest& request,
        Reply<ZarnProtocolMessage::GetNameResponse> reply) override;
    void IsEnabled(const ZarnProtocolMessage::IsEnabledRequest& request,
        Reply<ZarnProtocolMessage::IsEnabledResponse> reply) override;
    void GetFullPath(const ZarnProtocolMessage::GetFullPathRequest& request,
        Reply<ZarnProtocolMessage::GetFullPathResponse> reply) override;
    void GetDigest(const ZarnProtocolMessage::GetDigestRequest& request,
        Reply<ZarnProtocolMessage::GetDigestResponse> reply) override;
    void GetMultipleDigests(const ZarnProtocolMessage::GetMultipleDigestsRequest& request,
        Reply<ZarnProtocolMessage::GetMultipleDigestsResponse> reply) override;
    void GetDeepDigest(const ZarnProtocolMessage::GetDeepDigestRequest& request,
        Reply<ZarnProtocolMessage::GetDeepDigestResponse> reply) override;
    void GetNumChildren(const ZarnProtocolMessage::GetNumChildrenRequest& request,
        Reply<ZarnProtocolMessage::GetNumChildrenResponse> reply) override;
    void GetChildObject(const ZarnProtocolMessage::GetChildRequest& request,
        Reply<ZarnProtocolMessage::GetChildResponse> reply) override;
    void HasDynamicChildren(const ZarnProtocolMessage::HasDynamicChildrenRequest& request,
        Reply<ZarnProtocolMessage::HasDynamicChildrenResponse> reply) override;
    void DeleteChildObject(const ZarnProtocolMessage::DeleteChildRequest& request,
        Reply<ZarnProtocolMessage::DeleteChildResponse> reply) override;
    void RearrangeChildObject(const ZarnProtocolMessage::RearrangeChildRequest& request,
        Reply<ZarnProtocolMessage::RearrangeChildResponse> reply) override;
    void CreateChildObject(const ZarnProtocolMessage::CreateChildRequest& request,
        Reply<ZarnProtocolMessage::CreateChildResponse> reply) override;
    void CanCreateChildObject(const ZarnProtocolMessage::CanCreateChildRequest& request,
        Reply<ZarnProtocolMessage::CanCreateChildResponse> reply) override;
    void CanCreateType(const ZarnProtocolMessage::CanCreateTypeRequest& request,
        Reply<ZarnProtocolMessage::CanCreateTypeResponse> reply) override;
    void GetParameterDescriptor(const ZarnProtocolMessage::GetParameterDescriptorRequest& request,
        Reply<ZarnProtocolMessage::GetParameterDescriptorResponse> reply) override;
    void GetValue(const ZarnProtocolMessage::GetValueRequest& request,
        Reply<ZarnProtocolMessage::GetValueResponse> reply) override;
    void SetValue(const ZarnProtocolMessage::SetValueRequest& request,
        Reply<ZarnProtocolMessage::SetValueResponse> reply) override;
    void SetValueByRelativeSteps(const ZarnProtocolMessage::SetValueByRelativeStepsRequest& request,
        Reply<ZarnProtocolMessage::SetValueByRelativeStepsResponse> reply) override;
    void SuggestValue(const ZarnProtocolMessage::SuggestValueRequest& request,
        Reply<ZarnProtocolMessage::SuggestValueResponse> reply) override;
    void SetObjectInfo(const ZarnProtocolMessage::SetObjectInfoRequest& request,
        Reply<ZarnProtocolMessage::SetObjectInfoResponse> reply) override;

    // Storage, defaults, pools, debug text and modulation.
    void WriteToFile(const ZarnProtocolMessage::WriteToFileRequest& request,
        Reply<ZarnProtocolMessage::WriteToFileResponse> reply) override;
    void ReadFromFile(const ZarnProtocolMessage::ReadFromFileRequest& request,
        Reply<ZarnProtocolMessage::ReadFromFileResponse> reply) override;
    void WriteToBuffer(const ZarnProtocolMessage::WriteToBufferRequest& request,
        Reply<ZarnProtocolMessage::WriteToBufferResponse> reply) override;
    void ReadFromBuffer(const ZarnProtocolMessage::ReadFromBufferRequest& request,
        Reply<ZarnProtocolMessage::ReadFromBufferResponse> reply) override;
    void WriteToDatabase(const ZarnProtocolMessage::WriteToDatabaseRequest& request,
        Reply<ZarnProtocolMessage::WriteToDatabaseResponse> reply) override;
    void CopyFromDatabase(const ZarnProtocolMessage::CopyFromDatabaseRequest& request,
        Reply<ZarnProtocolMessage::CopyFromDatabaseResponse> reply) override;
    void HasDefaultSettings(const ZarnProtocolMessage::HasDefaultSettingsRequest& request,
        Reply<ZarnProtocolMessage::HasDefaultSettingsResponse> reply) override;
    void WriteAsDefaults(const ZarnProtocolMessage::WriteAsDefaultsRequest& request,
        Reply<ZarnProtocolMessage::WriteAsDefaultsResponse> reply) override;
    void RecallDefaultSettings(const ZarnProtocolMessage::RecallDefaultSettingsRequest& request,
        Reply<ZarnProtocolMessage::RecallDefaultSettingsResponse> reply) override;
    void GetProgramFromPool(const ZarnProtocolMessage::GetProgramFromPoolRequest& request,
        Reply<ZarnProtocolMessage::GetProgramFromPoolResponse> reply) override;
    void GetPerformanceFromPool(const ZarnProtocolMessage::GetPerformanceFromPoolRequest& request,
        Reply<ZarnProtocolMessage::GetPerformanceFromPoolResponse> reply) override;
    void DebugString(const ZarnProtocolMessage::DebugStringRequest& request,
        Reply<ZarnProtocolMessage::DebugStringResponse> reply) override;
    void CollectModulationTargets(const ZarnProtocolMessage::CollectModulationTargetsRequest& request,
        Reply<ZarnProtocolMessage::CollectModulationTargetsResponse> reply) override;
    void GetModulatedValuesAndSources(const ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
        Reply<ZarnProtocolMessage::GetModulatedValuesAndSourcesResponse> reply) override;

private:
    // GetProgramFromPool and GetPerformanceFromPool: the object of the pool
    // named `poolName` for the database row `poolId`, loaded at once when it
    // is not loaded yet.
    template <class Response>
    void FindInPool(const char* method, const char* poolName, std::int64_t poolId,
        const Reply<Response>& reply);

    // Runs `change` of `object`; a marked object's through the update
    // restart, whose held restart the caller then carries out after the
    // reply (true).
    bool ChangeHoldingRestart(ServerObject& object, const std::function<void()>& change);

    ObjectFinder& mFinder;
    ObjectPoolFinder* const mPools;
    ModulatedValueSource* const mModulation;
    const JoinedClients* const mJoined;
    SystemUpdateRestart* const mUpdateRestart;
};

} // namespace Quorvane
