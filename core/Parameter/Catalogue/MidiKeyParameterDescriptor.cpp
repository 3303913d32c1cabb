/*
 * Translates between MIDI note numbers and text through two static functions that the descriptor's
 * overrides wrap. Reading tries a note name first and a plain number second.
 */
#include "Parameter/Catalogue/MidiKeyParameterDescriptor.h"

#include "Parameter/Catalogue/MusicalTextParsing.h"

namespace Quorvane {

MidiKeyParameterDescriptor::MidiKeyParameterDescriptor(const char* name, int minimum, int maximum, bool modulatable,
                                                       const ParameterTextConverter* text)
    : BasicParameterDescriptor(name, minimum, maximum, text, NUMERIC_INT, nullptr, modulatable)
{
}

std::string MidiKeyParameterDescriptor::KeyToText(int key)
{
    // Division truncates towards zero, so negative keys are rounded down by hand: key -1 gives
    // -((1 + 11) / 12) - 1 = -2, where -1 / 12 - 1 would give -1.
    const int octave = (key >= 0 ? key / 12 : -((-key + 11) / 12)) - 1;
    std::string text = GetNoteName(key);
    text.append(std::to_string(octave));
    return text;
}

int MidiKeyParameterDescriptor::TextToKey(const std::string& text)
{
    const std::string normalised = NormaliseMusicalText(text);
    int semitone = 0;
    int length = 0;
    int number = 0;
    if (ParseNoteName(normalised, semitone, length)) {
        // A recognised note name settles the form: a bad octave gives 60, with no second try as a
        // plain number.
        if (!ParseStrictDecimalInteger(normalised.substr(static_cast<std::size_t>(length)), number))
            return 60;
        // "A4" gives 4 * 12 + 12 + 9 = 69. The 64-bit sum lets huge octaves be caught before
        // narrowing.
        const long long key = static_cast<long long>(number) * 12 + 12 + semitone;
        if (key > 2147483647LL || key < -2147483647LL)
            return 60;
        return static_cast<int>(key);
    }
    if (!ParseStrictDecimalInteger(normalised, number))
        return 60;
    return number;
}

ParameterValue MidiKeyParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    return ParameterValue(std::int32_t{TextToKey(text)});
}

std::string MidiKeyParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    // A value that is not an integer shows as key 0, "C-1".
    return KeyToText(value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0);
}

} // namespace Quorvane
