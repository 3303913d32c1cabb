/*
 * Gives two integer descriptors a word for one special value, -1 for a note and 0 for a trigger
 * advance group, and leaves other values to their base classes. Reading accepts two words but
 * writing yields one, so a text may come back changed: "None" read as a note is shown as "Off".
 */
#include "Parameter/Catalogue/PerformanceTrackChordDescriptors.h"

namespace Quorvane {

ParameterValue NoteWithOffDescriptor::ConvertTextToValue(const std::string& text) const
{
    // The match is exact and case-sensitive: "off" goes on to the MIDI key parser.
    if (text == "None" || text == "Off")
        return ParameterValue(std::int32_t{-1});
    return MidiKeyParameterDescriptor::ConvertTextToValue(text);
}

std::string NoteWithOffDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    // The type is tested first, so GetAsInt runs here only on an INT value.
    if (value.GetType() == ParameterValue::INT && value.GetAsInt() == -1)
        return "Off";
    return MidiKeyParameterDescriptor::ConvertValueToText(value);
}

ParameterValue TriggerAdvanceGroupDescriptor::ConvertTextToValue(const std::string& text) const
{
    if (text == "None" || text == "Off")
        return ParameterValue(std::int32_t{0});
    return IntegerParameterDescriptor::ConvertTextToValue(text);
}

std::string TriggerAdvanceGroupDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    if (value.GetType() == ParameterValue::INT && value.GetAsInt() == 0)
        return "None";
    return IntegerParameterDescriptor::ConvertValueToText(value);
}

const PerformanceTrackChordDescriptors& GetPerformanceTrackChordDescriptors()
{
    static const PerformanceTrackChordDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
