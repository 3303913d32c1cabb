/*
 * Converts cutoff, paired modulation and resonance into a pitch index, a feedback amount and a
 * ramp-hold mask per lane, then writes them into the audio-rate block. Compute does all the
 * clamping and table reading; WriteStart and WriteTargets only decide which lanes and fields
 * receive the result.
 */
#include "SubRate/Components/Filter/ZR90FilterCoefficients.h"

#include "SubRate/Components/Filter/FilterFrequencyUnits.h"
#include "SubRate/Components/Filter/FilterTableLookup.h"
#include "SubRate/Components/Filter/ZR90FilterTables.h"

namespace Quorvane {

namespace {

// Clamps before narrowing: -1 becomes 0, whereas a plain cast to a byte would wrap it to 255.
std::uint8_t ClampGainSelect(int gainSelect)
{
    return static_cast<std::uint8_t>(gainSelect < 0 ? 0 : (gainSelect > 3 ? 3 : gainSelect));
}

} // namespace

ZR90FilterCoefficients ZR90FilterCoefficients::Compute(Float4 frequency, Float4 paired, Float4 resonance,
                                                       Float4 activeLanes)
{
    namespace U = FilterFrequencyUnits;
    const ZR90FilterTables& tables = ZR90FilterTables::Get();
    ZR90FilterCoefficients result;
    // Note - 69 + 61 in 16.16 fixed point, i.e. the note - 8.
    const Float4 fixed = U::ToFixedSemitones(U::ClampFrequency(frequency)) - Float4(8.0f * U::kFixedOne);
    // A cutoff of note 69 gives 61; note 4 would give -4 and is held at 0.
    result.pitchIndex = Min(Max(fixed * Float4(1.0f / U::kFixedOne), Float4(0.0f)), Float4(128.0f));
    // Resonance 0.5 reads the curve at position 64. Masking after the clamp puts idle lanes at
    // position 0 whatever their resonance holds.
    const Float4 position = And(activeLanes, Min(Max(resonance, Float4(0.0f)), Float4(1.0f)) * Float4(128.0f));
    result.feedback = InterpolateTable(tables.resonanceCurve.data(), ZR90FilterTables::kResonanceEntries, position);
    result.rampHold = U::PairedMask(paired);
    return result;
}

void ZR90FilterCoefficients::WriteStart(ZR90FilterCommonAudioRateParams& block, Float4 laneMask,
                                        int gainSelect) const
{
    block.startPitchIndex = Select(laneMask, pitchIndex, block.startPitchIndex);
    block.startFeedback = Select(laneMask, feedback, block.startFeedback);
    // The select is one byte for the whole block, so a starting voice sets it for the other lanes
    // as well.
    block.gainSelect = ClampGainSelect(gainSelect);
}

void ZR90FilterCoefficients::WriteTargets(ZR90FilterCommonAudioRateParams& block, Float4 activeLanes,
                                          bool reinitialised, int gainSelect) const
{
    block.targetPitchIndex = pitchIndex;
    block.targetFeedback = feedback;
    block.rampHoldMask = rampHold;
    block.gainSelect = ClampGainSelect(gainSelect);
    // Start and target are made equal so that the active lanes do not ramp in from old start
    // values.
    if (reinitialised) {
        block.startPitchIndex = Select(activeLanes, pitchIndex, block.startPitchIndex);
        block.startFeedback = Select(activeLanes, feedback, block.startFeedback);
    }
}

} // namespace Quorvane
