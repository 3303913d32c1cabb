#pragma once

#include <atomic>
#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/Catalogue/FilterDescriptors.h"
#include "Parameter/DynamicTypedObject.h"
#include "Storage/TypeChangeAction.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Filter/Filter.pb.h"
#include "SubRate/Components/Filter/FilterAudioRateRecord.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/FilterSubRateStorage.h"

namespace Quorvane {

class SoundingVoiceVector;

using DynamicFilterSlotBase = DynamicTypedObject<FilterBase, DynamicFilterType, TypeChangeAction>;

// The filter slot of a program patch: one filter model at a time, of the
// sixteen that "Type" ("Filter Type") offers; any other type value holds the
// bypass. Children in order: "Enable" (on), "Type" (0, "Bypass") and
// "Object", the model. Stored as a Filter message.
//
// Type changes. The new model takes over the same-named settings of the old
// one (each clipped by its own descriptor); the defaults of the new model
// are not recalled. A user edit of "Type" is a TypeChangeAction, performed
// and undone with the slot's sub-rate work paused; undo brings back the old
// model with its settings.
//
// Sub-rate side. The program patch keeps per voice vector a filter record
// (FilterAudioRateRecord, in the vector's audio-rate data) and the vector's
// FilterSubRateStorage, and calls StartVoiceLane per starting lane and
// UpdateSubRateLanes once per vector and sub-rate block. While the slot's
// pause count is raised neither touches the record or the model: a lane
// that starts then marks the record, and the first update after the pause
// rebuilds the block and starts every active lane at once, as a type change
// does. The model is reached through a pointer that a type change switches
// on the sub-rate side, so the sub-rate side never meets a model that the
// control side is deleting.
//
// Threads: the tree object on the control side under the object-tree lock;
// the sub-rate operations in the sub-rate pass or on the synthesis thread
// that owns the vector: no lock, no allocation, no system call.
class DynamicFilter : public TypedStorableObjectBase<ZarnProtocolMessage::Filter, DynamicFilterSlotBase>,
                      public SettingsKeepingTypedObject {
public:
    explicit DynamicFilter(const char* name = "Filter");
    ~DynamicFilter() override;

    // ----- The typed slot (control side) -----
    // A new model of `type` (the bypass for any value outside 1 .. 15), with
    // the slot's modulation context.
    FilterBase* CreateObject(int type) override;
    bool KeepsSettingsOnTypeChange() override { return true; }
    void DetachObject(FilterBase* oldObject) override;
    void AttachObject(FilterBase* newObject) override;

    // ----- Stored form (control side) -----
    // "Enable" into `enable`; then the current type's member of
    // `filter_type` (another member is cleared) filled by the model. The
    // bypass sets no member.
    void WriteToMessage(ZarnProtocolMessage::Filter& message);
    // The type from the member that is set (none, `bypass_filter` or an
    // unknown number: the bypass), "Enable" (absent: on), then the model reads
    // its member, or the empty message of its kind when another member is
    // set. DIRECT.
    void ReadFromMessage(const ZarnProtocolMessage::Filter& message);
    void Store(ZarnProtocolMessage::Filter& message) const override;
    void Recall(const ZarnProtocolMessage::Filter& message) override;

    // ----- Sub-rate side -----
    // Brings `record` in step with "Enable", the slot's enablement and the
    // current type: empties it when the slot is off, rebuilds the block when
    // the type differs or a restart is pending. Answers whether the record
    // changed. Does nothing (false) while the model cannot be reached.
    bool SyncAudioRateRecord(FilterAudioRateRecord& record);
    // Lane `lane` of `vector` starts a note: the record is synchronised and
    // the model starts that lane, and every active lane when the record
    // changed. While paused only the record is marked for a restart.
    void StartVoiceLane(SoundingVoiceVector& vector, int lane, FilterSubRateStorage& storage,
                        FilterAudioRateRecord& record);
    // Once per vector and sub-rate block: the record is synchronised and the
    // model writes its targets (and start values for the active lanes when
    // the record changed). Nothing while paused.
    void UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                            FilterAudioRateRecord& record);
    // The model's start values for the lanes of `laneMask`, without trim and
    // level (the wave sequencer's sample steps), when the record holds a
    // block of the current model; answers whether it did.
    bool StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, Float4 laneMask, FilterSubRateStorage& storage,
                                      FilterAudioRateRecord& record);
    // A voice moved between vectors: the model's per-lane sub-rate state
    // (the Dravnik's note memory) follows it when both records hold blocks
    // of the current model; answers whether it did. The records' own lanes
    // move with FilterAudioRateRecord::CopyLane.
    bool CopySubRateLane(FilterSubRateStorage& destination, int destinationLane,
                         const FilterAudioRateRecord& destinationRecord, const FilterSubRateStorage& source,
                         int sourceLane, const FilterAudioRateRecord& sourceRecord);

    // True while the slot's own pause count is raised.
    bool IsSubratePaused() const { return GetPauseCount() != 0; }

    BoolParameter& GetEnable() { return mEnable; }

private:
    // The model and its type as the sub-rate side sees them.
    FilterBase* GetAudioModel() const { return mAudioModel.load(std::memory_order_acquire); }

    BoolParameter mEnable;
    std::atomic<FilterBase*> mAudioModel{nullptr};
    std::atomic<std::int32_t> mAudioType{0};
};

} // namespace Quorvane
