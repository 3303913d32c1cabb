/*
 * Prepares the wave shaper's block: input and output gains, a pre-filter coefficient, two shelving
 * filters and the curve number. The constructor registers the parameters, and each block's
 * computation reads them with modulation, converts decibel settings to linear gain and overwrites
 * the fields it owns. Nothing computed here is carried from block to block, so the result depends
 * just on the current settings and voices. Store and Recall move the same parameters to and from
 * the message.
 */
#include "Modules/Effects/WaveShaper/EffectWaveShaper.h"

#include <algorithm>
#include <cmath>

#include "Modules/Effects/WaveShaper/WaveShaperAudioRateParams.h"
#include "Modules/Effects/WaveShaper/WaveShaperCurveTables.h"
#include "Modules/Effects/WaveShaper/WaveShaperDescriptors.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Components/EQ/TwoAlgorithmEQ.h"

namespace Quorvane {

namespace {

// This is ln(10) / 200, so exp(tenths × this) equals 10^(dB / 20): 120 tenths, or 12 dB, gives
// about 3.98.
constexpr float kGainPerTenthDecibel = 0.011512927f;
constexpr float kLowPassSpan = 0.9999695f;      // 1 - 2^-15
constexpr float kLowPassFloor = 3.0517578e-5f;  // 2^-15

template <class T>
T& Mutable(const T& descriptor)
{
    // The result is for registration. Writing through it would change a descriptor that other
    // users of the same getter see, and is undefined if the object was defined const.
    return const_cast<T&>(descriptor);
}

void CopyShelf(const FirstOrderCoefficients& shelf, float (&into)[3])
{
    // The array holds b0, b1, a1 in that order, and whatever reads the shelves must use the same
    // one. Taking the array by reference makes the compiler reject any length but 3.
    into[0] = shelf.b0;
    into[1] = shelf.b1;
    into[2] = shelf.a1;
}

} // namespace

EffectWaveShaper::EffectWaveShaper(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry | 4u)
{
    auto& own = Mutable(GetWaveShaperDescriptors());
    auto& shared = Mutable(GetEffectParameterDescriptors());
    // Input Trim and Output Level share this descriptor, and the two EQ gains share another, so
    // changing either descriptor affects both of its parameters.
    auto& volume = Mutable(GetVolumeMeterDescriptors()).volumeDecibel;
    AddParameter(&mType, "Wave Shaper Type", &own.type, ParameterValue(std::int32_t{45}));
    AddParameter(&mInputTrim, "Input Trim", &volume, ParameterValue(std::int32_t{0}));
    AddParameter(&mPreLpf, "Pre LPF", &Mutable(GetPercentDescriptors()).percentUnsigned,
                 ParameterValue(std::int32_t{50}));
    AddParameter(&mScale, "Scale", &own.scaleGain, ParameterValue(std::int32_t{120}));
    AddParameter(&mLowFc, "Post LEQ Fc", &shared.twoAlgorithmLeqType, ParameterValue(std::int32_t{0}));
    AddParameter(&mLowGain, "Post LEQ Gain", &shared.twoAlgorithmEqGain, ParameterValue(std::int32_t{0}));
    AddParameter(&mHighFc, "Post HEQ Fc", &shared.twoAlgorithmHeqType, ParameterValue(std::int32_t{0}));
    AddParameter(&mHighGain, "Post HEQ Gain", &shared.twoAlgorithmEqGain, ParameterValue(std::int32_t{0}));
    AddParameter(&mOutputLevel, "Output Level", &volume, ParameterValue(std::int32_t{-165}));
}

void EffectWaveShaper::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

void EffectWaveShaper::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<WaveShaperAudioRateParams&>(params);
    const float scaleTenths = LfoParameterReads::ModulatedValue(mScale, voices);
    // Multiplying linear gains adds their decibels, so Scale works on top of Input Trim before the
    // curve; a Scale of 0 leaves the trim unchanged.
    block.inputGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices) *
                      std::exp(scaleTenths * kGainPerTenthDecibel);
    const float open = 1.0f - LfoParameterReads::ModulatedFraction(mPreLpf, voices);
    // Squaring gives finer steps near the closed end. Pre LPF 0 yields 1, 0.5 yields about 0.25,
    // and 1 yields the floor of 2^-15, so the coefficient does not reach zero.
    block.lowPassCoefficient = open * open * kLowPassSpan + kLowPassFloor;
    // The factor 2 adds about 6 dB to what Output Level alone would give.
    block.outputGain = 2.0f * ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mOutputLevel, voices);
    const float lowGain = std::exp(LfoParameterReads::ModulatedValue(mLowGain, voices) * kGainPerTenthDecibel);
    const float highGain = std::exp(LfoParameterReads::ModulatedValue(mHighGain, voices) * kGainPerTenthDecibel);
    // The corner choice is read without the voices, so modulation reaches the shelf's gain but not
    // its corner. A gain setting of 0 gives a linear gain of 1.
    CopyShelf(TwoAlgorithmEQ::LowBand(mLowFc.GetIntValue(), lowGain), block.lowShelf);
    CopyShelf(TwoAlgorithmEQ::HighBand(mHighFc.GetIntValue(), highGain), block.highShelf);
    // Modulation can carry the rounded type past either end of the list, so it is clamped to 0 ..
    // kWaveShaperCurveCount - 1 before the cast, which checks nothing itself.
    block.waveType = static_cast<WaveShaperAudioRateParams::WaveType>(
        std::clamp(LfoParameterReads::RoundedModulatedValue(mType, voices), 0, kWaveShaperCurveCount - 1));
}

void EffectWaveShaper::Store(ZarnProtocolMessage::WaveShaperEffect& message) const
{
    // The cast lets a const method call the non-const store helpers. The order differs from
    // registration, which is harmless because each parameter is paired with its field by name.
    auto& self = const_cast<EffectWaveShaper&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mType.StoreValue(*message.mutable_wave());
    self.mInputTrim.StoreValue(*message.mutable_trim_db());
    self.mScale.StoreValue(*message.mutable_scale_db());
    self.mLowGain.StoreValue(*message.mutable_leq_gain_db());
    self.mHighGain.StoreValue(*message.mutable_heq_gain_db());
    self.mLowFc.StoreValue(*message.mutable_leq_fc());
    self.mHighFc.StoreValue(*message.mutable_heq_fc());
    self.mOutputLevel.StoreValue(*message.mutable_output_db());
    self.mPreLpf.StoreValue(*message.mutable_pre_lpf_percent());
}

void EffectWaveShaper::Recall(const ZarnProtocolMessage::WaveShaperEffect& message)
{
    // These pairs must mirror those in Store: a parameter added to just one of the two would not
    // survive saving and loading.
    RecallCommon(message.common());
    mType.RecallValue(message.wave());
    mInputTrim.RecallValue(message.trim_db());
    mScale.RecallValue(message.scale_db());
    mLowGain.RecallValue(message.leq_gain_db());
    mHighGain.RecallValue(message.heq_gain_db());
    mLowFc.RecallValue(message.leq_fc());
    mHighFc.RecallValue(message.heq_fc());
    mOutputLevel.RecallValue(message.output_db());
    mPreLpf.RecallValue(message.pre_lpf_percent());
}

} // namespace Quorvane
