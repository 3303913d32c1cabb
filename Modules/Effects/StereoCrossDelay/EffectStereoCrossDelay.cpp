/*
 * Holds the delay's parameters and converts them once per block into sample lengths, gains and
 * coefficients for the audio side. ComputeAudioRateParams sends each channel through
 * ComputeChannelDelay, which picks the free or the tempo-synced length and reports it to that
 * channel's meter, then adds the settings shared by both lines. Changes of "Tempo Sync" and "Delay
 * Time Smoothing" arrive in HandleChildValueChanged, which updates what is enabled. Store and
 * Recall go through the same fields, with one helper each for the channel part.
 */
#include "Modules/Effects/StereoCrossDelay/EffectStereoCrossDelay.h"

#include <algorithm>
#include <cmath>

#include "Modules/Effects/DelayLine/DampingFilterPair.h"
#include "Modules/Effects/DelayLine/DelayLineUsageReport.h"
#include "Modules/Effects/DelayLine/DelayParameterReads.h"
#include "Modules/Effects/DelayLine/DelayTimeSmoothing.h"
#include "Modules/Effects/DelayLine/TempoSyncedDelayLength.h"
#include "Modules/Effects/StereoCrossDelay/StereoCrossDelayAudioRateParams.h"
#include "Modules/Effects/StereoCrossDelay/StereoCrossDelayDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

namespace {

// Gives the const shared descriptor the non-const pointer type that is handed to AddParameter.
template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

using DelayParameterReads::kTenthMillisecondsToSamples;
using DelayParameterReads::Fraction;

} // namespace

EffectStereoCrossDelay::ChannelDelay::ChannelDelay(const char* name, int baseNoteEntry, float delayTimeSeconds,
                                                   int timesValue, float adjustPercent, int feedbackPercent)
    : ServerObject(name)
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const StereoCrossDelayDescriptors& own = GetStereoCrossDelayDescriptors();
    // Rounded rather than cut off, because a float product can land just below the whole number
    // meant.
    AddParameter(&delayTime, "Delay Time", Mutable(own.delayTime),
                 Int(static_cast<int>(std::lrint(delayTimeSeconds * 10000.0f))));
    AddParameter(&baseNote, "Base Note", Mutable(shared.noteLength), Int(baseNoteEntry));
    AddParameter(&times, "Times", Mutable(shared.times), Int(timesValue));
    AddParameter(&adjust, "Adjust", Mutable(own.bpmAdjust), Int(static_cast<int>(std::lrint(adjustPercent * 100.0f))));
    // An output, not a setting: it starts at 0 and gets its value from the usage report in
    // ComputeChannelDelay.
    AddParameter(&usage, "Delay Line Usage", Mutable(own.delayLineUsageMeter), Int(0));
    AddParameter(&feedback, "Feedback", Mutable(GetPercentDescriptors().percentSigned), Int(feedbackPercent));
}

EffectStereoCrossDelay::ChannelDelay::~ChannelDelay() = default;

// Both lines start with the same free time and feedback and differ only in note entry and times,
// so the sides part once sync is on.
EffectStereoCrossDelay::EffectStereoCrossDelay(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 50, kAdoptEnable | kAdoptWetDry),
      mLeftChannel("Left Channel", 9, 0.3f, 1, 0.0f, 15),
      mRightChannel("Right Channel", 6, 0.3f, 3, 0.0f, 15)
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const PercentDescriptors& percent = GetPercentDescriptors();
    AddParameter(&mInputTrim, "Input Trim", Mutable(GetVolumeMeterDescriptors().volumeDecibel), Int(0));
    AddParameter(&mMode, "Stereo/Cross", Mutable(GetStereoCrossDelayDescriptors().mode), Int(0));
    AddParameter(&mTempoSync, "Tempo Sync", Mutable(shared.bpmMidiSwitch), Int(0));
    AddParameter(&mBpm, "BPM", Mutable(shared.bpm), Int(4000));
    // The channels are child objects with parameters of their own, not entries in this object's
    // parameter list.
    Object* channels[] = {&mLeftChannel, &mRightChannel};
    AddChildObjects(channels, 2, -1);
    AddParameter(&mHighDamping, "High Damping", Mutable(percent.percentUnsigned), Int(0));
    AddParameter(&mLowDamping, "Low Damping", Mutable(percent.percentUnsigned), Int(0));
    AddParameter(&mStereoWidth, "Stereo Width", Mutable(percent.percentSigned), Int(100));
    AddParameter(&mSmoothing, "Delay Time Smoothing", Mutable(shared.boolNonModulatable), Int(0));
    AddParameter(&mSmoothingRate, "Smoothing Rate", Mutable(percent.percentUnsigned), Int(100));

    // Matches the default of "Delay Time Smoothing", which is off; later changes are followed in
    // HandleChildValueChanged.
    mSmoothingRate.SetEnabled(false);
    // Sets the starting state of both channels and the BPM parameter, so it has to come after they
    // are registered.
    ApplyTempoSync(TempoSyncedDelayLength::kSyncOff);
}

