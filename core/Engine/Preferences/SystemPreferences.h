#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bank/ScaleAndKey.pb.h"
#include "Engine/Preferences/DebugSettings.h"
#include "Engine/Preferences/GlobalScaleList.h"
#include "Engine/Preferences/PreferencesFile.h"
#include "Engine/Preferences/TestSignalGenerator.h"
#include "Engine/SystemPreferences.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ObjectIndex.h"
#include "Parameter/ReadOnlyIntParameter.h"
#include "Parameter/StringParameter.h"
#include "Parameter/UuidParameter.h"
#include "Storage/JoinedClientsOnly.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

class MidiMessage;
class ServicePublisher;
class SharedThreadTimer;

// "|System Preferences": the instrument-wide settings, kept in the file
// "Quorvane.preferences" (with a ".bak" backup) in the internal root.
//
// Any change of a stored parameter (its own or a stored one of "Debug
// Settings"), except changes made while reading, schedules a write of the
// file on the shared timer, 1000 ms after the last change. A change of
// "Server Name" renews the service announcement and the host name 2000 ms
// after the last change, when the name differs from the one announced; a
// change of "Network IP Node" gives the product the new device number (which
// names the server), or, without a product, sets "Server Name" to
// "Zarn tessaloom <node>" itself.
//
// Not stored, and never scheduling a write: "Update Network IP Address" (a
// trigger that reads "Network IP Address" from the network interface),
// "Software Update Source Path", "Trigger Software Update" (a trigger that
// starts the update from that path and puts the outcome into "Software
// Update Response"), "Using Ext Clock", "Auto LCD Dark State", "Version",
// "Test Signal Generator" and the unstored parameters of "Debug Settings".
// Both triggers fall back to off once they have acted.
//
// The update's road through the preferences meets the same checks as the
// file-system service's StartSystemUpdate: the source path is resolved
// inside the file system's roots (FileSystem::StartSystemUpdate; a path
// outside them, or one that ".." or a link leads out, is refused with the
// text "The update path is outside the file system"), and the trigger checks
// the staged folder. "Software Update Source Path" and "Trigger Software
// Update" carry the JoinedClientsOnly mark: over the network only a client
// that has joined may set them.
//
// A change of a setting that decides how MIDI input is interpreted ("Global
// Channel", "Local Control", "Convert Position", "Velocity Curve",
// "Aftertouch Curve", and "Keyboard Type" of "Debug Settings") resets the
// sounding performances' channel values (Options::resetChannelValues), once
// per change, or once at the end of a read that changed any of them.
//
// Threads: control side, under the object-tree write lock; the timer
// callbacks take the object-tree read lock of the object's context.
class SystemPreferences : public TypedStorableObjectBase<ZarnProtocolMessage::SystemPreferences, ServerObject> {
public:
    static constexpr int kDefaultWriteDelayMs = 1000;
    static constexpr int kDefaultAnnounceDelayMs = 2000;
    static constexpr const char* kFileName = "Quorvane.preferences";

    struct Options {
        // Empty: FileSystem's internal root / kFileName.
        std::filesystem::path file;
        bool hasAftertouch = true;
        int writeDelayMs = kDefaultWriteDelayMs;
        int announceDelayMs = kDefaultAnnounceDelayMs;
        DebugSettings::PianoTypeEditFlag pianoTypeEditFlag;
        // The sounding-track manager's channel reset; may be empty.
        std::function<void()> resetChannelValues;
        // The engine's scale-settings refresh, after any change of the
        // "Scale List" entries; may be empty.
        std::function<void()> refreshScaleSettings;
        // The product's device-number setter (it names the server); when
        // empty, a node change sets "Server Name" directly.
        std::function<void(int)> setDeviceNumber;
        // Starts a software update from a folder; false with the reason in
        // the text when it cannot. Empty: FileSystem::StartSystemUpdate (the
        // path resolved inside the roots, then SystemUtil's trigger).
        std::function<bool(const std::string& path, std::string& response)> triggerSoftwareUpdate;
        // The network interface whose IPv4 address "Network IP Address"
        // shows.
        std::string networkInterface = "usb0";
        // The program's version text, shown by "Version" of "Version".
        std::string versionText;
        // Told the "Midi Clock Source" value (0 "Off", 1 "Internal",
        // 2 "External", 3 "Auto") after every change, also one made while
        // reading; may be empty. See SetMidiClockSourceFunction.
        std::function<void(int)> midiClockSourceChanged;
    };

