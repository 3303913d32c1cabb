/*
 * Turns an LFO's rate settings into one block's phase step per sample. A plain frequency is scaled
 * directly; a tempo first becomes ticks per block in 32.32 fixed point, then is divided by the
 * cycle's length in ticks. The remainder is the caller's, one per LFO, and has to come back
 * unchanged with the next block.
 */
#include "SubRate/Components/CommonFxLfo/LfoPhaseIncrement.h"

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "MIDI/MidiSyncManager.h"

#include <cmath>
#include <limits>

namespace Quorvane {

namespace {

constexpr double kTwoPow31 = 2147483648.0;
constexpr double kTwoPowMinus26 = 1.0 / 67108864.0;
constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;

// Truncation toward zero, saturated to the int32 range (NaN reads as 0).
std::int32_t TruncateSaturated(double value)
{
    // NaN would pass both range tests below and reach a cast that is undefined for it.
    if (!(value == value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

std::int64_t LfoBpmTickAdvance(double beatsPerMinute)
{
    // 120 BPM gives 274877907, or 0.064 tick per block.
    return static_cast<std::int64_t>(std::round(beatsPerMinute * kTickAdvancePerBpm));
}

std::int64_t LfoSystemTickAdvance(const ModulationSourceData* voices)
{
    const Context* context = Context::sContext;
    const MidiSyncManager* sync = context ? context->GetComponent<MidiSyncManager>() : nullptr;
    if (!sync) {
        return 0;
    }
    const SoundingVoiceVector* vector = voices != nullptr ? voices->GetVoiceVector() : nullptr;
    const VoiceVectorOwner* owner = vector != nullptr ? vector->GetOwner() : nullptr;
    return sync->GetBlockTickAdvance(owner ? owner->tempoIndex : 0);
}

std::int32_t ComputeLfoPhaseIncrement(double& remainder, int mode, int noteIndex, int times, float frequencyHertz,
                                      float beatsPerMinute, std::int64_t systemTickAdvance)
{
    std::int64_t tickAdvance;
    if (mode == static_cast<int>(LfoTempoSyncMode::SystemTempo)) {
        tickAdvance = systemTickAdvance;
    } else if (mode == static_cast<int>(LfoTempoSyncMode::Bpm)) {
        tickAdvance = LfoBpmTickAdvance(static_cast<double>(beatsPerMinute));
    } else {
        // A leftover from a tempo mode would otherwise be added when sync returns.
        remainder = 0.0;
        const float increment = frequencyHertz * kLfoIncrementPerHertz;
        return TruncateSaturated(static_cast<double>(increment));
    }

    const int note = noteIndex < 1 ? 1 : (noteIndex >= kLfoNoteLengthCount ? kLfoNoteLengthCount - 1 : noteIndex);
    const int cycleTimes = times < 1 ? 1 : times;
    const double ticks = static_cast<double>(tickAdvance) * kTwoPowMinus32 + remainder;
    const float cycleTicks = static_cast<float>(cycleTimes) * kLfoNoteLengthTicks[static_cast<std::size_t>(note)];
    // 1/32 here and 2^31 below make 2^26, which is 2^32 per cycle over 64 frames. At 120 BPM with
    // a 24-tick cycle and no remainder, 0.064 / 24 x 2^26 is about 178956.97, so the increment is
    // 178956.
    const float cyclesPerSample = static_cast<float>(ticks / static_cast<double>(cycleTicks)) * 0.03125f;
    const std::int32_t increment = TruncateSaturated(static_cast<double>(cyclesPerSample) * kTwoPow31);
    // Measured from the truncated increment, so single-precision rounding is carried too; held in
    // ticks, it stays valid when the note or times change.
    remainder = ticks - static_cast<double>(increment) * (static_cast<double>(cycleTicks) * kTwoPowMinus26);
    return increment;
}

} // namespace Quorvane
