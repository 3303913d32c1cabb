/*
 * Converts a cutoff per lane into a pole coefficient by clamping, changing units to semitones and
 * interpolating linearly in the model's table; separately, lanes with a nonzero paired modulation
 * are marked.
 */
#include "SubRate/Components/Filter/CascadeLowPassFilterCoefficient.h"

#include "SubRate/Components/Filter/FilterFrequencyUnits.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

namespace {

// x truncated toward zero to a multiple of 1/65536.
Float4 TruncateToFixed(Float4 x)
{
    return Int4::Truncate(x * Float4(65536.0f)).ToFloat() * Float4(1.0f / 65536.0f);
}

} // namespace

CascadeLowPassFilterCoefficient ComputeCascadeLowPassFilterCoefficient(
    Float4 frequency, Float4 pairedModulation, Float4 laneMask, const CascadeLowPassFilterTables::Table& table)
{
    using namespace FilterFrequencyUnits;
    const Float4 clamped = Min(Max(frequency, Float4(kMinimum)), Float4(kMaximum));
    // Truncation acts on the distance from note 69, so fractions are dropped toward 69 from both
    // sides.
    Float4 note = TruncateToFixed(Float4(-69.0f) + Float4(kSemitonesPerUnit) * clamped) + Float4(69.0f);
    note = Min(Max(note, Float4(static_cast<float>(CascadeLowPassFilterTables::kLowestNote))),
               Float4(static_cast<float>(CascadeLowPassFilterTables::kHighestNote)));

    // A modulation smaller in size than 1/65536 semitone truncates to zero and does not mark its
    // lane.
    const Float4 paired = TruncateToFixed(Float4(kSemitonesPerUnit) * pairedModulation);
    const Float4 rampHold = AndNot(FilterLanes::CompareEqual(paired, Float4(0.0f)), FilterLanes::AllLanes());

    // Note 69.25 gives position 73.25, hence a quarter of the way from entry 73 to entry 74. Note
    // 138 gives 142, whose right neighbour is 143, the table's last index.
    const Float4 position =
        And(laneMask, note - Float4(static_cast<float>(CascadeLowPassFilterTables::kLowestNote)));
    float positions[4];
    position.Store(positions);
    float coefficients[4];
    for (int lane = 0; lane < 4; ++lane) {
        const int index = static_cast<int>(positions[lane]);
        const float fraction = positions[lane] - static_cast<float>(index);
        coefficients[lane] = table[index] + fraction * (table[index + 1] - table[index]);
    }
    return {Float4::Load(coefficients), rampHold};
}

} // namespace Quorvane
