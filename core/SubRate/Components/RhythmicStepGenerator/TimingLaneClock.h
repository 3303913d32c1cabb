#pragma once

#include "Engine/SoundingSlotClock.h"

namespace Quorvane {

class ModulationSourceData;

// The clock a timing lane follows in Tempo mode: the sounding-slot clock of
// the note's performance slot (the slot of the voice vector owner's tempo
// index; channel data, a vector without an owner and any slot but 0 and 1
// read slot 0), as the engine's block schedule keeps it, written each block
// from the MIDI sync manager. A stopped clock (and a thread whose context
// has no block schedule) reads position and advance 0.
//
// Audio side: lock-free reads, no allocation.
SoundingSlotClock ReadTimingLaneClock(const ModulationSourceData* voices);

} // namespace Quorvane
