/*
 * Keeps one program patch in step with a voice type, a position and an activation state. A type
 * change goes through CreateObject, DetachObject, AttachObject and ObjectAttached, and the pointer
 * the audio side reads changes only in transactions that the control side waits for. Recalling a
 * stored patch sets the type first, so that the right patch exists before its data is read.
 */
#include "SubRate/VoiceModels/DynamicProgramPatch.h"

#include <google/protobuf/unknown_field_set.h>

#include "Engine/Context/Context.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/TrackProgramDescriptors.h"
#include "Storage/UnknownFields.h"
#include "SubRate/VoiceModels/ProgramPatchOwner.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"

namespace Quorvane {

namespace {

// The type number an undeclared field of the older stored form stands for;
// -1 for a field number of none.
int LegacyTypeNumber(int fieldNumber)
{
    // The mapping has gaps: field 14 gives 5 but field 15 gives 8, and fields 17 and 18 are not
    // accepted.
    switch (fieldNumber) {
    case 10: return 1;
    case 11: return 2;
    case 12: return 3;
    case 13: return 4;
    case 14: return 5;
    case 15: return 8;
    case 16: return 9;
    case 19: return 11;
    default: return -1;
    }
}

} // namespace

DynamicProgramPatch::DynamicProgramPatch(ProgramPatchOwner* owner, int position, const char* name)
    : TypedStorableObjectBase(name, const_cast<NameStringParameterDescriptor*>(&GetSharedValueDescriptors().nameString))
    , mOwner(owner)
    , mPosition(position)
{
    Initialize(&GetTrackProgramDescriptors().patchVoiceType, ParameterValue(std::int32_t{0}));
}

DynamicProgramPatch::~DynamicProgramPatch()
{
    // Only an active slot that still has a patch has something to deactivate.
    if (mActive && GetObject())
        DeactivateSlot();
}

VoiceModelManager* DynamicProgramPatch::GetManager() const
{
    return GetContext().GetComponent<VoiceModelManager>();
}

// The caller takes ownership of the returned patch. It is null when there is no manager, no model
// for the type, or the model creates nothing.
ProgramPatchBase* DynamicProgramPatch::CreateObject(int type)
{
    VoiceModelManager* manager = GetManager();
    VoiceModelBase* model = manager ? manager->GetVoiceModel(type) : nullptr;
    if (!model)
        return nullptr;
    std::unique_ptr<ProgramPatchBase> patch = model->CreatePatch(mOwner);
    if (patch)
        patch->SetPosition(mPosition);
    return patch.release();
}

// Waiting for the transaction matters: once it returns, the audio pointer no longer leads to the
// old patch, which can then leave the slot.
void DynamicProgramPatch::DetachObject(ProgramPatchBase* oldObject)
{
    // An inactive slot has no running patch to stop, so only the audio pointer is cleared.
    if (!mActive || !oldObject) {
        GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
            [this] { mAudioPatch.store(nullptr, std::memory_order_release); });
        return;
    }
    TimbreVoiceAllocator* allocator = mOwner ? mOwner->GetVoiceAllocator() : nullptr;
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this, oldObject, allocator] {
        // Voices stop first, while the patch they play is still active and still set as the audio
        // patch.
        if (allocator)
            allocator->StopAllVoices();
        if (oldObject->GetActivationState() != DelayedActivationBase::OFF)
            oldObject->Deactivate();
        mAudioPatch.store(nullptr, std::memory_order_release);
    });
    // What the old activation held goes back on this side.
    oldObject->DeactivateAndRelease();
}

void DynamicProgramPatch::AttachObject(ProgramPatchBase* newObject)
{
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [this, newObject] { mAudioPatch.store(newObject, std::memory_order_release); });
}

void DynamicProgramPatch::ObjectAttached(ProgramPatchBase* newObject)
{
    // An inactive slot leaves the new patch alone; ActivateSlot activates it later.
    if (mActive && newObject)
        newObject->Activate(false, IsPausing());
}

std::string DynamicProgramPatch::GetDefaultName()
{
    return "Patch " + std::to_string(mPosition + 1);
}

