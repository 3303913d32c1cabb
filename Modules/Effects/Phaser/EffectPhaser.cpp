/*
 * Turns the "Modern Phaser" parameters into the numbers its processor reads for a block, and
 * stores and recalls them as a protobuf message. "Sweep Mode" steers both the parameter side and
 * the audio side: UpdateParameterAvailability enables what the mode uses, and
 * ComputeAudioRateParams fills the block fields of that mode plus the feedback values shared by
 * all modes. Modulated values are taken from the first lane alone.
 */
#include "Modules/Effects/Phaser/EffectPhaser.h"

#include <cmath>

#include "Modules/Effects/Phaser/PhaserDescriptors.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/EQ/DepthCurves.h"
#include "SubRate/Fx/DynamicInsertEffect.h"

namespace Quorvane {

namespace {

// Full scale for ValueInUnits: a modulated fraction of 1 means 100 percent of depth, 100000
// thousandths of a second of attack or 10000 of decay. Each must fit its parameter's own unit, or
// assigning a modulation would make the value jump.
constexpr float kDepthModulationScale = 100.0f;
constexpr float kAttackModulationScale = 100000.0f;
constexpr float kDecayModulationScale = 10000.0f;
// The ramp's step for one thousandth of a second of attack: 1000 / 48000.
constexpr float kAttackPerMilliSecond = 0.0208333321f;
// The level falls by a factor of 10 in the decay time: ln(10) / 48000 per
// frame and thousandth of a second, split into these two factors.
constexpr float kDecayNumerator = 19999.998f;
// Worked for a decay of 500: 19999.998 / 500 is about 40, times this scale about −0.000096 per
// frame. Over 24000 frames, half a second, that adds up to −2.303, a factor of 0.1.
constexpr float kDecayExponentScale = -2.39852602e-06f;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// AddParameter is given a non-const pointer while the catalogues hand out const references. The
// pointer leads to the shared descriptor itself, not to a copy, so nothing here may write through
// it.
template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

// Assigned modulations are looked for among the parameter's child objects; no list and an empty
// list both count as none.
bool HasModulations(const ServerObject& parameter)
{
    const ServerObject::ChildList* children = parameter.GetChildList();
    return children != nullptr && !children->empty();
}

float ModulatedFraction(const IntParameter& parameter, const ModulationSourceData* voices)
{
    return parameter.GetClampedModulatedValue(voices).GetLane(0);
}

// The modulated value times `scale` when modulation is assigned, else the
// integer value: the parameter in its own units.
float ValueInUnits(const IntParameter& parameter, const ModulationSourceData* voices, float scale)
{
    return HasModulations(parameter) ? ModulatedFraction(parameter, voices) * scale
                                     : static_cast<float>(parameter.GetIntValue());
}

// A record without a slot gives a null context, which the trigger selector's constructor then
// receives.
ModulationContext* GetSlotModulationContext(const EffectCreationRecord& record)
{
    return record.slot != nullptr ? record.slot->GetModulationContext() : nullptr;
}

// The sweep value limited so that the position bottom + v × (top − bottom)
// stays inside 0 .. 1.
float LimitSweepValue(float v, float bottom, float top)
{
    // Example with bottom 0.95, top 0.5 and v = −0.2: the span is −0.45 and the position 1.04, so
    // v becomes 0.05 / −0.45 = −0.111, which lands exactly on 1. With bottom equal to top the
    // position is the bottom itself; as long as that lies in 0 .. 1, neither division by the zero
    // span is reached.
    const float span = top - bottom;
    const float position = bottom + v * span;
    if (position > 1.0f)
        return (1.0f - bottom) / span;
    if (position < 0.0f)
        return -bottom / span;
    return v;
}

} // namespace

EffectPhaser::EffectPhaser(const EffectCreationRecord& record)
    : Effect(record, kWetDryBipolar, 50, kAdoptEnable | kAdoptWetDry),
      mLfo("LFO", 0, 50, 90, 0, 0.7f),
      mTriggerSource("EG Trigger Source", GetSlotModulationContext(record), -1)
{
    const EffectParameterDescriptors& effect = GetEffectParameterDescriptors();
    const PercentDescriptors& percent = GetPercentDescriptors();
    AddParameter(&mManual, "Manual", Mutable(percent.percentUnsigned), Int(90));
    AddParameter(&mDepth, "Depth", Mutable(percent.percentUnsigned), Int(30));
    AddParameter(&mResonance, "Resonance", Mutable(percent.percentSigned), Int(40));
    AddParameter(&mHighDamping, "High Damping", Mutable(percent.percentUnsigned), Int(0));
    AddParameter(&mSweepMode, "Sweep Mode", Mutable(effect.ownLfo.sweepMode), Int(0));
    // These two are child objects rather than parameters, so they are attached by a call of their
    // own, placed here to keep the child order: after "Sweep Mode", before the threshold.
    Object* const together[] = {&mLfo, &mTriggerSource};
    AddChildObjects(together, 2, -1);
    AddParameter(&mTriggerThreshold, "EG Trigger Threshold", Mutable(percent.percentSigned), Int(50));
    AddParameter(&mAttack, "EG Attack", Mutable(GetPhaserDescriptors().attack), Int(30));
    AddParameter(&mDecay, "EG Decay", Mutable(effect.envelopeLargeRange), Int(500));
    AddParameter(&mModulationValue, "Modulation Value", Mutable(percent.percentSigned), Int(0));
    AddParameter(&mLeftBottom, "Left Manual Bottom", Mutable(percent.percentUnsigned), Int(95));
    AddParameter(&mLeftTop, "Left Manual Top", Mutable(percent.percentUnsigned), Int(50));
    AddParameter(&mRightBottom, "Right Manual Bottom", Mutable(percent.percentUnsigned), Int(92));
    AddParameter(&mRightTop, "Right Manual Top", Mutable(percent.percentUnsigned), Int(48));
    // Must come after "Sweep Mode" has its value. It starts as 0, the LFO mode, so the envelope
    // and modulation parameters begin disabled.
    UpdateParameterAvailability();
}

EffectPhaser::~EffectPhaser() = default;

void EffectPhaser::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mSweepMode)
        UpdateParameterAvailability();
}

