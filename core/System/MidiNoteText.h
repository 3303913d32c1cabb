#pragma once

#include <string>

namespace Quorvane {

// Name of a MIDI note: one of the twelve names with sharps ("C", "C#", "D",
// ...) or with flats ("C", "Db", ...), followed when `withOctave` is set by
// the octave note / 12 + octaveOffset - 5 (negative octaves with a minus
// sign). Empty for notes outside 0..127. (60, true, true, 4) gives "C4".
std::string MidiNoteToText(int note, bool sharps, bool withOctave, int octaveOffset);

} // namespace Quorvane
