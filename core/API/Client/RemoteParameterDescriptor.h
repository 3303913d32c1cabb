#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "API/Client/ParameterDescriptorStorage.h"
#include "API/Client/ServerMessageListener.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Storage/Object.h"

namespace ZarnProtocolMessage {
class GetParameterDescriptorDigestResponse;
}

namespace Quorvane {

class Client;
class ParameterDescriptorRemapping;

// The desktop side of one of the instrument's parameter descriptors, made by
// the Client only (by id, fetching its digest, or from a digest fetched in
// bulk) and shared by the proxies whose values it describes.
//
// Everything the digest carries is answered locally: range, type, unit,
// string-list texts, value groups, taper; valid values after the first
// answer. Questions about one value go to the instrument's
// ParameterDescriptorService unless the cache or an attached remapping
// answers them; a failed request gives a neutral answer (false, 0,
// "Invalid", the null value, none). With a remapping registered under the
// descriptor's name the client is shown the remapping's descriptor, and
// values pass through it on their way to and from the instrument.
//
// A parameter_descriptor_changed notification for its id reloads the digest
// (on the client thread) and tells the listeners ParameterDescriptorChanged.
// A reload never tears a reader's view: each load is a new snapshot, and
// the snapshots a reader may still point into (names, tapers, type arrays)
// live as long as the descriptor.
class RemoteParameterDescriptor : public ParameterDescriptor, public ServerMessageListener, public Object::Listener {
public:
    RemoteParameterDescriptor(Client& client, std::int64_t descriptorId);
    RemoteParameterDescriptor(Client& client, std::int64_t descriptorId,
                              const ZarnProtocolMessage::GetParameterDescriptorDigestResponse& digest);
    ~RemoteParameterDescriptor() override;

    // GetDigest; true (and the digest loaded) on RESULT_OK.
    bool FetchDigest();
    void LoadDigest(const ZarnProtocolMessage::GetParameterDescriptorDigestResponse& digest);
    bool IsDigestLoaded() const;
    std::int64_t GetDescriptorId() const { return static_cast<std::int64_t>(GetID()); }

    // A value through the remapping, toward the instrument or the client;
    // a copy without one.
    ParameterValue ToServerValue(const ParameterValue& value) const;
    ParameterValue ToClientValue(const ParameterValue& value) const;
    bool HasRemapping() const;
    // The string-list texts of the last digest of a string-list descriptor.
    std::vector<std::string> GetStringListTexts() const;

    // ----- ParameterDescriptor. -----
    ParameterValue GetMinimumValue() const override;
    ParameterValue GetMaximumValue() const override;
    int GetMinimumInt() const override;
    int GetMaximumInt() const override;
    bool GetValidValues(std::vector<ParameterValue>& values) const override;
    bool AllowUndo() const override;
    bool IsValidValue(const ParameterValue& value) const override;
    ParameterType GetType() const override;
    bool CanModulate() const override;
    Object* GetModulationSourceObject(int sourceId) const override;
    ParameterControlTaper* GetControlTaper() const override;
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;
    int GetMaxTextLength() const override;
    std::string GetUnitText() const override;
    int GetValueGroup(const ParameterValue& value) const override;
    int GetNumValueGroups() const override;
    const char* GetValueGroupName(int group) const override;
    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
    ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;
    const int* GetAssociatedDatabaseTypes() const override;
    Object* GetAssociatedRootObject() const override;
    // `value` is the object's id.
    bool IsAssociatedLeafObject(const ParameterValue& value) const override;

    // (The client thread tells the listeners: remove one with the base's
    // RemoveListenerAndWait.)

    // ----- ServerMessageListener: parameter_descriptor_changed. -----
    void HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message) override;
    // ----- Object::Listener: the associated root object going away. -----
    void ObjectDeleted(Object* object) override;

private:
    // What one digest load made; never changed afterwards.
    struct Snapshot {
        std::shared_ptr<const ParameterDescriptorStorage> server;
        std::vector<std::string> stringListTexts;
        // Ended by a 0 entry; empty for none.
        std::vector<int> databaseTypes;
        std::int64_t rootObjectId = 0;
        std::shared_ptr<ParameterDescriptorRemapping> remapping;
        std::shared_ptr<ParameterControlTaper> taper;
        bool loaded = false;
    };

    // A snapshot of an empty server descriptor, not loaded.
    static std::shared_ptr<const Snapshot> EmptySnapshot();
    const Snapshot* Current() const;
    // The descriptor the client is shown: the remapping's, else the
    // server's.
    static const ParameterDescriptor& Effective(const Snapshot& snapshot);

    Client& mClient;

    // Guards the swap of snapshots; readers take the current one with one
    // atomic load.
    mutable std::mutex mMutex;
    std::shared_ptr<const Snapshot> mSnapshot;
    std::atomic<const Snapshot*> mCurrent{nullptr};
    // Every earlier snapshot, so that pointers handed out stay valid.
    std::vector<std::shared_ptr<const Snapshot>> mRetired;

    // Guarded by the process-wide value-group lock.
    mutable bool mValueGroupsValid = false;
    mutable std::vector<int> mValueGroups;
    // Guarded by the process-wide valid-value lock.
    mutable bool mValidValuesValid = false;
    mutable std::vector<ParameterValue> mValidValues;

    // Guarded by mMutex.
    mutable std::map<int, ObjectReference> mModulationSources;
    mutable ObjectReference mRootObject;
};

} // namespace Quorvane
