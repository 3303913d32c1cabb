#pragma once

#include "Engine/EngineServices.h"

namespace Quorvane {

class Engine;
class MidiSyncManager;
class SystemPreferences;

// The system preferences object as the engine's start and stop see it: the
// object under the server root, its settings file (with its backup) and the
// values the engine reads.
class SystemPreferencesSeam : public EngineSystemPreferences {
public:
    // The preferences' scheduled writes wait for the engine's settings
    // restore (SystemPreferences::HoldScheduledWritesUntilLoaded).
    explicit SystemPreferencesSeam(SystemPreferences& preferences);
    // "Midi Clock Source" (now, after the start-up read and after each
    // change) sets the sync manager's sync state, and the engine's external
    // clock state shows in "Using Ext Clock". Before the engine starts; the
    // preferences, the engine and the sync manager must outlive the seam.
    void ConnectMidiSync(Engine& engine, MidiSyncManager& sync);
    // Undoes ConnectMidiSync; after the engine stopped, while the
    // preferences and the engine still live.
    void DisconnectMidiSync();

    ServerObject* GetObject() override;
    LoadResult LoadSettings() override;
    bool WriteSettings() override;
    std::string GetServerName() override;
    int GetGlobalChannel() override;
    // Hands the message to the preferences (MIDI input threads).
    void HandleSysEx(const MidiMessage& message) override;

private:
    SystemPreferences& mPreferences;
    Engine* mEngine = nullptr;
};

} // namespace Quorvane
