/*
 * Turns the "QEL Wah" parameters into the values of one audio block and stores and recalls them as
 * a protobuf message. ComputeAudioRateParams fills the manual and the automatic fields alike,
 * while ApplyAvailability enables only the parameters that fit the chosen "Mode". The one piece of
 * state carried between blocks is mManualState, which goes into the manual position and is renewed
 * in OnCostCommitted.
 */
#include "Modules/Effects/QelWah/EffectQelWah.h"

#include <algorithm>

#include "Modules/Effects/QelWah/QelWahAudioRateParams.h"
#include "Modules/Effects/QelWah/QelWahDescriptors.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// A two-entry list's rounded modulated value, kept within the list.
std::uint8_t ListPosition(const IntParameter& parameter, const ModulationSourceData* voices)
{
    return parameter.GetRoundedModulatedValue(voices).GetLane(0) > 0 ? 1 : 0;
}

float Fraction(const IntParameter& parameter, const ModulationSourceData* voices)
{
    return parameter.GetClampedModulatedValue(voices).GetLane(0);
}

} // namespace

EffectQelWah::EffectQelWah(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry)
{
    // The descriptors come as const references but are passed on as non-const pointers; they are
    // shared objects and must not be changed here.
    auto& own = const_cast<QelWahDescriptors&>(GetQelWahDescriptors());
    auto& shared = const_cast<EffectParameterDescriptors&>(GetEffectParameterDescriptors());
    AddParameter(&mType, "Type", &own.type, Int(QelWahAudioRateParams::kW471));
    AddParameter(&mOpenFrequency, "Open Frequency", &shared.epEffectKnob, Int(36));
    AddParameter(&mClosedFrequency, "Closed Frequency", &shared.epEffectKnob, Int(40));
    AddParameter(&mMode, "Mode", &own.mode, Int(QelWahAudioRateParams::kAuto));
    AddParameter(&mManual, "Manual", &shared.expression, Int(84));
    AddParameter(&mManualModulationMode, "Manual Modulation Mode", &shared.expressionModulationMode,
                 Int(ExpressionParameter::kOverwrite));
    AddParameter(&mAutoSensitivity, "Auto Sensitivity", &shared.epEffectKnob, Int(18));
    AddParameter(&mAutoAttack, "Auto Attack", &shared.epEffectKnob, Int(9));
    AddParameter(&mAutoPolarity, "Auto Polarity", &own.autoPolarity, Int(QelWahAudioRateParams::kUp));
    // Reads "Mode", so it has to follow that parameter's setup. The start value is automatic,
    // which leaves "Manual" and its modulation mode disabled.
    ApplyAvailability();
}

void EffectQelWah::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectQelWah::OnCostCommitted()
{
    // Replaces the state handed to the manual expression value with a fresh one, so the next block
    // does not build on what earlier blocks left there.
    mManualState = ExpressionParameter::State{};
}

void EffectQelWah::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<QelWahAudioRateParams&>(params);
    block.type = ListPosition(mType, voices);
    // This is the modulated mode, whereas ApplyAvailability looks at the set one. Modulation can
    // thus select a mode whose parameters are shown as disabled, and it finds their values ready
    // because no field below depends on the mode.
    block.mode = ListPosition(mMode, voices);
    block.autoPolarity = ListPosition(mAutoPolarity, voices);
    // For fractions 0 .. 1 the open coefficient runs from 0.991473 down to about 0.92327 and the
    // closed one from 0.99924 down to about 0.997856. The two ranges do not meet, so closed stays
    // above open at any setting of the two knobs.
    block.openCoefficient = 0.991473f - 0.06820279f * Fraction(mOpenFrequency, voices);
    block.closedCoefficient = 0.9992398f - 0.0013840199f * Fraction(mClosedFrequency, voices);
    block.manualPosition = mManual.GetExpressionValue(voices, mManualModulationMode.GetIntValue(), mManualState);
    block.autoSensitivity = 32.0f * Fraction(mAutoSensitivity, voices);
    // With a as the attack fraction, 1 − x² equals a × (2 − a), which moves fastest at the low
    // end. The coefficient is 0.001438 at 0, about 0.000386 at 0.5 and about 0.0000359 at 1, so it
    // stays positive and a higher knob gives a smaller one.
    const float x = 1.0f - Fraction(mAutoAttack, voices);
    block.autoAttackCoefficient = 0.0014380217f - 0.0014021397f * (1.0f - x * x);
}

void EffectQelWah::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // Only "Mode" decides availability; changes of other children need no work here.
    if (child == &mMode)
        ApplyAvailability();
}

void EffectQelWah::ApplyAvailability()
{
    // Both flags are tested separately, so a value that is neither mode would disable all five
    // parameters.
    const bool manual = mMode.GetIntValue() == QelWahAudioRateParams::kManual;
    const bool automatic = mMode.GetIntValue() == QelWahAudioRateParams::kAuto;
    mManual.SetEnabled(manual);
    mManualModulationMode.SetEnabled(manual);
    mAutoSensitivity.SetEnabled(automatic);
    mAutoAttack.SetEnabled(automatic);
    mAutoPolarity.SetEnabled(automatic);
}

void EffectQelWah::Store(ZarnProtocolMessage::QelWahEffect& message) const
{
    // Drops const for the calls on the children. "Manual Modulation Mode" is written like the
    // others, although Recall treats its absence specially.
    auto& self = const_cast<EffectQelWah&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mType.StoreValue(*message.mutable_type());
    self.mOpenFrequency.StoreValue(*message.mutable_open_frequency());
    self.mClosedFrequency.StoreValue(*message.mutable_closed_frequency());
    self.mMode.StoreValue(*message.mutable_mode());
    self.mManual.StoreValue(*message.mutable_manual());
    self.mAutoSensitivity.StoreValue(*message.mutable_auto_sensitivity());
    self.mAutoAttack.StoreValue(*message.mutable_auto_attack());
    self.mAutoPolarity.StoreValue(*message.mutable_auto_polarity());
    self.mManualModulationMode.StoreValue(*message.mutable_manual_modulation_mode());
}

void EffectQelWah::Recall(const ZarnProtocolMessage::QelWahEffect& message)
{
    RecallCommon(message.common());
    mType.RecallValue(message.type());
    mOpenFrequency.RecallValue(message.open_frequency());
    mClosedFrequency.RecallValue(message.closed_frequency());
    mMode.RecallValue(message.mode());
    mManual.RecallValue(message.manual());
    mAutoSensitivity.RecallValue(message.auto_sensitivity());
    mAutoAttack.RecallValue(message.auto_attack());
    mAutoPolarity.RecallValue(message.auto_polarity());
    // Absence is handled apart from the other fields: the mode is set to overwrite explicitly
    // instead of being read from an empty default. The shared default instance counts as absent
    // too. Without the other branch the mode from before the recall would stay in force.
    if (message.has_manual_modulation_mode() && &message != &ZarnProtocolMessage::QelWahEffect::default_instance()) {
        mManualModulationMode.RecallValue(message.manual_modulation_mode());
    } else {
        ZarnProtocolMessage::IntParameter overwrite;
        overwrite.set_value(ZarnProtocolMessage::EXPRESSION_MODULATION_MODE_OVERWRITE);
        mManualModulationMode.RecallValue(overwrite);
    }
}

} // namespace Quorvane
