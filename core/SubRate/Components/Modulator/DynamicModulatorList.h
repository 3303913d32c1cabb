#pragma once

#include <string>
#include <vector>

#include "Storage/DynamicSizeObjectGroup.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"

namespace google::protobuf {
template <class T>
class RepeatedPtrField;
}

namespace Quorvane {

class DynamicModulator;
class ModulationContext;

// A list of modulator slots (at most 32), named by their index. Slot k
// serves the source ids first + 4k to first + 4k + 3 (output j is
// first + 4k + j). The list keeps the ids of the selectors attached to its
// slots pointing at the same modulator and output when slots are inserted,
// removed or rearranged; removing slots sets the selectors of the removed
// ones to Off; deleting slots is undoable together with the routings that
// used them (ChildModulatorDeleteAction).
//
// Threads: control side, under the object-tree lock.
class DynamicModulatorListBase : public DynamicSizeObjectGroupBase {
public:
    static constexpr int kMaxSlots = 32;

    // `prefix` (a static text) starts the slots' generated names; `firstId`
    // is the source id of slot 0's output 0; `idCapacity` the number of ids
    // the list serves (128).
    DynamicModulatorListBase(const char* name, const char* prefix, int firstId, int idCapacity,
                             ModulationContext* context);
    ~DynamicModulatorListBase() override;

    int GetMaximumChildCount() override { return kMaxSlots; }
    // min(requested, 32 - count, capacity - count), never below 0.
    int LimitCreatableCount(int requested) override;
    const char* GetChildStorageTypeName() override;
    UndoableAction* CreateChildDeleteAction(int index, int count) override;
    void HandleChildAboutToBeRemoved(int index, int count) override;
    void HandleChildrenAdded(int index, int count) override;
    void HandleChildrenRemoved(int index, int count) override;
    void HandleChildrenRearranged(const std::vector<int>& newPositions) override;
    ModulationContext* GetModulationContext() override;

    // One Modulator per slot, in order.
    void WriteToMessage(google::protobuf::RepeatedPtrField<ZarnProtocolMessage::Modulator>& messages);
    // Deletes every slot, creates one per message (at most 32) and lets slot
    // i read message i. DIRECT. The selectors attached to the old slots keep
    // their ids (they may have been read already in the same recall) and
    // resolve to the new slots that offer them.
    void ReadFromMessage(const google::protobuf::RepeatedPtrField<ZarnProtocolMessage::Modulator>& messages);

    DynamicModulator* GetSlot(int index);
    int GetSlotCount() { return GetNumChildren(); }
    // Slots whose "Type" equals `type`.
    int CountSlotsOfType(int type);

    const char* GetPrefix() const { return mPrefix; }
    int GetFirstId() const { return mFirstId; }
    int GetIdCapacity() const { return mIdCapacity; }
    // Blocks per model step handed to every model (1).
    int GetStepInterval() const { return mStepInterval; }
    ModulationContext* GetSourceContext() const { return mSourceContext; }
    void SetSourceContext(ModulationContext* context) { mSourceContext = context; }

protected:
    // Before the removed slots lose their selectors (common lists deactivate
    // them on the sub-rate side here).
    virtual void SlotsAboutToBeRemoved(int index, int count) {}

private:
    void RenumberFrom(int index);
    void UpdateSlotIndexes();

    const char* const mPrefix;
    const int mFirstId;
    const int mIdCapacity;
    const int mStepInterval = 1;
    ModulationContext* mSourceContext;
    // Set while ReadFromMessage replaces the slots.
    bool mRecalling = false;
};

// The list of one slot kind.
template <class Slot>
class DynamicModulatorList : public DynamicModulatorListBase {
public:
    using DynamicModulatorListBase::DynamicModulatorListBase;

    Object* CreateChild(int index) override { return new Slot(GetDynamicChildName(index), this); }
    Slot* GetTypedSlot(int index) { return static_cast<Slot*>(GetSlot(index)); }
};

} // namespace Quorvane
