/*
 * Computes the filter's lane values from cutoff and resonance: stage and all-pass coefficients
 * come from tables by note, feedback and compensation from formulas. WriteStart jumps to the
 * wanted note, whereas WriteTargets moves there in limited steps, and both leave the reached note
 * in the memory for the next call.
 */
#include "SubRate/Components/Filter/DravnikFilterCoefficients.h"

#include <cstdint>

#include "SubRate/Components/Filter/DravnikFilterTables.h"
#include "SubRate/Components/Filter/FilterFrequencyUnits.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterTableLookup.h"

namespace Quorvane {
namespace DravnikFilterCoefficients {

namespace {

std::uint8_t ClampGainSelect(int gainSelect)
{
    return static_cast<std::uint8_t>(gainSelect < 0 ? 0 : (gainSelect > 3 ? 3 : gainSelect));
}

} // namespace

Float4 NoteOf(Float4 frequency)
{
    namespace U = FilterFrequencyUnits;
    return U::ClampFrequency(frequency) * Float4(U::kSemitonesPerUnit);
}

DravnikFilterLaneValues ComputeAtNote(Float4 note, Float4 resonance, Float4 activeLanes)
{
    const DravnikFilterTables& tables = DravnikFilterTables::Get();
    // Notes 8 to 136 map to positions 0 to 128, and notes beyond are held at the ends.
    const Float4 index = And(activeLanes, Min(Max(note - Float4(8.0f), Float4(0.0f)), Float4(128.0f)));
    const TablePosition position(DravnikFilterTables::kCoefficientEntries, index);
    const Float4 r = And(activeLanes, Min(Max(resonance, Float4(0.0f)), Float4(1.0f)));
    // The factor is 1/21, so t rises from 0 at note 98 to 1 at note 119.
    const Float4 t = Min(Max((note - Float4(98.0f)) * Float4(0.04761905f), Float4(0.0f)), Float4(1.0f));
    DravnikFilterLaneValues values;
    values.stage = position.Interpolate(tables.stageCoefficient.data());
    values.allPass = position.Interpolate(tables.allPassCoefficient.data());
    // The upper limit on feedback falls with the square of t: it is 6 up to note 98, 5.5025 at
    // note 108.5 and 4.01 from note 119 on. Full resonance at note 119 therefore gives 4.01
    // instead of 6. The lower limit keeps the amount above zero at resonance 0.
    values.feedback = Min(Max(Float4(6.0f) * r, Float4(0.00001f)), Float4(6.0f) - Float4(1.99f) * t * t);
    // Compensation grows from 1 and reaches its limit of 2.02 at a resonance of 0.17, well before
    // the feedback reaches its own.
    values.compensation = Min(Max(Float4(6.0f) * r + Float4(1.0f), Float4(1.0f)), Float4(2.02f));
    return values;
}

namespace {

DravnikFilterLaneValues SelectValues(Float4 mask, const DravnikFilterLaneValues& a, const DravnikFilterLaneValues& b)
{
    return {Select(mask, a.stage, b.stage), Select(mask, a.allPass, b.allPass),
            Select(mask, a.feedback, b.feedback), Select(mask, a.compensation, b.compensation)};
}

} // namespace

void WriteStart(DravnikFilterAudioRateParams& block, DravnikNoteMemory& memory, Float4 frequency,
                Float4 resonance, Float4 laneMask, int gainSelect)
{
    const Float4 note = NoteOf(frequency);
    const DravnikFilterLaneValues values = ComputeAtNote(note, resonance, laneMask);
    // Lanes outside the mask keep their start values and notes, so a voice start does not disturb
    // its neighbours.
    block.start = SelectValues(laneMask, values, block.start);
    memory.note = Select(laneMask, note, memory.note);
    block.gainSelect = ClampGainSelect(gainSelect);
}

void WriteTargets(DravnikFilterAudioRateParams& block, DravnikNoteMemory& memory, Float4 frequency,
                  Float4 paired, Float4 resonance, Float4 activeLanes, bool reinitialised, int gainSelect)
{
    const Float4 wanted = NoteOf(frequency);
    // From a memory of 60 and a wanted note of 90, successive blocks reach 72, 84 and 90.
    const Float4 move = Min(Max(wanted - memory.note, Float4(-kSlewSemitones)), Float4(kSlewSemitones));
    const Float4 note = memory.note + move;
    memory.note = Select(activeLanes, note, memory.note);
    const DravnikFilterLaneValues values = ComputeAtNote(note, resonance, activeLanes);
    // Unlike the start values, targets are replaced in every lane; inactive lanes get the first
    // table entries and minimal feedback.
    block.target = values;
    // The comparison is exact, so any nonzero product marks the lane, however small.
    block.rampHoldMask = AndNot(FilterLanes::CompareEqual(paired * Float4(FilterFrequencyUnits::kSemitonesPerUnit), Float4(0.0f)),
                                FilterLanes::AllLanes());
    block.gainSelect = ClampGainSelect(gainSelect);
    // The values come from the limited note, so the caller must set the memory to the wanted note
    // beforehand if the lanes are to start right at their cutoff.
    if (reinitialised)
        block.start = SelectValues(activeLanes, values, block.start);
}

} // namespace DravnikFilterCoefficients
} // namespace Quorvane
