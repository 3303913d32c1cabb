/*
 * Converts a scale's key between semitone number and note name, using the shared musical text
 * helpers in both directions. Neither conversion consults the range given to the constructor.
 */
#include "Parameter/Catalogue/KeySignatureParameterDescriptor.h"

#include "Parameter/Catalogue/MusicalTextParsing.h"

namespace Quorvane {

KeySignatureParameterDescriptor::KeySignatureParameterDescriptor(const char* name, int minimum, int maximum,
                                                                 bool modulatable,
                                                                 const ParameterTextConverter* text)
    : BasicParameterDescriptor(name, minimum, maximum, text, NUMERIC_INT, nullptr, modulatable)
{
}

ParameterValue KeySignatureParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    int semitone = 0;
    int length = 0;
    // Set back to 0 on failure so the result does not depend on what the parser left in semitone.
    if (!ParseNoteName(NormaliseMusicalText(text), semitone, length))
        semitone = 0;
    return ParameterValue(std::int32_t{semitone});
}

std::string KeySignatureParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    // Other value types hold no semitone and show as key 0.
    if (value.GetType() != ParameterValue::INT)
        return "C";
    return GetNoteName(value.GetAsInt());
}

} // namespace Quorvane
