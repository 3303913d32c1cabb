#include "System/MidiNoteText.h"

namespace Quorvane {

std::string MidiNoteToText(int note, bool sharps, bool withOctave, int octaveOffset)
{
    static constexpr const char* kSharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static constexpr const char* kFlatNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    if (note < 0 || note > 127)
        return {};
    std::string text = (sharps ? kSharpNames : kFlatNames)[note % 12];
    if (withOctave)
        text += std::to_string(note / 12 + octaveOffset - 5);
    return text;
}

} // namespace Quorvane
