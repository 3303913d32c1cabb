#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Bank/ScaleAndKey.pb.h"
#include "Parameter/IntParameter.h"
#include "Parameter/UuidParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

class Scale;
class ScaleTable;
class ScaleTableEntries;

// One entry of a scale list: "Scale Id", the UUID of a scale record of the
// sound database (the null UUID names none), and "Base Key", the key the
// scale is laid on (0 = C to 11 = B). Stored as the message `ScaleAndKey`:
// always 16 UUID bytes and the key; a stored UUID of any other length reads
// as the null UUID.
//
// Every change of "Scale Id" resolves the UUID through the engine context's
// scale table and keeps the scale it finds; a UUID that no scale record has
// (and the null UUID) resolves to no scale, and the entry then adds no
// offset. Until "Scale Id" first changes the entry has no scale. From its
// first resolve on the entry is one of the table's entries, which the table
// resolves again when it loads anew (ScaleTable::Reload). An entry
// built to notify also requests the engine's scale-settings refresh after
// every change of either parameter (ScaleSettingsRefresh).
//
// Threads: control side under the object-tree lock; GetPitchOffset is a
// lock-free read for the sub-rate pass.
class ScaleAndKey : public TypedStorableObjectBase<ZarnProtocolMessage::ScaleAndKey, ServerObject> {
public:
    ScaleAndKey(const char* name, bool notify);
    ~ScaleAndKey() override;

    void Store(ZarnProtocolMessage::ScaleAndKey& message) const override;
    // Both parameters change directly (never recorded for undo).
    void Recall(const ZarnProtocolMessage::ScaleAndKey& message) override;

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // Resolves "Scale Id" through the table and keeps the scale it finds;
    // joins the table's entries.
    void ResolveScale(ScaleTable& table);

    // The resolved scale's 16.16 offset for the note on "Base Key"; 0
    // without a scale.
    std::int32_t GetPitchOffset(int note) const;
    // The scale "Scale Id" resolved to; null for none. Owned by the scale
    // table.
    const Scale* GetScale() const { return mScale.load(std::memory_order_acquire); }
    Uuid GetScaleId() const { return mScaleId.GetRawValue(); }
    int GetBaseKey() const { return mBaseKey.GetIntValue(); }
    bool IsNotifying() const { return mNotify; }

private:
    const bool mNotify;
    UuidParameter mScaleId;
    IntParameter mBaseKey;
    std::atomic<const Scale*> mScale{nullptr};
    // The entries of the table the entry resolved through last.
    std::shared_ptr<ScaleTableEntries> mJoined;
};

} // namespace Quorvane
