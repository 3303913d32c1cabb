#pragma once

#include <set>
#include <string>
#include <utility>

namespace Quorvane {

// One of the engine's audio inputs or outputs as the mixer lists it: its
// name (the identity stored choices name), the name shown in selector lists
// and the upper-case aliases under which stored choices may also name it.
//
// Threads: built with the mixer, read-only afterwards (any thread).
class AudioBus {
public:
    AudioBus(std::string name, std::string displayName)
        : mName(std::move(name)), mDisplayName(std::move(displayName))
    {
    }
    virtual ~AudioBus() = default;
    AudioBus(const AudioBus&) = delete;
    AudioBus& operator=(const AudioBus&) = delete;

    const std::string& GetName() const { return mName; }
    const std::string& GetDisplayName() const { return mDisplayName; }
    const std::set<std::string>& GetAliases() const { return mAliases; }

    // Adds `alias` converted to upper case character by character (the
    // global locale's classification).
    void AddAlias(const std::string& alias);

private:
    std::string mName;
    std::string mDisplayName;
    std::set<std::string> mAliases;
};

} // namespace Quorvane
