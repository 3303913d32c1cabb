#pragma once

namespace Quorvane {

// What a track asks of the performance it belongs to beyond the mixer's
// view (MixerPerformance). The performance implements it; a track outside a
// performance, or in one that does not implement it, sees no solo and the
// global MIDI channel 0.
//
// Threads: control side and the sub-rate pass; no lock, no allocation.
class TrackPerformance {
public:
    virtual ~TrackPerformance() = default;
    // Whether any track of the performance is soloed.
    virtual bool IsSoloActive() = 0;
    // The instrument's global MIDI channel (0 to 15).
    virtual int GetGlobalMidiChannel() = 0;
};

} // namespace Quorvane
