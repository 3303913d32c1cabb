#pragma once

#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/Modulator/DynamicModulator.h"
#include "SubRate/Components/Modulator/VoiceModulatorRecord.h"
#include "SubRate/Modulation/ModulationSourceDataReads.h"

namespace Quorvane {

class Voice;

// A voice modulator slot of a program patch: its model runs on every
// sounding voice vector of the patch, with one params block per vector,
// kept in the vector's record for this slot's index (VoiceModulatorRecord).
// It reserves no cost. A vector's block is rebuilt whenever the type it was
// built for differs from the slot's.
//
// Threads: ProcessVoiceVectors, StartVoice, ReleaseVoice and PrepareVoice on
// the audio side (the synthesis thread of the vector's list; voice starts on
// the sub-rate pass): no lock, no allocation, no system call.
class DynamicVoiceModulator final : public DynamicModulator {
public:
    DynamicVoiceModulator(const char* name, DynamicModulatorListBase* list);

    // Once per block for the patch's vectors of one synthesis thread.
    void ProcessVoiceVectors(const VoiceVectorList& vectors);
    // A voice starts in its lane.
    void StartVoice(Voice& voice);
    void ReleaseVoice(Voice& voice);
    // The model prepares the voice's vector block.
    void PrepareVoice(Voice& voice);

    // The block of the data's vector for this slot; null for channel data
    // or a vector without records.
    ModulatorBaseSubRateParams* GetParamsFor(const ModulationSourceData& data) const override;

    // The source read of kind kVoiceModulator, without a virtual call:
    // false while the audio model is of category Off (or there is none),
    // else true with `value` the output's four lanes of the data's block
    // (zeros without one). `Data` is ModulationSourceData or
    // SoundingVoiceVector. Audio side.
    template <class Data>
    bool ReadOutput(const Data& data, int outputIndex, Float4& value) const
    {
        if (GetAudioCategory() == CATEGORY_OFF)
            return false;
        const SoundingVoiceVector* vector = SourceDataReads::VoiceVectorOf(data);
        const VoiceModulatorRecord* record = vector != nullptr ? GetVoiceModulatorRecord(*vector, GetSlotIndex()) : nullptr;
        value = record != nullptr && record->block != nullptr ? record->block->GetValue(outputIndex) : Float4();
        return true;
    }

    // The vector's record for this slot, with a block of the slot's current
    // type (built when the type differs; no lane restarted). Null without a
    // record or a model.
    VoiceModulatorRecord* PrepareRecord(SoundingVoiceVector& vector);

    // Whether the calling thread is restarting the lanes of a block that
    // ProcessVoiceVectors rebuilt. That runs on the synthesis thread of the
    // vector's list, so a model starts such lanes afresh and reads no other
    // vector (another list's vector belongs to another synthesis thread).
    static bool IsRestartingRebuiltBlock();
};

} // namespace Quorvane
