/*
 * Turns the compressor's user settings into the parameter block its processor reads, and saves and
 * restores them as a protobuf message. The constructor registers the children with their defaults.
 * From then on ComputeAudioRateParams translates raw integer settings, with modulation where it
 * applies, into linear gains, decibels, filter coefficients and frame counts. The same call
 * exchanges meter readings with a running processor: the block carries acknowledgements one way
 * and the processor's report comes back the other. Cost commit and release decide when the meter
 * values are active.
 */
#include "Modules/Effects/Compressor/EffectCompressor.h"

#include <cmath>
#include <cstdint>

#include "Parameter/ModulationSourceData.h"
#include "Modules/Effects/Compressor/CompressorAudioRateParams.h"
#include "Modules/Effects/Compressor/CompressorEffectDsp.h"
#include "Modules/Effects/Compressor/ModernCompressorDescriptors.h"
#include "Modules/Effects/EffectParameterReads.h"
#include "Modules/Effects/EffectDescriptorCatalogue.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Components/EQ/SideChainFilterCoefficients.h"
#include "SubRate/Mixer/BusBufferSet.h"

namespace Quorvane {

namespace {

using EffectParameterReads::ModulatedValue;
using EffectParameterReads::RoundedModulatedValue;

// Ratios are held in tenths, so 600 is 60:1; from there up the law is treated as a limiter with
// slope 0.
constexpr int kRatioInfinite = 600;
// 7.5 ms at 48000 frames per second. It must stay below the processor's ring length of 512 frames,
// because the read position is masked to the ring and a longer delay would wrap to newer audio.
constexpr std::uint32_t kLookAheadFrames = 360;
// The 90 % rise time of the processor's gain smoother (seconds).
constexpr float kSmootherRiseTime = 0.00045523202f;
constexpr float kOneOverRootTwo = 0.70710677f;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The catalogue hands out const descriptors, while the parameters are registered with non-const
// pointers. Descriptors such as the volume and boolean ones serve several parameters here, so a
// write through this pointer would change them all.
template <class T>
T* Mutable(const T& descriptor)
{
    return const_cast<T*>(&descriptor);
}

} // namespace

// The two container values of the record must really hold pointers to the types they are cast to;
// nothing checks this.
EffectCompressor::EffectCompressor(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry | 4u),
      mEnvelopeSource("Envelope Source", reinterpret_cast<MixerPerformance*>(record.containerValue),
                      reinterpret_cast<InsertEffectContainerInfo*>(record.secondContainerValue), "Effect Input"),
      mMeter(EffectGainReductionMeterBase::kEffectFloorDb, "Gain Reduction Meter")
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const FilterEffectDescriptors& filters = GetFilterEffectDescriptors();
    const EffectParameterDescriptors& effects = GetEffectDescriptors().shared;
    const ModernCompressorDescriptors& own = GetModernCompressorDescriptors();
    auto* volume = Mutable(GetVolumeMeterDescriptors().volumeDecibel);
    auto* boolModulatable = Mutable(shared.boolModulatable);