void EffectPhaser::UpdateParameterAvailability()
{
    const int mode = mSweepMode.GetIntValue();
    const bool lfo = mode == PhaserAudioRateParams::kModeLfo;
    const bool envelope = mode == PhaserAudioRateParams::kModeEnvelope;
    const bool modulation = mode == PhaserAudioRateParams::kModeModulation;

    // "Manual" and "Depth" place the sweep in LFO mode; the other two modes take it from the
    // bottoms and tops instead.
    mManual.SetEnabled(lfo);
    mDepth.SetEnabled(lfo);
    for (IntParameter* manual : {&mLeftBottom, &mLeftTop, &mRightBottom, &mRightTop})
        manual->SetEnabled(envelope || modulation);
    mTriggerSource.SetEnabled(envelope);
    mTriggerThreshold.SetEnabled(envelope);
    mAttack.SetEnabled(envelope);
    mDecay.SetEnabled(envelope);
    mModulationValue.SetEnabled(modulation);
    // In LFO mode the step LFO settles its own availability; in the other modes it is switched off
    // as a whole.
    if (lfo)
        mLfo.UpdateParameterAvailability();
    else
        mLfo.SetEnabled(false);
}

std::uint8_t EffectPhaser::ComputeTrigger(const ModulationSourceData* voices)
{
    // Off has to be caught first: its value would count as 0 and would open the gate for any
    // threshold at or below 0.
    if (mTriggerSource.GetSourceId() == 0)
        return 0;
    // Without voice data the source counts as 0, which is still compared with the threshold.
    // Reaching the threshold exactly is enough to trigger.
    const float value = voices != nullptr ? mTriggerSource.GetValue(*voices).GetLane(0) : 0.0f;
    return value >= ModulatedFraction(mTriggerThreshold, voices) ? 1 : 0;
}

