/*
 * Turns the limiter's four integer parameters into the linear gains and the release coefficient
 * that its processor reads for a block. The constructor ties each parameter to a shared descriptor
 * and a raw default, ComputeAudioRateParams applies modulation and converts, and Store and Recall
 * move the same values to and from the protocol message. The meter runs beside that path: it is
 * activated when the cost is committed and deactivated on release or destruction.
 */
#include "Modules/Effects/MasteringLimiter/EffectMasteringLimiter.h"

#include <cmath>
#include <cstdint>

#include "Modules/Effects/EffectDescriptorCatalogue.h"
#include "Modules/Effects/EffectParameterReads.h"
#include "Modules/Effects/MasteringLimiter/MasteringLimiterAudioRateParams.h"
#include "Modules/Effects/MasteringLimiter/MasteringLimiterEffectDsp.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

namespace {

using EffectParameterReads::ModulatedValue;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// AddParameter is given non-const pointers while the catalogues hand out const references, hence
// the cast.
template <class T>
T* Mutable(const T& descriptor)
{
    return const_cast<T*>(&descriptor);
}

} // namespace

EffectMasteringLimiter::EffectMasteringLimiter(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry | 4u),
      mMeter(EffectGainReductionMeterBase::kEffectFloorDb, "Gain Reduction Meter")
{
    const MasteringLimiterDescriptors& own = GetEffectDescriptors().masteringLimiter;
    AddParameter(&mInputTrim, "Input Trim", Mutable(GetVolumeMeterDescriptors().volumeDecibel), Int(0));
    AddParameter(&mThreshold, "Threshold", Mutable(own.threshold), Int(0));
    AddParameter(&mOutCeiling, "Out Ceiling", Mutable(own.ceiling), Int(0));
    // Defaults are raw parameter units, so 20 twentieths make a release of 1 ms.
    AddParameter(&mRelease, "Release", Mutable(own.release), Int(20));
    AddChildObject(&mMeter);
}

EffectMasteringLimiter::~EffectMasteringLimiter()
{
    // Repeats what OnCostReleased does, so the meter value is also stopped when the effect is
    // destroyed without a release first.
    mMeter.GetMeterValue().Deactivate();
}

void EffectMasteringLimiter::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

void EffectMasteringLimiter::OnCostCommitted()
{
    mMeter.GetMeterValue().Activate(true);
}

void EffectMasteringLimiter::OnCostReleased()
{
    mMeter.GetMeterValue().Deactivate();
}

float EffectMasteringLimiter::ReleaseCoefficient(float twentieths)
{
    // The subtracted time is 32 frames at 48 kHz. The default of 20 leaves 0.333 ms, or 16 frames,
    // and gives about 0.134 per frame.
    const float seconds = twentieths * 0.00005f - 0.00066666666f;
    // The shortest release, 13, ends up just below zero here. Returning 1 lets the gain reach its
    // target in one frame and keeps the division below away from zero.
    if (seconds <= 0.0f)
        return 1.0f;
    return 1.0f - std::exp(-(20.0f / seconds) * 2.398526e-6f);
}

void EffectMasteringLimiter::ComputeAudioRateParams(const ModulationSourceData* voices,
                                                    EffectBaseAudioRateParams& params,
                                                    EffectDspBase* dsp)
{
    auto& block = static_cast<MasteringLimiterAudioRateParams&>(params);
    // The acknowledgement travels back in the block. The processor drops its held reading once
    // that equals its own sequence; until then a smaller reading cannot replace the held one.
    if (auto* processor = static_cast<MasteringLimiterEffectDsp*>(dsp))
        mMeter.UpdateLevel(&block.meterAcknowledgement, processor->meterReport);
    else
        mMeter.ClearLevel();
    block.inputGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices);
    block.thresholdGain = std::exp(ModulatedValue(mThreshold, voices) * ModulatedLinearGain::kTenthDbToNaturalExponent);
    const float ceiling = std::exp(ModulatedValue(mOutCeiling, voices) * ModulatedLinearGain::kTenthDbToNaturalExponent);
    // The factor is 1 - 2^-23, so a ceiling of 0 dB becomes about 0.99999988 instead of 1.
    block.ceilingGain = static_cast<float>(static_cast<double>(ceiling) * 0.9999998807907104);
    block.releaseCoefficient = ReleaseCoefficient(ModulatedValue(mRelease, voices));
}

void EffectMasteringLimiter::Store(ZarnProtocolMessage::MasteringLimiterEffect& message) const
{
    auto* self = const_cast<EffectMasteringLimiter*>(this);
    self->StoreCommon(*message.mutable_common());
    self->mInputTrim.StoreValue(*message.mutable_input_trim_db());
    self->mThreshold.StoreValue(*message.mutable_threshold_db());
    self->mOutCeiling.StoreValue(*message.mutable_out_ceiling_db());
    self->mRelease.StoreValue(*message.mutable_release_msec());
}

void EffectMasteringLimiter::Recall(const ZarnProtocolMessage::MasteringLimiterEffect& message)
{
    RecallCommon(message.common());
    mInputTrim.RecallValue(message.input_trim_db());
    mThreshold.RecallValue(message.threshold_db());
    mOutCeiling.RecallValue(message.out_ceiling_db());
    mRelease.RecallValue(message.release_msec());
}

} // namespace Quorvane