    AddChildObject(&mEnvelopeSource);
    AddParameter(&mInputTrim, "Input Trim", volume, Int(0));
    AddParameter(&mEnvelopeSelect, "Envelope Select", Mutable(own.envelopeSelect), Int(0));
    AddParameter(&mEnvelopeControlTrim, "Envelope Control Trim", volume, Int(0));
    AddParameter(&mDetectionMode, "Detection Mode", Mutable(own.envelopeDetectionMode), Int(0));
    AddParameter(&mSideChainMonitor, "Side-Chain Monitor", boolModulatable, Int(0));
    AddParameter(&mEqEnable, "EQ On/Off", boolModulatable, Int(0));
    AddParameter(&mEqType, "EQ Type", Mutable(own.sideEqType), Int(0));
    AddParameter(&mEqFrequency, "EQ Frequency", Mutable(own.frequency), Int(80));
    AddParameter(&mEqQ, "EQ Q", Mutable(filters.eqQ), Int(50));
    AddParameter(&mRatio, "Ratio", Mutable(effects.compressionRatio), Int(40));
    AddParameter(&mThreshold, "Threshold", Mutable(own.threshold), Int(-200));
    AddParameter(&mSoftKneeWidth, "Soft Knee Width", Mutable(own.softKnee), Int(200));
    AddParameter(&mAttack, "Attack", Mutable(effects.envelopeAttack), Int(4500));
    AddParameter(&mRelease, "Release", Mutable(effects.envelopeRelease), Int(500));
    AddParameter(&mLookahead, "Lookahead", boolModulatable, Int(0));
    AddParameter(&mGainAdjust, "Gain Adjust", Mutable(own.gainAdjust), Int(50));
    AddChildObject(&mMeter);
    // Has to follow the registrations, since it reads the EQ switch and type. With the switch off
    // by default, the type, frequency and Q start disabled.
    UpdateAvailability();
}

// Repeats the deactivation of OnCostReleased, which covers an effect destroyed while its cost is
// still committed.
EffectCompressor::~EffectCompressor()
{
    mMeter.GetLeftMeterValue().Deactivate();
    mMeter.GetRightMeterValue().Deactivate();
}

void EffectCompressor::UpdateAvailability()
{
    const bool on = mEqEnable.IsOn();
    const int type = mEqType.GetIntValue();
    mEqType.SetEnabled(on);
    mEqFrequency.SetEnabled(on);
    // Types 1 and 3 are the band-pass and notch cases of ComputeAudioRateParams, the two whose
    // coefficients take a Q.
    mEqQ.SetEnabled(on && (type == 1 || type == 3));
}

void EffectCompressor::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mEqEnable || child == &mEqType)
        UpdateAvailability();
    // The base class is told about every child, and only after the enabled states are up to date.
    Effect::HandleChildValueChanged(child, changeType);
}

// The processor outputs input + wet × (source − input), so the two shares sum to 1 at any wet
// value.
void EffectCompressor::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

void EffectCompressor::OnCostCommitted()
{
    mMeter.GetLeftMeterValue().Activate(true);
    mMeter.GetRightMeterValue().Activate(true);
}

void EffectCompressor::OnCostReleased()
{
    mMeter.GetLeftMeterValue().Deactivate();
    mMeter.GetRightMeterValue().Deactivate();
}

float EffectCompressor::EnvelopeCoefficient(float seconds)
{
    // Without this branch a shorter time would make the exponent positive and the coefficient
    // negative. A time exactly equal to the rise time divides by zero, and the infinite exponent
    // still yields 1.
    if (seconds < kSmootherRiseTime)
        return 1.0f;
    // 20 × 2.398526e-6 is ln 10 / 48000, so this is a per-frame coefficient at 48 kHz. The default
    // attack of 45 ms leaves 44.54 ms after the subtraction and gives about 0.00108.
    return 1.0f - std::exp(-(20.0f / (seconds - kSmootherRiseTime)) * 2.398526e-6f);
}

