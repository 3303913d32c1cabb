/*
 * Holds the effect's parameters and turns them once per block into the numbers the audio loop
 * uses. The constructor registers the parameters with their defaults, and Store and Recall move
 * them to and from the saved message. ComputeAudioRateParams reads them with modulation applied
 * and fills the parameter block. The three modes share one signal path and differ only in the line
 * send, direct part and feedback chosen there.
 */
#include "Modules/Effects/BlackChorus/EffectBlackChorus.h"

#include <cstdint>

#include "Modules/Effects/BlackChorus/BlackChorusAudioRateParams.h"
#include "Modules/Effects/BlackChorus/BlackChorusDescriptors.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// 2^32 / 48000 / 1000: the phase step per sample of a thousandth of a hertz.
constexpr float kIncrementPerMillihertz = 89.478485f;

} // namespace

EffectBlackChorus::EffectBlackChorus(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry)
{
    auto& own = const_cast<BlackChorusDescriptors&>(GetBlackChorusDescriptors());
    auto& shared = const_cast<EffectParameterDescriptors&>(GetEffectParameterDescriptors());
    // The trim counts tenths of a decibel, so -94 is -9.4 dB, a factor of about 0.34. Speed counts
    // thousandths of a hertz, so 800 is 0.8 Hz.
    AddParameter(&mInputTrim, "Input Trim", &own.inputTrim, Int(-94));
    AddParameter(&mSpeed, "Speed", &shared.epEffectLfoFrequency, Int(800));
    AddParameter(&mIntensity, "Intensity", &shared.epEffectKnob, Int(66));
    AddParameter(&mEffectMode, "Effect Mode", &own.effectMode, Int(kChorus));
    AddParameter(&mWidth, "Width", &shared.epEffectKnob, Int(58));
    AddParameter(&mOutputMode, "Output Mode", &own.outputMode, Int(kMono));
}

void EffectBlackChorus::AppendAdditionalTypes(ZarnProtocolMessage::ObjectInfo& info)
{
    // This reads the set mode without modulation, so a modulated switch to Flanger does not change
    // the reported type.
    info.add_additional_type(mEffectMode.GetIntValue() == kFlanger ? "Flanger" : "Chorus");
    info.add_additional_type(GetAlgorithm().GetDisplayName());
}

void EffectBlackChorus::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectBlackChorus::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& base)
{
    auto& params = static_cast<BlackChorusAudioRateParams&>(base);
    params.trimGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices);
    // At 800 the product is 71582.8, cut to 71582, and the phase wraps after about 60000 samples,
    // or 1.25 s.
    params.increment =
        static_cast<std::int32_t>(LfoParameterReads::ModulatedValue(mSpeed, voices) * kIncrementPerMillihertz);

    const float intensity = LfoParameterReads::ModulatedFraction(mIntensity, voices);
    // Each branch has to set all three gains, or the DSP would run with a value this block did not
    // compute.
    switch (LfoParameterReads::RoundedModulatedValue(mEffectMode, voices)) {
    case kPitchModulation:
        params.lineSend = 1.0f;
        // More intensity lowers the direct part from 0.6 to 0.1, leaving mostly the delayed signal
        // with its moving pitch.
        params.direct = 0.6f - 0.5f * intensity;
        params.feedback = 0.0f;
        break;
    case kFlanger:
        params.lineSend = 0.5f;
        params.direct = 0.5f;
        // The feedback ends at 0.85. With the DSP's largest gain on the delayed part, 1.13, the
        // loop gain at DC is about 0.96, still below 1, so echoes die away.
        params.feedback = 0.25f + 0.6f * intensity;
        break;
    default:
        params.lineSend = 0.3f + 0.7f * intensity;
        params.direct = 1.0f;
        params.feedback = 0.0f;
        break;
    }
    params.width = LfoParameterReads::ModulatedFraction(mWidth, voices);
    params.stereo = LfoParameterReads::RoundedModulatedValue(mOutputMode, voices) == kStereo ? 1 : 0;
}

void EffectBlackChorus::Store(ZarnProtocolMessage::BlackChorusEffect& message) const
{
    auto& self = const_cast<EffectBlackChorus&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mInputTrim.StoreValue(*message.mutable_input_trim_db());
    self.mSpeed.StoreValue(*message.mutable_speed_hz());
    self.mIntensity.StoreValue(*message.mutable_intensity());
    self.mEffectMode.StoreValue(*message.mutable_effect_mode());
    // The accessor follows the message's own spelling, witdh, and Recall reads the same field.
    self.mWidth.StoreValue(*message.mutable_witdh());
    self.mOutputMode.StoreValue(*message.mutable_output_mode());
}

// Mirrors Store field by field; a new parameter needs a line in both.
void EffectBlackChorus::Recall(const ZarnProtocolMessage::BlackChorusEffect& message)
{
    RecallCommon(message.common());
    mInputTrim.RecallValue(message.input_trim_db());
    mSpeed.RecallValue(message.speed_hz());
    mIntensity.RecallValue(message.intensity());
    mEffectMode.RecallValue(message.effect_mode());
    mWidth.RecallValue(message.witdh());
    mOutputMode.RecallValue(message.output_mode());
}

} // namespace Quorvane
