#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Engine/EngineServices.h"
#include "MIDI/MidiClockFollower.h"
#include "MIDI/MidiDeviceGroup.h"
#include "MIDI/MidiInputDevice.h"

namespace Quorvane {

class AftertouchCurves;
class Context;
class EditTransactionThread;
class EngineBlockSchedule;
class EventManager;
class MidiClockBroadcaster;
class MidiSyncManager;
class ServerObject;
class SharedThreadTimer;
class SystemMeters;
class TaskQueue;
class ThreadWithContext;
class VoicePool;
template <class ThreadBase>
class TaskQueueThread;

// The engine: its start and stop, its MIDI input, its settings file and its
// background threads. The block schedule (EngineBlockSchedule) is the audio
// side; the engine context owns both.
//
// Start, in order (each step of a service that is not installed is skipped):
//  1. the product: Initialize, CreateMainOutput (under the server root);
//  2. the system preferences are added under the server root;
//  3. the product: CreateRootObject, CreateMidiRouter, CreateFrontPanel
//     (whose panel becomes a MIDI input of the engine), its settings file,
//     LoadCalibration, HasAftertouch;
//  4. the MIDI event groups: "External MIDI" and the "Event Manager" device
//     (started), both delivering to the engine;
//  5. settings restore: the system preferences read "Quorvane.preferences"
//     (or its backup copy);
//  6. the RPC server, with the API port and the "Server Name";
//     then the product's OnServerStarted (automatic import);
//  7. the engine's storage: the product allocates the voice models' storage
//     for the voice pool;
//  8. the background threads: "Engine BG Task", "Edit Transaction", the
//     system meters' timers (unless StartOptions says otherwise); the
//     background loader (the context's BackgroundLoader, then the product's
//     StartBackgroundLoader); the "Streaming" thread on the last core; then
//     the product's PreloadData and the sound-data preload, handed to
//     "Engine BG Task" (the main application watches its progress item).
// Stop runs the reverse: the shutting-down flag; the sounding tracks'
// ShutdownPerformances and their timer's stop; the product's
// ShutdownPerformances and Shutdown; WriteGlobalSettings; a running preload
// is cancelled; the background loader (the product's StopBackgroundLoader,
// then the context's loader) and threads; the "Streaming" thread; the
// meters; the RPC server; the MIDI groups; the
// system preferences leave the server root; the product's Destroy.
//
// MIDI sync: the clock follower listens to "External MIDI", and the clock
// broadcaster (a thread, started with the MIDI groups) sends the engine's
// internal clock to "External MIDI". UpdateMidiSync applies the MIDI sync
// manager's state (the "Midi Clock Source" the system preferences give it):
// "Off" neither follows nor sends; "Internal" sends; "External" follows the
// incoming clock; "Auto" follows it while one arrives and sends otherwise.
// It runs at start, after the settings restore, and every
// kMidiSyncIntervalMs with the background threads.
//
// MIDI input arrives on the input threads (MIDI ports, the event manager,
// the panel). Short messages are queued for the next sub-rate pass; system
// exclusive is handled there and then (see HandleMidiMessage).
//
// Start and Stop are for one control thread, and the audio loop may run or
// not meanwhile.
class Engine : private MidiInputDevice::Listener {
public:
    static constexpr const char* kBackgroundThreadName = "Engine BG Task";
    static constexpr int kSettingsWriteDelayMs = 1000;
    static constexpr int kDefaultApiPort = 50000;
    static constexpr int kMidiSyncIntervalMs = 100;

    struct StartOptions {
        int apiPort = kDefaultApiPort;
        int startMode = 0;
        // Where the product's settings file lives; empty: the file system's
        // data root.
        std::string settingsFolder;
        bool startBackgroundThreads = true;
    };

    Engine(Context& context, ServerObject& serverRoot, EngineBlockSchedule& schedule, VoicePool& voices,
           SystemMeters* meters);
    // Stops the engine if it runs.
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Before Start.
    void SetServices(const EngineServices& services) { mServices = services; }
    const EngineServices& GetServices() const { return mServices; }

    bool Start(const StartOptions& options);
    bool Start() { return Start(StartOptions()); }
    void Stop();
    bool IsStarted() const { return mStarted.load(std::memory_order_acquire); }
    bool IsShuttingDown() const;
    // No client sub-rate work while shutting down or suspended (until the
    // next sub-rate pass begins).
    bool IsAvailableForClients() const;

    // The settings folder in use (the product's settings file).
    const std::string& GetSettingsFolder() const { return mSettingsFolder; }

    // (Re)starts the 1000 ms timer after which WriteGlobalSettings runs,
    // unless shutdown has begun. One due before Start's settings restore
    // waits for it (the stored settings are read first).
    void ScheduleGlobalSettingsWrite();
    // Writes the system preferences' settings file, then the product's
    // settings. False (with an "ERROR: " line) when a write failed.
    bool WriteGlobalSettings();
    // The system preferences read their settings file (or its backup). False
    // when nothing was read (an "ERROR: " line when a file was there but
    // did not read): the preferences keep their values.
    bool RestoreGlobalSettings();

    // Runs `task` on the "Engine BG Task" thread (at once on the caller
    // while that thread does not run).
    void PostBackgroundTask(std::function<void()> task);

    // The hold: while it is set, the start-up performance that the end of
    // the sound-data load asks for waits; releasing the hold posts it, once.
    // Any thread.
    void SetHold(bool hold);
    bool IsHeld() const;
    // Posts the product's SelectStartupPerformance to "Engine BG Task", or,
    // while held, records the request for the release. The sound-data load
    // asks for it when it ends.
    void RequestStartupPerformance();
    bool IsStartupPerformancePending() const;