EffectStereoCrossDelay::~EffectStereoCrossDelay() = default;

// Uses the curved mix law instead of the linear one.
void EffectStereoCrossDelay::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

// Maps the adjustment to a length multiplier: -2500 gives 0.75, 0 gives 1, 5000 gives 1.5. Values
// beyond ±10000 hold at 0 or 2, and the law meets both limits without a jump.
float EffectStereoCrossDelay::AdjustFactor(float hundredths)
{
    const float m = hundredths * 0.0001f;
    if (m < -1.0f)
        return 0.0f;
    if (m > 1.0f)
        return 2.0f;
    return m + 1.0f;
}

// Returns one line's length in samples for the current sync mode. The caller passes the channel's
// own lastUsage, which the usage report works with, so the two must not share one variable.
float EffectStereoCrossDelay::ComputeChannelDelay(ChannelDelay& channel, int sync, const ModulationSourceData* voices,
                                                  std::int32_t& lastUsage)
{
    float delay;
    if (TempoSyncedDelayLength::IsSynced(sync)) {
        // The system tempo is fetched for each channel.
        const float tempo = TempoSyncedDelayLength::GetTempo(sync, voices, mBpm);
        // The adjustment scales the finished note length: 24000 samples at -2500 become 18000.
        delay = TempoSyncedDelayLength::ComputeLength(channel.baseNote, channel.times, tempo, voices) *
                AdjustFactor(LfoParameterReads::ModulatedValue(channel.adjust, voices));
    } else {
        delay = LfoParameterReads::ModulatedValue(channel.delayTime, voices) * kTenthMillisecondsToSamples;
    }
    // Reported before the cap below, so the meter is given the full synced length: 150000 samples
    // are reported as such while 131071 is returned.
    DelayLineUsageReport::Report(channel.usage, delay, lastUsage);
    // The cap is one sample less than the 131072 words of a line and applies to synced lengths
    // only.
    return TempoSyncedDelayLength::IsSynced(sync) ? std::min(delay, kMaximumSyncedDelay) : delay;
}

// The block must really be a StereoCrossDelayAudioRateParams, since the cast below is unchecked.
// It also carries the last reported usages, so it is read as well as written here.
void EffectStereoCrossDelay::ComputeAudioRateParams(const ModulationSourceData* voices,
                                                    EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<StereoCrossDelayAudioRateParams&>(params);
    // Read once so that both channels work in the same mode within a block.
    const int sync = mTempoSync.GetIntValue();
    // Any value other than 1 means "Stereo".
    block.cross = mMode.GetIntValue() == 1;
    block.delayLeft = ComputeChannelDelay(mLeftChannel, sync, voices, block.lastUsageLeft);
    block.feedbackLeft = Fraction(mLeftChannel.feedback, voices, -1.0f);
    block.delayRight = ComputeChannelDelay(mRightChannel, sync, voices, block.lastUsageRight);
    block.feedbackRight = Fraction(mRightChannel.feedback, voices, -1.0f);
    // Inverted, so no damping gives 1 and 30 % gives 0.7.
    block.highDamping = 1.0f - Fraction(mHighDamping, voices, 0.0f);
    block.lowDamping = LowDamping::CoefficientFromPercent(LfoParameterReads::ModulatedValue(mLowDamping, voices));
    block.inputGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices);
    // A width of 100 gives 1, 0 gives 0.5 and -100 gives 0.
    block.spread = (LfoParameterReads::ModulatedValue(mStereoWidth, voices) + 100.0f) * 0.005f;
    // The switch and the rate go in together; the rate is worked out even while smoothing is off.
    block.smoothing =
        DelayTimeSmoothing::ComputeCoefficient(mSmoothing.IsOn(), Fraction(mSmoothingRate, voices, 0.0f));
}

