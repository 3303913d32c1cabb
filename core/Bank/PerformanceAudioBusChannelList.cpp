#include "Bank/PerformanceAudioBusChannelList.h"

#include <cctype>

namespace Quorvane {

namespace {

std::string ToUpper(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

} // namespace

bool AudioPortMatchesName(const AudioBus& port, const std::string& name)
{
    // The port keeps its other names in upper case.
    const std::string upper = ToUpper(name);
    return ToUpper(port.GetName()) == upper || port.GetAliases().count(upper) > 0;
}

} // namespace Quorvane
