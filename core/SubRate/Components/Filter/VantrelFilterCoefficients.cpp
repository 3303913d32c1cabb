/*
 * Converts frequency engine values into a quantised cutoff note and a bounded resonance, then
 * writes them to the block as start values or targets.
 */
#include "SubRate/Components/Filter/VantrelFilterCoefficients.h"

#include "SubRate/Components/Filter/FilterFrequencyUnits.h"

namespace Quorvane {

VantrelFilterCoefficients VantrelFilterCoefficients::Compute(Float4 frequency, Float4 paired, Float4 resonance)
{
    namespace U = FilterFrequencyUnits;
    VantrelFilterCoefficients result;
    const Float4 relative = U::ClampFrequency(frequency) * Float4(U::kSemitonesPerUnit) - Float4(69.0f);
    // Quantises the distance from note 69 in fixed point: 1.5 semitones becomes 98304 and returns
    // as note 70.5. Clamping the frequency first bounds the value converted to an integer.
    const Float4 fixed = Int4::Truncate(relative * Float4(U::kFixedOne)).ToFloat();
    result.note = fixed * Float4(1.0f / U::kFixedOne) + Float4(69.0f);
    result.resonance = Min(Max(resonance, Float4(0.0f)), Float4(1.0f));
    result.rampHold = U::PairedMask(paired);
    return result;
}

void VantrelFilterCoefficients::WriteStart(VantrelFilterAudioRateParams& block, Float4 laneMask) const
{
    // Lanes outside the mask keep their start values, so sounding voices are not disturbed.
    block.startNote = Select(laneMask, note, block.startNote);
    block.startResonance = Select(laneMask, resonance, block.startResonance);
}

void VantrelFilterCoefficients::WriteTargets(VantrelFilterAudioRateParams& block, Float4 activeLanes,
                                             bool reinitialised) const
{
    block.targetNote = note;
    block.targetResonance = resonance;
    block.rampHoldMask = rampHold;
    // Start then equals target in the active lanes, leaving no distance to ramp from outdated
    // values.
    if (reinitialised)
        WriteStart(block, activeLanes);
}

} // namespace Quorvane
