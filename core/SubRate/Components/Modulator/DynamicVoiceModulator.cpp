/*
 * Runs one slot's model on voice vectors whose state lives in the vectors themselves, in the
 * record at the slot's index. A record's block is tagged with the type it was built for.
 * StartVoice and PrepareVoice compare that tag through PrepareRecord, while ProcessVoiceVectors
 * makes the same comparison itself because it must also restart the sounding lanes. A slot that is
 * disabled or has no selectors runs no model and outputs zero.
 */
#include "SubRate/Components/Modulator/DynamicVoiceModulator.h"

#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceCluster.h"
#include "Engine/Context/LaneMask.h"

namespace Quorvane {

namespace {

// Set while ProcessVoiceVectors restarts the lanes of a rebuilt block.
thread_local bool tRestartingRebuiltBlock = false;

} // namespace

bool DynamicVoiceModulator::IsRestartingRebuiltBlock()
{
    return tRestartingRebuiltBlock;
}

DynamicVoiceModulator::DynamicVoiceModulator(const char* name, DynamicModulatorListBase* list)
    : DynamicModulator(name, list, true)
{
}

ModulatorBaseSubRateParams* DynamicVoiceModulator::GetParamsFor(const ModulationSourceData& data) const
{
    SoundingVoiceVector* vector = SourceDataReads::VoiceVectorOf(data);
    if (vector == nullptr)
        return nullptr;
    VoiceModulatorRecord* record = GetVoiceModulatorRecord(*vector, GetSlotIndex());
    return record ? record->block : nullptr;
}

VoiceModulatorRecord* DynamicVoiceModulator::PrepareRecord(SoundingVoiceVector& vector)
{
    ModulatorBase* model = GetAudioModel();
    VoiceModulatorRecord* record = GetVoiceModulatorRecord(vector, GetSlotIndex());
    if (model == nullptr || record == nullptr)
        return nullptr;
    const int type = GetAudioType();
    // The new block goes into the record's own storage, over the previous one, so pointers to the
    // old block must not be kept across this call.
    if (record->builtType != type || record->block == nullptr) {
        record->block = model->CreateSubRateParams(record->storage.bytes);
        record->builtType = type;
    }
    return record;
}

void DynamicVoiceModulator::ProcessVoiceVectors(const VoiceVectorList& vectors)
{
    if (IsSubratePaused())
        return;
    ModulatorBase* model = GetAudioModel();
    if (model == nullptr)
        return;
    const int type = GetAudioType();
    // Taken once for the whole list, so that all vectors of this call are treated alike.
    const bool runs = IsEnabledForProcessing() && GetAttachedSelectorCount() > 0;
    for (SoundingVoiceVector* vector = vectors.GetFirst(); vector != nullptr; vector = VoiceVectorList::GetNext(vector)) {
        VoiceModulatorRecord* record = GetVoiceModulatorRecord(*vector, GetSlotIndex());
        if (record == nullptr)
            continue;
        if (record->builtType != type || record->block == nullptr) {
            record->block = model->CreateSubRateParams(record->storage.bytes);
            record->builtType = type;
            // The flag covers just the RestartLane calls below and is thread-local, so a rebuild
            // here does not change how voices start on another thread.
            tRestartingRebuiltBlock = true;
            for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane) {
                const Voice* voice = vector->GetVoice(lane);
                if (voice != nullptr && voice->GetState() == VoiceState::STARTED)
                    model->RestartLane(*vector, *record->block, lane);
            }
            tRestartingRebuiltBlock = false;
        }
        // Zeros are written on each call, so readers of output 0 do not keep seeing the last value
        // from before the slot was disabled or detached.
        if (!runs) {
            record->block->SetValue(0, Float4());
            record->block->SetCompanion(0, Float4());
            continue;
        }
        if (vector->GetActiveMask() != 0)
            model->ProcessSubRate(*vector, *record->block, LaneMaskFromBits(vector->GetActiveMask()));
    }
}

void DynamicVoiceModulator::StartVoice(Voice& voice)
{
    SoundingVoiceVector* vector = voice.GetVector();
    if (vector == nullptr)
        return;
    VoiceModulatorRecord* record = PrepareRecord(*vector);
    if (record == nullptr)
        return;
    const int lane = voice.GetVectorLane();
    // Clears only this voice's lane, since the other three may belong to voices that are still
    // sounding.
    if (!IsEnabledForProcessing() || GetAttachedSelectorCount() == 0) {
        record->block->outputs[0].value[lane & 3] = 0.0f;
        record->block->outputs[0].companion[lane & 3] = 0.0f;
        return;
    }
    // Not null here: PrepareRecord returns no record when there is no model.
    ModulatorBase* model = GetAudioModel();
    if (model->IsRunning(voice)) {
        // Take over the state of a sounding voice of the same note (of the
        // earlier note when this one is linked to it).
        if (VoiceCluster* cluster = voice.GetCluster()) {
            for (Voice* other = cluster->voices.GetFirst(); other != nullptr; other = VoiceList::GetNext(other)) {
                if (other == &voice || static_cast<int>(other->GetState()) <= 2 || other->GetVector() == nullptr)
                    continue;
                // A voice linked to note 60 takes over only from voices playing note 60. A
                // negative linked note sets no such limit, so the first suitable voice of the
                // cluster serves.
                if (voice.GetLinkedNote() >= 0 && other->GetNote() != voice.GetLinkedNote())
                    continue;
                VoiceModulatorRecord* otherRecord = GetVoiceModulatorRecord(*other->GetVector(), GetSlotIndex());
                // The other block must have been built for the same type, because StartLanes reads
                // it as this model's own params.
                if (otherRecord == nullptr || otherRecord->block == nullptr || otherRecord->builtType != GetAudioType())
                    continue;
                model->StartLanes(voice, *record->block, *otherRecord->block, other->GetVectorLane());
                return;
            }
        }
    }
    // Reached when the model is not running for this voice or no voice in the cluster qualified,
    // so the lane starts from the beginning.
    model->RestartLane(*vector, *record->block, lane);
}

void DynamicVoiceModulator::ReleaseVoice(Voice& voice)
{
    if (!IsEnabledForProcessing() || GetAttachedSelectorCount() == 0)
        return;
    SoundingVoiceVector* vector = voice.GetVector();
    ModulatorBase* model = GetAudioModel();
    if (vector == nullptr || model == nullptr)
        return;
    VoiceModulatorRecord* record = GetVoiceModulatorRecord(*vector, GetSlotIndex());
    if (record != nullptr && record->block != nullptr)
        model->ReleaseLane(voice, *record->block);
}

void DynamicVoiceModulator::PrepareVoice(Voice& voice)
{
    SoundingVoiceVector* vector = voice.GetVector();
    if (vector == nullptr)
        return;
    if (VoiceModulatorRecord* record = PrepareRecord(*vector))
        GetAudioModel()->PrepareSubRateParams(*record->block);
}

} // namespace Quorvane
