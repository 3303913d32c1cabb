#pragma once

namespace Quorvane {

// A note number moved into the MIDI range 0..127 by whole octaves, keeping
// its pitch class: below 0 it lands in 0..11, above 127 in 116..127; notes
// in range stay as they are.
constexpr int FoldIntoMidiNoteRange(int note)
{
    if (note < 0) {
        const int remainder = note % 12;
        return remainder < 0 ? remainder + 12 : remainder;
    }
    if (note > 127)
        return 116 + (note - 128) % 12;
    return note;
}

} // namespace Quorvane
