#pragma once

#include "MIDI/MidiMessageSource.h"

namespace Quorvane {

class MidiInputDevice;

// Where a MIDI message came from and how the engine is to route it. A small
// value type: copying it never allocates.
struct MidiMessageContext {
    // The device that delivered the message; null for messages the engine
    // makes itself (an empty context).
    const MidiInputDevice* source = nullptr;
    // The kind of input (see MidiMessageSource).
    MidiMessageSource kind = kMidiSourceLocal;
    // Set for messages that bypass note routing (arpeggiator output, for
    // instance).
    bool direct = false;
    // Asks for the performance transposition on a message of a kind other
    // than kMidiSourceLocal (local messages are always transposed).
    bool transpose = false;
};

} // namespace Quorvane
