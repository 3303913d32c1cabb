/*
 * Forwards the engine's requests about settings, server name, global channel and SysEx to the
 * preferences object, and links the MIDI clock state in both directions. ConnectMidiSync installs
 * one callback on the engine and one on the preferences; DisconnectMidiSync clears both.
 */
#include "Engine/SystemPreferencesSeam.h"

#include <system_error>

#include "Engine/Engine.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "MIDI/MidiSyncManager.h"

namespace Quorvane {

SystemPreferencesSeam::SystemPreferencesSeam(SystemPreferences& preferences) : mPreferences(preferences)
{
    // The product's objects change the preferences while the engine builds
    // them, before it reads the file (its step 5).
    mPreferences.HoldScheduledWritesUntilLoaded();
}

void SystemPreferencesSeam::DisconnectMidiSync()
{
    // Null means not connected, so a call before ConnectMidiSync or a second call does nothing.
    if (mEngine == nullptr)
        return;
    mEngine->SetExternalClockListener({});
    mPreferences.SetMidiClockSourceFunction({});
    mEngine = nullptr;
}

void SystemPreferencesSeam::ConnectMidiSync(Engine& engine, MidiSyncManager& sync)
{
    mEngine = &engine;
    SystemPreferences& preferences = mPreferences;
    // The callbacks capture the preferences and the sync manager by reference, not the seam
    // itself.
    engine.SetExternalClockListener([&preferences](bool following) { preferences.SetUsingExternalClock(following); });
    preferences.SetMidiClockSourceFunction([&sync](int source) { sync.SetSyncState(source); });
}

ServerObject* SystemPreferencesSeam::GetObject()
{
    return &mPreferences;
}

EngineSystemPreferences::LoadResult SystemPreferencesSeam::LoadSettings()
{
    if (mPreferences.LoadAtStart())
        return LoadResult::LOADED;
    const PreferencesFile& file = mPreferences.GetFile();
    std::error_code ignored;
    // After a failed load, either file being present means UNREADABLE; MISSING needs both to be
    // absent. An error from the check counts as absent instead of throwing.
    const bool present = std::filesystem::exists(file.GetPath(), ignored) ||
                         std::filesystem::exists(file.GetBackupPath(), ignored);
    return present ? LoadResult::UNREADABLE : LoadResult::MISSING;
}

bool SystemPreferencesSeam::WriteSettings()
{
    return mPreferences.WriteFileNow();
}

std::string SystemPreferencesSeam::GetServerName()
{
    Object* name = mPreferences.FindChildByName("Server Name");
    if (!name)
        return {};
    const ParameterValue value = name->GetValue();
    // A value that is not a string gives the same empty name as a missing child.
    return value.IsString() ? std::string(value.GetString()) : std::string();
}

int SystemPreferencesSeam::GetGlobalChannel()
{
    return mPreferences.GetGlobalMidiChannel();
}

void SystemPreferencesSeam::HandleSysEx(const MidiMessage& message)
{
    mPreferences.HandleSysEx(message);
}

} // namespace Quorvane
