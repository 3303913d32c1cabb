#pragma once

#include <functional>
#include <string>

#include "Engine/DebugSettings.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

// "Debug Settings", a child of "System Preferences": keyboard layout, voice
// stealing limits and other service switches. Only "Keyboard Type", "Enable
// Progress" and "Always Load Original Program" are stored (inside the system
// preferences); the rest start at their defaults on every start. A change
// of "Keyboard Type" changes how key input is interpreted and is reported to
// the MIDI-interpretation callback.
//
// Threads: control side, under the object-tree lock.
class DebugSettings : public TypedStorableObjectBase<ZarnProtocolMessage::DebugSettings, ServerObject> {
public:
    // Reads and sets the piano-type edit flag behind "Enable Piano Type
    // Edit" (given 0 or 1). Either may be empty.
    struct PianoTypeEditFlag {
        std::function<bool()> get;
        std::function<void(int)> set;
    };

    explicit DebugSettings(PianoTypeEditFlag pianoTypeEditFlag = {});
    ~DebugSettings() override;

    // The stored part (also the buffer, stream and debug text forms).
    void WriteTo(ZarnProtocolMessage::DebugSettings& message) const;
    void ReadFrom(const ZarnProtocolMessage::DebugSettings& message);
    void Store(ZarnProtocolMessage::DebugSettings& message) const override { WriteTo(message); }
    void Recall(const ZarnProtocolMessage::DebugSettings& message) override { ReadFrom(message); }

    // Called after a change of a stored parameter (not while reading).
    void SetStoredChangeCallback(std::function<void()> callback) { mStoredChange = std::move(callback); }
    // Called after every change of "Keyboard Type", also while reading.
    void SetMidiInterpretationChangeCallback(std::function<void()> callback)
    {
        mMidiInterpretationChange = std::move(callback);
    }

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
    std::function<void()> mMidiInterpretationChange;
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
