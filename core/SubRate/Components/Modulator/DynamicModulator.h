#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Parameter/BoolParameter.h"
#include "Parameter/NamedDynamicTypedObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Modulator/DynamicModulatorTypeChangeAction.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/ModulatorBase.h"
#include "SubRate/Components/Modulator/ModulatorType.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

class DynamicModulatorListBase;
class ModulationContext;

using DynamicModulatorSlotBase = NamedDynamicTypedObject<ModulatorBase, int, DynamicModulatorTypeChangeAction>;

// A modulator slot: one entry of a modulator list with a name, a type, an
// enable switch and the model the type selects; also the modulation source
// through which others read the model's outputs. Children: "Name", "Type",
// "Object" (the model) and "Enable" (on by default). Stored as a Modulator
// message.
//
// The name follows the type ("Off", else the list's prefix, the model's
// display name and the count of slots of that type, as in "Program LFO 2")
// until anyone but the slot changes it. A type change resets every attached
// selector whose value the new model no longer offers to Off; user type
// changes are undoable together with those selections.
//
// Attached selectors. The selectors that cache this slot as their source
// announce themselves (AttachSelector / DetachSelector, control side with
// the object-tree write lock held); the audio side reads only their count,
// and a model runs only while it is above 0. Deleting the slot sets them
// all to Off.
//
// Threads: the tree object on the control side under the object-tree lock;
// the source reads (GetValue, GetValuePair, IsAvailable, HasOutput) and the
// per-block steps of the derived slots on the audio side: no lock, no
// allocation, no system call. The audio side reaches the model through a
// pointer that is switched on the sub-rate side before an old model goes.
class DynamicModulator : public TypedStorableObjectBase<ZarnProtocolMessage::Modulator, DynamicModulatorSlotBase>,
                         public ModulationSource {
public:
    // `list` is the list the slot belongs to (null for a slot outside a
    // list); its context, prefix and step interval are the slot's. `voice`
    // is set for voice slots.
    DynamicModulator(const char* name, DynamicModulatorListBase* list, bool voice);
    // Sets every attached selector to Off, under the object-tree write lock.
    ~DynamicModulator() override;

    // ----- ServerObject -----
    const char* GetName() override { return TypedStorableObjectBase::GetName(); }
    using TypedStorableObjectBase::GetValue;
    // Pauses of this slot and of its descendants (process slots): while any
    // runs the slot skips its sub-rate work.
    void AdjustSubratePauseCount(int delta) override;
    ModulationContext* GetModulationContext() override;

    // ----- The typed slot -----
    ModulatorBase* CreateObject(int type) override;
    std::string GetDefaultName() override { return GenerateName(); }
    void DetachObject(ModulatorBase* oldObject) override;
    void AttachObject(ModulatorBase* newObject) override;

    // "Off" for type 0; else the list prefix, a space when it is not empty,
    // the model's display name, a space and the number of slots of the list
    // with this slot's type (this one included).
    std::string GenerateName();

    // ----- Stored form -----
    // name, enable and, for a type other than Off, the model's member of the
    // type choice. `id` and `deprecated` are never written.
    void WriteToMessage(ZarnProtocolMessage::Modulator& message);
    // Type from the member that is set (none, unknown or vector_eg: Off),
    // name, enable (absent: on), then the model reads its member (its
    // default when another member is set). Change type DIRECT.
    void ReadFromMessage(const ZarnProtocolMessage::Modulator& message);
    void WriteCommon(ZarnProtocolMessage::Modulator& message);
    void ReadCommon(const ZarnProtocolMessage::Modulator& message);
    void Store(ZarnProtocolMessage::Modulator& message) const override;
    void Recall(const ZarnProtocolMessage::Modulator& message) override;

    // ----- ModulationSource -----
    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;
    ModulationValuePair GetValuePair(const ModulationSourceData& data, int outputIndex) const override;
    bool IsAvailable(const ModulationSourceData& data) const override;
    bool HasOutput(int outputIndex) const override;
    // The slot's "Name" followed by the model's name of the id's output.
    std::string GetName(int sourceId) const override;
    int GetCategory() const override;
    ServerObject* GetSourceObject() const override;
    void AttachSelector(ModulationSourceSelector& selector) override;
    void DetachSelector(ModulationSourceSelector& selector) override;
    void IncrementUsedAsBuiltInModulation() override;
    void DecrementUsedAsBuiltInModulation() override;

    // The value and companion of one output for the data (zeros without a
    // params block). Audio side.
    virtual ModulationValuePair GetOutputValues(const ModulationSourceData& data, int outputIndex) const;
    // The params block that serves the data; null when none. Audio side.
    virtual ModulatorBaseSubRateParams* GetParamsFor(const ModulationSourceData& data) const = 0;

    // ----- For the lists -----
    // Gives every attached selector the id of the same output of slot
    // `newIndex` of a list whose first id is `firstId`; one whose id stays
    // only re-resolves. DIRECT.
    void RenumberSelectors(int firstId, int newIndex);
    // The attached selectors' full paths, each with its own id; empty when
    // none is attached.
    std::vector<ModulationSourceSelection> SnapshotSelectors() const;
    // Every attached selector := Off (DIRECT), under the object-tree write
    // lock.
    void ResetAttachedSelectors();
    // Every attached selector lets go of this slot but keeps its id (it
    // reads as unresolved until a slot offers the id again), under the
    // object-tree write lock. For a recall that replaces the slots.
    void ReleaseAttachedSelectorsKeepingIds();

    BoolParameter& GetEnable() { return mEnable; }
    bool IsEnabledForProcessing() const { return mEnable.IsOn(); }
    DynamicModulatorListBase* GetList() const { return mList; }
    bool IsVoiceSlot() const { return mVoice; }
    // Audio side.
    ModulatorBase* GetAudioModel() const { return mAudioModel.load(std::memory_order_acquire); }
    int GetAudioType() const { return mAudioType.load(std::memory_order_acquire); }
    // The audio model's source category (CATEGORY_OFF without one); models
    // answer a fixed category per type, so it is taken when the model is
    // attached.
    int GetAudioCategory() const { return mAudioCategory.load(std::memory_order_acquire); }
    int GetAttachedSelectorCount() const { return mSelectorCount.load(std::memory_order_acquire); }
    bool IsSubratePaused() const { return mPauseTotal.load(std::memory_order_acquire) > 0; }
    // The slot's position in its list as the audio side uses it (records of
    // voice vectors); set by the list.
    int GetSlotIndex() const { return mSlotIndex.load(std::memory_order_relaxed); }
    void SetSlotIndex(int index) { mSlotIndex.store(index, std::memory_order_relaxed); }

    const std::vector<ModulationSourceSelector*>& GetAttachedSelectors() const { return mSelectors; }

protected:
    // Called before the old model is deleted on a type change (after the
    // audio side has let go of it).
    virtual void AboutToDeleteOldObjectOnTypeChange(ModulatorBase* oldObject) {}
    void TypeChanged() override;

    DynamicModulatorListBase* const mList;

private:
    const bool mVoice;
    BoolParameter mEnable;
    std::atomic<ModulatorBase*> mAudioModel{nullptr};
    std::atomic<int> mAudioType{0};
    std::atomic<int> mAudioCategory{CATEGORY_OFF};
    std::atomic<int> mPauseTotal{0};
    std::atomic<int> mSlotIndex{0};
    // Control side, under the object-tree write lock.
    std::vector<ModulationSourceSelector*> mSelectors;
    std::atomic<int> mSelectorCount{0};
    // The attached selectors when the current type change began.
    std::vector<ModulationSourceSelector*> mSelectorsBeforeChange;
};

} // namespace Quorvane
