/*
 * Turns the "Speed" and "Color" parameters into the numbers the audio side reads, and saves and
 * restores them. The constructor registers both parameters, ComputeAudioRateParams fills the block
 * from their modulated values, and Store and Recall handle the same fields as each other.
 */
#include "Modules/Effects/SmallPhase/EffectSmallPhase.h"

#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

namespace {

// 2^32 / 48000 / 1000: phase step per frame for one thousandth of a hertz.
constexpr float kIncrementPerMilliHertz = 89.4784851f;
constexpr float kSpeedModulationScale = 10000.0f;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

// A null list and an empty one both count as unmodulated.
bool HasModulations(const ServerObject& parameter)
{
    const ServerObject::ChildList* children = parameter.GetChildList();
    return children != nullptr && !children->empty();
}

} // namespace

EffectSmallPhase::EffectSmallPhase(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry)
{
    AddParameter(&mSpeed, "Speed", Mutable(GetEffectParameterDescriptors().epEffectLfoFrequency), Int(560));
    AddParameter(&mColor, "Color", Mutable(GetSharedValueDescriptors().boolModulatable), Int(0));
}

void EffectSmallPhase::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<SmallPhaseAudioRateParams&>(params);
    // Without modulation the stored integer is used directly, which skips the voice evaluation.
    const float speed = HasModulations(mSpeed)
                            ? mSpeed.GetClampedModulatedValue(voices).GetLane(0) * kSpeedModulationScale
                            : static_cast<float>(mSpeed.GetIntValue());
    // The fraction is cut off: 560 × 89.4784851 = 50107.95 gives a step of 50107.
    block.phaseIncrement = static_cast<std::int32_t>(speed * kIncrementPerMilliHertz);
    block.color = mColor.GetRoundedModulatedValue(voices).GetLane(0) != 0 ? 1 : 0;
}

void EffectSmallPhase::Store(ZarnProtocolMessage::SmallPhaseEffect& message) const
{
    // The storing calls are made on a non-const object, hence the cast in a const method.
    auto& self = const_cast<EffectSmallPhase&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mSpeed.StoreValue(*message.mutable_speed_hz());
    self.mColor.StoreValue(*message.mutable_color());
}

void EffectSmallPhase::Recall(const ZarnProtocolMessage::SmallPhaseEffect& message)
{
    RecallCommon(message.common());
    mSpeed.RecallValue(message.speed_hz());
    mColor.RecallValue(message.color());
}

} // namespace Quorvane
