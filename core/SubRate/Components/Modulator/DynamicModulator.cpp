/*
 * Implements a list entry that is at once a typed tree object and the modulation source that
 * selectors read. The control side works with the model from GetObject(), while the audio side
 * uses an atomic pointer to the same model, cleared before a type change deletes it and set again
 * afterwards. Selectors register with the slot, and the slot must turn them off, release them or
 * renumber them whenever its model, position or lifetime changes. Derived slots supply
 * GetParamsFor, which finds the values for each read.
 */
#include "SubRate/Components/Modulator/DynamicModulator.h"

#include <algorithm>

#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/Modulator/DynamicModulatorList.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

const ParameterDescriptor* TypeDescriptor(bool voice)
{
    const ModulatorEnvelopeDescriptors& descriptors = GetModulatorEnvelopeDescriptors();
    if (voice)
        return &descriptors.voiceModulatorType;
    return &descriptors.commonModulatorType;
}

} // namespace

DynamicModulator::DynamicModulator(const char* name, DynamicModulatorListBase* list, bool voice)
    : TypedStorableObjectBase(name),
      ModulationSource(name, voice ? Kind::kVoiceModulator : Kind::kVirtual),
      mList(list),
      mVoice(voice)
{
    // Runs before any derived constructor, so only this class's overrides are reached.
    // CreateObject reads mList and mVoice, which are set by now.
    Initialize(TypeDescriptor(voice), Int(0));
    AddParameter(&mEnable, "Enable", &const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors()).boolNonModulatable,
                 Int(1));
}

DynamicModulator::~DynamicModulator()
{
    // Has to happen while the members still exist, because each reset comes back into
    // DetachSelector; a selector left attached would keep a pointer to a deleted slot.
    ResetAttachedSelectors();
}

void DynamicModulator::ResetAttachedSelectors()
{
    if (mSelectors.empty())
        return;
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    // Each reset detaches its selector from this slot, which shrinks the list.
    while (!mSelectors.empty()) {
        ModulationSourceSelector* selector = mSelectors.back();
        const std::size_t before = mSelectors.size();
        selector->SetValue(Int(0), DIRECT);
        // If the reset left the list as it was, the selector is removed by hand; otherwise the
        // loop would meet the same last entry forever.
        if (mSelectors.size() == before && !mSelectors.empty() && mSelectors.back() == selector)
            DetachSelector(*selector);
    }
}

void DynamicModulator::ReleaseAttachedSelectorsKeepingIds()
{
    if (mSelectors.empty())
        return;
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    // Walks the member list itself, so ForgetSource must not call back into DetachSelector, which
    // would erase entries during the loop.
    for (ModulationSourceSelector* selector : mSelectors)
        selector->ForgetSource();
    mSelectors.clear();
    mSelectorCount.store(0, std::memory_order_release);
}

void DynamicModulator::TypeChanged()
{
    // Generated name first (unless edited), then the routings the new model
    // no longer offers go to Off.
    TypedStorableObjectBase::TypeChanged();
    // The selectors attached before the change: the notifications of the
    // change may have made some of them let go of this slot already.
    std::vector<ModulationSourceSelector*> candidates;
    // The swap also empties the member, so no selector pointers stay behind after this change.
    candidates.swap(mSelectorsBeforeChange);
    for (ModulationSourceSelector* selector : mSelectors) {
        // Adds selectors that attached during the change, without visiting any of them twice.
        if (std::find(candidates.begin(), candidates.end(), selector) == candidates.end())
            candidates.push_back(selector);
    }
    for (ModulationSourceSelector* selector : candidates) {
        const int id = selector->GetSourceId();
        // HasOutput asks the audio model, so AttachObject must have run before this. An id with
        // output index 2 goes to Off when the new model has no output 2, and without a model every
        // candidate goes to Off.
        if (!HasOutput(ModulationSourceId::OutputIndexOf(id)) || !selector->IsCurrentValueValid())
            selector->SetValue(Int(0), DIRECT);
    }
}

void DynamicModulator::AdjustSubratePauseCount(int delta)
{
    // Pauses nest: after +1, +1 and -1 the total is 1 and IsSubratePaused still holds.
    mPauseTotal.fetch_add(delta, std::memory_order_acq_rel);
    TypedStorableObjectBase::AdjustSubratePauseCount(delta);
}

ModulationContext* DynamicModulator::GetModulationContext()
{
    if (mList != nullptr && mList->GetSourceContext() != nullptr)
        return mList->GetSourceContext();
    return TypedStorableObjectBase::GetModulationContext();
}