// `params` must be the compressor's own block type, as the cast is unchecked. `dsp` may be null,
// in which case the meter is cleared and the acknowledgements in the block stay as they were.
void EffectCompressor::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params,
                                              EffectDspBase* dsp)
{
    auto& block = static_cast<CompressorAudioRateParams&>(params);

    // 1. Meters.
    if (auto* processor = static_cast<CompressorEffectDsp*>(dsp))
        mMeter.UpdateLevels(block.meterAcknowledgements, processor->meterReport);
    else
        mMeter.ClearLevels();

    // 2., 3. Path gains and the side chain's route.
    block.inputGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices);
    // The processor multiplies input gain and make-up gain into the audio path ahead of the gain
    // stage. Neither reaches the side chain, so changing them does not change how much reduction
    // is computed.
    block.makeUpGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mGainAdjust, voices);
    block.sideChainRoute = mEnvelopeSource.GetSelectedRouting();
    // If this is null, the processor uses the effect's own input for an off route and silence for
    // any other.
    block.buses = BusBufferSet::Find(GetContext());

    // 4. Envelope matrix.
    const int select = mEnvelopeSelect.GetIntValue();
    const int mode = mDetectionMode.GetIntValue();
    // Cases 1 and 2 feed both detectors from one side, and the default feeds both the same mix, so
    // left and right get equal reduction. Case 3 keeps the channels independent.
    switch (select) {
    case 1:
        block.envelopeMatrix = {1.0f, 0.0f, 1.0f, 0.0f};
        break;
    case 2:
        block.envelopeMatrix = {0.0f, 1.0f, 0.0f, 1.0f};
        break;
    case 3:
        block.envelopeMatrix = {1.0f, 0.0f, 0.0f, 1.0f};
        break;
    default: {
        // For identical channels of level x, a mix of 0.5 gives x. The root-two factor gives
        // 1.414x, but once squared by mode 0 it preserves the mean power of unrelated channels.
        const float mix = mode == 1 ? 0.5f : kOneOverRootTwo;
        block.envelopeMatrix = {mix, mix, mix, mix};
        break;
    }
    }

    // 5. Side-chain gain, detection, monitor.
    block.sideChainGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mEnvelopeControlTrim, voices);
    block.detectionMode = static_cast<std::int8_t>(mode);
    // When set, the processor puts the filtered and matrixed side chain in place of the compressed
    // audio.
    block.sideChainMonitor = RoundedModulatedValue(mSideChainMonitor, voices) != 0;

    // 6. Side-chain filter.
    if (RoundedModulatedValue(mEqEnable, voices) == 0) {
        // The processor runs this section on every frame, so "off" is expressed by the default
        // coefficients and not by a bypass.
        block.sideFilter = SecondOrderCoefficients{};
    } else {
        const float frequency = ModulatedValue(mEqFrequency, voices);
        // Q is held in tenths: the default 50 becomes 5.
        const float q = ModulatedValue(mEqQ, voices) * 0.1f;
        switch (mEqType.GetIntValue()) {
        case 1:
            block.sideFilter = SideChainFilterCoefficients::BandPass(frequency, q);
            break;
        case 2:
            block.sideFilter = SideChainFilterCoefficients::FirstOrderHighPass(frequency);
            break;
        case 3:
            block.sideFilter = SideChainFilterCoefficients::Notch(frequency, q);
            break;
        default:
            block.sideFilter = SideChainFilterCoefficients::FirstOrderLowPass(frequency);
            break;
        }
    }

    // 7. Envelope coefficients.
    const float attack = ModulatedValue(mAttack, voices) * 0.00001f;
    // The two times use different units, 0.01 ms for attack and 0.1 ms for release: the defaults
    // 4500 and 500 become 45 ms and 50 ms.
    const float release = ModulatedValue(mRelease, voices) * 0.0001f;
    block.attackCoefficient = EnvelopeCoefficient(attack);
    block.releaseCoefficient = EnvelopeCoefficient(release);

    // 8. - 10. The gain law.
    block.threshold = ModulatedValue(mThreshold, voices) * 0.1f;
    const float ratio = ModulatedValue(mRatio, voices);
    // The slope is output change per input change in dB. The default 40 (4:1) gives 0.25, and the
    // processor removes the other 0.75 dB of each dB above the knee.
    block.slope = ratio < static_cast<float>(kRatioInfinite) ? 10.0f / ratio : 0.0f;
    // With the default threshold of -20 dB and width of 20 dB, the knee runs from -30 to -10 dB.
    block.kneeWidth = ModulatedValue(mSoftKneeWidth, voices) * 0.1f;

    // 11. Look-ahead: the side chain leads the delayed audio by the attack
    // time, at most the whole look-ahead.
    if (RoundedModulatedValue(mLookahead, voices) != 0) {
        block.lookAheadDelay = kLookAheadFrames;
        const float lead = attack * 48000.0f;
        // An attack of 5 ms leads by 240 frames, leaving the side chain delayed by about 120
        // against 360 for the audio. The comparison also keeps a negative difference from being
        // converted to unsigned.
        block.sideChainDelay =
            lead < static_cast<float>(kLookAheadFrames) ? static_cast<std::uint32_t>(360.0f - lead) : 0u;
    } else {
        block.lookAheadDelay = 0;
        block.sideChainDelay = 0;
    }
}

