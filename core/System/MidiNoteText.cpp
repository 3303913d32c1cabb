/*
 * Turns a note number into text by a table lookup on its position within the octave.
 */
#include "System/MidiNoteText.h"

namespace Quorvane {

namespace {

constexpr const char* kSharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* kFlatNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

} // namespace

std::string MidiNoteToText(int note, bool sharps, bool withOctave, int octaveOffset)
{
    if (note < 0 || note > 127)
        return {};
    const int pitchClass = note % 12;
    std::string text = sharps ? kSharpNames[pitchClass] : kFlatNames[pitchClass];
    // Note 61 with flats and offset 3 takes "Db" and 5 + 3 - 5 = 3, giving "Db3".
    if (withOctave)
        text += std::to_string(note / 12 + octaveOffset - 5);
    return text;
}

} // namespace Quorvane
