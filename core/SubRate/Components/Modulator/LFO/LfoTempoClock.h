#pragma once

namespace Quorvane {

class ModulationSourceData;

// The tempo clock an LFO follows, in tempo ticks (24 to the quarter note)
// per 64-frame block: the engine keeps one clock per sounding-performance
// slot, so a voice vector reads the slot of its owner's tempo index, and
// channel data (which names no slot) and a vector without an owner read
// slot 0. 0 where the calling thread's context has no block schedule.
//
// Audio side: lock-free reads, no allocation.
double ReadLfoTempoClockAdvance(const ModulationSourceData& data);

} // namespace Quorvane
