#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SubRate/Mixer/AudioBus.h"

namespace Quorvane {

// An audio input of the engine, with the names of its channels (one text
// per channel, possibly empty).
class AudioInput : public AudioBus {
public:
    AudioInput(std::string name, std::string displayName, std::vector<std::string> channelNames)
        : AudioBus(std::move(name), std::move(displayName)), mChannelNames(std::move(channelNames))
    {
    }

    int GetChannelCount() const { return static_cast<int>(mChannelNames.size()); }
    const std::vector<std::string>& GetChannelNames() const { return mChannelNames; }

    // The text of channel `channel`: with `withName`, the input's name, a
    // blank when the channel has a name, and the channel's name; without
    // it, the channel's name alone. The empty text for a channel the input
    // does not have.
    std::string GetChannelText(int channel, bool withName) const;

private:
    std::vector<std::string> mChannelNames;
};

} // namespace Quorvane
