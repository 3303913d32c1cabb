/*
 * Picks, lane by lane, one of two outputs by comparing a control value with a threshold.
 * StartLanes captures the control value of the lanes that begin, and Process uses either that
 * capture or a fresh reading, depending on "Control at Note-On Only". The captures live in the
 * params object built by CreateSubRateParams, not in the process itself, so StartLanes has to run
 * for a lane before its capture means anything. The message functions carry the same settings to
 * and from storage, with two file-local helpers shared by the below and above halves.
 */
#include "SubRate/Components/Modulator/ModulationProcessGate.h"

#include "Parameter/Catalogue/ModulationProcessDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/SelectorAccess.h"

namespace Quorvane {

namespace {

using GateMessage = ZarnProtocolMessage::ModulationProcessGate;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

void WriteThreshold(GateMessage::Threshold& message, IntParameter& mode, ModulationSourceSelector& source,
                    IntParameter& value)
{
    // The cast carries the number over unchanged, so OutputMode and the message's Mode have to
    // keep the same numbering. ReadThreshold relies on the same match in the other direction.
    message.set_mode(static_cast<GateMessage::Threshold::Mode>(mode.GetIntValue()));
    source.WriteToMessage(*message.mutable_source());
    message.set_value_signed_percent(GetStoredFloat(value));
}

void ReadThreshold(const GateMessage::Threshold& message, IntParameter& mode, ModulationSourceSelector& source,
                   IntParameter& value)
{
    SetFromStoredInt(mode, message.mode());
    source.ReadFromMessage(message.source(), 0);
    SetFromStoredFloat(value, message.value_signed_percent());
}

} // namespace

// The static_cast is unchecked: source has to be a Gate state too. Both indices are masked to 0 ..
// 3, so lane 6 lands in element 2.
void ModulationProcessGateSubRateParams::CopyLane(int lane, const ModulationProcessBaseSubRateParams& source,
                                                  int sourceLane)
{
    captured[lane & 3] = static_cast<const ModulationProcessGateSubRateParams&>(source).captured[sourceLane & 3];
}

// With the initial zeros passed here the control comes from the source selector and both outputs
// are a fixed 0, so a new gate puts out 0 on either side of the threshold.
ModulationProcessGate::ModulationProcessGate(ModulationContext* context, const char* name)
    : ModulationProcessWithMessage(name),
      mControlSource("Control Source", context, -1),
      mBelowSource("Below Threshold Source", context, -1),
      mAboveSource("Above Threshold Source", context, -1)
{
    auto& descriptors = const_cast<ModulationProcessDescriptors&>(GetModulationProcessDescriptors());
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    // One descriptor serves the threshold and both fixed values, so a change to its range or units
    // affects all three.
    ParameterDescriptor* signedPercent = &percent.percentHundredthsSignedNonMod;
    AddChildObject(&mControlSource);
    AddParameter(&mControlAtNoteOnOnly, "Control at Note-On Only", &shared.boolNonModulatable, Int(0));
    AddParameter(&mControlSourceMode, "Control Source Mode", &descriptors.gateControlSourceMode, Int(0));
    AddParameter(&mThreshold, "Threshold", signedPercent, Int(0));
    AddParameter(&mBelowMode, "Below Threshold Mode", &descriptors.gateOutputMode, Int(0));
    AddChildObject(&mBelowSource);
    AddParameter(&mBelowValue, "Below Threshold Fixed Value", signedPercent, Int(0));
    AddParameter(&mAboveMode, "Above Threshold Mode", &descriptors.gateOutputMode, Int(0));
    AddChildObject(&mAboveSource);
    AddParameter(&mAboveValue, "Above Threshold Fixed Value", signedPercent, Int(0));
}

ModulationProcessBaseSubRateParams* ModulationProcessGate::CreateSubRateParams(void* memory)
{
    return ConstructProcessParams<ModulationProcessGateSubRateParams>(memory);
}

// Shared by StartLanes and Process, so a captured and a live control follow the same rule. A mode
// other than ProcessInput reads the control source.
Float4 ModulationProcessGate::ControlValue(const ModulationSourceData& data, Float4 input)
{
    if (mControlSourceMode.GetIntValue() == ProcessInput)
        return input;
    return ReadSelectedValue(mControlSource, data);
}

// Captures whatever "Control at Note-On Only" is set to, so that turning it on while a lane runs
// still finds the value from that lane's start.
void ModulationProcessGate::StartLanes(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params,
                                       Float4 input, Float4 laneMask)
{
    auto& state = static_cast<ModulationProcessGateSubRateParams&>(params);
    const Float4 control = ControlValue(data, input);
    // Lanes outside the mask keep their earlier capture. With only lane 2 in the mask, control
    // {0.1, 0.2, 0.3, 0.4} over a capture of zeros stores {0, 0, 0.3, 0}.
    Select(laneMask, control, Float4::Load(state.captured)).Store(state.captured);
}

Float4 ModulationProcessGate::Output(const ModulationSourceData& data, const IntParameter& mode,
                                     ModulationSourceSelector& source, const IntParameter& value, Float4 input)
{
    switch (mode.GetIntValue()) {
    case SourceValue:
        return ReadSelectedValue(source, data);
    case ProcessInputValue:
        return input;
    default:
        // Also reached by an unlisted mode number. The parameter counts hundredths of a percent,
        // so 5000 becomes 0.5, the same in all four lanes.
        return Float4(PercentHundredthsFraction(value));
    }
}

Float4 ModulationProcessGate::Process(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params,
                                      Float4 input)
{
    auto& state = static_cast<ModulationProcessGateSubRateParams&>(params);
    // Both outputs are worked out for all four lanes, because neighbouring lanes can fall on
    // different sides of the threshold.
    const Float4 below = Output(data, mBelowMode, mBelowSource, mBelowValue, input);
    const Float4 above = Output(data, mAboveMode, mAboveSource, mAboveValue, input);
    const Float4 control = mControlAtNoteOnOnly.IsOn() ? Float4::Load(state.captured) : ControlValue(data, input);
    // The comparison is strict, so a control equal to the threshold counts as above. With a
    // threshold of 2500 (0.25), controls {0.1, 0.25, 0.5, -1} give below, above, above, below.
    const Float4 isBelow = CompareLess(control, Float4(PercentHundredthsFraction(mThreshold)));
    return Select(isBelow, below, above);
}

// Looks at the selections and not at the modes: a voice source selected for the below output
// counts even while that output is a fixed value.
bool ModulationProcessGate::UsesVoiceSource() const
{
    return IsVoiceSourceId(SelectedSourceId(mControlSource)) || IsVoiceSourceId(SelectedSourceId(mBelowSource)) ||
           IsVoiceSourceId(SelectedSourceId(mAboveSource));
}

void ModulationProcessGate::WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message)
{
    WriteToMessage(*message.mutable_gate());
}

