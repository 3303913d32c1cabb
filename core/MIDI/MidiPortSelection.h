#pragma once

#include "MIDI/MidiDeviceSource.h"

#include <string>

namespace Quorvane {

// The MIDI port argument of the command line: "omni" (the default; also an
// empty argument) opens every port; any other text opens only the ports it
// names. A port is named, ignoring case, by its id ("hw:1,0,0"), by an id
// prefix ending at a separator ("hw:1" for every port of card 1, "hw:1,0"),
// by its own name or by its card's name. Ports that are not selectable (the
// serial and virtual ports) are always taken.
class MidiPortSelection {
public:
    static constexpr const char* kOmni = "omni";

    explicit MidiPortSelection(std::string argument = kOmni);

    bool IsOmni() const { return mOmni; }
    const std::string& GetArgument() const { return mArgument; }

    bool Matches(const MidiPortInfo& port) const;

private:
    std::string mArgument;
    bool mOmni;
};

} // namespace Quorvane
