/*
 * Keeps the chorus's parameters and its LFO, and converts them once per block into sample delays,
 * filter coefficients and gains for the audio loop. The constructor sets the defaults and attaches
 * the LFO as a child object. ComputeAudioRateParams applies modulation and fills the block,
 * leaving the LFO part to mLfo. Store and Recall carry the same set of values to and from the
 * saved message, so they have to be changed as a pair.
 */
#include "Modules/Effects/Chorus/EffectChorus.h"

#include <cstdint>

#include "Modules/Effects/Chorus/ChorusAudioRateParams.h"
#include "Modules/Effects/Chorus/ChorusDescriptors.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Components/EQ/DepthCurves.h"
#include "SubRate/Components/EQ/TwoAlgorithmEQ.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Samples per tenth of a millisecond at 48 kHz: the float just below 4.8.
constexpr float kSamplesPerTenthMillisecond = 4.7999997f;

} // namespace

EffectChorus::EffectChorus(const EffectCreationRecord& record)
    : Effect(record, kWetDryBipolar, 50, kAdoptEnable | kAdoptWetDry), mLfo("LFO", 0, 0, 180, 0, 1.0f)
{
    auto& filter = const_cast<FilterEffectDescriptors&>(GetFilterEffectDescriptors());
    auto& shared = const_cast<EffectParameterDescriptors&>(GetEffectParameterDescriptors());
    auto& own = const_cast<ChorusDescriptors&>(GetChorusDescriptors());
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    AddParameter(&mInputTrim, "Input Trim", &filter.eqTrim, Int(0));
    AddParameter(&mLowEqFreq, "Low EQ Freq", &shared.twoAlgorithmLeqType, Int(0));
    AddParameter(&mLowEqGain, "Low EQ Gain", &shared.twoAlgorithmEqGain, Int(0));
    AddParameter(&mHighEqFreq, "High EQ Freq", &shared.twoAlgorithmHeqType, Int(0));
    AddParameter(&mHighEqGain, "High EQ Gain", &shared.twoAlgorithmEqGain, Int(0));
    // Delays count tenths of a millisecond: 250 is 25 ms and 200 is 20 ms. The unequal defaults
    // keep the two channels apart even before the LFO moves them.
    AddParameter(&mDelayLeft, "Delay L", &own.preDelayTime, Int(250));
    AddParameter(&mDelayRight, "Delay R", &own.preDelayTime, Int(200));
    AddParameter(&mDepth, "Depth", &percent.percentUnsigned, Int(40));
    AddChildObject(&mLfo);
}

void EffectChorus::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectChorus::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& base)
{
    auto& params = static_cast<ChorusAudioRateParams&>(base);
    params.trimGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices);

    // The band frequency is a choice read without modulation, while the gain is modulated. The
    // coefficients are therefore worked out anew for each block.
    const FirstOrderCoefficients low = TwoAlgorithmEQ::LowBand(
        mLowEqFreq.GetIntValue(),
        TwoAlgorithmEQ::GainFromTenthsOfDecibel(LfoParameterReads::ModulatedValue(mLowEqGain, voices)));
    const FirstOrderCoefficients high = TwoAlgorithmEQ::HighBand(
        mHighEqFreq.GetIntValue(),
        TwoAlgorithmEQ::GainFromTenthsOfDecibel(LfoParameterReads::ModulatedValue(mHighEqGain, voices)));
    params.lowShelf[0] = low.b0;
    params.lowShelf[1] = low.b1;
    // Process adds this term to the output, so a1 must arrive with the sign for y = b0·x +
    // b1·x[n−1] + a1·y[n−1]. The usual subtracting convention would need it negated, and the same
    // holds for the high shelf.
    params.lowShelf[2] = low.a1;
    params.highShelf[0] = high.b0;
    params.highShelf[1] = high.b1;
    params.highShelf[2] = high.a1;

    // The added sample keeps the base delay at 1 or more when the parameter is 0. A setting of 250
    // gives about 1200 + 1 = 1201 samples.
    params.delayLeft = LfoParameterReads::ModulatedValue(mDelayLeft, voices) * kSamplesPerTenthMillisecond + 1.0f;
    params.delayRight = LfoParameterReads::ModulatedValue(mDelayRight, voices) * kSamplesPerTenthMillisecond + 1.0f;
    // The curve's result is used directly as a sweep in samples, on the same scale as the two
    // delays.
    params.depth = ChorusDepthCurve(LfoParameterReads::ModulatedValue(mDepth, voices));
    // The LFO fills its own record inside the block, which Process reads for the clock, phase
    // offsets, waveform and shape.
    mLfo.ComputeAudioRateParams(voices, params.lfo);
}

void EffectChorus::Store(ZarnProtocolMessage::ChorusEffect& message) const
{
    auto& self = const_cast<EffectChorus&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mInputTrim.StoreValue(*message.mutable_eq_input_trim_db());
    self.mLowEqGain.StoreValue(*message.mutable_pre_leq_gain_db());
    self.mHighEqGain.StoreValue(*message.mutable_pre_heq_gain_db());
    self.mLowEqFreq.StoreValue(*message.mutable_pre_leq_fc());
    self.mHighEqFreq.StoreValue(*message.mutable_pre_heq_fc());
    // The descriptor converts between units here: the parameter's 250 tenths of a millisecond are
    // stored as 0.025 seconds.
    self.mDelayLeft.StoreValue(*message.mutable_delay_time_left_sec());
    self.mDelayRight.StoreValue(*message.mutable_delay_time_right_sec());
    self.mDepth.StoreValue(*message.mutable_depth_percent());
    self.mLfo.Store(*message.mutable_effect_stereo_lfo());
}

void EffectChorus::Recall(const ZarnProtocolMessage::ChorusEffect& message)
{
    // The common part goes through the base class, as in Store, and the LFO restores itself from
    // its own sub-message.
    RecallCommon(message.common());
    mInputTrim.RecallValue(message.eq_input_trim_db());
    mLowEqGain.RecallValue(message.pre_leq_gain_db());
    mHighEqGain.RecallValue(message.pre_heq_gain_db());
    mLowEqFreq.RecallValue(message.pre_leq_fc());
    mHighEqFreq.RecallValue(message.pre_heq_fc());
    mDelayLeft.RecallValue(message.delay_time_left_sec());
    mDelayRight.RecallValue(message.delay_time_right_sec());
    mDepth.RecallValue(message.depth_percent());
    mLfo.Recall(message.effect_stereo_lfo());
}

} // namespace Quorvane
