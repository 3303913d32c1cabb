#pragma once

#include <functional>
#include <vector>

#include "Bank/ScaleAndKey.pb.h"
#include "Parameter/IntParameter.h"
#include "Parameter/UuidParameter.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

class GlobalScaleList;

// One entry of the global "Scale List": "Scale Id", the UUID of a scale
// record of the sound database (the null UUID names none), and "Base Key",
// the key the scale is laid on (0 = C .. 11 = B). Stored as a `ScaleAndKey`
// message; a stored UUID of any length but 16 bytes reads as the null UUID.
//
// Every change of either parameter is reported to the list that holds the
// entry (see GlobalScaleList::SetChangeFunction).
//
// Threads: control side, under the object-tree lock.
class GlobalScaleEntry : public TypedStorableObjectBase<ZarnProtocolMessage::ScaleAndKey, ServerObject> {
public:
    explicit GlobalScaleEntry(const char* name);
    ~GlobalScaleEntry() override;

    void Store(ZarnProtocolMessage::ScaleAndKey& message) const override;
    // Both parameters are set directly (never recorded for undo).
    void Recall(const ZarnProtocolMessage::ScaleAndKey& message) override;

    Uuid GetScaleId() const { return mScaleId.GetRawValue(); }
    int GetBaseKey() const { return mBaseKey.GetIntValue(); }

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

private:
    UuidParameter mScaleId;
    IntParameter mBaseKey;
};

// "Scale List" of the system preferences: any number of GlobalScaleEntry
// children, named by their index ("0", "1", ...). The list owns them.
//
// The change function runs after a value of an entry changed and after
// entries were added or removed; the preferences use it to refresh the
// engine's scale settings and to schedule the write of their file.
class GlobalScaleList : public DynamicSizeObjectGroupBase {
public:
    GlobalScaleList();
    ~GlobalScaleList() override;

    const char* GetChildStorageTypeName() override;
    Object* CreateChild(int index) override;
    void HandleChildrenAdded(int index, int count) override;
    void HandleChildrenRemoved(int index, int count) override;

    void SetChangeFunction(std::function<void()> function) { mChanged = std::move(function); }
    // Called by the entries.
    void NotifyEntryChanged();

    // Deletes every entry and creates one per message, each read from its
    // message, in order.
    void Rebuild(const google::protobuf::RepeatedPtrField<ZarnProtocolMessage::ScaleAndKey>& entries);
    // The entries' messages, in list order.
    std::vector<ZarnProtocolMessage::ScaleAndKey> GetEntries();

private:
    std::function<void()> mChanged;
};

} // namespace Quorvane
