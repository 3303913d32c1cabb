/*
 * Turns LFO phases into raw waveform values, four lanes at a time, with the size of any sudden
 * jump. EvaluateLfoWaveform picks a function from a table; most functions work from the current
 * phase and, where the value can jump, compare it with the value at the previous phase. The random
 * ones also read the wrap flags and rewrite seeds, held or ramp values and time factors in the
 * params. Phases and wrap flags must therefore be up to date before the call, and a repeated call
 * in the same step draws again.
 */
#include "SubRate/Components/Modulator/LFO/LfoWaveforms.h"

#include <array>
#include <cstdint>

#include "Parameter/Catalogue/LfoWaveformTables.h"
#include "SubRate/Components/Modulator/LFO/LfoRandomTimeFactors.h"

namespace Quorvane {

namespace {

using Params = LfoSubRateParams;
using WaveformFunction = LfoWaveformOutput (*)(Params&, Int4);

constexpr float kPhaseScale = 1.0f / 2147483648.0f;  // 2^-31
constexpr float kFractionScale = 1.0f / 16777216.0f;  // 2^-24
constexpr std::int32_t kQuarter = 0x20000000;
constexpr std::int32_t kHalf = 0x40000000;

Float4 Clamp(Float4 x, float low, float high)
{
    return Min(Max(x, Float4(low)), Float4(high));
}

Int4 LoadPhase(const std::uint32_t* phase)
{
    return Int4::Load(phase);
}

// phase / 2^31, 0 <= result < 1.
Float4 PhaseFraction(Int4 phase)
{
    return phase.ToFloat() * Float4(kPhaseScale);
}

// Linear interpolation in a 130-entry table at 128 points per cycle.
Float4 ReadTable(const LfoWaveformTable& table, Int4 phase)
{
    // The bits above the low 24 are the table index, the rest the position between two points:
    // phase 2^30, half a cycle, gives index 64 and fraction 0.
    const Int4 index = phase.ShiftRightLogical<24>();
    const Float4 fraction = (phase & Int4(0x00FFFFFF)).ToFloat() * Float4(kFractionScale);
    std::int32_t i[4];
    index.Store(i);
    const Float4 low(table[static_cast<std::size_t>(i[0] & 127)], table[static_cast<std::size_t>(i[1] & 127)],
                     table[static_cast<std::size_t>(i[2] & 127)], table[static_cast<std::size_t>(i[3] & 127)]);
    // Index 127 reads entry 128 here, which is why the table must run past its 128 points.
    const Float4 high(table[static_cast<std::size_t>((i[0] & 127) + 1)], table[static_cast<std::size_t>((i[1] & 127) + 1)],
                      table[static_cast<std::size_t>((i[2] & 127) + 1)], table[static_cast<std::size_t>((i[3] & 127) + 1)]);
    return low + fraction * (high - low);
}

// The step values of a stepped waveform at the step indices.
template <std::size_t N>
Float4 ReadSteps(const std::array<float, N>& steps, Int4 index)
{
    std::int32_t i[4];
    index.Store(i);
    const auto at = [&steps](std::int32_t k) {
        // A negative index becomes a huge unsigned one, so it reads the last step just as an index
        // past the end does.
        return steps[static_cast<std::size_t>(k) < N ? static_cast<std::size_t>(k) : N - 1];
    };
    return Float4(at(i[0]), at(i[1]), at(i[2]), at(i[3]));
}

// Quarters change at 2^29, 2^30 and 3·2^29.
Int4 QuarterIndex(Int4 phase)
{
    return phase.ShiftRightLogical<29>() & Int4(3);
}

// Sixths change at floor(k·2^31/6), k = 1 .. 5; a phase on a boundary
// belongs to the later step.
Int4 SixthIndex(Int4 phase)
{
    Int4 index(0);
    // Counts the boundaries already reached: phase 2^30 has reached k = 1, 2 and 3, so the index
    // is 3. The product needs 64 bits, since 5·2^31 does not fit in 32.
    for (std::int64_t k = 1; k <= 5; ++k) {
        const auto boundary = static_cast<std::int32_t>((k * 2147483648LL) / 6);
        // CompareGreater gives -1 where phase >= boundary.
        index = index - CompareGreater(phase, Int4(boundary - 1));
    }
    return index;
}

// ----- The waveforms. -----

LfoWaveformOutput Triangle(Params& p, Int4)
{
    // Starting three quarters in makes the triangle begin at 0 and rise: phase 0 gives t = 0.75
    // and value 0, a quarter cycle gives t = 0 and value 1. The mask brings the sum back into one
    // cycle.
    const Int4 shifted = (LoadPhase(p.phase) + Int4(3 * kQuarter)) & Int4(0x7FFFFFFF);
    const Float4 t = PhaseFraction(shifted);
    return {Abs(Float4(4.0f) * t - Float4(2.0f)) - Float4(1.0f), Float4()};
}

LfoWaveformOutput SawDown(Params& p, Int4)
{
    const Float4 phi = PhaseFraction(LoadPhase(p.phase));
    const Float4 previous = PhaseFraction(LoadPhase(p.previousPhase));
    // Within a cycle the phase grows, so the difference is positive and clamps to 0. Over a wrap
    // from 0.9 to 0.1 it is -1.6, clamps to -1 and is negated to an upward jump of 1.
    const Float4 rise = Float4(2.0f) * phi - Float4(2.0f) * previous;
    return {Float4(1.0f) - Float4(2.0f) * phi, -Clamp(rise, -1.0f, 0.0f)};
}

LfoWaveformOutput SawUp(Params& p, Int4)
{
    const Float4 phi = PhaseFraction(LoadPhase(p.phase));
    const Float4 previous = PhaseFraction(LoadPhase(p.previousPhase));
    const Float4 rise = Float4(2.0f) * phi - Float4(2.0f) * previous;
    // The same test as in SawDown without the negation, because this value drops at the wrap.
    return {Float4(2.0f) * phi - Float4(1.0f), Clamp(rise, -1.0f, 0.0f)};
}

Float4 SquareAt(Int4 phase)
{
    return Select(CompareLess(phase, Int4(kHalf)).AsFloat4(), Float4(1.0f), Float4(-1.0f));
}

LfoWaveformOutput Square(Params& p, Int4)
{
    const Float4 c = SquareAt(LoadPhase(p.phase));
    // An edge changes the value by 2, which the clamp reports as 1 with the sign of the edge.
    return {c, Clamp(c - SquareAt(LoadPhase(p.previousPhase)), -1.0f, 1.0f)};
}

template <const LfoWaveformTable& Table>
LfoWaveformOutput Smooth(Params& p, Int4)
{
    return {ReadTable(Table, LoadPhase(p.phase)), Float4()};
}

// A table waveform whose jump is c - c(previous) clamped to low .. high.
template <const LfoWaveformTable& Table, int Low, int High>
LfoWaveformOutput Jumping(Params& p, Int4)
{
    // The bounds also choose the direction: with 0 .. 1 a fall between the two reads reports 0 and
    // only a rise counts; -1 .. 0 is the reverse.
    const Float4 c = ReadTable(Table, LoadPhase(p.phase));
    const Float4 before = ReadTable(Table, LoadPhase(p.previousPhase));
    return {c, Clamp(c - before, static_cast<float>(Low), static_cast<float>(High))};
}

constexpr std::array<float, 4> kStepTriangle4 = {-1.0f, 0.0f, 1.0f, 0.0f};
constexpr std::array<float, 6> kStepTriangle6 = {-1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f, 1.0f / 3.0f, -1.0f / 3.0f};
constexpr std::array<float, 4> kStepSawDown4 = {1.0f, 1.0f / 3.0f, -1.0f / 3.0f, -1.0f};
constexpr std::array<float, 6> kStepSawDown6 = {1.0f, 0.6f, 0.2f, -0.2f, -0.6f, -1.0f};

// Index must yield as many steps as the table has entries. Each change of step is a jump; the
// return from -1 to 1 in a falling table is 2, reported as 1.
template <const auto& Steps, Int4 (*Index)(Int4)>
LfoWaveformOutput Stepped(Params& p, Int4)
{
    const Float4 c = ReadSteps(Steps, Index(LoadPhase(p.phase)));
    const Float4 before = ReadSteps(Steps, Index(LoadPhase(p.previousPhase)));
    return {c, Clamp(c - before, -1.0f, 1.0f)};
}

// The random waveforms. Per processed lane the lane state advances (once,
// or twice when a time factor is drawn as well); the values drawn are kept
// only in processed lanes whose wrap flag is set.
enum class RandomKind { HeldLevel, HeldSign, Ramp, RampToOpposite };

template <RandomKind Kind, bool DrawsLevel, bool DrawsTimeFactor>
LfoWaveformOutput Random(Params& p, Int4 processed)
{
    std::int32_t lanes[4];
    processed.Store(lanes);
    const Float4 phi = PhaseFraction(LoadPhase(p.phase));
    float phases[4];
    phi.Store(phases);
    float values[4];
    float jumps[4];
    for (int l = 0; l < 4; ++l) {
        const bool lane = lanes[l] != 0;
        const bool wrapped = lane && p.wrap[l] != 0u;
        const std::uint32_t x = p.seeds[l];
        const std::uint32_t first = ModulatorBaseSubRateParams::NextSeed(x);
        const std::uint32_t second = ModulatorBaseSubRateParams::NextSeed(first);
        const std::uint32_t levelDraw = first;
        // Without a level draw, the time factor uses the first number and the seed advances only
        // once.
        const std::uint32_t timeDraw = DrawsLevel ? second : first;
        const std::uint32_t last = DrawsLevel && DrawsTimeFactor ? second : first;
        // Lanes not processed keep their seed. Processed lanes advance even without a wrap, so the
        // value drawn at a wrap depends on how many steps came before it.
        p.seeds[l] = lane ? last : x;
        if constexpr (DrawsTimeFactor)
            p.timeFactor[l] = wrapped ? LfoRandomTimeFactorOf(timeDraw) : p.timeFactor[l];
        const float r = ModulatorBaseSubRateParams::SeedToValue(levelDraw);
        if constexpr (Kind == RandomKind::HeldLevel || Kind == RandomKind::HeldSign) {
            const float drawn = Kind == RandomKind::HeldLevel ? r : (r < 0.0f ? -1.0f : 1.0f);
            // Read before the overwrite below, as the jump is the new held value minus this one;
            // without a wrap it is 0.
            const float old = p.randomTo[l];
            const float held = wrapped ? drawn : old;
            p.randomTo[l] = held;
            values[l] = held;
            const float jump = held - old;
            jumps[l] = jump < -1.0f ? -1.0f : (jump > 1.0f ? 1.0f : jump);
        } else {
            // At a wrap the old target becomes the new start, so successive ramps join up and the
            // jump can stay 0.
            const float from = wrapped ? p.randomTo[l] : p.randomFrom[l];
            float to = p.randomTo[l];
            // Ramp picks a new target only at a wrap. RampToOpposite sets it in each processed
            // lane from the sign of the start, so a zeroed lane heads for 1 even before its first
            // wrap, and a start of 1 heads for -1.
            if constexpr (Kind == RandomKind::Ramp)
                to = wrapped ? r : to;
            else
                to = lane ? (from > 0.0f ? -1.0f : 1.0f) : to;
            p.randomFrom[l] = from;
            p.randomTo[l] = to;
            values[l] = from + phases[l] * (to - from);
            jumps[l] = 0.0f;
        }
    }
    return {Float4::Load(values), Float4::Load(jumps)};
}

// The position is the waveform number, so the order must not change. Entries 13 to 18 must also
// agree with IsRandomLfoWaveform, and those drawing time factors with LfoWaveformUsesTimeFactor.
constexpr std::array<WaveformFunction, 19> kWaveforms = {
    &Triangle,
    &SawDown,
    &SawUp,
    &Square,
    &Smooth<kLfoSineTable>,
    &Smooth<kLfoGuitarTable>,
    &Smooth<kLfoExponentialTriangleTable>,
    &Jumping<kLfoExponentialSawDownTable, 0, 1>,
    &Jumping<kLfoExponentialSawUpTable, -1, 0>,
    &Stepped<kStepTriangle4, &QuarterIndex>,
    &Stepped<kStepTriangle6, &SixthIndex>,
    &Stepped<kStepSawDown4, &QuarterIndex>,
    &Stepped<kStepSawDown6, &SixthIndex>,
    &Random<RandomKind::HeldLevel, true, false>,
    &Random<RandomKind::HeldLevel, true, true>,
    &Random<RandomKind::HeldSign, true, true>,
    &Random<RandomKind::Ramp, true, false>,
    &Random<RandomKind::Ramp, true, true>,
    &Random<RandomKind::RampToOpposite, false, true>,
};

} // namespace

LfoWaveformOutput EvaluateLfoWaveform(int waveform, LfoSubRateParams& params, Int4 processed)
{
    const int index = waveform >= 0 && waveform < static_cast<int>(kWaveforms.size()) ? waveform : 0;
    return kWaveforms[static_cast<std::size_t>(index)](params, processed);
}

} // namespace Quorvane