    SystemPreferences();
    explicit SystemPreferences(Options options);
    // Stops the timers (waiting for a running callback, which takes the
    // object-tree read lock: do not destroy it while this thread holds the
    // write lock and a timer may be due), then makes a pending write.
    ~SystemPreferences() override;

    // The message as the file stores it (also the buffer, stream and debug
    // text forms). Writes "USB Gadget Mode" into the system's gadget
    // configuration when it differs from what that holds.
    void WriteTo(ZarnProtocolMessage::SystemPreferences& message);
    // Applies a message (parsed completely beforehand); changes made here do
    // not schedule a write.
    void ReadFrom(const ZarnProtocolMessage::SystemPreferences& message);
    void Store(ZarnProtocolMessage::SystemPreferences& message) const override;
    void Recall(const ZarnProtocolMessage::SystemPreferences& message) override;
    // As the base's, but parsing into an arena whose first block lies on
    // the calling thread's stack (8 KiB), so a read allocates only for a
    // larger message.
    bool ReadFromBuffer(const std::string& buffer) override;
    bool ReadFromStream(CodedStreamInput& stream) override;

    // System exclusive that the engine passes on (MIDI input threads; takes
    // no lock and touches no object). A message that is not one complete,
    // 7-bit clean F0 .. F7 message is refused with an error line. No
    // preferences request is defined, so every message is left for the
    // engine's next handler: the result is always false.
    bool HandleSysEx(const MidiMessage& message);
    // System-exclusive messages refused as malformed.
    int GetRefusedSysExCount() const { return mRefusedSysEx.load(); }

    // Reads the interface's IPv4 address into "Network IP Address" (empty
    // when the interface has none).
    void UpdateNetworkAddress();
    // "Using Ext Clock": whether MIDI sync follows an external clock.
    void SetUsingExternalClock(bool on);
    // Replaces the receiver of "Midi Clock Source" changes and tells it the
    // current value at once (empty: none). Control side.
    void SetMidiClockSourceFunction(std::function<void(int)> function);
    int GetMidiClockSource() const { return mMidiClockSource.GetIntValue(); }
    bool IsUsingExternalClock() const { return mUsingExternalClock.GetRawValue(); }
    // "Auto LCD Dark State": whether the screen has been darkened for
    // inactivity.
    void SetAutoLcdDarkState(bool on);

    // Reads the file at start (the backup when the file does not read), then
    // switches "Enable Progress" on. False when neither reads; the settings
    // then keep their defaults. Caller holds the object-tree write lock.
    bool LoadAtStart();
    // From now until LoadAtStart, the scheduled write (after a change) is
    // not made but stays pending; LoadAtStart schedules it again. For an
    // owner that reads the file only after the object tree is built (the
    // engine's start): a write before would replace the stored preferences
    // with the defaults, and the damaged file with them before its backup
    // is used. WriteFileNow is unaffected.
    void HoldScheduledWritesUntilLoaded() { mWritesHeldUntilLoaded.store(true); }
    // Writes the file now (caller holds the object-tree lock, or no other
    // thread uses the tree). Cancels a scheduled write.
    bool WriteFileNow();
    // Makes a scheduled write at once under the object-tree read lock; no-op
    // when none is pending.
    void FlushPendingWrite();
    bool IsWritePending() const { return mWritePending.load(); }
    // Completed writes of the file (tests and diagnostics).
    int GetWriteCount() const { return mWriteCount.load(); }
    // Waits until at least `count` writes have completed or the timeout
    // passed; true when they have.
    bool WaitForWriteCount(int count, int timeoutMs) const;

    const PreferencesFile& GetFile() const { return mFile; }
    void SetServicePublisher(ServicePublisher* publisher);

    DebugSettings& GetDebugSettings() { return mDebugSettings; }
    TestSignalGenerator& GetTestSignalGenerator() { return mTestSignalGenerator; }

