/*
 * Connects the model's parameters and modulated voice values to the coefficient code, and keeps
 * each lane's slewed note between sub-rate blocks. Voice start and update both read the note
 * memory out of the raw storage, let DravnikFilterCoefficients change it along with the audio-rate
 * block, and write it back. A start fills the start values, while an update fills the targets the
 * DSP ramps to. The remaining methods move a lane's note between vectors and save or recall the
 * settings.
 */
#include "SubRate/Components/Filter/DravnikFilter.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/Filter/DravnikFilterCoefficients.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

// The note memory is copied bytewise into the shared storage, so it must fit there and be
// trivially copyable; a new member must keep both true.
static_assert(sizeof(DravnikNoteMemory) <= FilterSubRateStorage::kSize);
static_assert(std::is_trivially_copyable_v<DravnikNoteMemory>);

DravnikFilter::DravnikFilter(ModulationContext* context)
    : StorableFilterModel(context, "", 8.0f, 136.0f, true, false)
{
    // The gain is attached after the base constructor has run, so it follows the common parameters
    // among the children.
    mGain.AttachTo(*this);
}

DravnikNoteMemory DravnikFilter::ReadNoteMemory(const FilterSubRateStorage& storage)
{
    DravnikNoteMemory memory;
    // Copying through memcpy needs no particular alignment of the bytes and no live
    // DravnikNoteMemory object in them.
    std::memcpy(&memory, storage.bytes, sizeof(memory));
    return memory;
}

void DravnikFilter::WriteNoteMemory(FilterSubRateStorage& storage, const DravnikNoteMemory& memory)
{
    std::memcpy(storage.bytes, &memory, sizeof(memory));
}

FilterBaseAudioRateParams* DravnikFilter::InitializeAudioRateParams(void* storage)
{
    return new (storage) DravnikFilterAudioRateParams();
}

void DravnikFilter::WriteStartValues(const SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                     FilterBaseAudioRateParams& block, Float4 laneMask)
{
    // The whole memory is read, changed and written back, so the notes of lanes outside the mask
    // survive. Without the write the next update would slew from the old note.
    DravnikNoteMemory memory = ReadNoteMemory(storage);
    DravnikFilterCoefficients::WriteStart(static_cast<DravnikFilterAudioRateParams&>(block), memory,
                                          ComputeFrequency(vector).frequency, ComputeResonance(vector), laneMask,
                                          mGain.GetIntValue());
    WriteNoteMemory(storage, memory);
}

void DravnikFilter::StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                    FilterBaseAudioRateParams& block, Float4 laneMask)
{
    UpdateTrimAndLevel(vector, block, laneMask);
    WriteStartValues(vector, storage, block, laneMask);
}

void DravnikFilter::UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                       FilterBaseAudioRateParams& block, bool reinitialised)
{
    SetTrimAndLevel(vector, block);
    const Float4 active = FilterLanes::MaskFromBits(vector.GetActiveMask());
    const FrequencyModulation frequency = ComputeFrequency(vector);
    DravnikNoteMemory memory = ReadNoteMemory(storage);
    // Seeding the memory must come before WriteTargets, which limits the move from it. With a
    // stale note of 30 and a cutoff at 100, the first block would otherwise start at 42; seeded,
    // the distance is zero and it starts at 100.
    if (reinitialised)
        memory.note = Select(active, DravnikFilterCoefficients::NoteOf(frequency.frequency), memory.note);
    DravnikFilterCoefficients::WriteTargets(static_cast<DravnikFilterAudioRateParams&>(block), memory,
                                            frequency.frequency, frequency.paired, ComputeResonance(vector), active,
                                            reinitialised, mGain.GetIntValue());
    WriteNoteMemory(storage, memory);
}

void DravnikFilter::StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                                 FilterBaseAudioRateParams& block, Float4 laneMask)
{
    // Trim and level are left alone here, which is the one difference from StartVoiceLanes.
    WriteStartValues(vector, storage, block, laneMask);
}

void DravnikFilter::CopySubRateLane(FilterSubRateStorage& destination, int destinationLane,
                                    const FilterSubRateStorage& source, int sourceLane)
{
    // Reading the destination first keeps its other three lanes. Both storages are read into
    // copies, so they may be the same one.
    DravnikNoteMemory memory = ReadNoteMemory(destination);
    memory.CopyLane(destinationLane, sourceLane, ReadNoteMemory(source));
    WriteNoteMemory(destination, memory);
}

void DravnikFilter::WriteToMessage(ZarnProtocolMessage::DravnikFilter& message)
{
    WriteCommonToMessage(*message.mutable_common());
    message.set_internal_gain(mGain.GetStoredValue());
}

void DravnikFilter::ReadFromMessage(const ZarnProtocolMessage::DravnikFilter& message)
{
    ReadCommonFromMessage(message.common());
    mGain.RecallStoredValue(message.internal_gain());
}

void DravnikFilter::Store(ZarnProtocolMessage::DravnikFilter& message) const
{
    // The cast is needed because Store is const while WriteToMessage is not.
    const_cast<DravnikFilter*>(this)->WriteToMessage(message);
}

void DravnikFilter::Recall(const ZarnProtocolMessage::DravnikFilter& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