void EffectPhaser::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<PhaserAudioRateParams&>(params);
    const int mode = mSweepMode.GetIntValue();
    block.sweepMode = static_cast<std::int8_t>(mode);

    // Fields of the modes not chosen keep what they held; the processor branches on sweepMode and
    // reads none of them. A value other than LFO or envelope is handled as modulation on both
    // sides.
    if (mode == PhaserAudioRateParams::kModeLfo) {
        mLfo.ComputeAudioRateParams(voices, block.lfo);
        const float manual = ModulatedFraction(mManual, voices);
        // The curve expects percent: a plain depth of 30 goes in as 30, a modulated fraction of
        // 0.3 as 0.3 × 100.
        const float range = 2.0f * PhaserDepthCurve(ValueInUnits(mDepth, voices, kDepthModulationScale));
        for (int channel = 0; channel < 2; ++channel) {
            block.sweepBase[channel] = manual;
            block.sweepRange[channel] = range;
        }
    } else {
        const float bottomLeft = ModulatedFraction(mLeftBottom, voices);
        const float topLeft = ModulatedFraction(mLeftTop, voices);
        const float bottomRight = ModulatedFraction(mRightBottom, voices);
        const float topRight = ModulatedFraction(mRightTop, voices);
        // Positions 0 .. 1 become coefficients −1 .. 1. The range carries no factor 2 because the
        // processor doubles the envelope: the left defaults 0.95 and 0.5 give base 0.9 and range
        // 0.45, and a full envelope ends at 0.9 − 0.45 × 2 = 0, which is 2 × 0.5 − 1, the top.
        block.sweepBase[0] = 2.0f * bottomLeft - 1.0f;
        block.sweepBase[1] = 2.0f * bottomRight - 1.0f;
        block.sweepRange[0] = bottomLeft - topLeft;
        block.sweepRange[1] = bottomRight - topRight;

        if (mode == PhaserAudioRateParams::kModeEnvelope) {
            block.trigger = ComputeTrigger(voices);
            // An attack of 30 gives 0.0208333 / 30, about 0.000694 per frame, so the ramp needs
            // about 1440 frames to reach 1.
            block.attackIncrement = kAttackPerMilliSecond / ValueInUnits(mAttack, voices, kAttackModulationScale);
            const float q = kDecayNumerator / ValueInUnits(mDecay, voices, kDecayModulationScale);
            // A negative decay time would make the exponent positive and the level grow; the
            // factor 1 holds the level instead.
            block.decayCoefficient = q < 0.0f ? 1.0f : std::exp(q * kDecayExponentScale);
        } else {
            // One value serves both channels, so it is limited for the left and the result again
            // for the right. With bottoms inside 0 .. 1 a limit only moves the value towards 0, so
            // the second step cannot push the left side out again.
            const float limitedLeft =
                LimitSweepValue(ModulatedFraction(mModulationValue, voices), bottomLeft, topLeft);
            block.sweepValue = LimitSweepValue(limitedLeft, bottomRight, topRight);
        }
    }

    block.resonance = ModulatedFraction(mResonance, voices);
    const float damping = ModulatedFraction(mHighDamping, voices);
    block.highDamping = damping < kMaximumHighDamping ? damping : kMaximumHighDamping;
}

void EffectPhaser::Store(ZarnProtocolMessage::PhaserEffect& message) const
{
    // The children are called through a non-const reference although Store is const. Each field
    // written here has its counterpart in Recall; a new parameter needs both.
    auto& self = const_cast<EffectPhaser&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mManual.StoreValue(*message.mutable_manual_percent());
    self.mDepth.StoreValue(*message.mutable_depth_percent());
    self.mResonance.StoreValue(*message.mutable_resonance_percent());
    self.mHighDamping.StoreValue(*message.mutable_highdamp_percent());
    self.mSweepMode.StoreValue(*message.mutable_sweep_mode());
    self.mModulationValue.StoreValue(*message.mutable_sweep_value_percent());
    self.mLeftBottom.StoreValue(*message.mutable_left_manual_bottom_percent());
    self.mLeftTop.StoreValue(*message.mutable_left_manual_top_percent());
    self.mRightBottom.StoreValue(*message.mutable_right_manual_bottom_percent());
    self.mRightTop.StoreValue(*message.mutable_right_manual_top_percent());
    self.mAttack.StoreValue(*message.mutable_envelope_attack_sec());
    self.mDecay.StoreValue(*message.mutable_envelope_decay_sec());
    self.mTriggerSource.WriteToMessage(*message.mutable_eg_trigger_source());
    self.mTriggerThreshold.StoreValue(*message.mutable_eg_threshold_percent());
    self.mLfo.Store(*message.mutable_effect_own_step_lfo());
}

// Protobuf getters return a default message for an absent field, so each call has something to
// read and no child keeps its value from before the recall.
void EffectPhaser::Recall(const ZarnProtocolMessage::PhaserEffect& message)
{
    RecallCommon(message.common());
    mManual.RecallValue(message.manual_percent());
    mDepth.RecallValue(message.depth_percent());
    mResonance.RecallValue(message.resonance_percent());
    mHighDamping.RecallValue(message.highdamp_percent());
    mSweepMode.RecallValue(message.sweep_mode());
    mModulationValue.RecallValue(message.sweep_value_percent());
    mLeftBottom.RecallValue(message.left_manual_bottom_percent());
    mLeftTop.RecallValue(message.left_manual_top_percent());
    mRightBottom.RecallValue(message.right_manual_bottom_percent());
    mRightTop.RecallValue(message.right_manual_top_percent());
    mAttack.RecallValue(message.envelope_attack_sec());
    mDecay.RecallValue(message.envelope_decay_sec());
    mTriggerSource.ReadFromMessage(message.eg_trigger_source(), 0);
    mTriggerThreshold.RecallValue(message.eg_threshold_percent());
    mLfo.Recall(message.effect_own_step_lfo());
}

} // namespace Quorvane
