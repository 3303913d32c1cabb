#pragma once

#include "SubRate/Components/CommonFxLfo/CommonFxLfoRamps.h"
#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"

#include <cstdint>

namespace Quorvane {

// What an effect's audio object needs to follow the common effect LFOs: the
// ramps of both performance slots (the mixer graph's) and the slot the
// effect sounds in (its slot fader's sounding index; anything but 0 or 1 for
// none).
struct EffectLfoAudioContext {
    const CommonFxLfoRampSet* commonLfoRamps = nullptr;
    int performanceSlot = -1;
};

// The starting phase and increment of one LFO clock for a block.
struct LfoClockState {
    std::uint32_t phase = 0;
    std::int32_t increment = 0;
};

// Own clock (sync source 0): the audio object's own phase and the record's
// increment. Sync source 1 or 2: the current phase of that common LFO of the
// effect's performance slot plus the record's offset, and that LFO's
// increment. A synced clock without a sounding slot (or without ramps) runs
// on its own phase with the record's increment. The caller adds the
// increment before each sample and writes the running phase back into its
// own phase, so a switch back to the own clock continues from the last
// synchronised phase.
LfoClockState GetCommonFxLfoSyncState(std::uint32_t ownPhase, const EffectLfoAudioContext& context,
                                      const EffectLfoClockRecord& clock);

} // namespace Quorvane
