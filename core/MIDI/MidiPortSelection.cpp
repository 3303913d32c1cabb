/*
 * Decides from one text argument which MIDI ports are taken. The constructor trims the text and
 * settles once whether it stands for every port; Matches then compares it with a port's id, name
 * and group name, both sides lowered first.
 */
#include "MIDI/MidiPortSelection.h"

#include <algorithm>
#include <cctype>

namespace Quorvane {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

MidiPortSelection::MidiPortSelection(std::string argument)
    : mArgument(Trim(argument))
{
    mOmni = mArgument.empty() || Lower(mArgument) == kOmni;
}

bool MidiPortSelection::Matches(const MidiPortInfo& port) const
{
    if (mOmni || !port.selectable)
        return true;
    const std::string wanted = Lower(mArgument);
    const std::string id = Lower(port.id);
    if (id == wanted || Lower(port.name) == wanted || (!port.groupName.empty() && Lower(port.groupName) == wanted))
        return true;
    // The comma keeps a prefix from matching inside a number: "hw:1" takes "hw:1,0" but not
    // "hw:10,0".
    return id.size() > wanted.size() && id.compare(0, wanted.size(), wanted) == 0 && id[wanted.size()] == ',';
}

} // namespace Quorvane
