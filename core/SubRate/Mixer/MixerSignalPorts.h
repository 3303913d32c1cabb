#pragma once

#include <string>

namespace Quorvane {

class Context;

// The mixer's audio inputs and outputs as the signal selectors see them:
// how many there are and their names. The engine context's mixer implements
// it and installs itself with Install; tests install stand-ins.
//
// Threads: control side. The names do not change while the mixer exists.
class MixerSignalPorts {
public:
    virtual ~MixerSignalPorts() = default;

    virtual int GetNumAudioOutputs() const = 0;
    // The output's name ("Main"), stored in selections of it.
    virtual std::string GetAudioOutputName(int index) const = 0;
    // The text a selector shows for the output ("Main Out").
    virtual std::string GetAudioOutputDisplayName(int index) const = 0;
    // True when `upperCaseName` (already upper-cased) is one of the
    // output's other names (for the main output "MASTER" and "").
    virtual bool AudioOutputHasAlias(int index, const std::string& upperCaseName) const = 0;

    virtual int GetNumAudioInputs() const = 0;
    virtual std::string GetAudioInputName(int index) const = 0;
    virtual std::string GetAudioInputDisplayName(int index) const = 0;
    virtual bool AudioInputHasAlias(int index, const std::string& upperCaseName) const = 0;

    // The ports of `context`'s mixer; null when none is installed.
    static const MixerSignalPorts* Find(const Context& context);
    // Makes `ports` (null: none) the ports of `context`. The mixer calls it
    // with itself once built and with null before it goes.
    static void Install(Context& context, const MixerSignalPorts* ports);
};

} // namespace Quorvane