ModulatorBase* DynamicModulator::CreateObject(int type)
{
    // A slot outside a list builds its model with no context and a step interval of 1.
    return CreateModulatorModel(type, mList ? mList->GetSourceContext() : nullptr, mList ? mList->GetStepInterval() : 1,
                                mVoice);
}

void DynamicModulator::DetachObject(ModulatorBase* oldObject)
{
    // Copied before anything else, since later notifications may detach selectors that TypeChanged
    // still has to check.
    mSelectorsBeforeChange = mSelectors;
    // The audio side lets go of the old model before it is deleted.
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [this] {
            mAudioModel.store(nullptr, std::memory_order_release);
            mAudioCategory.store(CATEGORY_OFF, std::memory_order_release);
        });
    // The old model is still alive here, but the audio side can no longer reach it.
    AboutToDeleteOldObjectOnTypeChange(oldObject);
}

void DynamicModulator::AttachObject(ModulatorBase* newObject)
{
    // Stored before the model, so a reader that acquires the new pointer cannot then read the
    // older type. DetachObject leaves the type alone, so during a change it is the null model that
    // tells the audio side there is nothing to run.
    mAudioType.store(GetTypeParameter().GetIntValue(), std::memory_order_release);
    mAudioModel.store(newObject, std::memory_order_release);
    mAudioCategory.store(newObject != nullptr ? newObject->GetSourceCategory() : CATEGORY_OFF,
                         std::memory_order_release);
}

std::string DynamicModulator::GenerateName()
{
    const int type = GetTypeParameter().GetIntValue();
    ModulatorBase* model = GetObject();
    if (type == 0 || model == nullptr)
        return "Off";
    int count = 1;
    // Counts slots of the type, not positions: a slot that becomes the second LFO of its list gets
    // 2 wherever it stands. A slot that is not yet a child of the list gets 1.
    if (mList != nullptr && GetParent() == mList)
        count = mList->CountSlotsOfType(type);
    std::string name = mList ? mList->GetPrefix() : "";
    if (!name.empty())
        name += ' ';
    name += model->GetDisplayName();
    name += ' ';
    name += std::to_string(count);
    return name;
}

void DynamicModulator::WriteCommon(ZarnProtocolMessage::Modulator& message)
{
    message.set_name(GetNameParameter().GetValue().IsString() ? GetNameParameter().GetValue().GetString() : "");
    mEnable.StoreValue(*message.mutable_enable());
}

void DynamicModulator::ReadCommon(const ZarnProtocolMessage::Modulator& message)
{
    // Set before the name, because a type change may generate a new name; the stored name then
    // replaces it.
    GetTypeParameter().SetValueFromStorage(Int(message.modulator_type_case()));
    GetNameParameter().SetValue(ParameterValue(message.name()), DIRECT);
    // An absent field switches the slot on explicitly, so an earlier Off state does not survive
    // the recall.
    if (message.has_enable())
        mEnable.RecallValue(message.enable());
    else
        mEnable.SetValue(Int(1), DIRECT);
}

void DynamicModulator::WriteToMessage(ZarnProtocolMessage::Modulator& message)
{
    WriteCommon(message);
    const int type = GetTypeParameter().GetIntValue();
    ModulatorBase* model = GetObject();
    if (type == 0 || model == nullptr)
        return;
    // The type's member of the choice (clearing another), which the model
    // then fills; a model that is not built yet leaves it empty, so the
    // stored type is kept.
    const int number = GetTypeParameter().GetValueForStorage().GetAsInt();
    if (const google::protobuf::FieldDescriptor* field = message.GetDescriptor()->FindFieldByNumber(number))
        message.GetReflection()->MutableMessage(&message, field);
    model->WriteToModulatorMessage(message);
}

void DynamicModulator::ReadFromMessage(const ZarnProtocolMessage::Modulator& message)
{
    ReadCommon(message);
    // Read after ReadCommon, so both the type and the model are those the message asked for.
    const int type = GetTypeParameter().GetIntValue();
    ModulatorBase* model = GetObject();
    if (type == 0 || model == nullptr)
        return;
    model->ReadFromModulatorMessage(message);
}

void DynamicModulator::Store(ZarnProtocolMessage::Modulator& message) const
{
    const_cast<DynamicModulator*>(this)->WriteToMessage(message);
}

void DynamicModulator::Recall(const ZarnProtocolMessage::Modulator& message)
{
    ReadFromMessage(message);
}

