/*
 * Turns the parameters of a three-tap delay into the block its DSP reads, and saves and restores
 * them. The constructor registers the parameters with their defaults and sets the matching enabled
 * states; later changes of the sync or smoothing switch arrive in HandleChildValueChanged, which
 * updates those states. ComputeAudioRateParams picks free or tempo-synced lengths, reports the
 * longest to the usage meter, then limits the synced ones and converts the remaining values to
 * gains and coefficients. Store and Recall cover the same set of fields and leave out the usage
 * meter, whose value is computed.
 */
#include "Modules/Effects/LCRDelay/EffectLCRDelay.h"

#include <algorithm>

#include "Modules/Effects/DelayLine/DampingFilterPair.h"
#include "Modules/Effects/DelayLine/DelayLineUsageReport.h"
#include "Modules/Effects/DelayLine/DelayParameterReads.h"
#include "Modules/Effects/DelayLine/DelayTimeSmoothing.h"
#include "Modules/Effects/DelayLine/TempoSyncedDelayLength.h"
#include "Modules/Effects/LCRDelay/LCRDelayAudioRateParams.h"
#include "Modules/Effects/LCRDelay/LCRDelayDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

namespace {

// Casts away const so that a shared descriptor can be handed to AddParameter. Nothing is copied:
// the three delay times, for example, all point to the same descriptor.
template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

// Wraps a default as a 32-bit integer value. Defaults are given in the descriptor's own steps, so
// 600 for a delay time means 600 ms.
ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

using DelayParameterReads::kMillisecondsToSamples;
using DelayParameterReads::Gain;
using DelayParameterReads::Fraction;

} // namespace

EffectLCRDelay::EffectLCRDelay(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 50, kAdoptEnable | kAdoptWetDry)
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const PercentDescriptors& percent = GetPercentDescriptors();
    const LCRDelayDescriptors& own = GetLCRDelayDescriptors();
    ParameterDescriptor* volume = Mutable(GetVolumeMeterDescriptors().volumeDecibel);
    ParameterDescriptor* delayTime = Mutable(own.delayTime);

    AddParameter(&mInputTrim, "Input Trim", volume, Int(0));
    AddParameter(&mLeft.delayTime, "Delay Time L", delayTime, Int(600));
    AddParameter(&mLeft.level, "Level L", volume, Int(0));
    AddParameter(&mCenter.delayTime, "Delay Time C", delayTime, Int(1000));
    AddParameter(&mCenter.level, "Level C", volume, Int(0));
    AddParameter(&mRight.delayTime, "Delay Time R", delayTime, Int(400));
    AddParameter(&mRight.level, "Level R", volume, Int(0));
    AddParameter(&mTempoSync, "Tempo Sync", Mutable(shared.bpmMidiSwitch), Int(0));
    AddParameter(&mBpm, "BPM", Mutable(shared.bpm), Int(4000));
    AddParameter(&mLeft.baseNote, "Base Note L", Mutable(shared.noteLength), Int(6));
    AddParameter(&mLeft.times, "Times L", Mutable(shared.times), Int(3));
    AddParameter(&mCenter.baseNote, "Base Note C", Mutable(shared.noteLength), Int(15));
    AddParameter(&mCenter.times, "Times C", Mutable(shared.times), Int(1));
    AddParameter(&mRight.baseNote, "Base Note R", Mutable(shared.noteLength), Int(9));
    AddParameter(&mRight.times, "Times R", Mutable(shared.times), Int(1));
    AddParameter(&mUsage, "Delay Line Usage", Mutable(own.delayLineUsageMeter), Int(0));
    AddParameter(&mFeedback, "Feedback C", Mutable(percent.percentSigned), Int(10));
    AddParameter(&mHighDamping, "High Damping", Mutable(percent.percentUnsigned), Int(0));
    AddParameter(&mLowDamping, "Low Damping", Mutable(percent.percentUnsigned), Int(0));
    AddParameter(&mStereoWidth, "Stereo Width", Mutable(percent.percentUnsigned), Int(100));
    AddParameter(&mSmoothing, "Delay Time Smoothing", Mutable(shared.boolNonModulatable), Int(0));
    AddParameter(&mSmoothingRate, "Smoothing Rate", Mutable(percent.percentUnsigned), Int(100));

    // The enabled states have to agree with the defaults given above, because
    // HandleChildValueChanged adjusts them only when a switch changes. Whoever changes the default
    // of "Tempo Sync" or "Delay Time Smoothing" has to change these calls too.
    mSmoothingRate.SetEnabled(false);
    ApplyTempoSync(TempoSyncedDelayLength::kSyncOff);
    // The meter stays disabled: its reading comes from ComputeAudioRateParams, and neither switch
    // enables it later.
    mUsage.SetEnabled(false);
}

EffectLCRDelay::~EffectLCRDelay() = default;

void EffectLCRDelay::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

