#pragma once

#include "Engine/EngineServices.h"

namespace Quorvane {

class SystemPreferences;

// The system preferences object as the engine's start and stop see it: the
// object under the server root, its settings file (with its backup) and the
// values the engine reads.
class SystemPreferencesSeam : public EngineSystemPreferences {
public:
    explicit SystemPreferencesSeam(SystemPreferences& preferences) : mPreferences(preferences) {}

    ServerObject* GetObject() override;
    LoadResult LoadSettings() override;
    bool WriteSettings() override;
    std::string GetServerName() override;
    int GetGlobalChannel() override;
    // Hands the message to the preferences (MIDI input threads).
    void HandleSysEx(const MidiMessage& message) override;

private:
    SystemPreferences& mPreferences;
};

} // namespace Quorvane
