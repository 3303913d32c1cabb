/*
 * Turns a tempo-synced delay's settings into a length in samples. GetTempo picks the tempo for the
 * sync value; the parameter overload of ComputeLength reads the note length and the multiplier
 * with their modulation and passes them to the plain overload, which does the arithmetic.
 * EnableSyncParameters stands apart and only switches which parameters are enabled.
 */
#include "Modules/Effects/DelayLine/TempoSyncedDelayLength.h"

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "MIDI/MidiSyncManager.h"
#include "Modules/Effects/DelayLine/DelayNoteLengthTable.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ModulationSourceData.h"
#include "Storage/Object.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane::TempoSyncedDelayLength {

float ComputeLength(int noteEntry, int times, float tempoBpm)
{
    // Wraps like the 32-bit product it is; times are 1 to 32 in practice.
    const std::int32_t product =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(times) * 2880000u);
    const float numerator = static_cast<float>(product);
    // The table value times 96 is how many such notes fill a whole note, 4 for a quarter. A
    // quarter of that is the notes per beat, so at 120 BPM 4 × 0.25 × 120 = 120 notes a minute,
    // and 2880000 / 120 = 24000 samples.
    const float notes = static_cast<float>(DelayNoteLengthTable::GetValue(noteEntry) * 96.0);
    const float denominator = notes * 0.25f * tempoBpm;
    return numerator / denominator;
}

float GetTempo(int sync, const ModulationSourceData* voices, const IntParameter& bpm)
{
    if (sync == kSyncSystemTempo) {
        if (const SoundingVoiceVector* vector = voices != nullptr ? voices->GetVoiceVector() : nullptr)
            return static_cast<float>(vector->GetTempo());
        // Without a vector (a track's channel values, or no source): the
        // tempo a vector without an owner reads, that of tempo index 0.
        const Context* context = Context::sContext;
        const MidiSyncManager* manager = context != nullptr ? context->GetComponent<MidiSyncManager>() : nullptr;
        return manager != nullptr ? static_cast<float>(manager->GetTempo(0)) : 0.0f;
    }
    if (sync == kSyncBpm)
        return LfoParameterReads::ModulatedValue(bpm, voices) * 0.01f;
    // With sync off there is no tempo to give. ComputeLength would turn this 0 into infinity, so
    // the result is of use only where IsSynced holds.
    return 0.0f;
}

float ComputeLength(const IntParameter& noteLength, const IntParameter& times, float tempoBpm,
                    const ModulationSourceData* voices)
{
    return ComputeLength(LfoParameterReads::RoundedModulatedValue(noteLength, voices),
                         LfoParameterReads::RoundedModulatedValue(times, voices), tempoBpm);
}

void EnableSyncParameters(int sync, std::initializer_list<Object*> free, std::initializer_list<Object*> synced,
                          Object& bpm)
{
    if (sync < kSyncOff || sync > kSyncBpm)
        return;
    const bool isSynced = IsSynced(sync);
    for (Object* parameter : free)
        parameter->SetEnabled(!isSynced);
    for (Object* parameter : synced)
        parameter->SetEnabled(isSynced);
    bpm.SetEnabled(sync == kSyncBpm);
}

} // namespace Quorvane::TempoSyncedDelayLength
