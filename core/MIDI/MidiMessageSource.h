#pragma once

namespace Quorvane {

// The kind of input a MIDI message came from, carried by its
// MidiMessageContext. The MIDI router, the sounding-track manager and the
// panel take different paths by kind:
// - kMidiSourceLocal (0): messages the instrument's own software makes, such
//   as the panel's wheels and the event manager of the remote clients. They
//   never become panel edits and are always performance-transposed.
// - kMidiSourceKeyboard (1): the internal keyboard path; routed to each track
//   by the track's own MIDI channel.
// - kMidiSourceExternal (2): the external MIDI ports (ALSA raw MIDI, the
//   virtual port, the serial port). The only kind that may switch the scale
//   and that a track following the global MIDI channel takes.
// Kinds 0 and 2 both count as input from outside the engine.
enum MidiMessageSource : int {
    kMidiSourceLocal = 0,
    kMidiSourceKeyboard = 1,
    kMidiSourceExternal = 2,
};

} // namespace Quorvane
