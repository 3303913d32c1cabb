#pragma once

#include "Parameter/Descriptors/BasicParameterDescriptor.h"

namespace Quorvane {

// A MIDI note number shown as note name and octave, 60 being "C4" (octave
// = floor(key / 12) - 1). Text is read as a note name with an octave ("a4",
// "C#-1") or as a plain number ("64"); unreadable text gives 60.
// Conversions do not clip.
class MidiKeyParameterDescriptor : public BasicParameterDescriptor {
public:
    MidiKeyParameterDescriptor(const char* name, int minimum, int maximum, bool modulatable,
                               const ParameterTextConverter* text);

    ParameterValue ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;
    int GetMaxTextLength() const override { return 4; }

    static std::string KeyToText(int key);
    static int TextToKey(const std::string& text);
};

} // namespace Quorvane
