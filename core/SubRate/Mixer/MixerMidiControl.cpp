/*
 * Holds the switches that let three MIDI controllers act on a mixer channel, stores and recalls
 * them, and supplies the laws that turn controller values into gain and pan. The laws keep no
 * state, so the same inputs and switch settings give the same result.
 */
#include "SubRate/Mixer/MixerMidiControl.h"

#include <algorithm>

#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

namespace {

ParameterValue Bool(bool on)
{
    return ParameterValue(std::int32_t{on ? 1 : 0});
}

// Without undo, then every modulation deleted.
void ResetSwitch(BoolParameter& parameter, bool value)
{
    parameter.SetValue(Bool(value), Object::DIRECT);
    // The count is taken first so that an empty list causes no delete call.
    const int modulations = parameter.GetNumChildren();
    if (modulations > 0)
        parameter.DeleteChildObject(0, modulations, Object::DIRECT);
}

} // namespace

MixerMidiControl::MixerMidiControl(const char* name, bool withPanSwitch, bool defaultValue)
    : ServerObject(name), mWithPanSwitch(withPanSwitch), mDefaultValue(defaultValue)
{
    auto* descriptor = &const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors()).boolNonModulatable;
    const ParameterValue initial = Bool(defaultValue);
    AddParameter(&mVolumeSwitch, "Enable CC#7", descriptor, initial);
    if (withPanSwitch)
        AddParameter(&mPanSwitch, "Enable CC#10", descriptor, initial);
    else
        mPanSwitch.Initialize("Enable CC10 (unused)", descriptor, initial, 1);
    AddParameter(&mExpressionSwitch, "Enable CC#11", descriptor, initial);
}

void MixerMidiControl::WriteToMessage(ZarnProtocolMessage::MixerMidiControl& message)
{
    mVolumeSwitch.StoreValue(*message.mutable_enable_cc7());
    if (mWithPanSwitch)
        mPanSwitch.StoreValue(*message.mutable_enable_cc10());
    mExpressionSwitch.StoreValue(*message.mutable_enable_cc11());
}

void MixerMidiControl::ReadFromMessage(const ZarnProtocolMessage::MixerMidiControl& message)
{
    if (message.has_enable_cc7())
        mVolumeSwitch.RecallValue(message.enable_cc7());
    else
        ResetSwitch(mVolumeSwitch, mDefaultValue);
    // Without the pan switch a stored enable_cc10 field is ignored, and the unused member keeps
    // its initial value.
    if (mWithPanSwitch) {
        if (message.has_enable_cc10())
            mPanSwitch.RecallValue(message.enable_cc10());
        else
            ResetSwitch(mPanSwitch, mDefaultValue);
    }
    if (message.has_enable_cc11())
        mExpressionSwitch.RecallValue(message.enable_cc11());
    else
        ResetSwitch(mExpressionSwitch, mDefaultValue);
}

void MixerMidiControl::ResetToDefaults()
{
    ResetSwitch(mVolumeSwitch, mDefaultValue);
    if (mWithPanSwitch)
        ResetSwitch(mPanSwitch, mDefaultValue);
    ResetSwitch(mExpressionSwitch, mDefaultValue);
}

float MixerMidiControl::ControllerGain(int value)
{
    const int v = std::clamp(value, 0, 127);
    // The two straight pieces meet at about a half: 64 gives 0.5 and 65 gives 1 - 62/126, about
    // 0.508.
    if (v <= 64)
        return static_cast<float>(v) * 0.0078125f;
    return 1.0f + static_cast<float>(v - 127) * 0.007936508f;
}

float MixerMidiControl::GetVolumeFactor(int cc7, int cc11) const
{
    float factor = 1.0f;
    // A controller whose switch is off leaves the factor alone. With both on and both values at
    // 64, each gives 0.5 squared = 0.25, together 0.0625.
    if (IsVolumeControlOn()) {
        const float gain = ControllerGain(cc7);
        factor *= gain * gain;
    }
    if (IsExpressionControlOn()) {
        const float gain = ControllerGain(cc11);
        factor *= gain * gain;
    }
    return factor;
}

float MixerMidiControl::ApplyControllerPan(float pan, int value)
{
    // Handled apart because 0 would give -64/63 below and carry the pan past -1.
    if (value <= 0)
        return -1.0f;
    // Maps 1..127 to -1..+1 with 64 at 0.
    const float g = static_cast<float>(std::min(value, 127) - 64) * 0.015873017f;
    if (g > 0.0f)
        return pan + g * (1.0f - pan);
    // g is zero or negative here, so it scales the distance to the left end. Pan 0.5 with value 32
    // gives g of about -0.508 and a pan of about -0.262.
    return pan + g * (pan + 1.0f);
}

} // namespace Quorvane
