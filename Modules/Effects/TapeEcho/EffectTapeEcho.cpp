/*
 * Computes the Tape Echo's per-block values from its parameters and handles their defaults,
 * storage and availability. The first tap has an absolute delay, set directly or derived from
 * tempo and note length, while the other two are passed on as fractional positions. Level, pan and
 * feedback are kept per head, so computing, storing and recalling them use shared code for all
 * three. A change of the sync switch selects which delay controls are enabled, and the next
 * computed block takes the matching branch.
 */
#include "Modules/Effects/TapeEcho/EffectTapeEcho.h"

#include <algorithm>

#include "Modules/Effects/DelayLine/DampingFilterPair.h"
#include "Modules/Effects/DelayLine/DelayLineUsageReport.h"
#include "Modules/Effects/DelayLine/DelayParameterReads.h"
#include "Modules/Effects/DelayLine/TempoSyncedDelayLength.h"
#include "Modules/Effects/TapeEcho/TapeEchoAudioRateParams.h"
#include "Modules/Effects/TapeEcho/TapeEchoDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

namespace {

// The catalogues are handed out const, but a parameter is registered with a non-const descriptor
// pointer; the cast sits here once for all descriptor types.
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
// Thousandths of a hertz to a phase step per frame (2^32 / 48000 / 1000).
constexpr float kMilliHertzToIncrement = 89.478485f;

using DelayParameterReads::Fraction;

// Converting NaN or an out-of-range float to an integer is undefined in C++, so NaN becomes 0 and
// large values saturate. Both limits are powers of two and exact as floats; INT32_MAX itself is
// not, which is why the upper test uses 2^31 with >=. In-range values are truncated towards zero.
std::int32_t ToIncrement(float value)
{
    // NaN is the one value that differs from itself.
    if (!(value == value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

} // namespace

EffectTapeEcho::EffectTapeEcho(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 35, kAdoptEnable | kAdoptWetDry)
{
    // Raw integers carry each descriptor's own unit: the LFO's 200 is 0.2 Hz in thousandths, and
    // the delay time's 12000 is 1.2 s in tenths of a millisecond.
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const PercentDescriptors& percent = GetPercentDescriptors();
    const TapeEchoDescriptors& own = GetTapeEchoDescriptors();
    ParameterDescriptor* volume = Mutable(GetVolumeMeterDescriptors().volumeDecibel);
    ParameterDescriptor* unsignedPercent = Mutable(percent.percentUnsigned);
    ParameterDescriptor* signedPercent = Mutable(percent.percentSigned);
    ParameterDescriptor* pan = Mutable(shared.pan);

    AddParameter(&mInputTrim, "Input Trim", volume, Int(0));
    AddParameter(&mPreTone, "Pre Tone", unsignedPercent, Int(50));
    AddParameter(&mLfoFrequency, "LFO Frequency", Mutable(own.frequency), Int(200));
    AddParameter(&mLfoDepth, "LFO Depth", unsignedPercent, Int(25));
    AddParameter(&mTap1DelayTime, "Tap1 Delay Time", Mutable(own.delayTime), Int(12000));
    AddParameter(&mTap1Sync, "Tap1 Sync", Mutable(shared.bpmMidiSwitch), Int(0));
    AddParameter(&mTap1Bpm, "Tap1 BPM", Mutable(shared.bpm), Int(4000));
    AddParameter(&mTap1BaseNote, "Tap1 Base Note", Mutable(shared.noteLength), Int(15));
    AddParameter(&mTap1Times, "Tap1 Times", Mutable(shared.times), Int(1));
    AddParameter(&mTap1Usage, "Tap1 Usage", Mutable(own.delayLineUsageMeter), Int(0));
    AddParameter(&mHead1.level, "Tap1 Level", volume, Int(-25));
    AddParameter(&mHead1.pan, "Tap1 Pan", pan, Int(0));
    AddParameter(&mHead1.feedback, "Tap1 Feedback", signedPercent, Int(80));
    AddParameter(&mTap2Position, "Tap2 Position", unsignedPercent, Int(66));
    AddParameter(&mHead2.level, "Tap2 Level", volume, Int(-130));
    AddParameter(&mHead2.pan, "Tap2 Pan", pan, Int(-50));
    AddParameter(&mHead2.feedback, "Tap2 Feedback", signedPercent, Int(15));
    AddParameter(&mTap3Position, "Tap3 Position", unsignedPercent, Int(50));
    AddParameter(&mHead3.level, "Tap3 Level", volume, Int(-130));
    AddParameter(&mHead3.pan, "Tap3 Pan", pan, Int(50));
    AddParameter(&mHead3.feedback, "Tap3 Feedback", signedPercent, Int(20));
    AddParameter(&mHighDamping, "High Damping", unsignedPercent, Int(45));
    AddParameter(&mLowDamping, "Low Damping", unsignedPercent, Int(25));
    AddParameter(&mSaturation, "Saturation", unsignedPercent, Int(50));
    AddParameter(&mFeedback, "Feedback", unsignedPercent, Int(35));

    // Brings the enabled states in line with the unsynced start directly, without waiting for a
    // change of the switch.
    ApplyTapSync(TempoSyncedDelayLength::kSyncOff);
    // The meter is written by ComputeAudioRateParams, not set by the user, and ApplyTapSync does
    // not touch it, so it stays disabled when sync changes.
    mTap1Usage.SetEnabled(false);
}

EffectTapeEcho::~EffectTapeEcho() = default;

void EffectTapeEcho::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

float EffectTapeEcho::WowDepth(float b)
{
    if (b < 0.4f)
        return b * 0.35714287f * 480.0f;
    if (b < 0.8f)
        return (b * 0.71428573f - 0.14285715f) * 480.0f;
    return (b * 2.857143f - 1.8571428f) * 480.0f;
}

void EffectTapeEcho::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<TapeEchoAudioRateParams&>(params);
    block.inputGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices);
    block.preTone = Fraction(mPreTone, voices, 0.0f);
    // A frequency of 200 gives 200 * 89.478485, about 17895.7, truncated to 17895. Over 48000
    // frames that is a fifth of 2^32, one cycle in five seconds.
    block.lfoIncrement = ToIncrement(LfoParameterReads::ModulatedValue(mLfoFrequency, voices) * kMilliHertzToIncrement);
    block.lfoDepth = WowDepth(Fraction(mLfoDepth, voices, 0.0f));

    const int sync = mTap1Sync.GetIntValue();
    if (TempoSyncedDelayLength::IsSynced(sync)) {
        const float tempo = TempoSyncedDelayLength::GetTempo(sync, voices, mTap1Bpm);
        const float length = TempoSyncedDelayLength::ComputeLength(mTap1BaseNote, mTap1Times, tempo, voices);
        // The report gets the length before the limit below, so a tempo and note length that ask
        // for too much still show their full demand on the meter, while the audio side receives
        // the shortened delay.
        DelayLineUsageReport::Report(mTap1Usage, length, block.lastUsage);
        block.tap1Delay = std::min(length, kMaximumSyncedDelay);
    } else {
        // At most 2700.0 ms, 129600 samples: inside the ring with any wow.
        block.tap1Delay = LfoParameterReads::ModulatedValue(mTap1DelayTime, voices) * kTenthMillisecondsToSamples;
        DelayLineUsageReport::Report(mTap1Usage, block.tap1Delay, block.lastUsage);
    }

    // Both stay fractions here, so they do not depend on whether the first tap is synced.
    block.tap2Position = Fraction(mTap2Position, voices, 0.0f);
    block.tap3Position = Fraction(mTap3Position, voices, 0.0f);

    // Pairs each head with its two gain fields so that one loop serves all three; gains and heads
    // must keep the same order.
    float* gains[3][2] = {{&block.tap1LeftGain, &block.tap1RightGain},
                          {&block.tap2LeftGain, &block.tap2RightGain},
                          {&block.tap3LeftGain, &block.tap3RightGain}};
    const Head* heads[3] = {&mHead1, &mHead2, &mHead3};
    for (int i = 0; i < 3; ++i) {
        // A linear pan whose two gains always add up to the level g. Pan 0 gives each side half of
        // it; the second tap's default of -50 gives p = -0.25, so 0.75 g on the left and 0.25 g on
        // the right, and the third tap's +50 mirrors that.
        const float p = LfoParameterReads::ModulatedValue(heads[i]->pan, voices) * 0.005f;
        const float g = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(heads[i]->level, voices);
        *gains[i][0] = (0.5f - p) * g;
        *gains[i][1] = (0.5f + p) * g;
    }

    // Inverted, so more damping gives a smaller coefficient: the default of 45 % becomes 0.55.
    block.highDamping = 1.0f - Fraction(mHighDamping, voices, 0.0f);
    block.lowDamping = LowDamping::TapeEchoCoefficient(Fraction(mLowDamping, voices, 0.0f));
    block.saturation = Fraction(mSaturation, voices, 0.0f);
    block.feedback = Fraction(mFeedback, voices, 0.0f);
    // The head feedbacks use the signed percent descriptor and pass -1 here, where the unsigned
    // values pass 0. They can therefore be negative, unlike the common feedback above.
    block.tap1Feedback = Fraction(mHead1.feedback, voices, -1.0f);
    block.tap2Feedback = Fraction(mHead2.feedback, voices, -1.0f);
    block.tap3Feedback = Fraction(mHead3.feedback, voices, -1.0f);
}

// The order of the writes is free, as each value has its own field; RecallHead must name the same
// three.
void EffectTapeEcho::StoreHead(Head& head, ZarnProtocolMessage::TapeEchoEffect::OneTapCommonParams& message)
{
    head.level.StoreValue(*message.mutable_level_db());
    head.pan.StoreValue(*message.mutable_pan());
    head.feedback.StoreValue(*message.mutable_feedback_percent());
}

void EffectTapeEcho::RecallHead(Head& head, const ZarnProtocolMessage::TapeEchoEffect::OneTapCommonParams& message)
{
    head.level.RecallValue(message.level_db());
    head.pan.RecallValue(message.pan());
    head.feedback.RecallValue(message.feedback_percent());
}

// The cast is needed because StoreHead takes a non-const Head. The usage meter is left out on
// purpose of its role: it is a reading that the next computed block produces again, not a setting.
void EffectTapeEcho::Store(ZarnProtocolMessage::TapeEchoEffect& message) const
{
    auto& self = const_cast<EffectTapeEcho&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mInputTrim.StoreValue(*message.mutable_trim_db());
    self.mPreTone.StoreValue(*message.mutable_pre_tone_percent());
    self.mLfoFrequency.StoreValue(*message.mutable_frequency_hz());
    self.mLfoDepth.StoreValue(*message.mutable_depth_percent());
    self.mTap2Position.StoreValue(*message.mutable_position_tap_2_percent());
    self.mTap3Position.StoreValue(*message.mutable_position_tap_3_percent());
    self.mHighDamping.StoreValue(*message.mutable_high_damp_percent());
    self.mLowDamping.StoreValue(*message.mutable_low_damp_percent());
    self.mSaturation.StoreValue(*message.mutable_saturation_percent());
    self.mFeedback.StoreValue(*message.mutable_feedback_percent());
    ZarnProtocolMessage::TapeEchoEffect::Tap1DelayParams& tap1 = *message.mutable_tap_1_delay();
    self.mTap1DelayTime.StoreValue(*tap1.mutable_delay_time_sec());
    self.mTap1Sync.StoreValue(*tap1.mutable_sync());
    self.mTap1Bpm.StoreValue(*tap1.mutable_bpm());
    self.mTap1BaseNote.StoreValue(*tap1.mutable_base_note());
    self.mTap1Times.StoreValue(*tap1.mutable_times());
    StoreHead(self.mHead1, *message.mutable_tap_1());
    StoreHead(self.mHead2, *message.mutable_tap_2());
    StoreHead(self.mHead3, *message.mutable_tap_3());
}

// Mirrors Store field by field. A submessage absent from the message reads as its protobuf default
// instance, so the nested accesses below are valid without a presence check.
void EffectTapeEcho::Recall(const ZarnProtocolMessage::TapeEchoEffect& message)
{
    RecallCommon(message.common());
    mInputTrim.RecallValue(message.trim_db());
    mPreTone.RecallValue(message.pre_tone_percent());
    mLfoFrequency.RecallValue(message.frequency_hz());
    mLfoDepth.RecallValue(message.depth_percent());
    mTap2Position.RecallValue(message.position_tap_2_percent());
    mTap3Position.RecallValue(message.position_tap_3_percent());
    mHighDamping.RecallValue(message.high_damp_percent());
    mLowDamping.RecallValue(message.low_damp_percent());
    mSaturation.RecallValue(message.saturation_percent());
    mFeedback.RecallValue(message.feedback_percent());
    const ZarnProtocolMessage::TapeEchoEffect::Tap1DelayParams& tap1 = message.tap_1_delay();
    mTap1DelayTime.RecallValue(tap1.delay_time_sec());
    mTap1Sync.RecallValue(tap1.sync());
    mTap1Bpm.RecallValue(tap1.bpm());
    mTap1BaseNote.RecallValue(tap1.base_note());
    mTap1Times.RecallValue(tap1.times());
    RecallHead(mHead1, message.tap_1());
    RecallHead(mHead2, message.tap_2());
    RecallHead(mHead3, message.tap_3());
}

void EffectTapeEcho::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // The base class handles the change first, then the sync switch updates its dependants; other
    // children need nothing more.
    Effect::HandleChildValueChanged(child, changeType);
    if (child == &mTap1Sync)
        ApplyTapSync(mTap1Sync.GetIntValue());
}

// The first list holds the control for unsynced use, the second those for synced use. The BPM
// parameter is passed on its own because the tempo is chosen by the kind of sync, as GetTempo does
// with the same switch value.
void EffectTapeEcho::ApplyTapSync(int sync)
{
    TempoSyncedDelayLength::EnableSyncParameters(sync, {&mTap1DelayTime}, {&mTap1BaseNote, &mTap1Times}, mTap1Bpm);
}

} // namespace Quorvane
