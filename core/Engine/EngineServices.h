#pragma once

#include <cstdint>
#include <string>

#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"

namespace Quorvane {

class MidiInputDevice;
class PreloadProductHooks;
class ServerObject;
class VoicePool;

// The services the engine's start and stop call into that other layers
// provide. Each is optional: with one absent its steps are skipped. All
// calls run on the thread that starts or stops the engine unless noted.

// The system preferences ("|System Preferences"), kept in the settings file
// "Quorvane.preferences" with a backup copy; the service reads and writes the
// file itself.
class EngineSystemPreferences {
public:
    enum class LoadResult {
        LOADED,      // from the file or its backup
        MISSING,     // neither exists (first start)
        UNREADABLE,  // there is a file, but neither it nor the backup reads
    };

    virtual ~EngineSystemPreferences() = default;
    // The preferences object; the engine adds it under the server root.
    virtual ServerObject* GetObject() = 0;
    // Reads the settings file (or its backup when the file does not read).
    // Unless LOADED the preferences keep their values. The caller holds the
    // object-tree write lock.
    virtual LoadResult LoadSettings() = 0;
    // Writes the settings file (and its backup). False when it could not be
    // written. The caller holds the object-tree read lock.
    virtual bool WriteSettings() = 0;
    // "Server Name", announced by the RPC server.
    virtual std::string GetServerName() { return {}; }
    // The global MIDI channel, 0 .. 15.
    virtual int GetGlobalChannel() { return 0; }
    // System exclusive the engine passes on (MIDI input threads).
    virtual void HandleSysEx(const MidiMessage& message) {}
};

// The RPC server's slot.
class EngineRpcServer {
public:
    virtual ~EngineRpcServer() = default;
    // Starts serving on `port` (notifications on port + 1) and announces
    // `serverName` when `publish` is set.
    virtual bool Start(int port, const std::string& serverName, bool publish) = 0;
    virtual void Stop() = 0;
};

// The product's part in the engine's start and stop, and in its MIDI input.
// Every hook does nothing by default.
class EngineProduct {
public:
    virtual ~EngineProduct() = default;

    // --- Start, in this order (see Engine::Start). ---
    virtual void Initialize() {}
    // Creates the main output and adds it under `serverRoot`.
    virtual void CreateMainOutput(ServerObject& serverRoot) {}
    // Creates the root object and adds it under `serverRoot`.
    virtual void CreateRootObject(ServerObject& serverRoot) {}
    virtual void CreateMidiRouter() {}
    // The front panel, registered as a MIDI device (null for none).
    virtual MidiInputDevice* CreateFrontPanel(int startMode) { return nullptr; }
    // Reads the root object's settings from "<root name>.settings" in
    // `settingsFolder`, or recalls its defaults.
    virtual void RestoreProductSettings(const std::string& settingsFolder) {}
    virtual void LoadCalibration() {}
    virtual bool HasAftertouch() { return false; }
    // After the RPC server started: the sound library's automatic import.
    virtual void OnServerStarted() {}
    // The voice models' storage (patch slots, and every vector of `voices`)
    // and the mixer's audio input source descriptor.
    virtual void AllocateEngineStorage(VoicePool& voices) {}
    virtual void StartBackgroundLoader() {}
    // Before the start-up performance is prepared, as the engine hands the
    // sound-data preload to its background thread.
    virtual void PreloadData() {}
    // The product's answers to the sound-data preload (null: none).
    virtual PreloadProductHooks* GetPreloadHooks() { return nullptr; }
    // Once the sound data has loaded, on "Engine BG Task" (deferred while
    // the engine is held): the performance the instrument starts with.
    virtual void SelectStartupPerformance() {}

    // --- Stop, in this order (see Engine::Stop). ---
    // The sounding-track manager's timer stops and the performances are
    // shut down.
    virtual void ShutdownPerformances() {}
    virtual void Shutdown() {}
    // Writes the root object's settings file (when it is storable).
    virtual bool WriteProductSettings(const std::string& settingsFolder) { return true; }
    virtual void StopBackgroundLoader() {}
    // Deletes the MIDI router, the root object and the product's objects.
    virtual void Destroy() {}

    // --- MIDI input (MIDI input threads). ---
    // System exclusive offered first to the MIDI router; true ends it.
    virtual bool HandleSysEx(const MidiMessage& message) { return false; }
    // The 13 bytes of the identity reply (between F0 and F7); false for none.
    virtual bool GetIdentityReply(std::uint8_t reply[13]) { return false; }
    // System exclusive after the preferences had it (the main output's
    // master volume).
    virtual void HandleMainOutputSysEx(const MidiMessage& message) {}
    // (Program changes reach the product on the sub-rate pass, after the
    // sounding tracks: ProductBlockHooks::HandleProgramChange.)
};

// The sounding-track manager's part in the engine's stop: the engine shuts
// the performances down, then stops the manager's timer. Called without the
// object-tree lock (the timer's callback takes it).
class EngineSoundingTracks {
public:
    virtual ~EngineSoundingTracks() = default;
    // Detaches every sounding and pending performance; later changes do
    // nothing.
    virtual void ShutdownPerformances() = 0;
    // Stops the manager's timer, waiting for a running callback.
    virtual void StopTimer() = 0;
};

// The engine's seams together.
struct EngineServices {
    EngineProduct* product = nullptr;
    EngineSystemPreferences* preferences = nullptr;
    EngineRpcServer* server = nullptr;
    EngineSoundingTracks* soundingTracks = nullptr;
};

} // namespace Quorvane
