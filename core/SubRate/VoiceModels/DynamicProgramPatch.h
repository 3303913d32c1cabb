#pragma once

#include <atomic>
#include <string>

#include "Parameter/NamedDynamicTypedObject.h"
#include "Storage/TypeChangeAction.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/VoiceModels/ProgramPatchBase.h"
#include "SubRate/VoiceModels/VoiceModelPatch.pb.h"

namespace Quorvane {

class ProgramPatchOwner;
class VoiceModelBase;
class VoiceModelManager;

using DynamicProgramPatchSlotBase = NamedDynamicTypedObject<ProgramPatchBase, int, TypeChangeAction>;

// One layer slot of a program: "Name" ("Unnamed" until the slot names
// itself), "Type" (the "Patch Voice Type": the registry index of the voice
// model) and "Object", the program patch that model created for the slot's
// owner. The name follows the slot's position ("Patch 1" for the first)
// until it is changed from outside.
//
// Type changes replace the patch: when the slot is active, the track's
// voices are stopped and the old patch deactivated on the sub-rate side
// (waited for) before it leaves, and the new patch is activated once it is
// in place. The audio side reaches the current patch through GetAudioPatch,
// which switches on the sub-rate side. A type change made through the tree
// is an undoable TypeChangeAction.
//
// Stored as a VoiceModelPatch: the name, the model's UUID and the patch's own
// message as bytes (empty for a patch that does not store itself). A message
// without a UUID is read in the older form, whose model and data are the
// first undeclared field numbered 10 to 16 or 19. An unknown UUID gives Off
// and keeps the name; reading a patch of the same model keeps the patch
// object; data that does not parse leaves the patch as step one of the read
// left it, and the read reports failure.
//
// Threads: control side under the object-tree lock; GetAudioPatch on the
// audio side.
class DynamicProgramPatch : public TypedStorableObjectBase<ZarnProtocolMessage::VoiceModelPatch, DynamicProgramPatchSlotBase> {
public:
    // `owner` (may be null) is handed to every patch the slot creates;
    // `position` is the slot's place in the program's patch list (0-based).
    DynamicProgramPatch(ProgramPatchOwner* owner, int position, const char* name = "Patch");
    ~DynamicProgramPatch() override;

    // ----- The typed slot -----
    // A patch of the model at registry index `type`; null outside the
    // registry (the type is then refused).
    ProgramPatchBase* CreateObject(int type) override;
    bool KeepsSettingsOnTypeChange() override { return false; }
    // The old patch leaves: voices stopped and deactivated on the sub-rate
    // side when the slot is active.
    void DetachObject(ProgramPatchBase* oldObject) override;
    void AttachObject(ProgramPatchBase* newObject) override;
    // The new patch is activated when the slot is active.
    void ObjectAttached(ProgramPatchBase* newObject) override;
    // "Patch " and the position + 1.
    std::string GetDefaultName() override;

    // ----- Stored form -----
    void Store(ZarnProtocolMessage::VoiceModelPatch& message) const override;
    void Recall(const ZarnProtocolMessage::VoiceModelPatch& message) override { TryRecall(message); }
    // The three steps of the read; false when the data did not parse.
    bool TryRecall(const ZarnProtocolMessage::VoiceModelPatch& message) override;
    // The model UUID and data of a message without type_uuid: the first
    // undeclared field numbered 10 to 16 or 19 (type numbers 1, 2, 3, 4, 5,
    // 8, 9, 11), or type number 0 and no data.
    static Uuid ReadLegacyModel(const ZarnProtocolMessage::VoiceModelPatch& message, std::string& data);

    // ----- The slot in its program -----
    void ActivateSlot(bool force);
    void DeactivateSlot();
    bool IsActive() const { return mActive; }
    void SetPosition(int position);
    int GetPosition() const { return mPosition; }
    void PrepareForActivation(void* trackData, bool force);
    void CleanUpAfterDeactivation();

    ProgramPatchBase* GetPatch() const { return GetObject(); }
    // The patch the audio side plays (switched on the sub-rate side).
    ProgramPatchBase* GetAudioPatch() const { return mAudioPatch.load(std::memory_order_acquire); }

private:
    VoiceModelManager* GetManager() const;

    ProgramPatchOwner* const mOwner;
    int mPosition;
    bool mActive = false;
    std::atomic<ProgramPatchBase*> mAudioPatch{nullptr};
};

} // namespace Quorvane