    // Cached values, readable on any thread.
    int GetGlobalMidiChannel() const { return mGlobalChannel.GetIntValue(); }
    bool IsLocalControlOn() const { return mLocalControl.IsOn(); }
    // "Aftertouch Curve": the curve number 0 .. 7 (AftertouchCurves).
    int GetAftertouchCurve() const { return mAftertouchCurve.GetIntValue(); }
    int GetMasterTuneCents() const { return mMasterTune.GetIntValue(); }
    int GetTransposeSemitones() const { return mTranspose.GetIntValue(); }
    int GetOctaveShift() const { return mOctaveShift.GetIntValue(); }
    // "Patch/Prog/Perf Transpose" is "Transposes Scale": the scale moves with
    // the patch's, program's, track's and performance's transposes (the
    // voices look it up for the key before them); "Works Within Scale":
    // the transposed key looks itself up.
    bool IsScaleMovedByLayerTransposes() const { return mPatchProgPerfTranspose.GetIntValue() == 1; }
    // The automatic power-off time in minutes: 240 while "Auto Power Off"
    // is on, else 0 (off).
    int GetAutoPowerOffMinutes() const;
    const std::string& GetVersionText() const { return mOptions.versionText; }
    // "SST Hold Time" as a count of 64-frame blocks at 48 kHz, rounded up.
    int GetSstHoldTimeBlocks() const;
    // Whether a newly selected performance reloads its programs from the
    // sound database (non-0: yes).
    int GetProgramReloadFlag() const { return mProgramReloadFlag.load(); }
    void SetProgramReloadFlag(int flag) { mProgramReloadFlag.store(flag); }
    // The "Scale List" entries' messages (caller holds the object-tree lock).
    std::vector<ZarnProtocolMessage::ScaleAndKey> GetScaleList() const;
    GlobalScaleList& GetScaleListObject() { return mScaleList; }

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

private:
    void ScheduleWrite();
    void WriteFromTimer();
    void AnnounceFromTimer();
    void MidiInterpretationChanged();
    void ScaleListChanged();
    void TriggerSoftwareUpdate();
    bool IsUnstored(const Object* child) const;

    Options mOptions;
    PreferencesFile mFile;
    bool mReading = false;
    bool mChannelResetPending = false;
    bool mScaleRefreshPending = false;
    std::atomic<int> mRefusedSysEx{0};

    // Children, in order.
    IntParameter mMasterTune;
    IntParameter mTranspose;
    IntParameter mOctaveShift;
    IntParameter mVelocityCurve;
    IntParameter mAftertouchCurve;
    IntParameter mMidiClockSource;
    IntParameter mConvertPosition;
    IntParameter mPatchProgPerfTranspose;
    IntParameter mUsbGadgetMode;
    IntParameter mSstHoldTime;
    IntParameter mAutoPowerOff;
    IntParameter mNetworkNode;
    IntParameter mGlobalChannel;
    BoolParameter mLocalControl;
    StringParameter mServerName;
    StringParameter mAdhocSsid;
    UuidParameter mLastSelectedPerformance;
    BoolParameter mUseGlobalScale;
    mutable GlobalScaleList mScaleList;
    // The selected entry of the scale list (built after the list, which it
    // follows).
    ObjectIndex mScale{"Scale", &mScaleList};
    BoolParameter mUpdateNetworkAddress;
    ReadOnlyStringParameter mNetworkAddress;
    StringParameter mSoftwareUpdateSourcePath;
    BoolParameter mTriggerSoftwareUpdate;
    ReadOnlyStringParameter mSoftwareUpdateResponse;
    ReadOnlyBoolParameter mUsingExternalClock;
    ReadOnlyBoolParameter mAutoLcdDarkState;
    ServerObject mVersion{"Version"};
    ReadOnlyStringParameter mVersionText;
    DebugSettings mDebugSettings;
    TestSignalGenerator mTestSignalGenerator;
    // Set over the network by joined clients only (after what they mark).
    JoinedClientsOnly::Mark mSourcePathMark{mSoftwareUpdateSourcePath};
    JoinedClientsOnly::Mark mTriggerMark{mTriggerSoftwareUpdate};

    std::atomic<int> mProgramReloadFlag{0};
    std::atomic<bool> mWritePending{false};
    std::atomic<bool> mWritesHeldUntilLoaded{false};
    std::atomic<int> mWriteCount{0};
    mutable std::mutex mWriteMutex;  // serialises writes of the file
    mutable std::condition_variable mWritten;

    std::mutex mAnnounceMutex;
    ServicePublisher* mPublisher = nullptr;
    std::string mAnnouncedName;

    std::unique_ptr<SharedThreadTimer> mWriteTimer;
    std::unique_ptr<SharedThreadTimer> mAnnounceTimer;
};

} // namespace Quorvane
