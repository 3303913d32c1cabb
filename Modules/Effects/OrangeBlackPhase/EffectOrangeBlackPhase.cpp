/*
 * Holds the control side of the two phase effects: it registers five parameters, turns them into
 * the DSP's block and saves and restores them through a protobuf message. ComputeAudioRateParams
 * reads the modulated values and applies the speed, manual and resonance laws, so the DSP receives
 * ready coefficients. Store and Recall cover the same fields and have to change together.
 */
#include "Modules/Effects/OrangeBlackPhase/EffectOrangeBlackPhase.h"

#include "Modules/Effects/OrangeBlackPhase/OrangeBlackPhaseDescriptors.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

namespace {

// 2^32 / 48000 / 1000: phase step per frame for one thousandth of a hertz.
constexpr float kIncrementPerMilliHertz = 89.4784851f;
// A modulated fraction of 1 stands for 10000 thousandths of a hertz, that is 10 Hz.
constexpr float kSpeedModulationScale = 10000.0f;
constexpr float kMaximumFeedback = 0.8f;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    // The cast only drops const for the registration calls; the descriptors are shared, so nothing
    // should be changed through the result.
    return const_cast<Descriptor*>(&descriptor);
}

// A parameter's modulations are its children; a missing list and an empty one both mean none.
bool HasModulations(const ServerObject& parameter)
{
    const ServerObject::ChildList* children = parameter.GetChildList();
    return children != nullptr && !children->empty();
}

float ModulatedFraction(const IntParameter& parameter, const ModulationSourceData* voices)
{
    // Only lane 0 is used, which gives the whole effect one value.
    return parameter.GetClampedModulatedValue(voices).GetLane(0);
}

} // namespace

EffectOrangeBlackPhase::EffectOrangeBlackPhase(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry)
{
    const EffectParameterDescriptors& effect = GetEffectParameterDescriptors();
    // Speed is kept in thousandths of a hertz, so 1000 is 1 Hz.
    AddParameter(&mSpeed, "Speed", Mutable(effect.epEffectLfoFrequency), Int(1000));
    AddParameter(&mDepth, "Depth", Mutable(GetPercentDescriptors().percentUnsigned), Int(100));
    AddParameter(&mResonance, "Resonance", Mutable(effect.epEffectKnob), Int(26));
    AddParameter(&mResonancePolarity, "Resonance Polarity",
                 Mutable(GetOrangeBlackPhaseDescriptors().resonancePolarity), Int(1));
    AddParameter(&mManual, "Manual", Mutable(effect.epEffectKnob), Int(44));
}

void EffectOrangeBlackPhase::ComputeAudioRateParams(const ModulationSourceData* voices,
                                                    EffectBaseAudioRateParams& params)
{
    // The cast is unchecked: the block must be the type that the algorithm template pairs with
    // this effect.
    auto& block = static_cast<OrangeBlackPhaseAudioRateParams&>(params);

    // Without modulation the stored integer is used directly, with no detour through a fraction.
    const float speed = HasModulations(mSpeed) ? ModulatedFraction(mSpeed, voices) * kSpeedModulationScale
                                               : static_cast<float>(mSpeed.GetIntValue());
    // The result is cut to whole phase steps: 1000 gives 89478.
    block.phaseIncrement = static_cast<std::int32_t>(speed * kIncrementPerMilliHertz);

    block.depthComplement = 1.0f - ModulatedFraction(mDepth, voices);
    const float manual = ModulatedFraction(mManual, voices);
    block.manualSquared = manual * manual;

    const float resonance = ModulatedFraction(mResonance, voices);
    const float complement = 1.0f - resonance;
    // The curve rises fast and flattens: resonance 0 gives 0, 0.5 gives 0.6 and 1 gives the limit
    // of 0.8.
    const float feedback = kMaximumFeedback * (1.0f - complement * complement);
    const bool negative = mResonancePolarity.GetRoundedModulatedValue(voices).GetLane(0) ==
                          static_cast<int>(ResonancePolarity::kNegative);
    block.feedback = negative ? -feedback : feedback;
}

void EffectOrangeBlackPhase::Store(ZarnProtocolMessage::OrangeBlackPhaseEffect& message) const
{
    // The parameters' store calls run on a non-const object, hence the cast in this const method.
    auto& self = const_cast<EffectOrangeBlackPhase&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mSpeed.StoreValue(*message.mutable_speed_hz());
    self.mDepth.StoreValue(*message.mutable_depth_percent());
    self.mResonance.StoreValue(*message.mutable_resonance());
    self.mResonancePolarity.StoreValue(*message.mutable_resonance_polarity());
    self.mManual.StoreValue(*message.mutable_manual());
}

void EffectOrangeBlackPhase::Recall(const ZarnProtocolMessage::OrangeBlackPhaseEffect& message)
{
    // There is no presence check: for an absent field protobuf hands over its default instance.
    RecallCommon(message.common());
    mSpeed.RecallValue(message.speed_hz());
    mDepth.RecallValue(message.depth_percent());
    mResonance.RecallValue(message.resonance());
    mResonancePolarity.RecallValue(message.resonance_polarity());
    mManual.RecallValue(message.manual());
}

} // namespace Quorvane
