/*
 * Turns the reverse delay's parameters into the block of values its DSP reads, and moves the same
 * parameters to and from the stored message. The constructor registers the children with their
 * defaults; later changes of the two switches reach the enable states through
 * HandleChildValueChanged. ComputeAudioRateParams fills in gains and fractions, then three lengths
 * in samples from tempo or milliseconds, and last the trigger state and the smoothing coefficient.
 * The usage report keeps its memory in the block's lastUsage, not in the effect itself.
 */
#include "Modules/Effects/ReverseDelay/EffectReverseDelay.h"

#include <algorithm>

#include "Modules/Effects/DelayLine/DelayLineUsageReport.h"
#include "Modules/Effects/DelayLine/DelayParameterReads.h"
#include "Modules/Effects/DelayLine/DelayTimeSmoothing.h"
#include "Modules/Effects/DelayLine/TempoSyncedDelayLength.h"
#include "Modules/Effects/ReverseDelay/ReverseDelayAudioRateParams.h"
#include "Modules/Effects/ReverseDelay/ReverseDelayDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Fx/DynamicInsertEffect.h"

namespace Quorvane {

namespace {

// AddParameter is handed non-const pointers while the catalogue getters return const references,
// so the const is dropped here. One descriptor serves several parameters (the volume one serves
// four), so nothing should be changed through the result.
template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

using DelayParameterReads::kMillisecondsToSamples;
using DelayParameterReads::Gain;
using DelayParameterReads::Fraction;

// Runs in the constructor's initialiser list, before the trigger selector exists. A record without
// a slot gives the selector a null context.
ModulationContext* GetSlotModulationContext(const EffectCreationRecord& record)
{
    return record.slot != nullptr ? record.slot->GetModulationContext() : nullptr;
}

} // namespace

// Children are registered in a fixed sequence, with the trigger selector between "High Damping"
// and its threshold. The enable states are then set by hand to agree with the defaults just given.
EffectReverseDelay::EffectReverseDelay(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 50, kAdoptEnable | kAdoptWetDry),
      mSyncTriggerSource("Sync Trigger Source", GetSlotModulationContext(record), -1)
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const PercentDescriptors& percent = GetPercentDescriptors();
    const ReverseDelayDescriptors& own = GetReverseDelayDescriptors();
    ParameterDescriptor* volume = Mutable(GetVolumeMeterDescriptors().volumeDecibel);
    ParameterDescriptor* delayTime = Mutable(own.delayTime);

    AddParameter(&mInputTrim, "Input Trim", volume, Int(0));
    AddParameter(&mReverse.delayTime, "Reverse Time", delayTime, Int(900));
    AddParameter(&mReverse.level, "Reverse Level", volume, Int(0));
    AddParameter(&mLeft.delayTime, "Delay Time L", delayTime, Int(400));
    AddParameter(&mLeft.level, "Level L", volume, Int(-60));
    AddParameter(&mRight.delayTime, "Delay Time R", delayTime, Int(600));
    AddParameter(&mRight.level, "Level R", volume, Int(-60));
    AddParameter(&mTempoSync, "Tempo Sync", Mutable(shared.bpmMidiSwitch), Int(0));
    AddParameter(&mBpm, "BPM", Mutable(shared.bpm), Int(4000));
    AddParameter(&mReverse.baseNote, "Reverse Base Note", Mutable(shared.noteLength), Int(12));
    AddParameter(&mReverse.times, "Reverse Times", Mutable(shared.times), Int(1));
    AddParameter(&mLeft.baseNote, "Base Note L", Mutable(shared.noteLength), Int(9));
    AddParameter(&mLeft.times, "Times L", Mutable(shared.times), Int(1));
    AddParameter(&mRight.baseNote, "Base Note R", Mutable(shared.noteLength), Int(6));
    AddParameter(&mRight.times, "Times R", Mutable(shared.times), Int(3));
    AddParameter(&mUsage, "Delay Line Usage", Mutable(own.delayLineUsageMeter), Int(0));
    AddParameter(&mFeedbackMode, "Feedback Mode", Mutable(own.feedbackMode), Int(0));
    AddParameter(&mFeedback, "Feedback", Mutable(percent.percentSigned), Int(25));
    AddParameter(&mHighDamping, "High Damping", Mutable(percent.percentUnsigned), Int(0));
    // AddChildObjects takes an array of Object pointers; the address of this local pointer serves
    // as an array of one.
    Object* selector = &mSyncTriggerSource;
    AddChildObjects(&selector, 1, -1);
    AddParameter(&mSyncTriggerThreshold, "Sync Trigger Threshold", Mutable(percent.percentUnsigned), Int(50));
    AddParameter(&mSmoothing, "Delay Time Smoothing", Mutable(shared.boolNonModulatable), Int(0));
    AddParameter(&mSmoothingRate, "Smoothing Rate", Mutable(percent.percentUnsigned), Int(100));

