#pragma once

namespace Quorvane {

// Something that knows a tempo: the clock-source object the MIDI sync
// manager follows when it syncs to a clock (an external MIDI clock, say).
// GetTempo is called from the audio side, so it must not block, allocate or
// make a system call.
class MidiTempoSource {
public:
    virtual ~MidiTempoSource();
    // Beats (quarter notes) per minute.
    virtual double GetTempo() const = 0;
};

} // namespace Quorvane
