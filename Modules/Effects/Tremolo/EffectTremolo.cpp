/*
 * Declares the Tremolo's parameters, turns their modulated values into the DSP's block and moves
 * them to and from the stored message. Percentages become fractions, the rate amount becomes a
 * phase increment, and the LFO child fills its own part of the block. Store and Recall have to
 * pair each parameter with the same message field, or presets come back with values swapped.
 */
#include "Modules/Effects/Tremolo/EffectTremolo.h"

#include <cstdint>

#include "Modules/Effects/Tremolo/TremoloAudioRateParams.h"
#include "Modules/Effects/Tremolo/TremoloDescriptors.h"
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

// Drops const only so that a descriptor's address can be handed to a parameter. The object still
// belongs to its getter, so nothing should be written through the result.
template <class T>
T& Mutable(const T& descriptor)
{
    return const_cast<T&>(descriptor);
}

// An index into the waveform list, which the DSP casts to TremoloLfoWaveform; it has to follow if
// that list is reordered.
constexpr int kVintage = 2;

} // namespace

EffectTremolo::EffectTremoloLfo::EffectTremoloLfo(const char* name) : EffectStereoLfo(name, 0, -50, 90, 0, 6.0f)
{
    mWaveform.Initialize("Waveform", &Mutable(GetTremoloDescriptors()).lfoWaveform, Int(kVintage), 1);
}

EffectTremolo::EffectTremolo(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry), mLfo("LFO")
{
    auto& percent = Mutable(GetPercentDescriptors());
    AddParameter(&mInputTrim, "Input Trim", &Mutable(GetVolumeMeterDescriptors()).volumeDecibel, Int(0));
    AddParameter(&mDepth, "Tremolo Depth", &percent.percentUnsigned, Int(40));
    AddParameter(&mSensitivity, "Envelope Sensitivity", &percent.percentUnsigned, Int(100));
    AddParameter(&mEnvelopeShape, "Envelope Shape", &percent.percentSigned, Int(0));
    AddParameter(&mDepthEnvelopeAmount, "Tremolo Envelope Amount", &percent.percentSigned, Int(0));
    AddParameter(&mRateEnvelopeAmount, "LFO Envelope Amount", &Mutable(GetTremoloDescriptors()).envAmount, Int(0));
    AddChildObject(&mLfo);
}

void EffectTremolo::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

void EffectTremolo::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& base)
{
    // The cast is unchecked: the caller must pass the block type that belongs to this effect.
    auto& params = static_cast<TremoloAudioRateParams&>(base);
    params.trimGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices);
    params.depth = LfoParameterReads::ModulatedFraction(mDepth, voices);
    params.sensitivity = LfoParameterReads::ModulatedFraction(mSensitivity, voices);
    params.envelopeShape = LfoParameterReads::ModulatedFraction(mEnvelopeShape, voices);
    params.depthEnvelopeAmount = LfoParameterReads::ModulatedFraction(mDepthEnvelopeAmount, voices);
    // The result is signed, so a negative amount slows the LFO, and the cast cuts toward zero:
    // 2500 thousandths give 2500 * 89.478485 = 223696. The range ends, about 1.79 million either
    // way, fit easily in 32 bits.
    params.rateEnvelopeAmount = static_cast<std::int32_t>(
        LfoParameterReads::ModulatedValue(mRateEnvelopeAmount, voices) * kIncrementPerMillihertz);
    mLfo.ComputeAudioRateParams(voices, params.lfo);
    // The waveform travels outside the LFO's record, as one byte, so its index must stay below
    // 256.
    params.waveform = static_cast<std::uint8_t>(mLfo.GetWaveform().GetIntValue());
}

void EffectTremolo::Store(ZarnProtocolMessage::TremoloEffect& message) const
{
    // StoreCommon and StoreValue are called through a non-const reference, which this const method
    // has to make for itself. Each mutable_ call also creates its sub-message, so a stored zero
    // still counts as present.
    auto& self = const_cast<EffectTremolo&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mSensitivity.StoreValue(*message.mutable_sensitivity_percent());
    self.mEnvelopeShape.StoreValue(*message.mutable_shape_percent());
    self.mDepth.StoreValue(*message.mutable_depth_percent());
    self.mDepthEnvelopeAmount.StoreValue(*message.mutable_envelopeamount_percent());
    self.mRateEnvelopeAmount.StoreValue(*message.mutable_envelopeamount_speed_hz());
    self.mInputTrim.StoreValue(*message.mutable_input_level_db());
    self.mLfo.Store(*message.mutable_effect_own_lfo());
}

void EffectTremolo::Recall(const ZarnProtocolMessage::TremoloEffect& message)
{
    // A sub-message absent from the preset reads as protobuf's default instance, so RecallValue is
    // still called for it, with an empty message.
    RecallCommon(message.common());
    mSensitivity.RecallValue(message.sensitivity_percent());
    mEnvelopeShape.RecallValue(message.shape_percent());
    mDepth.RecallValue(message.depth_percent());
    mDepthEnvelopeAmount.RecallValue(message.envelopeamount_percent());
    mRateEnvelopeAmount.RecallValue(message.envelopeamount_speed_hz());
    mInputTrim.RecallValue(message.input_level_db());
    mLfo.Recall(message.effect_own_lfo());
}

} // namespace Quorvane