    // "Delay Time Smoothing" starts at 0, so its rate starts disabled; HandleChildValueChanged
    // takes over from there.
    mSmoothingRate.SetEnabled(false);
    ApplyTempoSync(TempoSyncedDelayLength::kSyncOff);
    mUsage.SetEnabled(false);
}

EffectReverseDelay::~EffectReverseDelay() = default;

void EffectReverseDelay::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

// The low 16 bits of the 2.30 fixed-point value are dropped. For 0.7 the scaled value is about
// 751619264, the shift leaves 11468, and the result is 11468 / 16384 = 0.69995117. Negative values
// round downwards, and the result stays between -2 and 32767 / 16384 = 1.99993896.
float EffectReverseDelay::QuantizeTriggerValue(float value)
{
    const float scaled = value * 1073741824.0f;
    std::int32_t fixed;
    // NaN is the one value unequal to itself. It would pass both range tests below and reach the
    // cast, which is undefined for NaN and for values outside 32 bits.
    if (!(scaled == scaled))
        fixed = 0;
    else if (scaled >= 2147483648.0f)
        fixed = INT32_MAX;
    else if (scaled <= -2147483648.0f)
        fixed = INT32_MIN;
    else
        fixed = static_cast<std::int32_t>(scaled);
    return static_cast<float>(fixed >> 16) * 0.00006103515625f;
}

// Yields a level, not an edge: the DSP compares it with the previous state to find the rising
// edge. Source id 0 or missing voices count as not triggered, and the null test must come first
// because the voices are dereferenced below.
bool EffectReverseDelay::ComputeSyncTrigger(const ModulationSourceData* voices)
{
    if (mSyncTriggerSource.GetSourceId() == 0 || voices == nullptr)
        return false;
    const float threshold = Fraction(mSyncTriggerThreshold, voices, 0.0f);
    const float value = mSyncTriggerSource.GetValue(*voices).GetLane(0);
    // Only the source is quantised, and the comparison is strict. With a threshold of 0.5, a
    // source at 0.50003 quantises to 0.5 and does not trigger; the first value that does is 8193 /
    // 16384 = 0.50006104.
    return QuantizeTriggerValue(value) > threshold;
}

// The block passed in must be a ReverseDelayAudioRateParams, since the cast is unchecked. Voices
// may be null as far as the trigger is concerned, which then stays off.
void EffectReverseDelay::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<ReverseDelayAudioRateParams&>(params);
    block.inputGain = Gain(mInputTrim, voices) * 0.5f;
    block.reverseLevel = Gain(mReverse.level, voices);
    block.levelL = Gain(mLeft.level, voices);
    block.levelR = Gain(mRight.level, voices);
    block.feedbackIntoReversal = mFeedbackMode.GetIntValue() != 0;
    block.feedback = Fraction(mFeedback, voices, -1.0f);
    block.damping = Fraction(mHighDamping, voices, 0.0f);

    const int sync = mTempoSync.GetIntValue();
    // Index 0 is the reversal, 1 the left echo and 2 the right one, in both arrays; the
    // assignments further down rely on that order.
    float lengths[3];
    const Line* lines[3] = {&mReverse, &mLeft, &mRight};
    if (TempoSyncedDelayLength::IsSynced(sync)) {
        // The tempo is worked out once, so the three lengths of a block share the same value.
        const float tempo = TempoSyncedDelayLength::GetTempo(sync, voices, mBpm);
        for (int i = 0; i < 3; ++i)
            lengths[i] = TempoSyncedDelayLength::ComputeLength(lines[i]->baseNote, lines[i]->times, tempo, voices);
    } else {
        for (int i = 0; i < 3; ++i)
            lengths[i] = LfoParameterReads::ModulatedValue(lines[i]->delayTime, voices) * kMillisecondsToSamples;
    }
    // Reported before the limit below is applied, so the meter is given the length asked for: a
    // synced length of 51000 is reported as 51000 and then used as 43200. The block's lastUsage is
    // passed along as the memory of the previous report.
    DelayLineUsageReport::Report(mUsage, std::max(lengths[0], std::max(lengths[1], lengths[2])), block.lastUsage);
    if (TempoSyncedDelayLength::IsSynced(sync)) {
        for (float& length : lengths)
            length = std::min(length, kMaximumSyncedDelay);
        block.reverseLength = lengths[0];
    } else {
        // A reversed segment lasts at least one frame.
        block.reverseLength = std::max(lengths[0], 1.0f);
    }
    // The forward feedback tap shares the reversal's time but skips the one-frame floor, so at 0
    // ms it is 0 while reverseLength is 1.
    block.forwardFeedbackDelay = lengths[0];
    block.delayL = lengths[1];
    block.delayR = lengths[2];

    block.syncTrigger = ComputeSyncTrigger(voices);
    block.smoothing =
        DelayTimeSmoothing::ComputeCoefficient(mSmoothing.IsOn(), Fraction(mSmoothingRate, voices, 0.0f));
}

