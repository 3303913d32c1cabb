#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Modulator/LFO/LfoSubRateParams.h"

namespace Quorvane {

// The raw value c of an LFO waveform and the size s of its discontinuous
// jump in the current step (0 while it moves continuously), four lanes.
struct LfoWaveformOutput {
    Float4 value;
    Float4 jump;
};

// Evaluates waveform `waveform` (0 .. 18, the stored LFO.Waveform numbers;
// others read as 0) over the four phases of `params`, and its previous
// phases where the jump needs them. The random waveforms (13 .. 18) advance
// the lane random state of each lane of `processed` (all ones: processed)
// once or twice per call, and draw new values, and time factors for 14, 15,
// 17 and 18, in the processed lanes whose wrap flag is set. Every lane is
// computed; the caller masks.
//
// Each waveform is a branch-free selection over the four lanes; the table
// waveforms gather four entries. Audio side: no allocation.
LfoWaveformOutput EvaluateLfoWaveform(int waveform, LfoSubRateParams& params, Int4 processed);

// 13 .. 18: the random waveforms (no start phase).
constexpr bool IsRandomLfoWaveform(int waveform)
{
    return waveform >= 13 && waveform <= 18;
}

// 14, 15, 17 and 18: the phase restarts at 0 at every wrap and the cycle is
// shortened or lengthened by the lane's random time factor.
constexpr bool LfoWaveformUsesTimeFactor(int waveform)
{
    return waveform == 14 || waveform == 15 || waveform == 17 || waveform == 18;
}

} // namespace Quorvane
