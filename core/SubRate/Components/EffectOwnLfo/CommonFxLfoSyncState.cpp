/*
 * Chooses, for one block, whether an effect LFO runs on its own clock or follows a common LFO.
 */
#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"

namespace Quorvane {

LfoClockState GetCommonFxLfoSyncState(std::uint32_t ownPhase, const EffectLfoAudioContext& context,
                                      const EffectLfoClockRecord& clock)
{
    // Source 0 becomes -1 and fails the range check below; source 1 becomes index 0.
    const int lfo = static_cast<int>(clock.syncSource) - 1;
    const bool synced = lfo >= 0 && lfo < CommonFxLfoRamps::kLfoCount && context.commonLfoRamps &&
                        context.performanceSlot >= 0 && context.performanceSlot < CommonFxLfoRampSet::kSlotCount;
    if (!synced) {
        return {ownPhase, clock.phaseIncrement};
    }
    const CommonFxLfoRamp& ramp = context.commonLfoRamps->slot[context.performanceSlot].lfo[lfo];
    // Unsigned addition wraps, so a negative offset moves the phase backwards within the cycle.
    return {ramp.phase + static_cast<std::uint32_t>(clock.commonPhaseOffset), ramp.increment};
}

} // namespace Quorvane