    // The activity-prevented flag: while it is set, incoming MIDI (the
    // panel's included) is dropped. Set by request (the product service's
    // PreventActivity) and, on its own, while the sound data loads; either
    // keeps it set. Any thread.
    void SetActivityPrevented(bool prevented);
    bool IsActivityPrevented() const { return mActivityPrevented.load(std::memory_order_acquire) != 0; }
    bool IsActivityPreventedByRequest() const
    {
        return (mActivityPrevented.load(std::memory_order_acquire) & kActivityPreventedByRequest) != 0;
    }

    MidiDeviceGroup& GetExternalMidi() { return mExternalMidi; }
    // Null before Start.
    EventManager* GetEventManager() { return mEventManager.get(); }
    MidiInputDevice* GetFrontPanel() { return mFrontPanel; }
    // The engine listens to another input device of the instrument (its
    // keyboard), as it listens to the panel's, until StopListeningTo.
    void ListenTo(MidiInputDevice& device) { device.AddListener(this); }
    void StopListeningTo(MidiInputDevice& device) { device.RemoveListener(this); }
    EngineBlockSchedule& GetBlockSchedule() { return mSchedule; }
    ServerObject& GetServerRoot() { return mServerRoot; }
    bool HasAftertouch() const { return mHasAftertouch; }
    // The aftertouch curves (AftertouchCurves), installed at Start when the
    // product has aftertouch; null otherwise. Any thread, no lock.
    const AftertouchCurves* GetAftertouchCurves() const { return mAftertouchCurves.load(std::memory_order_acquire); }

    // Told whether MIDI sync follows an external clock, each time that
    // changes (under the object-tree write lock, on the thread running
    // UpdateMidiSync): the system preferences' "Using Ext Clock". Before
    // Start.
    void SetExternalClockListener(std::function<void(bool following)> listener)
    {
        mExternalClockListener = std::move(listener);
    }
    // Applies the MIDI sync manager's sync state (see above). Control side;
    // takes the object-tree write lock when the listener is to be told, so
    // the caller must not hold the tree lock.
    void UpdateMidiSync();
    bool IsFollowingExternalClock() const { return mFollowingExternalClock.load(std::memory_order_relaxed); }

    MidiClockFollower& GetMidiClockFollower() { return mClockFollower; }
    // Null before the first Start.
    MidiClockBroadcaster* GetMidiClockBroadcaster() { return mClockBroadcaster.get(); }

    // A MIDI input of the engine (what the groups and devices deliver to).
    MidiInputDevice::Listener& GetMidiListener() { return *this; }

    // The identity request: F0 7E, device 7F or `globalChannel`, 06 01, F7
    // (exactly 6 bytes).
    static bool IsIdentityRequest(const MidiMessage& message, int globalChannel);

private:
    // MIDI input threads. Nothing while activity is prevented. System
    // exclusive: the product's HandleSysEx (true ends it); an identity
    // request answers the product's identity reply to every output of
    // "External MIDI"; anything else goes to the system preferences and then
    // to the product's main output. Other messages are queued for the
    // sub-rate pass (whose product stage gets the program changes from the
    // external ports after the sounding tracks).
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override;
    void HandleSysEx(const MidiMessage& message);

    // Hands the sound-data preload to "Engine BG Task" (or runs it here
    // without background threads), followed by the start-up performance
    // request.
    void StartSoundDataPreload();
    void SetLoadingSoundData(bool loading);
    void PostStartupPerformance();
    void StartBackgroundThreads();
    void StopBackgroundThreads();

    Context& mContext;
    ServerObject& mServerRoot;
    EngineBlockSchedule& mSchedule;
    VoicePool& mVoices;
    SystemMeters* const mMeters;
    EngineServices mServices;

    std::string mSettingsFolder;
    MidiDeviceGroup mExternalMidi{MidiDeviceGroup::kExternalMidiName};
    std::unique_ptr<EventManager> mEventManager;
    MidiSyncManager* mMidiSync = nullptr;
    MidiClockFollower mClockFollower;
    // Kept after Stop until the engine goes: the audio side may still hold
    // it as the sync manager's clock output for the block it runs.
    std::unique_ptr<MidiClockBroadcaster> mClockBroadcaster;
    std::unique_ptr<SharedThreadTimer> mMidiSyncTimer;
    std::function<void(bool)> mExternalClockListener;
    std::atomic<bool> mFollowingExternalClock{false};
    std::mutex mMidiSyncMutex;  // one UpdateMidiSync at a time
    MidiInputDevice* mFrontPanel = nullptr;
    bool mPreferencesAdded = false;
    bool mServerStarted = false;
    bool mHasAftertouch = false;
    std::atomic<const AftertouchCurves*> mAftertouchCurves{nullptr};

    std::unique_ptr<TaskQueueThread<ThreadWithContext>> mBackgroundThread;
    std::unique_ptr<EditTransactionThread> mEditTransactionThread;
    std::unique_ptr<SharedThreadTimer> mSettingsTimer;
    std::mutex mSettingsMutex;  // one settings write at a time
    // Under mSettingsMutex. A timed write before the start's settings
    // restore (step 5) would put the defaults over the stored settings: it
    // is held and made once the restore is done.
    bool mSettingsRestored = false;
    bool mSettingsWriteHeld = false;

    mutable std::mutex mHoldMutex;  // the hold and the pending request change together
    bool mHold = false;
    bool mStartupPerformancePending = false;

    static constexpr std::uint8_t kActivityPreventedByRequest = 1;
    static constexpr std::uint8_t kActivityPreventedByLoad = 2;
    std::atomic<std::uint8_t> mActivityPrevented{0};

    std::atomic<bool> mStarted{false};
};

} // namespace Quorvane
