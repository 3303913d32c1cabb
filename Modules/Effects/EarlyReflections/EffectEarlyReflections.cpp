/*
 * Turns the reflection settings into the numbers the audio object runs on, and moves them to and
 * from the stored message. The constructor registers nine parameters; ComputeAudioRateParams reads
 * them, some with modulation, and works out the gain, shelf coefficients, tap positions and
 * all-pass delays afresh on each call. Store and Recall go through the same nine, so a new
 * parameter has to be added to the constructor and to both of them.
 */
#include "Modules/Effects/EarlyReflections/EffectEarlyReflections.h"

#include <cstdint>

#include "Modules/Effects/EarlyReflections/EarlyReflectionsAudioRateParams.h"
#include "Modules/Effects/EarlyReflections/EarlyReflectionsDescriptors.h"
#include "Modules/Effects/EarlyReflections/EarlyReflectionsGainPatterns.h"
#include "Modules/Effects/EffectParameterReads.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/EQ/TwoAlgorithmEQ.h"

namespace Quorvane {

namespace {

// AddParameter is given a non-const pointer while the descriptors are handed out const, so the
// const is cast away here. Use the result for registration only: the Early Reflections' own
// descriptors sit in a const object, and writing to them through it would be undefined.
template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Milliseconds to samples at 48 kHz: the single-precision constant just
// above 48.
constexpr float kMillisecondsToSamples = 48.000004f;
// The tap positions' unit: "ER Time" / 32768.
constexpr float kPositionUnit = 1.0f / 32768.0f;
// The all-pass delays per sample of "ER Time".
constexpr float kAllpassScale[4] = {0.0265f, 0.0138f, 0.0054f, 0.0058f};
// The input gain's headroom: the linear trim over 6.
constexpr float kTrimScale = 0.16666667f;

} // namespace

// The two EQ gains share one descriptor, while each EQ frequency has its own. "ER Time" starts at
// 300 and "High Density" at 1, the rest at 0.
EffectEarlyReflections::EffectEarlyReflections(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 30, kAdoptEnable | kAdoptWetDry)
{
    const auto& filter = GetFilterEffectDescriptors();
    const auto& shared = GetEffectParameterDescriptors();
    const auto& own = GetEarlyReflectionsDescriptors();
    AddParameter(&mInputTrim, "Input Trim", Mutable(filter.eqTrim), Int(0));
    AddParameter(&mLowEqFreq, "Low EQ Freq", Mutable(shared.twoAlgorithmLeqType), Int(0));
    AddParameter(&mLowEqGain, "Low EQ Gain", Mutable(shared.twoAlgorithmEqGain), Int(0));
    AddParameter(&mHighEqFreq, "High EQ Freq", Mutable(shared.twoAlgorithmHeqType), Int(0));
    AddParameter(&mHighEqGain, "High EQ Gain", Mutable(shared.twoAlgorithmEqGain), Int(0));
    AddParameter(&mPreDelay, "Pre-Delay", Mutable(own.preDelayTime), Int(0));
    AddParameter(&mType, "Type", Mutable(own.type), Int(0));
    AddParameter(&mErTime, "ER Time", Mutable(own.time), Int(300));
    AddParameter(&mHighDensity, "High Density", Mutable(GetSharedValueDescriptors().boolModulatable), Int(1));
}

void EffectEarlyReflections::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectEarlyReflections::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& base)
{
    using EarlyReflectionsGainPatterns::kHighDensityPositions;
    using EarlyReflectionsGainPatterns::kLowDensityPositions;
    auto& params = static_cast<EarlyReflectionsAudioRateParams&>(base);

    params.trimGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices) * kTrimScale;

    // The gains are read with modulation, in tenths of a decibel, so 15 means 1.5 dB. The
    // frequency settings are read without the voices.
    const FirstOrderCoefficients low = TwoAlgorithmEQ::LowBand(
        mLowEqFreq.GetIntValue(),
        TwoAlgorithmEQ::GainFromTenthsOfDecibel(EffectParameterReads::ModulatedValue(mLowEqGain, voices)));
    const FirstOrderCoefficients high = TwoAlgorithmEQ::HighBand(
        mHighEqFreq.GetIntValue(),
        TwoAlgorithmEQ::GainFromTenthsOfDecibel(EffectParameterReads::ModulatedValue(mHighEqGain, voices)));
    params.lowBand[0] = low.b0;
    params.lowBand[1] = low.b1;
    params.lowBand[2] = low.a1;
    params.highBand[0] = high.b0;
    params.highBand[1] = high.b1;
    params.highBand[2] = high.a1;

    const float time = EffectParameterReads::ModulatedValue(mErTime, voices) * kMillisecondsToSamples;
    const float preDelay = EffectParameterReads::ModulatedValue(mPreDelay, voices) * kMillisecondsToSamples;
    const float scale = time * kPositionUnit;
    const int type = mType.GetIntValue();
    // The switch is rounded after modulation, so modulation can change the density between calls.
    // Adding 4 selects the 32-tap patterns: type 2 becomes code 6. With 300 ms and no pre-delay,
    // time is about 14400 samples and scale about 0.439, so the first tap (665) lands near 293.2
    // samples and the last (32767) near 14400.6.
    if (EffectParameterReads::RoundedModulatedValue(mHighDensity, voices) != 0) {
        params.typeCode = static_cast<std::int8_t>(type + 4);
        for (int tap = 0; tap < EarlyReflectionsAudioRateParams::kTapCount; ++tap)
            params.tapPositions[tap] = preDelay + 1.0f + scale * static_cast<float>(kHighDensityPositions[tap]);
    } else {
        params.typeCode = static_cast<std::int8_t>(type);
        for (int tap = 0; tap < EarlyReflectionsGainPatterns::kLowDensityTapCount; ++tap)
            params.tapPositions[tap] = preDelay + 1.0f + scale * static_cast<float>(kLowDensityPositions[tap]);
        // The 16-tap patterns have zero gain here, but the audio object still reads all 32 taps,
        // so the spare ones get a defined position just past the pre-delay.
        for (int tap = EarlyReflectionsGainPatterns::kLowDensityTapCount;
             tap < EarlyReflectionsAudioRateParams::kTapCount; ++tap)
            params.tapPositions[tap] = preDelay + 1.0f;
    }
    // These delays follow "ER Time" but not the pre-delay: 300 ms gives about 382.6, 199.7, 78.8
    // and 84.5 samples, and 0 ms gives 1 for each.
    for (int i = 0; i < EarlyReflectionsAudioRateParams::kAllpassCount; ++i)
        params.allpassDelays[i] = 1.0f + kAllpassScale[i] * time;
}

