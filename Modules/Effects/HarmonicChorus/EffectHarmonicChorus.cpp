/*
 * Connects the Harmonic Chorus's parameters to its audio processing and to its stored message. The
 * constructor registers seven parameters and the LFO with their defaults. ComputeAudioRateParams
 * applies modulation and converts the results into samples, coefficients and gains for the
 * processor. Store and Recall move the same members to and from the message, so a new parameter
 * has to be added in all of these places.
 */
#include "Modules/Effects/HarmonicChorus/EffectHarmonicChorus.h"

#include <algorithm>
#include <cstdint>

#include "Modules/Effects/HarmonicChorus/HarmonicChorusAudioRateParams.h"
#include "Modules/Effects/HarmonicChorus/HarmonicChorusDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Components/EQ/DepthCurves.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Samples per tenth of a millisecond at 48 kHz: the float just below 4.8.
constexpr float kSamplesPerTenthMillisecond = 4.7999997f;
// 2π / 48000.
constexpr float kRadiansPerHertz = 0.0001308997f;

} // namespace

EffectHarmonicChorus::EffectHarmonicChorus(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry), mLfo("LFO", 0, 0, 80, 0, 1.0f)
{
    // The getters return const references; const is cast away so that the descriptors' addresses
    // can be passed on as non-const pointers.
    auto& own = const_cast<HarmonicChorusDescriptors&>(GetHarmonicChorusDescriptors());
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    auto& volume = const_cast<VolumeMeterDescriptors&>(GetVolumeMeterDescriptors());
    AddParameter(&mPreDelay, "Pre Delay", &own.preDelayTime, Int(100));
    AddParameter(&mDepth, "Depth", &percent.percentUnsigned, Int(50));
    AddParameter(&mFeedback, "Feedback", &percent.percentSigned, Int(0));
    AddParameter(&mHighDamping, "High Damping", &percent.percentUnsigned, Int(0));
    AddParameter(&mSplitPoint, "High/Low Split Point", &own.splitFrequency, Int(1700));
    AddParameter(&mLowLevel, "Low Level", &volume.volumeDecibel, Int(-20));
    AddParameter(&mHighLevel, "High Level", &volume.volumeDecibel, Int(-20));
    AddChildObject(&mLfo);
}

void EffectHarmonicChorus::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

void EffectHarmonicChorus::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& base)
{
    auto& params = static_cast<HarmonicChorusAudioRateParams&>(base);
    // A value of 100 gives just under 481 samples: 480 for 10 ms plus 1. The added sample keeps
    // the delay at 1 when the value is 0.
    params.preDelay = LfoParameterReads::ModulatedValue(mPreDelay, voices) * kSamplesPerTenthMillisecond + 1.0f;
    params.depth = ChorusDepthCurve(LfoParameterReads::ModulatedValue(mDepth, voices));
    const float fk = LfoParameterReads::ModulatedValue(mSplitPoint, voices) * kRadiansPerHertz;
    // First-order coefficient from the split frequency without tangent warping. At 1700 Hz, fk is
    // about 0.2225 and the coefficient about -0.80; it rises towards 0 as the split point goes up.
    params.splitCoefficient = (fk - 2.0f) / (fk + 2.0f);
    params.damping = std::clamp(LfoParameterReads::ModulatedFraction(mHighDamping, voices), 0.0f,
                                HarmonicChorusAudioRateParams::kMaximumDamping);
    // Clamped after modulation, which can push the sum beyond the knob's own range.
    params.feedback = std::clamp(LfoParameterReads::ModulatedFraction(mFeedback, voices), -1.0f, 1.0f);
    params.highGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mHighLevel, voices);
    // The chorus gain takes the sign of the feedback, so feedback and highGain must be computed
    // first. Zero feedback counts as positive.
    params.chorusGain = params.feedback < 0.0f ? -params.highGain : params.highGain;
    params.lowGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mLowLevel, voices);
    mLfo.ComputeAudioRateParams(voices, params.lfo);
}

// The const_cast lets this const method call the storing functions through a non-const reference.
// Each mutable accessor creates its sub-message, so every field is present in the result, even at
// its default value.
void EffectHarmonicChorus::Store(ZarnProtocolMessage::HarmonicChorusEffect& message) const
{
    auto& self = const_cast<EffectHarmonicChorus&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mPreDelay.StoreValue(*message.mutable_delay_time_sec());
    self.mDepth.StoreValue(*message.mutable_depth_percent());
    self.mFeedback.StoreValue(*message.mutable_feedback_percent());
    self.mHighDamping.StoreValue(*message.mutable_high_damp_percent());
    self.mSplitPoint.StoreValue(*message.mutable_high_low_split_hz());
    self.mLowLevel.StoreValue(*message.mutable_low_level_db());
    self.mHighLevel.StoreValue(*message.mutable_high_level_db());
    self.mLfo.Store(*message.mutable_effect_own_lfo());
}

// Mirrors Store field by field; a member paired with a different field here would come back with
// another parameter's value.
void EffectHarmonicChorus::Recall(const ZarnProtocolMessage::HarmonicChorusEffect& message)
{
    RecallCommon(message.common());
    mPreDelay.RecallValue(message.delay_time_sec());
    mDepth.RecallValue(message.depth_percent());
    mFeedback.RecallValue(message.feedback_percent());
    mHighDamping.RecallValue(message.high_damp_percent());
    mSplitPoint.RecallValue(message.high_low_split_hz());
    mLowLevel.RecallValue(message.low_level_db());
    mHighLevel.RecallValue(message.high_level_db());
    mLfo.Recall(message.effect_own_lfo());
}

} // namespace Quorvane