void ModulationProcessGate::ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message)
{
    // Where the gate part is absent, protobuf hands back a default message, so the settings are
    // then read from its defaults and not left as they were.
    ReadFromMessage(message.gate());
}

void ModulationProcessGate::WriteToMessage(GateMessage& message)
{
    mControlSource.WriteToMessage(*message.mutable_control_source());
    message.set_control_at_note_on_only(mControlAtNoteOnOnly.IsOn());
    // Any value other than ProcessInput is stored as CONTROL_SOURCE. Reading takes the stored
    // number directly, so the two enums have to agree.
    message.set_control_source_mode(mControlSourceMode.GetIntValue() == ProcessInput ? GateMessage::PROCESS_INPUT
                                                                                      : GateMessage::CONTROL_SOURCE);
    message.set_control_threshold_signed_percent(GetStoredFloat(mThreshold));
    WriteThreshold(*message.mutable_below_threshold(), mBelowMode, mBelowSource, mBelowValue);
    WriteThreshold(*message.mutable_above_threshold(), mAboveMode, mAboveSource, mAboveValue);
}

void ModulationProcessGate::ReadFromMessage(const GateMessage& message)
{
    mControlSource.ReadFromMessage(message.control_source(), 0);
    mControlAtNoteOnOnly.SetValue(Int(message.control_at_note_on_only() ? 1 : 0), DIRECT);
    SetFromStoredInt(mControlSourceMode, message.control_source_mode());
    SetFromStoredFloat(mThreshold, message.control_threshold_signed_percent());
    ReadThreshold(message.below_threshold(), mBelowMode, mBelowSource, mBelowValue);
    ReadThreshold(message.above_threshold(), mAboveMode, mAboveSource, mAboveValue);
}

} // namespace Quorvane
