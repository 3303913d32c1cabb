#pragma once

#include <cstddef>
#include <memory>

#include "Engine/Context/Context.h"

namespace Quorvane {

class BackgroundLoader;
class DynamicObjectPoolManager;
class Engine;
class EngineBlockSchedule;
class MidiSyncManager;
class ProgressList;
class ServerObject;
class SystemMeters;
class VoiceInitialStatePool;
class VoicePool;
struct ProductNoteLimit;

// The engine context of the engine layer: the context base plus the engine's
// own components, added in this order (and destroyed in the reverse one):
// the shared timer thread's context (only one engine context may live at a
// time), the background loader, the pool manager (over the tree lock and
// the loader), the progress list ("|Progress", under the server root), the
// product's note limit, the voice initial-state pool and the voice pool
// (sized by the product's voice count), the MIDI sync manager, the block
// schedule (audio threads, MIDI input queue, CPU usage), the system meters
// ("|Meters", under the server root) and the engine. Layers above add
// theirs after these; all are found with GetComponent<T>().
//
// The server root (the object whose children are "|Meters", "|System
// Preferences", ...) is a member and outlives every component.
//
// Construction installs the context as the constructing thread's sContext
// for its own duration only; callers install it where they need it.
// Destruction stops the engine first.
class EngineContext : public Context {
public:
    struct Options {
        // The product's voice count; "Max # of Notes" allows at most
        // min(voices, 64).
        int voiceCount = 64;
        // Voice vectors; 0 for the pool's default.
        std::size_t vectorCount = 0;
        int meterIntervalMs = 1000;
        // The sample heap, in MiB (the product's size).
        int pcmHeapMegabytes = 275;
        // Scan the collections folder for sample banks while being built.
        bool loadSampleBanks = true;
    };

    EngineContext();
    explicit EngineContext(const Options& options);
    ~EngineContext() override;

    ServerObject& GetServerRoot() { return *mServerRoot; }
    Engine& GetEngine() { return *mEngine; }
    EngineBlockSchedule& GetBlockSchedule() { return *mSchedule; }
    VoicePool& GetVoicePool() { return *mVoicePool; }
    VoiceInitialStatePool& GetVoiceInitialStatePool() { return *mInitialStates; }
    MidiSyncManager& GetMidiSyncManager() { return *mMidiSync; }
    SystemMeters& GetSystemMeters() { return *mMeters; }
    BackgroundLoader& GetBackgroundLoader() { return *mLoader; }
    DynamicObjectPoolManager& GetPoolManager() { return *mPoolManager; }
    ProgressList& GetProgressList() { return *mProgressList; }

private:
    std::unique_ptr<ServerObject> mServerRoot;
    BackgroundLoader* mLoader = nullptr;
    DynamicObjectPoolManager* mPoolManager = nullptr;
    ProgressList* mProgressList = nullptr;
    ProductNoteLimit* mNoteLimit = nullptr;
    VoiceInitialStatePool* mInitialStates = nullptr;
    VoicePool* mVoicePool = nullptr;
    MidiSyncManager* mMidiSync = nullptr;
    EngineBlockSchedule* mSchedule = nullptr;
    SystemMeters* mMeters = nullptr;
    Engine* mEngine = nullptr;
};

} // namespace Quorvane
