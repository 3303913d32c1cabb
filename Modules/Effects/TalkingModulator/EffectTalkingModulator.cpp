/*
 * Turns the Talking Modulator's parameters into the coefficient blocks its audio side reads, and
 * moves them to and from the stored message. ComputeAudioRateParams derives one frequency scale
 * and one damping scale, applies both to the table rows of the three chosen vowels, and lets the
 * LFO fill its own record. The blend between the vowels is left to the audio side, which gets the
 * sweep mode and the manual position unmixed. A change of sweep mode also switches which controls
 * are enabled.
 */
#include "Modules/Effects/TalkingModulator/EffectTalkingModulator.h"

#include <algorithm>

#include "Modules/Effects/TalkingModulator/TalkingModulatorAudioRateParams.h"
#include "Modules/Effects/TalkingModulator/TalkingModulatorDescriptors.h"
#include "Modules/Effects/TalkingModulator/TalkingModulatorFormantTables.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// One vowel's coefficients, scaled.
void SetVoice(const IntParameter& voice, const ModulationSourceData* voices, float frequencyScale, float dampingScale,
              Float4& frequencies, Float4& dampings)
{
    // Modulation can push the rounded value past the five table rows, so it is clamped to 0..4
    // before it serves as an index. A voice of 3 modulated up by 4 reads row 4, not row 7.
    const int v = std::clamp(LfoParameterReads::RoundedModulatedValue(voice, voices), 0,
                             kTalkingModulatorVoiceCount - 1);
    frequencies = Float4::Load(kTalkingModulatorFrequencies[v]) * Float4(frequencyScale);
    dampings = Float4::Load(kTalkingModulatorDampings[v]) * Float4(dampingScale);
}

} // namespace

EffectTalkingModulator::EffectTalkingModulator(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 50, kAdoptEnable | kAdoptWetDry), mLfo("LFO", 0.5f)
{
    // The getters hand out const references, while the parameters are registered with non-const
    // pointers. The three voice parameters share a single descriptor.
    auto& own = const_cast<TalkingModulatorDescriptors&>(GetTalkingModulatorDescriptors());
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    auto& volume = const_cast<VolumeMeterDescriptors&>(GetVolumeMeterDescriptors());
    AddParameter(&mInputTrim, "Input Trim", &volume.volumeDecibel, Int(0));
    AddParameter(&mSweepMode, "Sweep Mode", &own.sweepMode, Int(TalkingModulatorAudioRateParams::kManual));
    // With 50 the manual position rests on the centre vowel, which defaults to 0, "A".
    AddParameter(&mManualVoiceControl, "Manual Voice Control", &own.manualVoiceControl, Int(50));
    AddParameter(&mVoiceTop, "Voice Top", &own.voice, Int(1));
    AddParameter(&mVoiceCenter, "Voice Center", &own.voice, Int(0));
    AddParameter(&mVoiceBottom, "Voice Bottom", &own.voice, Int(2));
    AddParameter(&mFormantShift, "Formant Shift", &percent.percentSigned, Int(0));
    AddParameter(&mResonance, "Resonance", &percent.percentUnsigned, Int(50));
    AddChildObject(&mLfo);
    // The default mode is manual, so this call leaves the LFO disabled from the start.
    ApplyAvailability();
}

void EffectTalkingModulator::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectTalkingModulator::ComputeAudioRateParams(const ModulationSourceData* voices,
                                                    EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<TalkingModulatorAudioRateParams&>(params);
    block.inputTrimGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices);
    block.sweepMode = mSweepMode.GetIntValue();
    block.manualVoiceControl = mManualVoiceControl.GetClampedModulatedValue(voices).GetLane(0);
    const float shift = LfoParameterReads::ModulatedValue(mFormantShift, voices);
    const float resonance = LfoParameterReads::ModulatedValue(mResonance, voices);
    // The slope differs by sign, and both branches meet at 1 for shift 0. A shift of +100 gives
    // 0.0002 * 7000 = 1.4, and -100 gives 0.0002 * 1500 = 0.3, so the scale stays positive over
    // that span. It multiplies the filter coefficients, not frequencies in hertz.
    const float frequencyScale =
        shift > 0.0f ? 0.0002f * (5000.0f + 20.0f * shift) : 0.0002f * (5000.0f + 35.0f * shift);
    // The factor is 1/55: resonance 45 leaves the table's dampings as they are, 0 raises them to
    // about 1.82 times, and 100 brings them to zero, where the filters ring on.
    const float dampingScale = (100.0f - resonance) * 0.018181818f;
    SetVoice(mVoiceBottom, voices, frequencyScale, dampingScale, block.bottomFrequencies, block.bottomDampings);
    SetVoice(mVoiceCenter, voices, frequencyScale, dampingScale, block.centerFrequencies, block.centerDampings);
    SetVoice(mVoiceTop, voices, frequencyScale, dampingScale, block.topFrequencies, block.topDampings);
    mLfo.ComputeAudioRateParams(voices, block.lfo);
}

void EffectTalkingModulator::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // Only the sweep mode decides availability, so changes of other children need no update.
    if (child == &mSweepMode)
        ApplyAvailability();
}

void EffectTalkingModulator::ApplyAvailability()
{
    const bool lfo = mSweepMode.GetIntValue() == TalkingModulatorAudioRateParams::kLfo;
    mManualVoiceControl.SetEnabled(!lfo);
    // In LFO mode the LFO applies its own rules to its parameters instead of being enabled as a
    // whole, since some may have to stay off.
    if (lfo)
        mLfo.UpdateParameterAvailability();
    else
        mLfo.SetEnabled(false);
}

// The mutable accessors create each submessage, so a stored message carries every field even where
// the value is the default.
void EffectTalkingModulator::Store(ZarnProtocolMessage::TalkingModulatorEffect& message) const
{
    auto& self = const_cast<EffectTalkingModulator&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mSweepMode.StoreValue(*message.mutable_sweep_mode());
    self.mManualVoiceControl.StoreValue(*message.mutable_manual_voice_control());
    self.mVoiceTop.StoreValue(*message.mutable_voice_top());
    self.mVoiceCenter.StoreValue(*message.mutable_voice_center());
    self.mVoiceBottom.StoreValue(*message.mutable_voice_bottom());
    self.mFormantShift.StoreValue(*message.mutable_formant_shift());
    self.mResonance.StoreValue(*message.mutable_resonance());
    self.mLfo.Store(*message.mutable_effect_own_lfo());
    self.mInputTrim.StoreValue(*message.mutable_trim_db());
}

// Has to read the same fields that Store writes; a parameter added to one method needs its
// counterpart in the other.
void EffectTalkingModulator::Recall(const ZarnProtocolMessage::TalkingModulatorEffect& message)
{
    RecallCommon(message.common());
    mSweepMode.RecallValue(message.sweep_mode());
    mManualVoiceControl.RecallValue(message.manual_voice_control());
    mVoiceTop.RecallValue(message.voice_top());
    mVoiceCenter.RecallValue(message.voice_center());
    mVoiceBottom.RecallValue(message.voice_bottom());
    mFormantShift.RecallValue(message.formant_shift());
    mResonance.RecallValue(message.resonance());
    mLfo.Recall(message.effect_own_lfo());
    mInputTrim.RecallValue(message.trim_db());
}

} // namespace Quorvane
