/*
 * Holds the compressor's four controls and turns their modulated values into the linear gains and
 * coefficients the audio side reads. The constructor adds the parameters with their defaults, and
 * ComputeAudioRateParams fills one block from the first lane of the modulation data. Store and
 * Recall carry the same values to and from the message, with the common effect part going through
 * the base.
 */
#include "Modules/Effects/RedCompressor/EffectRedCompressor.h"

#include <cstdint>

#include "Parameter/ModulationSourceData.h"
#include "Modules/Effects/EffectParameterReads.h"
#include "Modules/Effects/RedCompressor/RedCompressorAudioRateParams.h"
#include "Modules/Effects/EffectDescriptorCatalogue.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

template <class T>
T* Mutable(const T& descriptor)
{
    // Drops const only to hand a catalogue descriptor to AddParameter. Sensitivity and Attack
    // share one descriptor, so a change made through this pointer would reach both.
    return const_cast<T*>(&descriptor);
}

} // namespace

EffectRedCompressor::EffectRedCompressor(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry | 4u)
{
    auto* knob = Mutable(GetEffectDescriptors().shared.epEffectKnob);
    AddParameter(&mSensitivity, "Sensitivity", knob, Int(49));
    AddParameter(&mAttack, "Attack", knob, Int(25));
    // The value counts tenths of a decibel, so the default is -6 dB.
    AddParameter(&mOutputLevel, "Output Level", Mutable(GetVolumeMeterDescriptors().volumeDecibel), Int(-60));
    AddParameter(&mSidechainHighPass, "Sidechain HPF", Mutable(GetSharedValueDescriptors().boolModulatable), Int(1));
}

EffectRedCompressor::~EffectRedCompressor() = default;

void EffectRedCompressor::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

void EffectRedCompressor::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<RedCompressorAudioRateParams&>(params);
    const float s = mSensitivity.GetClampedModulatedValue(voices).GetLane(0);
    const float rest = 1.0f - s;
    // More sensitivity means a lower floor and more make-up: s = 0.5 gives a floor of 0.0625 and a
    // make-up gain of 18.625.
    block.gainFloor = 0.5f * rest * (rest * rest);
    const float cube = s * s * s;
    block.makeUpGain = static_cast<float>(125.0 * static_cast<double>(cube) + 3.0);
    const float a = mAttack.GetClampedModulatedValue(voices).GetLane(0);
    // A higher setting reacts more slowly: the coefficient falls from about 0.0059 at a = 0 to
    // about 0.00034 at a = 1.
    block.attackCoefficient = a * -0.0055794767f + 0.0059151696f;
    block.outputGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mOutputLevel, voices);
    // The modulated switch is rounded to a whole number first, and anything but 0 turns the filter
    // on.
    block.detectorHighPass = EffectParameterReads::RoundedModulatedValue(mSidechainHighPass, voices) != 0;
}

void EffectRedCompressor::Store(ZarnProtocolMessage::RedCompressorEffect& message) const
{
    // Store is const, so the storing calls go through a non-const pointer to the same object.
    auto* self = const_cast<EffectRedCompressor*>(this);
    self->StoreCommon(*message.mutable_common());
    self->mSensitivity.StoreValue(*message.mutable_sensitivity());
    self->mAttack.StoreValue(*message.mutable_attack());
    self->mOutputLevel.StoreValue(*message.mutable_output_level_db());
    self->mSidechainHighPass.StoreValue(*message.mutable_enable_envelope_hpf());
}

void EffectRedCompressor::Recall(const ZarnProtocolMessage::RedCompressorEffect& message)
{
    // Mirrors Store field by field; a parameter added to one must be added to the other.
    RecallCommon(message.common());
    mSensitivity.RecallValue(message.sensitivity());
    mAttack.RecallValue(message.attack());
    mOutputLevel.RecallValue(message.output_level_db());
    mSidechainHighPass.RecallValue(message.enable_envelope_hpf());
}

} // namespace Quorvane
