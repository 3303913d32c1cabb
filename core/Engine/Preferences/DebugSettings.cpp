/*
 * Builds the tree of service parameters and copies three of them to and from the stored message. A
 * change of any child arrives in HandleChildValueChanged, which sorts it into one of three
 * outlets: the MIDI-interpretation callback, the piano-type edit flag, or the stored-change
 * callback. ReadFrom raises mReading so that values coming out of storage are not reported as
 * changes to be stored again.
 */
#include "Engine/Preferences/DebugSettings.h"

#include "Parameter/Catalogue/DebugSettingsDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

namespace {

template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    // The catalogue's descriptors are constant after static initialisation;
    // parameters hold them through non-const pointers.
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

} // namespace

DebugSettings::DebugSettings(PianoTypeEditFlag pianoTypeEditFlag)
    : TypedStorableObjectBase("Debug Settings"), mPianoTypeEditFlag(std::move(pianoTypeEditFlag))
{
    const DebugSettingsDescriptors& d = GetDebugSettingsDescriptors();
    ParameterDescriptor* const toggle = Use(GetSharedValueDescriptors().boolNonModulatable);
    // The flag kept outside this object decides the starting value, so the parameter agrees with
    // it from the beginning. Without a getter it starts off.
    const bool pianoTypeEdit = mPianoTypeEditFlag.get ? mPianoTypeEditFlag.get() : false;

    AddParameter(&mKeyboardType, "Keyboard Type", Use(d.keyboardType), Int(0));
    AddParameter(&mEnableProgress, "Enable Progress", toggle, Int(1));
    AddParameter(&mAlwaysLoadOriginalProgram, "Always Load Original Program", toggle, Int(0));
    AddParameter(&mEnablePianoTypeEdit, "Enable Piano Type Edit", toggle, Int(pianoTypeEdit ? 1 : 0));
    AddParameter(&mKeyContactIntervalBias, "Key Contact Interval Bias", Use(d.keyContactIntervalBias), Int(0));
    AddParameter(&mKeyContactIntervalOffset, "Key Contact Interval Offset", Use(d.keyContactIntervalOffset), Int(0));
    AddParameter(&mLastOnInterval, "Last On Interval", Use(d.keyContactInterval), Int(0));
    AddParameter(&mLastOffInterval, "Last Off Interval", Use(d.keyContactInterval), Int(0));
    AddParameter(&mMaxNumberOfVoicesToStart, "Max Number of Voices to Start", Use(d.maxNumberOfVoicesToStart),
                 Int(8));
    AddParameter(&mSynthesisPredictiveCpuLimit, "Synthesis Predictive CPU% Limit", Use(d.totalSynthesisThreshold),
                 Int(100));
    AddParameter(&mFixedSynthesisPredictiveCpuLimit, "Fixed Synthesis Predictive CPU% Limit",
                 Use(d.totalSynthesisThreshold), Int(100));
    AddParameter(&mReactiveCpuLimit, "Reactive CPU% Limit", Use(d.totalSynthesisThreshold), Int(100));
    AddParameter(&mCpuTempStealThreshold, "CPU Temp Steal Threshold", Use(d.cpuTempStealThreshold), Int(80000));
    AddParameter(&mMaxTemperatureStealing, "Max% Temperature Stealing", Use(d.totalSynthesisThreshold), Int(50));
    AddParameter(&mCpuTempSlopeFactor, "CPU Temp Slope Factor", Use(d.temperatureSlopeFactor), Int(10));
    AddParameter(&mForceSynthesisThread, "Force Synthesis Thread", Use(d.synthesisThread), Int(-1));
}

DebugSettings::~DebugSettings() = default;

void DebugSettings::WriteTo(ZarnProtocolMessage::DebugSettings& message) const
{
    // Clearing first keeps fields of an earlier use of the message from surviving into the stored
    // form.
    message.Clear();
    message.set_keyboard_type(static_cast<ZarnProtocolMessage::DebugSettings_KeyboardType>(GetKeyboardType()));
    message.set_enable_progress(mEnableProgress.IsOn());
    message.set_always_load_original_program(mAlwaysLoadOriginalProgram.IsOn());
}

void DebugSettings::ReadFrom(const ZarnProtocolMessage::DebugSettings& message)
{
    // Holds back only the stored-change callback. A keyboard type that differs from the present
    // one still reaches the MIDI-interpretation callback during the read, and its receiver has to
    // cope with that.
    mReading = true;
    mKeyboardType.SetValue(Int(message.keyboard_type()), DIRECT);
    mEnableProgress.SetValue(Int(message.enable_progress() ? 1 : 0), DIRECT);
    mAlwaysLoadOriginalProgram.SetValue(Int(message.always_load_original_program() ? 1 : 0), DIRECT);
    mReading = false;
}

void DebugSettings::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    if (child == &mKeyboardType && mMidiInterpretationChange)
        mMidiInterpretationChange();
    // This value belongs to the external flag and not to the stored message, so it is passed on as
    // 0 or 1 and the method ends before the stored-change test.
    if (child == &mEnablePianoTypeEdit) {
        if (mPianoTypeEditFlag.set)
            mPianoTypeEditFlag.set(mEnablePianoTypeEdit.IsOn() ? 1 : 0);
        return;
    }
    // These are the same three parameters that WriteTo and ReadFrom handle. A parameter added to
    // the message must be added here too, or changing it would not cause a write.
    const bool stored = child == &mKeyboardType || child == &mEnableProgress || child == &mAlwaysLoadOriginalProgram;
    if (stored && !mReading && mStoredChange)
        mStoredChange();
}

} // namespace Quorvane
