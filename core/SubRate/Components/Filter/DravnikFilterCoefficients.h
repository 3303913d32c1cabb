#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/DravnikFilterAudioRateParams.h"

namespace Quorvane {

// The sub-rate side of "LPF Dravnik": turns the common filter values
// (frequency and paired modulation in frequency engine units, resonance
// 0 ... 1) into the values of the DSP. Runs on the sub-rate pass; no
// allocation.
namespace DravnikFilterCoefficients {

// The greatest move of the cutoff per sub-rate block, in semitones.
inline constexpr float kSlewSemitones = 12.0f;

// The values of a lane set at `note` (semitones). Lanes outside
// `activeLanes` use the first table pair and resonance 0, so that a silent
// lane's unsaturated feedback decays instead of ringing on.
DravnikFilterLaneValues ComputeAtNote(Float4 note, Float4 resonance, Float4 activeLanes);

// The lane's cutoff note from the frequency engine value.
Float4 NoteOf(Float4 frequency);

// Voice start of the lanes in `laneMask`: their start values from the
// unslewed note, which their note memory takes; the gain select byte
// (clamped to 0 ... 3).
void WriteStart(DravnikFilterAudioRateParams& block, DravnikNoteMemory& memory, Float4 frequency,
                Float4 resonance, Float4 laneMask, int gainSelect);

// Per sub-rate block: the note moves from the memory toward the lane's note
// by at most kSlewSemitones (active lanes; their memory takes the result);
// targets and ramp-hold mask of every lane; with `reinitialised` the
// targets are also the start values of the active lanes.
void WriteTargets(DravnikFilterAudioRateParams& block, DravnikNoteMemory& memory, Float4 frequency,
                  Float4 paired, Float4 resonance, Float4 activeLanes, bool reinitialised, int gainSelect);

} // namespace DravnikFilterCoefficients

} // namespace Quorvane
