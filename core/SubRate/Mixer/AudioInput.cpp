/*
 * Composes the display text of an input channel from the names given at construction.
 */
#include "SubRate/Mixer/AudioInput.h"

namespace Quorvane {

std::string AudioInput::GetChannelText(int channel, bool withName) const
{
    // A negative index would wrap to a huge one in the size_t cast below.
    if (channel < 0 || channel >= GetChannelCount())
        return {};
    const std::string& channelName = mChannelNames[static_cast<std::size_t>(channel)];
    if (!withName)
        return channelName;
    std::string text = GetName();
    if (!channelName.empty()) {
        text += ' ';
        text += channelName;
    }
    return text;
}

} // namespace Quorvane
