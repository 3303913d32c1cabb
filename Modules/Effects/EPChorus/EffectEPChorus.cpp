/*
 * Converts the speed and depth parameters into the phase step and sweep amount the chorus's DSP
 * reads, and saves and restores the settings. Both values are read with their modulation for each
 * computation, so the DSP sees plain numbers and no parameters.
 */
#include "Modules/Effects/EPChorus/EffectEPChorus.h"

#include <algorithm>

#include "Modules/Effects/EPChorus/EPChorusAudioRateParams.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

namespace {

// Strips const from a catalogue descriptor so that it can be passed to AddParameter; the cast is
// the only thing it does.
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

} // namespace

EffectEPChorus::EffectEPChorus(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 50, kAdoptEnable | kAdoptWetDry)
{
    AddParameter(&mSpeed, "Speed", Mutable(GetEffectParameterDescriptors().epEffectLfoFrequency), Int(1960));
    AddParameter(&mDepth, "Depth", Mutable(GetPercentDescriptors().percentUnsigned), Int(55));
}

void EffectEPChorus::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectEPChorus::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<EPChorusAudioRateParams&>(params);
    // The default 1960 gives 1960 × 89.478485 = 175377.8, cut to 175377. A turn then takes 2^32 /
    // 175377, about 24490 samples, which is 1.96 Hz at 48000 Hz.
    block.increment =
        static_cast<std::int32_t>(LfoParameterReads::ModulatedValue(mSpeed, voices) * kMilliHertzToIncrement);
    // The DSP's sweep range rests on this limit: a modulated depth of 1.2 would otherwise move the
    // sweep target up to 0.7 instead of 0.5 and lengthen the read distance.
    block.depth = std::clamp(LfoParameterReads::ModulatedFraction(mDepth, voices), 0.0f, 1.0f);
}

void EffectEPChorus::Store(ZarnProtocolMessage::EPChorusEffect& message) const
{
    auto& self = const_cast<EffectEPChorus&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mSpeed.StoreValue(*message.mutable_speed_hz());
    self.mDepth.StoreValue(*message.mutable_depth_percent());
}

void EffectEPChorus::Recall(const ZarnProtocolMessage::EPChorusEffect& message)
{
    RecallCommon(message.common());
    mSpeed.RecallValue(message.speed_hz());
    mDepth.RecallValue(message.depth_percent());
}

} // namespace Quorvane