// The cast is unchecked, so the block passed in has to be an LCRDelayAudioRateParams, the type
// EffectAlgorithmLCRDelay pairs with this class.
void EffectLCRDelay::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<LCRDelayAudioRateParams&>(params);
    const int sync = mTempoSync.GetIntValue();
    float delays[3];
    const Tap* taps[3] = {&mLeft, &mCenter, &mRight};
    if (TempoSyncedDelayLength::IsSynced(sync)) {
        // The tempo is fetched once, so the three taps of a block are computed from the same
        // value.
        const float tempo = TempoSyncedDelayLength::GetTempo(sync, voices, mBpm);
        for (int i = 0; i < 3; ++i)
            delays[i] = TempoSyncedDelayLength::ComputeLength(taps[i]->baseNote, taps[i]->times, tempo, voices);
    } else {
        for (int i = 0; i < 3; ++i)
            delays[i] = LfoParameterReads::ModulatedValue(taps[i]->delayTime, voices) * kMillisecondsToSamples;
    }
    // The usage is taken before the limit below, so the meter can show that a synced length asks
    // for more than the ring holds. With a longest tap of 300000 samples, 300000 is reported while
    // the DSP gets 262143.
    const float usage = std::max(delays[0], std::max(delays[1], delays[2]));
    DelayLineUsageReport::Report(mUsage, usage, block.lastUsage);
    // Only synced lengths are limited here, as a long note at a slow tempo can exceed the ring;
    // free times have their range set by the descriptor.
    if (TempoSyncedDelayLength::IsSynced(sync)) {
        for (float& delay : delays)
            delay = std::min(delay, kMaximumSyncedDelay);
    }
    block.delayL = delays[0];
    block.delayC = delays[1];
    block.delayR = delays[2];

    // The signed percentage passes -1.0f here, where the unsigned ones below pass 0.0f.
    block.feedback = Fraction(mFeedback, voices, -1.0f);
    block.levelL = Gain(mLeft.level, voices);
    block.levelC = Gain(mCenter.level, voices);
    block.levelR = Gain(mRight.level, voices);
    block.inputGain = Gain(mInputTrim, voices);
    // Inverted, so that 0 % gives 1 and 30 % gives 0.7.
    block.highDamping = 1.0f - Fraction(mHighDamping, voices, 0.0f);
    block.lowDamping = LowDamping::CoefficientFromPercent(LfoParameterReads::ModulatedValue(mLowDamping, voices));
    // A width of 50 gives 0.75: the DSP then puts 0.75 of a side tap on its own side and 0.25 on
    // the other. A width of 0 gives 0.5, equal shares and so a mono result.
    block.spread = (LfoParameterReads::ModulatedValue(mStereoWidth, voices) + 100.0f) * 0.005f;
    // The rate is read even while smoothing is off; the switch is passed along and the coefficient
    // function takes both into account.
    block.smoothing =
        DelayTimeSmoothing::ComputeCoefficient(mSmoothing.IsOn(), Fraction(mSmoothingRate, voices, 0.0f));
}

// Each mutable_ call creates its sub-message, so every field written here is present in the
// message even at its default value. The cast is there because the store calls are made on a
// non-const object.
void EffectLCRDelay::Store(ZarnProtocolMessage::LCRDelayEffect& message) const
{
    auto& self = const_cast<EffectLCRDelay&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mInputTrim.StoreValue(*message.mutable_input_level_dmod_db());
    self.mFeedback.StoreValue(*message.mutable_feedback_center_percent());
    self.mHighDamping.StoreValue(*message.mutable_high_damp_percent());
    self.mLowDamping.StoreValue(*message.mutable_low_damp_percent());
    self.mStereoWidth.StoreValue(*message.mutable_spread_percent());
    self.mTempoSync.StoreValue(*message.mutable_sync());
    self.mBpm.StoreValue(*message.mutable_bpm());
    self.mLeft.Store(*message.mutable_left_params());
    self.mCenter.Store(*message.mutable_center_params());
    self.mRight.Store(*message.mutable_right_params());
    self.mSmoothing.StoreValue(*message.mutable_delay_time_ip_enable());
    self.mSmoothingRate.StoreValue(*message.mutable_delay_time_ip_rate_percent());
}

// Has to mirror Store field by field. Some message names differ from the members, such as
// spread_percent for mStereoWidth and delay_time_ip_enable for mSmoothing. A field absent from the
// message is read as its default instance.
void EffectLCRDelay::Recall(const ZarnProtocolMessage::LCRDelayEffect& message)
{
    RecallCommon(message.common());
    mInputTrim.RecallValue(message.input_level_dmod_db());
    mFeedback.RecallValue(message.feedback_center_percent());
    mHighDamping.RecallValue(message.high_damp_percent());
    mLowDamping.RecallValue(message.low_damp_percent());
    mStereoWidth.RecallValue(message.spread_percent());
    mTempoSync.RecallValue(message.sync());
    mBpm.RecallValue(message.bpm());
    mLeft.Recall(message.left_params());
    mCenter.Recall(message.center_params());
    mRight.Recall(message.right_params());
    mSmoothing.RecallValue(message.delay_time_ip_enable());
    mSmoothingRate.RecallValue(message.delay_time_ip_rate_percent());
}

// The base class handles the change first. The child is then identified by address, and only the
// two switches that govern other parameters need more work.
void EffectLCRDelay::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    Effect::HandleChildValueChanged(child, changeType);
    if (child == &mTempoSync)
        ApplyTempoSync(mTempoSync.GetIntValue());
    else if (child == &mSmoothing)
        mSmoothingRate.SetEnabled(mSmoothing.IsOn());
}

// The first list holds the parameters used with free times, the second those used with synced
// ones. The BPM is passed separately, since a synced mode can take the system tempo instead of it.
void EffectLCRDelay::ApplyTempoSync(int sync)
{
    TempoSyncedDelayLength::EnableSyncParameters(
        sync, {&mLeft.delayTime, &mCenter.delayTime, &mRight.delayTime},
        {&mLeft.baseNote, &mLeft.times, &mCenter.baseNote, &mCenter.times, &mRight.baseNote, &mRight.times}, mBpm);
}

} // namespace Quorvane