// The const is cast away for the child calls; no member is assigned here. The usage meter is left
// out because it is a computed display, not a setting.
void EffectReverseDelay::Store(ZarnProtocolMessage::ReverseDelayEffect& message) const
{
    auto& self = const_cast<EffectReverseDelay&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mInputTrim.StoreValue(*message.mutable_input_level_dmod_db());
    self.mFeedbackMode.StoreValue(*message.mutable_feedback_mode());
    self.mFeedback.StoreValue(*message.mutable_feedback_percent());
    self.mHighDamping.StoreValue(*message.mutable_high_damp_percent());
    self.mSyncTriggerThreshold.StoreValue(*message.mutable_sync_threshold_unsigned_percent());
    self.mSyncTriggerSource.WriteToMessage(*message.mutable_sync_trigger_source());
    self.mTempoSync.StoreValue(*message.mutable_midi_sync());
    self.mBpm.StoreValue(*message.mutable_bpm());
    self.mReverse.Store(*message.mutable_reverse_params());
    self.mLeft.Store(*message.mutable_left_params());
    self.mRight.Store(*message.mutable_right_params());
    self.mSmoothing.StoreValue(*message.mutable_delay_time_ip_enable());
    self.mSmoothingRate.StoreValue(*message.mutable_delay_time_ip_rate_percent());
}

// Reads back the same fields that Store writes, so a parameter added to one must be added to the
// other. Enable states are not set here but in HandleChildValueChanged.
void EffectReverseDelay::Recall(const ZarnProtocolMessage::ReverseDelayEffect& message)
{
    RecallCommon(message.common());
    mInputTrim.RecallValue(message.input_level_dmod_db());
    mFeedbackMode.RecallValue(message.feedback_mode());
    mFeedback.RecallValue(message.feedback_percent());
    mHighDamping.RecallValue(message.high_damp_percent());
    mSyncTriggerSource.ReadFromMessage(message.sync_trigger_source(), 0);
    mSyncTriggerThreshold.RecallValue(message.sync_threshold_unsigned_percent());
    mTempoSync.RecallValue(message.midi_sync());
    mBpm.RecallValue(message.bpm());
    mReverse.Recall(message.reverse_params());
    mLeft.Recall(message.left_params());
    mRight.Recall(message.right_params());
    mSmoothing.RecallValue(message.delay_time_ip_enable());
    mSmoothingRate.RecallValue(message.delay_time_ip_rate_percent());
}

// The base class sees the change first. Children are told apart by address, and changes other than
// those of the two switches need no extra work here.
void EffectReverseDelay::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    Effect::HandleChildValueChanged(child, changeType);
    if (child == &mTempoSync)
        ApplyTempoSync(mTempoSync.GetIntValue());
    else if (child == &mSmoothing)
        mSmoothingRate.SetEnabled(mSmoothing.IsOn());
}

// Passes the parameters in groups: the three millisecond times for free running, the six note
// settings for synced running, and the BPM on its own. A new time or note parameter must join the
// matching group to follow the switch.
void EffectReverseDelay::ApplyTempoSync(int sync)
{
    TempoSyncedDelayLength::EnableSyncParameters(
        sync, {&mReverse.delayTime, &mLeft.delayTime, &mRight.delayTime},
        {&mReverse.baseNote, &mReverse.times, &mLeft.baseNote, &mLeft.times, &mRight.baseNote, &mRight.times}, mBpm);
}

} // namespace Quorvane