// Each mutable accessor creates its sub-message, so a field is present even when its value is the
// default. A new parameter needs a matching line here and in Recall.
void EffectCompressor::Store(ZarnProtocolMessage::CompressorEffect& message) const
{
    auto* self = const_cast<EffectCompressor*>(this);
    self->StoreCommon(*message.mutable_common());
    mEnvelopeSource.GetSelectedSignal(*message.mutable_envelope_source_signal());
    self->mEnvelopeSelect.StoreValue(*message.mutable_envelope_select());
    self->mEnvelopeControlTrim.StoreValue(*message.mutable_envelope_control_trim_db());
    self->mDetectionMode.StoreValue(*message.mutable_detection_mode());
    self->mSideChainMonitor.StoreValue(*message.mutable_envelope_side_monitor());
    ZarnProtocolMessage::CompressorEffect_SideEqParams& eq = *message.mutable_side_eq();
    self->mEqEnable.StoreValue(*eq.mutable_enable());
    self->mEqType.StoreValue(*eq.mutable_type());
    self->mEqFrequency.StoreValue(*eq.mutable_frequency_hz());
    self->mEqQ.StoreValue(*eq.mutable_q());
    self->mRatio.StoreValue(*message.mutable_ratio());
    self->mThreshold.StoreValue(*message.mutable_threshold_db());
    self->mSoftKneeWidth.StoreValue(*message.mutable_soft_knee_width_db());
    self->mAttack.StoreValue(*message.mutable_attack_msec());
    self->mRelease.StoreValue(*message.mutable_release_msec());
    self->mLookahead.StoreValue(*message.mutable_lookahead());
    self->mGainAdjust.StoreValue(*message.mutable_gain_adjust_db());
    self->mInputTrim.StoreValue(*message.mutable_input_trim_db());
}

void EffectCompressor::Recall(const ZarnProtocolMessage::CompressorEffect& message)
{
    RecallCommon(message.common());
    mEnvelopeSource.RecallSelectedSignal(message.envelope_source_signal());
    mEnvelopeSelect.RecallValue(message.envelope_select());
    mEnvelopeControlTrim.RecallValue(message.envelope_control_trim_db());
    mDetectionMode.RecallValue(message.detection_mode());
    mSideChainMonitor.RecallValue(message.envelope_side_monitor());
    // An absent side EQ message reads as protobuf's default instance, so the four settings below
    // are still recalled, from empty fields. Their availability is left to the change notices
    // handled in HandleChildValueChanged.
    const ZarnProtocolMessage::CompressorEffect_SideEqParams& eq = message.side_eq();
    mEqEnable.RecallValue(eq.enable());
    mEqType.RecallValue(eq.type());
    mEqFrequency.RecallValue(eq.frequency_hz());
    mEqQ.RecallValue(eq.q());
    mRatio.RecallValue(message.ratio());
    mThreshold.RecallValue(message.threshold_db());
    mSoftKneeWidth.RecallValue(message.soft_knee_width_db());
    mAttack.RecallValue(message.attack_msec());
    mRelease.RecallValue(message.release_msec());
    mLookahead.RecallValue(message.lookahead());
    mGainAdjust.RecallValue(message.gain_adjust_db());
    mInputTrim.RecallValue(message.input_trim_db());
}

} // namespace Quorvane