// Leaves out the usage meter, whose value is computed anew from the other settings. A field added
// here needs its partner in RecallChannel.
void EffectStereoCrossDelay::StoreChannel(
    ChannelDelay& channel, ZarnProtocolMessage::StereoCrossDelayEffect::StereoCrossCommonParams& message)
{
    channel.delayTime.StoreValue(*message.mutable_delay_time_sec());
    channel.baseNote.StoreValue(*message.mutable_base_note());
    channel.times.StoreValue(*message.mutable_times());
    channel.adjust.StoreValue(*message.mutable_adjust_percent());
    channel.feedback.StoreValue(*message.mutable_feedback_percent());
}

void EffectStereoCrossDelay::RecallChannel(
    ChannelDelay& channel, const ZarnProtocolMessage::StereoCrossDelayEffect::StereoCrossCommonParams& message)
{
    channel.delayTime.RecallValue(message.delay_time_sec());
    channel.baseNote.RecallValue(message.base_note());
    channel.times.RecallValue(message.times());
    channel.adjust.RecallValue(message.adjust_percent());
    channel.feedback.RecallValue(message.feedback_percent());
}

void EffectStereoCrossDelay::Store(ZarnProtocolMessage::StereoCrossDelayEffect& message) const
{
    // The storing calls take non-const parameters, so the const method works through a cast
    // reference.
    auto& self = const_cast<EffectStereoCrossDelay&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mInputTrim.StoreValue(*message.mutable_input_level_db());
    self.mMode.StoreValue(*message.mutable_stereo_cross_switch());
    self.mHighDamping.StoreValue(*message.mutable_high_damp_percent());
    self.mLowDamping.StoreValue(*message.mutable_low_damp_percent());
    self.mStereoWidth.StoreValue(*message.mutable_spread_percent());
    self.mTempoSync.StoreValue(*message.mutable_sync());
    self.mBpm.StoreValue(*message.mutable_bpm());
    StoreChannel(self.mLeftChannel, *message.mutable_left_params());
    StoreChannel(self.mRightChannel, *message.mutable_right_params());
    self.mSmoothing.StoreValue(*message.mutable_delay_time_ip_enable());
    self.mSmoothingRate.StoreValue(*message.mutable_delay_time_ip_rate_percent());
}

// Sets values only. Which parameters are enabled is decided in HandleChildValueChanged and
// ApplyTempoSync, not here.
void EffectStereoCrossDelay::Recall(const ZarnProtocolMessage::StereoCrossDelayEffect& message)
{
    RecallCommon(message.common());
    mInputTrim.RecallValue(message.input_level_db());
    mMode.RecallValue(message.stereo_cross_switch());
    mHighDamping.RecallValue(message.high_damp_percent());
    mLowDamping.RecallValue(message.low_damp_percent());
    mStereoWidth.RecallValue(message.spread_percent());
    mTempoSync.RecallValue(message.sync());
    mBpm.RecallValue(message.bpm());
    RecallChannel(mLeftChannel, message.left_params());
    RecallChannel(mRightChannel, message.right_params());
    mSmoothing.RecallValue(message.delay_time_ip_enable());
    mSmoothingRate.RecallValue(message.delay_time_ip_rate_percent());
}

// Passes every change to the base class first, then reacts to the two switches that other
// parameters depend on. Children are told apart by address, and the new state is read from the
// parameter itself.
void EffectStereoCrossDelay::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    Effect::HandleChildValueChanged(child, changeType);
    if (child == &mTempoSync)
        ApplyTempoSync(mTempoSync.GetIntValue());
    else if (child == &mSmoothing)
        mSmoothingRate.SetEnabled(mSmoothing.IsOn());
}

// Hands over the free-time parameters and the synced ones as two groups, covering both channels
// because they share one sync mode. A new parameter that matters in only one mode belongs in the
// matching group. The BPM parameter goes in separately.
void EffectStereoCrossDelay::ApplyTempoSync(int sync)
{
    ChannelDelay& left = mLeftChannel;
    ChannelDelay& right = mRightChannel;
    TempoSyncedDelayLength::EnableSyncParameters(
        sync, {&left.delayTime, &right.delayTime},
        {&left.baseNote, &left.times, &left.adjust, &right.baseNote, &right.times, &right.adjust}, mBpm);
}

} // namespace Quorvane
