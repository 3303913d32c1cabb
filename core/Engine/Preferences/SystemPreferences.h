#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bank/ScaleAndKey.pb.h"
#include "Engine/Preferences/DebugSettings.h"
#include "Engine/Preferences/PreferencesFile.h"
#include "Engine/Preferences/TestSignalGenerator.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/StringParameter.h"
#include "Parameter/UuidParameter.h"
#include "Storage/ServerObject.h"

namespace ZarnProtocolMessage {
class SystemPreferences;
} // namespace ZarnProtocolMessage

namespace Quorvane {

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
// change of "Network IP Node" sets "Server Name" to "Zarn tessaloom <node>".
//
// Threads: control side, under the object-tree write lock; the timer
// callbacks take the object-tree read lock of the object's context.
class SystemPreferences : public ServerObject {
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
    };

    SystemPreferences();
    explicit SystemPreferences(Options options);
    // Stops the timers (waiting for a running callback, which takes the
    // object-tree read lock: do not destroy it while this thread holds the
    // write lock and a timer may be due), then makes a pending write.
    ~SystemPreferences() override;

    const char* GetStorageTypeName() override { return "SystemPreferences"; }
    bool IsStorable() override { return true; }
    bool ReadFromBuffer(const std::string& buffer) override;
    bool WriteToBuffer(std::string& buffer) override;
    std::string DebugString() override;

    // The message as the file stores it. Writes "USB Gadget Mode" into the
    // system's gadget configuration when it differs from what that holds.
    void WriteTo(ZarnProtocolMessage::SystemPreferences& message);
    // Applies a message (parsed completely beforehand); changes made here do
    // not schedule a write.
    void ReadFrom(const ZarnProtocolMessage::SystemPreferences& message);

    // Reads the file at start (the backup when the file does not read), then
    // switches "Enable Progress" on. False when neither reads; the settings
    // then keep their defaults. Caller holds the object-tree write lock.
    bool LoadAtStart();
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
    int GetMasterTuneCents() const { return mMasterTune.GetIntValue(); }
    int GetTransposeSemitones() const { return mTranspose.GetIntValue(); }
    int GetOctaveShift() const { return mOctaveShift.GetIntValue(); }
    // "SST Hold Time" as a count of 128-frame units at 48 kHz, rounded up.
    int GetSstHoldTimeBlocks() const;
    // Whether a newly selected performance reloads its programs from the
    // sound database (non-0: yes).
    int GetProgramReloadFlag() const { return mProgramReloadFlag.load(); }
    void SetProgramReloadFlag(int flag) { mProgramReloadFlag.store(flag); }
    std::vector<ZarnProtocolMessage::ScaleAndKey> GetScaleList() const;

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

private:
    void ScheduleWrite();
    void WriteFromTimer();
    void AnnounceFromTimer();

    Options mOptions;
    PreferencesFile mFile;
    bool mReading = false;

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
    IntParameter mScale;
    ServerObject mScaleList{"Scale List"};
    ServerObject mVersion{"Version"};
    ReadOnlyStringParameter mVersionText;
    DebugSettings mDebugSettings;
    TestSignalGenerator mTestSignalGenerator;

    mutable std::mutex mScaleMutex;
    std::vector<ZarnProtocolMessage::ScaleAndKey> mScaleEntries;

    std::atomic<int> mProgramReloadFlag{0};
    std::atomic<bool> mWritePending{false};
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
