/*
 * Holds the Decimator's user parameters and turns them into the numbers its audio processor runs
 * on. The constructor binds each parameter to a descriptor and a default; the compute methods then
 * resolve modulation and convert units into the block's record, with the wet and dry gains handled
 * apart from the rest. Store and Recall carry the same settings to and from the protocol message.
 */
#include "Modules/Effects/Decimator/EffectDecimator.h"

#include <algorithm>

#include "Modules/Effects/Decimator/DecimatorAudioRateParams.h"
#include "Modules/Effects/Decimator/DecimatorDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

namespace {

// 2^30 / 48000 and 1 / 48000, single precision as the block computation
// uses them.
constexpr float kSamplingIncrementPerHertz = 22369.621f;
constexpr float kPreFilterPerHertz = 2.0833333e-5f;

// The descriptor getters return const references, while the parameters are bound through non-const
// pointers.
template <class T>
T& Mutable(const T& descriptor)
{
    return const_cast<T&>(descriptor);
}

// The rounded modulated value of a switch: its plain value without
// modulations.
int RoundedModulatedValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
{
    // A missing or empty child list means there is nothing to modulate, so the voices are not
    // consulted. Otherwise lane 0 decides for the whole effect, which has a single value per
    // block.
    const ServerObject::ChildList* children = parameter.GetChildList();
    if (children == nullptr || children->empty())
        return parameter.GetIntValue();
    return parameter.GetRoundedModulatedValue(voices).GetLane(0);
}

} // namespace

EffectDecimator::EffectDecimator(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry | 4u), mLfo("LFO", 0, 0, 0.2f)
{
    auto& own = Mutable(GetDecimatorDescriptors());
    auto& percent = Mutable(GetPercentDescriptors());
    // The sequence of these calls sets the order of the children, so the LFO object is added
    // between its depth and the damping.
    AddParameter(&mPreLpf, "Pre LPF", &Mutable(GetSharedValueDescriptors()).boolModulatable,
                 ParameterValue(std::int32_t{1}));
    AddParameter(&mSamplingFrequency, "Sampling Freq", &own.samplingFrequency, ParameterValue(std::int32_t{12000}));
    AddParameter(&mLfoDepth, "LFO Depth", &percent.percentUnsigned, ParameterValue(std::int32_t{0}));
    AddChildObject(&mLfo);
    AddParameter(&mHighDamping, "High Damping", &percent.percentUnsigned, ParameterValue(std::int32_t{58}));
    AddParameter(&mResolution, "Resolution", &own.bit, ParameterValue(std::int32_t{24}));
    AddParameter(&mOutputLevel, "Output Level", &Mutable(GetVolumeMeterDescriptors()).volumeDecibel,
                 ParameterValue(std::int32_t{0}));
}

void EffectDecimator::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectDecimator::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    // The cast is unchecked: callers must pass the Decimator's own record type.
    auto& block = static_cast<DecimatorAudioRateParams&>(params);
    // No parameter feeds the input gain, so it stays at unity.
    block.inputGain = 1.0f;
    const float hertz = LfoParameterReads::ModulatedValue(mSamplingFrequency, voices);
    // Storing a quarter of the advance keeps it inside int32: 48000 Hz gives 2^30, where a whole
    // turn of 2^32 would not fit. The default 12000 Hz gives 2^28.
    block.samplingIncrement = static_cast<std::int32_t>(hertz * kSamplingIncrementPerHertz);
    // A lower rate filters harder: 12000 Hz gives 36000 / 48000 = 0.75, and 48000 Hz gives 0,
    // which passes the signal just as the switched-off filter does.
    block.preFilterCoefficient = RoundedModulatedValue(mPreLpf, voices) != 0
                                     ? (48000.0f - hertz) * kPreFilterPerHertz
                                     : 0.0f;
    block.damping = LfoParameterReads::ModulatedFraction(mHighDamping, voices);
    // Clamping before narrowing bounds what modulation can reach: a modulated 30 is stored as 24.
    block.bits = static_cast<std::int8_t>(std::clamp(RoundedModulatedValue(mResolution, voices), 4, 24));
    block.outputGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mOutputLevel, voices);
    block.lfoDepth = LfoParameterReads::ModulatedFraction(mLfoDepth, voices);
    mLfo.ComputeAudioRateParams(voices, block.lfo);
}

void EffectDecimator::Store(ZarnProtocolMessage::DecimatorEffect& message) const
{
    // The cast lets this const method use its members as non-const objects. Each mutable accessor
    // creates its submessage, so every field written here is present, even at a default value.
    auto& self = const_cast<EffectDecimator&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mPreLpf.StoreValue(*message.mutable_pre_lpf());
    self.mHighDamping.StoreValue(*message.mutable_high_damp_percent());
    self.mSamplingFrequency.StoreValue(*message.mutable_sampling_frequency_hz());
    self.mResolution.StoreValue(*message.mutable_bit());
    self.mOutputLevel.StoreValue(*message.mutable_level_db());
    self.mLfoDepth.StoreValue(*message.mutable_lfo_depth_percent());
    self.mLfo.Store(*message.mutable_effect_own_lfo());
}

void EffectDecimator::Recall(const ZarnProtocolMessage::DecimatorEffect& message)
{
    // Reads back the same eight fields that Store writes; a parameter added to one method but not
    // the other would lose its setting on reload.
    RecallCommon(message.common());
    mPreLpf.RecallValue(message.pre_lpf());
    mHighDamping.RecallValue(message.high_damp_percent());
    mSamplingFrequency.RecallValue(message.sampling_frequency_hz());
    mResolution.RecallValue(message.bit());
    mOutputLevel.RecallValue(message.level_db());
    mLfoDepth.RecallValue(message.lfo_depth_percent());
    mLfo.Recall(message.effect_own_lfo());
}

} // namespace Quorvane
