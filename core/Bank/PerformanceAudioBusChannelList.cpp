#include "Bank/PerformanceAudioBusChannelList.h"

#include "Parameter/Catalogue/TypedText.h"

namespace Quorvane {

bool AudioPortMatchesName(const AudioBus& port, const std::string& name)
{
    // The port keeps its other names in upper case.
    const std::string upper = UpperCaseAscii(name);
    return UpperCaseAscii(port.GetName()) == upper || port.GetAliases().count(upper) > 0;
}

} // namespace Quorvane
