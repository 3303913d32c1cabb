/*
 * Upper-cases aliases before storing them, so "Main" and "MAIN" become one set entry.
 */
#include "SubRate/Mixer/AudioBus.h"

#include <locale>

namespace Quorvane {

void AudioBus::AddAlias(const std::string& alias)
{
    const std::locale locale;
    std::string upper = alias;
    for (char& c : upper)
        c = std::toupper(c, locale);
    mAliases.insert(std::move(upper));
}

} // namespace Quorvane
