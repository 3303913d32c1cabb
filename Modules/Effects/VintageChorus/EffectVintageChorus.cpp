/*
 * Registers the chorus's four parameters with their defaults and turns their modulated values into
 * the numbers the DSP reads for a block. Depth and manual go out inverted, so the DSP can blend
 * toward the resting position without further conversion. Store and Recall carry the same four
 * values, plus the common part, to and from the saved message.
 */
#include "Modules/Effects/VintageChorus/EffectVintageChorus.h"

#include <algorithm>

#include "Modules/Effects/VintageChorus/VintageChorusAudioRateParams.h"
#include "Modules/Effects/VintageChorus/VintageChorusDescriptors.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

namespace {

// The descriptors come from shared const sets, while AddParameter is handed a non-const pointer.
// The object stays the shared one, so a change made through this pointer would reach its other
// users too.
template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Thousandths of a hertz to a phase step per sample at 48000 Hz
// (2^32 / 48000000), truncated toward zero.
constexpr float kMilliHertzToIncrement = 89.478485f;

// Modulation may push the fraction outside 0..1. Clamping keeps 1 - fraction within 0..1 as well;
// a negative value would come back positive once the manual term is squared.
float ClampedFraction(const IntParameter& parameter, const ModulationSourceData* voices)
{
    return std::clamp(LfoParameterReads::ModulatedFraction(parameter, voices), 0.0f, 1.0f);
}

} // namespace

EffectVintageChorus::EffectVintageChorus(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 50, kAdoptEnable | kAdoptWetDry)
{
    const EffectParameterDescriptors& shared = GetEffectParameterDescriptors();
    AddParameter(&mSpeed, "Speed", Mutable(shared.epEffectLfoFrequency), Int(480));
    AddParameter(&mDepth, "Depth", Mutable(GetPercentDescriptors().percentUnsigned), Int(58));
    AddParameter(&mManual, "Manual", Mutable(shared.epEffectKnob), Int(0));
    AddParameter(&mOutputMode, "Output Mode", Mutable(GetVintageChorusDescriptors().outputMode), Int(kMono));
}

void EffectVintageChorus::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectVintageChorus::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<VintageChorusAudioRateParams&>(params);
    // The default speed of 480 gives 480 * 89.478485 = 42949.67, truncated to a step of 42949.
    block.increment =
        static_cast<std::int32_t>(LfoParameterReads::ModulatedValue(mSpeed, voices) * kMilliHertzToIncrement);
    block.inverseDepth = 1.0f - ClampedFraction(mDepth, voices);
    // Squaring makes the position fall quickly at first: a manual fraction of 0 gives 1, 0.5 gives
    // 0.25 and 1 gives 0.
    const float manual = 1.0f - ClampedFraction(mManual, voices);
    block.manualPosition = manual * manual;
    block.outputMode = static_cast<std::int8_t>(LfoParameterReads::RoundedModulatedValue(mOutputMode, voices));
}

// Each mutable_ call also marks its field as present, so a stored message holds all four values
// even when they are zero.
void EffectVintageChorus::Store(ZarnProtocolMessage::VintageChorusEffect& message) const
{
    auto& self = const_cast<EffectVintageChorus&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mSpeed.StoreValue(*message.mutable_speed_hz());
    self.mDepth.StoreValue(*message.mutable_depth_percent());
    self.mManual.StoreValue(*message.mutable_manual());
    self.mOutputMode.StoreValue(*message.mutable_output_mode());
}

void EffectVintageChorus::Recall(const ZarnProtocolMessage::VintageChorusEffect& message)
{
    RecallCommon(message.common());
    mSpeed.RecallValue(message.speed_hz());
    mDepth.RecallValue(message.depth_percent());
    mManual.RecallValue(message.manual());
    mOutputMode.RecallValue(message.output_mode());
}

} // namespace Quorvane
