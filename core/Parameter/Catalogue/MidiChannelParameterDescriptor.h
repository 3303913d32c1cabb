#pragma once

#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterTextConverter.h"

namespace Quorvane {

// A MIDI channel held as the channel number less one (0 is channel 1); -1
// means no channel and shows "None". Not modulatable.
class MidiChannelParameterDescriptor : public BasicParameterDescriptor {
public:
    // -1 -> "None", else v + 1. "None" (exactly) reads -1; any other text is
    // read like strtol, less one (so a text without digits gives -1).
    class ParameterTextConverter final : public Quorvane::ParameterTextConverter {
    public:
        std::string ConvertValueToText(int value) const override;
        int ConvertTextToValue(const std::string& text) const override;
    };

    MidiChannelParameterDescriptor(const char* name, int minimum, int maximum);

private:
    // One converter serves every channel descriptor (it has no state).
    static const ParameterTextConverter& GetChannelTextConverter();
};

} // namespace Quorvane
