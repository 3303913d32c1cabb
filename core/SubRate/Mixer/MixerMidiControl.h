#pragma once

#include "Bank/MixerMidiControl.pb.h"
#include "Parameter/BoolParameter.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

// The switches that let MIDI controllers 7 (volume), 10 (pan) and 11
// (expression) of a channel act on its owner's mixer values: "Enable CC#7",
// "Enable CC#10" (only when built with the pan switch; otherwise the member
// stays outside the tree and is never stored, recalled or reset) and
// "Enable CC#11", in that order, each "Bool Non-Modulatable" and starting at
// the owner's default. The owners apply the laws below in their per-block
// computation while a switch is on.
//
// Stored as ZarnProtocolMessage::MixerMidiControl; `enable_cc10` only by
// owners with the pan switch.
//
// Threads: control side under the object-tree lock; the owners read the
// switches and the laws in the sub-rate pass (lock-free).
class MixerMidiControl : public ServerObject {
public:
    static constexpr const char* kName = "Mixer MIDI Control";
    static constexpr int kVolumeController = 7;
    static constexpr int kPanController = 10;
    static constexpr int kExpressionController = 11;

    // `name` must outlive the object ("Mixer MIDI Control" for every owner).
    MixerMidiControl(const char* name, bool withPanSwitch, bool defaultValue);

    bool HasPanSwitch() const { return mWithPanSwitch; }
    bool GetDefaultValue() const { return mDefaultValue; }
    BoolParameter& GetVolumeSwitch() { return mVolumeSwitch; }
    BoolParameter& GetPanSwitch() { return mPanSwitch; }
    BoolParameter& GetExpressionSwitch() { return mExpressionSwitch; }
    bool IsVolumeControlOn() const { return mVolumeSwitch.IsOn(); }
    bool IsPanControlOn() const { return mWithPanSwitch && mPanSwitch.IsOn(); }
    bool IsExpressionControlOn() const { return mExpressionSwitch.IsOn(); }

    // Every existing switch's field, each present.
    void WriteToMessage(ZarnProtocolMessage::MixerMidiControl& message);
    // Each existing switch from its field; a switch whose field is absent
    // goes back to the default (without undo, modulations deleted).
    void ReadFromMessage(const ZarnProtocolMessage::MixerMidiControl& message);
    // Every existing switch to the default, without undo, modulations
    // deleted.
    void ResetToDefaults();

    // The controller gain law for a controller value 0..127 (clamped):
    // v/128 up to 64, then 1 + (v - 127)/126, so 0 gives 0, 64 gives 0.5 and
    // 127 gives 1. An owner multiplies its linear gain by its square.
    static float ControllerGain(int value);
    // The volume factor of the two switches for the controller values cc7
    // and cc11: the product of the squared gain laws of the switches that
    // are on (1 when both are off).
    float GetVolumeFactor(int cc7, int cc11) const;
    // The controller pan law: the pan `pan` (-1 left .. +1 right) moved by
    // controller 10's value: 0 (and below) give -1, 64 leaves it, 127 gives
    // +1, values between move it toward the nearer end in proportion.
    static float ApplyControllerPan(float pan, int value);

private:
    const bool mWithPanSwitch;
    const bool mDefaultValue;
    BoolParameter mVolumeSwitch;
    BoolParameter mPanSwitch;
    BoolParameter mExpressionSwitch;
};

} // namespace Quorvane
