#pragma once

#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"

namespace Quorvane {

class EffectSlotFader;

// What an effect's audio object running in `fader` follows of the common
// effect LFOs: the ramps of the installed context's Mixer (none without a
// context or a Mixer) and the performance slot the fader sounds in. The
// effects' DSPs call it once per block on the mixer thread; it takes no lock
// and allocates nothing.
EffectLfoAudioContext GetEffectLfoAudioContext(const EffectSlotFader& fader);

} // namespace Quorvane