void DynamicProgramPatch::SetPosition(int position)
{
    // Set before UpdateName, because GetDefaultName builds the name from it: position 2 gives
    // "Patch 3".
    mPosition = position;
    if (ProgramPatchBase* patch = GetObject())
        patch->SetPosition(position);
    UpdateName();
}

void DynamicProgramPatch::ActivateSlot(bool force)
{
    // Set even when the slot is empty, so that a patch arriving later is activated by
    // ObjectAttached.
    mActive = true;
    if (ProgramPatchBase* patch = GetObject())
        patch->Activate(force, IsPausing());
}

// The audio pointer keeps its patch here; only detaching and attaching change it.
void DynamicProgramPatch::DeactivateSlot()
{
    if (ProgramPatchBase* patch = GetObject())
        patch->DeactivateAndRelease();
    mActive = false;
}

void DynamicProgramPatch::PrepareForActivation(void* trackData, bool force)
{
    if (ProgramPatchBase* patch = GetObject())
        patch->PrepareForActivation(trackData, force);
}

void DynamicProgramPatch::CleanUpAfterDeactivation()
{
    if (ProgramPatchBase* patch = GetObject())
        patch->CleanUpAfterDeactivation();
}

void DynamicProgramPatch::Store(ZarnProtocolMessage::VoiceModelPatch& message) const
{
    // The cast only gives access to the name parameter, which is read and not changed.
    auto* self = const_cast<DynamicProgramPatch*>(this);
    const ParameterValue name = self->GetNameParameter().GetValue();
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());
    ProgramPatchBase* patch = GetObject();
    // An empty slot is stored with the UUID of type number 0.
    const Uuid uuid = patch ? patch->GetVoiceModel().GetTypeUuid() : VoiceModelBase::MakeTypeUuid(0);
    message.set_type_uuid(uuid.ToBuffer());
    std::string data;
    // A failed write may leave part of the data in the buffer, so it is emptied before being
    // stored.
    if (patch && patch->IsStorable() && !patch->WriteToBuffer(data))
        data.clear();
    message.set_data(data);
}

Uuid DynamicProgramPatch::ReadLegacyModel(const ZarnProtocolMessage::VoiceModelPatch& message, std::string& data)
{
    auto accept = [](int number) { return LegacyTypeNumber(number) >= 0; };
    // The same test serves both lookups, so the type number and the data come from the same field.
    // Field 15, for example, gives the UUID of type number 8 and its bytes as the data.
    const int field = FindUnknownFieldNumber(message, accept);
    if (field < 0) {
        data.clear();
        return VoiceModelBase::MakeTypeUuid(0);
    }
    data = FindUnknownFieldString(message, accept);
    return VoiceModelBase::MakeTypeUuid(LegacyTypeNumber(field));
}

bool DynamicProgramPatch::TryRecall(const ZarnProtocolMessage::VoiceModelPatch& message)
{
    std::string legacyData;
    // An empty UUID is the only sign of the older form.
    const bool legacy = message.type_uuid().empty();
    const Uuid uuid = legacy ? ReadLegacyModel(message, legacyData) : Uuid::FromBuffer(message.type_uuid());
    const std::string& data = legacy ? legacyData : message.data();

    // 1. The model: an unknown UUID (or one of another length) is Off.
    VoiceModelManager* manager = GetManager();
    const int index = manager ? manager->FindVoiceModelByUuid(uuid).GetRegistryIndex() : 0;
    // The lookup also returns a model for an unknown UUID, so comparing the UUIDs tells a real
    // match from that substitute.
    const bool known = manager && manager->FindVoiceModelByUuid(uuid).GetTypeUuid() == uuid;
    // Setting the type only when it differs, or when the slot is empty, keeps the current patch
    // object on a recall of the same model.
    if (index != GetTypeParameter().GetIntValue() || !GetObject())
        GetTypeParameter().SetValue(ParameterValue(std::int32_t{index}), DIRECT);
    // 2. The name.
    GetNameParameter().SetValue(ParameterValue(message.name()), DIRECT);
    // 3. The data, for the model it was written by.
    ProgramPatchBase* patch = GetObject();
    // Data of an unknown model must not reach the substitute's patch; skipping it still counts as
    // success, so false comes only from a failed read.
    if (!known || !patch || !patch->IsStorable())
        return true;
    return patch->ReadFromBuffer(data);
}

} // namespace Quorvane
