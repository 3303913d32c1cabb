/*
 * Turns modulated cutoff and resonance into section coefficients, four lanes at a time. The cutoff
 * goes through fixed-point semitones to a normalized position, which is interpolated in a table to
 * give the base frequency. Resonance then sets damping and gain, and both frequency and damping
 * are corrected together at the end.
 */
#include "SubRate/Components/Filter/MultiModeFilterCoefficients.h"

#include "SubRate/Components/Filter/FilterFrequencyUnits.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/MultiModeFilterCutoffTable.h"

namespace Quorvane {

namespace {

Int4 ToFixed(Float4 semitones)
{
    // The limit keeps the product at or below 16384 x 65536 = 2^30, which fits a signed 32-bit
    // lane.
    const Float4 limited = Min(Max(semitones, Float4(-16384.0f)), Float4(16384.0f));
    return Int4::Truncate(limited * Float4(65536.0f));
}

} // namespace

FilterCutoffPitch ComputeFilterCutoffPitch(Float4 frequency, Float4 pairedModulation)
{
    const Float4 scale(FilterFrequencyUnits::kSemitonesPerUnit);
    return {ToFixed(Float4(-69.0f) + scale * frequency), ToFixed(scale * pairedModulation)};
}

NormalizedCutoff NormalizeCutoffPitch(const FilterCutoffPitch& cutoff)
{
    const Float4 toSemitones(1.0f / 65536.0f);
    const Float4 perRange(0.008333334f);
    // Pitch 0 (note 69) gives 45 / 120 = 0.375, which ReadMultiModeCutoffTable turns into table
    // position 687.5. Only the position is clamped, not the modulation.
    const Float4 position = (cutoff.pitch.ToFloat() * toSemitones + Float4(45.0f)) * perRange;
    return {Min(Max(position, Float4(-1.0f)), Float4(1.0f)), cutoff.paired.ToFloat() * toSemitones * perRange};
}

Float4 ReadMultiModeCutoffTable(const NormalizedCutoff& cutoff, Float4 laneMask)
{
    const auto& table = MultiModeFilterCutoffTable::kTable;
    const Float4 position = And(laneMask, Float4(500.0f) * (cutoff.position + Float4(1.0f)));
    float positions[4];
    position.Store(positions);
    float values[4];
    for (int lane = 0; lane < 4; ++lane) {
        // A NaN or out-of-range position reads the nearest table end.
        float p = positions[lane];
        p = p > 0.0f ? (p < 1000.0f ? p : 1000.0f) : 0.0f;
        int index = static_cast<int>(p);
        // Stopping one short of the last entry keeps index + 1 inside the table; at the upper end
        // the fraction then reaches the last entry.
        if (index > MultiModeFilterCutoffTable::kSize - 2)
            index = MultiModeFilterCutoffTable::kSize - 2;
        const float fraction = p - static_cast<float>(index);
        values[lane] = table[index] + fraction * (table[index + 1] - table[index]);
    }
    return Float4::Load(values);
}

MultiModeSectionCoefficients ComputeMultiModeSectionFromTable(const NormalizedCutoff& cutoff, Float4 tableFrequency,
                                                              Float4 resonance, Float4 gain)
{
    const Float4 f = tableFrequency;
    const Float4 one(1.0f);

    // Resonance 0 gives q = 1; resonance 1 would give about 0.0234 and is held at 0.0332, so
    // damping never reaches zero.
    const Float4 q = Min(Max(one - Float4(0.9765656f) * resonance, Float4(0.0332f)), one);
    const Float4 sectionGain = gain * Min(q + Float4(0.1f), one);
    // The weight is 1 up to f = 0.875 and falls to 0 at f = 1, where the blended value is at least
    // 0.5 however high the resonance.
    const Float4 w = Min(Float4(8.0f) * (one - f), one);
    const Float4 blended = (one - w) * Max(Float4(0.25f) + Float4(0.75f) * q, Float4(0.5f)) + w * q;
    const Float4 qq = blended * blended;
    const Float4 shortfall = one - f * qq;
    // With f = 0.5 and qq = 1 the shortfall is 0.5 and the factor 1.21, giving frequency 0.605 and
    // damping 1.21.
    const Float4 compensation = one + Float4(0.84f) * shortfall * shortfall;

    // The comparison is exact: paired modulation that truncated to zero in fixed point counts as
    // none.
    const Float4 held = AndNot(FilterLanes::CompareEqual(cutoff.modulation, Float4(0.0f)), FilterLanes::AllLanes());
    return {f * compensation, qq * compensation, sectionGain, held};
}

MultiModeSectionCoefficients ComputeMultiModeSection(const NormalizedCutoff& cutoff, Float4 resonance, Float4 gain,
                                                     Float4 laneMask)
{
    return ComputeMultiModeSectionFromTable(cutoff, ReadMultiModeCutoffTable(cutoff, laneMask), resonance, gain);
}

} // namespace Quorvane
