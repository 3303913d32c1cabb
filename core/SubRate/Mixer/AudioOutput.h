#pragma once

#include "SubRate/Mixer/AudioBus.h"

namespace Quorvane {

// An audio output of the engine (the mixer's "Main").
class AudioOutput : public AudioBus {
public:
    using AudioBus::AudioBus;
};

} // namespace Quorvane