ModulationValuePair DynamicModulator::GetOutputValues(const ModulationSourceData& data, int outputIndex) const
{
    ModulationValuePair pair;
    // Without a params block the pair keeps its initial values. GetValue and GetValuePair both
    // come through here, so one override in a derived slot changes both.
    if (ModulatorBaseSubRateParams* params = GetParamsFor(data)) {
        pair.value = params->GetValue(outputIndex);
        pair.second = params->GetCompanion(outputIndex);
    }
    return pair;
}

Float4 DynamicModulator::GetValue(const ModulationSourceData& data, int outputIndex) const
{
    return GetOutputValues(data, outputIndex).value;
}

ModulationValuePair DynamicModulator::GetValuePair(const ModulationSourceData& data, int outputIndex) const
{
    return GetOutputValues(data, outputIndex);
}

bool DynamicModulator::IsAvailable(const ModulationSourceData& data) const
{
    // Loaded once into a local: a second load could return null if the model is detached between
    // the test and the call.
    ModulatorBase* model = GetAudioModel();
    return model != nullptr && model->IsAvailable(data);
}

bool DynamicModulator::HasOutput(int outputIndex) const
{
    ModulatorBase* model = GetAudioModel();
    return model != nullptr && model->HasOutput(outputIndex);
}

std::string DynamicModulator::GetName(int sourceId) const
{
    auto* self = const_cast<DynamicModulator*>(this);
    // Works on the tree's parameters and builds strings, so it belongs to the control side.
    const ParameterValue name = self->GetNameParameter().GetValue();
    std::string text = name.IsString() ? name.GetString() : "";
    if (ModulatorBase* model = self->GetObject())
        text += model->GetOutputName(ModulationSourceId::OutputIndexOf(sourceId));
    return text;
}

int DynamicModulator::GetCategory() const
{
    ModulatorBase* model = const_cast<DynamicModulator*>(this)->GetObject();
    return model ? model->GetSourceCategory() : CATEGORY_OFF;
}

ServerObject* DynamicModulator::GetSourceObject() const
{
    return const_cast<DynamicModulator*>(this);
}

void DynamicModulator::AttachSelector(ModulationSourceSelector& selector)
{
    // Each selector is listed at most once, so a single detach removes it and the count equals the
    // number of attached selectors.
    if (std::find(mSelectors.begin(), mSelectors.end(), &selector) != mSelectors.end())
        return;
    mSelectors.push_back(&selector);
    // The audio side reads this count and not the vector, which may reallocate.
    mSelectorCount.store(static_cast<int>(mSelectors.size()), std::memory_order_release);
}

void DynamicModulator::DetachSelector(ModulationSourceSelector& selector)
{
    auto found = std::find(mSelectors.begin(), mSelectors.end(), &selector);
    // A selector that is not listed is ignored, so detaching twice does no harm.
    if (found == mSelectors.end())
        return;
    mSelectors.erase(found);
    mSelectorCount.store(static_cast<int>(mSelectors.size()), std::memory_order_release);
}

void DynamicModulator::IncrementUsedAsBuiltInModulation()
{
    // The model keeps this use, not the slot, so without a model the call has no effect.
    if (ModulatorBase* model = GetObject())
        model->IncrementUsedAsBuiltInModulation();
}

void DynamicModulator::DecrementUsedAsBuiltInModulation()
{
    if (ModulatorBase* model = GetObject())
        model->DecrementUsedAsBuiltInModulation();
}

void DynamicModulator::RenumberSelectors(int firstId, int newIndex)
{
    // A copy: a changed value detaches and may re-attach the selector.
    const std::vector<ModulationSourceSelector*> selectors = mSelectors;
    for (ModulationSourceSelector* selector : selectors) {
        const int current = selector->GetSourceId();
        const int difference = current - firstId;
        const int remainder = difference % 4;  // the sign of the difference, as C++ gives it
        // Each slot owns four consecutive ids. With firstId 100, id 106 differs by 6 and leaves
        // remainder 2; moved to slot 3 it becomes 100 + 12 + 2 = 114. If the slot stays at index 1
        // the result is 106 again, and the selector only refreshes its source.
        const int renumbered = firstId + 4 * newIndex + remainder;
        if (renumbered == current)
            selector->RefreshSource();
        else
            selector->SetValue(Int(renumbered), DIRECT);
    }
}

std::vector<ModulationSourceSelection> DynamicModulator::SnapshotSelectors() const
{
    // Must be taken before the selectors are reset, which sets their ids to Off and empties the
    // list.
    std::vector<ModulationSourceSelection> snapshot;
    snapshot.reserve(mSelectors.size());
    for (ModulationSourceSelector* selector : mSelectors)
        snapshot.push_back({selector->GetFullPath(), selector->GetSourceId()});
    return snapshot;
}

} // namespace Quorvane