void EffectEarlyReflections::Store(ZarnProtocolMessage::EarlyReflectionsEffect& message) const
{
    auto& self = const_cast<EffectEarlyReflections&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mInputTrim.StoreValue(*message.mutable_trim_db());
    self.mLowEqGain.StoreValue(*message.mutable_pre_leq_gain_db());
    self.mHighEqGain.StoreValue(*message.mutable_pre_heq_gain_db());
    self.mLowEqFreq.StoreValue(*message.mutable_pre_leq_fc());
    self.mHighEqFreq.StoreValue(*message.mutable_pre_heq_fc());
    self.mPreDelay.StoreValue(*message.mutable_pre_delay_seconds());
    self.mType.StoreValue(*message.mutable_er_type());
    self.mErTime.StoreValue(*message.mutable_er_time_seconds());
    self.mHighDensity.StoreValue(*message.mutable_hidens());
}

// Protobuf returns a default sub-message for an absent field, so RecallValue runs for each
// parameter even when the message holds nothing for it.
void EffectEarlyReflections::Recall(const ZarnProtocolMessage::EarlyReflectionsEffect& message)
{
    RecallCommon(message.common());
    mInputTrim.RecallValue(message.trim_db());
    mLowEqGain.RecallValue(message.pre_leq_gain_db());
    mHighEqGain.RecallValue(message.pre_heq_gain_db());
    mLowEqFreq.RecallValue(message.pre_leq_fc());
    mHighEqFreq.RecallValue(message.pre_heq_fc());
    mPreDelay.RecallValue(message.pre_delay_seconds());
    mType.RecallValue(message.er_type());
    mErTime.RecallValue(message.er_time_seconds());
    mHighDensity.RecallValue(message.hidens());
}

} // namespace Quorvane
