#pragma once

#include <functional>
#include <string>

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"

namespace ZarnProtocolMessage {
class DebugSettings;
} // namespace ZarnProtocolMessage

namespace Quorvane {

// "Debug Settings", a child of "System Preferences": keyboard layout, voice
// stealing limits and other service switches. Only "Keyboard Type", "Enable
// Progress" and "Always Load Original Program" are stored (inside the system
// preferences); the rest start at their defaults on every start.
//
// Threads: control side, under the object-tree lock.
class DebugSettings : public ServerObject {
public:
    // Reads and sets the piano-type edit flag behind "Enable Piano Type
    // Edit" (given 0 or 1). Either may be empty.
    struct PianoTypeEditFlag {
        std::function<bool()> get;
        std::function<void(int)> set;
    };

    explicit DebugSettings(PianoTypeEditFlag pianoTypeEditFlag = {});
    ~DebugSettings() override;

    const char* GetStorageTypeName() override { return "DebugSettings"; }
    bool IsStorable() override { return true; }
    bool ReadFromBuffer(const std::string& buffer) override;
    bool WriteToBuffer(std::string& buffer) override;
    std::string DebugString() override;

    void WriteTo(ZarnProtocolMessage::DebugSettings& message);
    void ReadFrom(const ZarnProtocolMessage::DebugSettings& message);

    // Called after a change of a stored parameter (not while reading).
    void SetStoredChangeCallback(std::function<void()> callback) { mStoredChange = std::move(callback); }

    int GetKeyboardType() const { return mKeyboardType.GetIntValue(); }
    bool IsProgressEnabled() const { return mEnableProgress.IsOn(); }
    bool AlwaysLoadsOriginalProgram() const { return mAlwaysLoadOriginalProgram.IsOn(); }
    // -1 for none, else the synthesis thread every voice is forced onto.
    int GetForcedSynthesisThread() const { return mForceSynthesisThread.GetIntValue(); }
    BoolParameter& GetEnableProgressParameter() { return mEnableProgress; }

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

private:
    PianoTypeEditFlag mPianoTypeEditFlag;
    std::function<void()> mStoredChange;
    bool mReading = false;

    IntParameter mKeyboardType;
    BoolParameter mEnableProgress;
    BoolParameter mAlwaysLoadOriginalProgram;
    BoolParameter mEnablePianoTypeEdit;
    IntParameter mKeyContactIntervalBias;
    IntParameter mKeyContactIntervalOffset;
    IntParameter mLastOnInterval;
    IntParameter mLastOffInterval;
    IntParameter mMaxNumberOfVoicesToStart;
    IntParameter mSynthesisPredictiveCpuLimit;
    IntParameter mFixedSynthesisPredictiveCpuLimit;
    IntParameter mReactiveCpuLimit;
    IntParameter mCpuTempStealThreshold;
    IntParameter mMaxTemperatureStealing;
    IntParameter mCpuTempSlopeFactor;
    IntParameter mForceSynthesisThread;
};

} // namespace Quorvane
