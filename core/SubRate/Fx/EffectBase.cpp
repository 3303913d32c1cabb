/*
 * Adopts an effect's common parameters, stores and recalls them, and fills the slot's control
 * block once per sub-rate block. The two adoption flags set at construction decide which
 * parameters StoreCommon and RecallCommon touch. ComputeBlock drives the per-block work: it
 * prepares the block, updates the header, then calls the virtual ComputeWetDry and, for an enabled
 * effect, ComputeAudioRateParams.
 */
#include "SubRate/Fx/EffectBase.h"

#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Fx/EffectAlgorithmBase.h"
#include "SubRate/Fx/EffectBaseAudioRateParams.h"
#include "SubRate/Fx/EffectSlotBlock.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Fx/EffectWetDryLaw.h"

namespace Quorvane {

namespace {

// A gain of 1.0 would be 2^31 in Q31, one more than an int32 holds, hence the saturating
// conversion.
void StoreGains(const WetDryGains& gains, EffectBaseAudioRateParams& params)
{
    params.wetGain = gains.wet;
    params.dryGain = gains.dry;
    params.wetGainQ31 = ConvertToSaturatedQ31(gains.wet);
    params.dryGainQ31 = ConvertToSaturatedQ31(gains.dry);
}

} // namespace

EffectBase::EffectBase(const EffectCreationRecord& record, int wetDryKind, int wetDryDefault, unsigned flags)
    : mCreation(record), mEnable("Effect Enable (unused)"), mWetDry("Wet/Dry (unused)")
{
    if ((flags & kAdoptEnable) != 0) {
        auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
        AddParameter(&mEnable, "Enable", &shared.boolNonModulatable, ParameterValue(std::int32_t{1}));
        mEnableAdopted = true;
    }
    if ((flags & kAdoptWetDry) != 0) {
        auto& descriptors = const_cast<VolumeMeterDescriptors&>(GetVolumeMeterDescriptors());
        WetDryPercentParameterDescriptor* descriptor =
            wetDryKind == kWetDryBipolar ? &descriptors.wetDryBipolar : &descriptors.wetDryUnipolar;
        AddParameter(&mWetDry, "Wet/Dry", descriptor, ParameterValue(std::int32_t{wetDryDefault}));
        mWetDryAdopted = true;
    }
}

EffectBase::~EffectBase() = default;

bool EffectBase::IsEnabled()
{
    return mEnable.GetIntValue() != 0;
}

void EffectBase::AppendAdditionalTypes(ZarnProtocolMessage::ObjectInfo& info)
{
    if (const char* category = GetAlgorithm().GetCategory())
        info.add_additional_type(category);
    info.add_additional_type(GetAlgorithm().GetDisplayName());
}

bool EffectBase::IsProcessing()
{
    return IsEnabled();
}

void EffectBase::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params,
                                        EffectDspBase* dsp)
{
    // ComputeBlock calls only the three-argument form, so an effect that does not need its DSP
    // overrides just the two-argument one and is reached through here.
    ComputeAudioRateParams(voices, params);
}

void EffectBase::StoreCommon(ZarnProtocolMessage::EffectCommon& common)
{
    // The mutable accessor creates the field, so calling it for a parameter that was not adopted
    // would leave an empty one in the message.
    if (mEnableAdopted)
        mEnable.StoreValue(*common.mutable_enable());
    if (mWetDryAdopted)
        mWetDry.StoreValue(*common.mutable_wet_dry_signed_percent());
}

void EffectBase::RecallCommon(const ZarnProtocolMessage::EffectCommon& common)
{
    if (mEnableAdopted)
        mEnable.RecallValue(common.enable());
    if (mWetDryAdopted)
        mWetDry.RecallValue(common.wet_dry_signed_percent());
}

float EffectBase::GetWetDryFraction(const ModulationSourceData* voices) const
{
    return mWetDry.GetClampedModulatedValue(voices).GetLane(0);
}

void EffectBase::ComputeWetDryCurved(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    StoreGains(ComputeCurvedWetDryGains(GetWetDryFraction(voices)), params);
}

void EffectBase::ComputeWetDryLinear(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    StoreGains(ComputeLinearWetDryGains(GetWetDryFraction(voices)), params);
}

void EffectBase::ComputeBlock(const ModulationSourceData* voices, EffectSlotBlock& block, const EffectSlotFader& fader,
                              bool active)
{
    const EffectAlgorithmBase& algorithm = GetAlgorithm();
    const auto index = static_cast<std::int32_t>(algorithm.GetRegistryIndex());
    // Must come before GetParams below, which returns null on a block that has never had an
    // algorithm.
    block.SetAlgorithm(algorithm);
    const Context* context = Context::sContext;
    // The slot fader compares this stamp with the last one it applied to decide whether to copy
    // the parameters again.
    block.header.stamp = context != nullptr ? context->GetBlockCount() : 0;

    const bool enabled = active ? IsProcessing() : false;
    // Compared before the old value is overwritten, so only changes count: going from off to on
    // moves generation 4 to 5, and it stays 5 while the effect remains on.
    if (enabled != block.header.enabled)
        ++block.header.generation;
    block.header.enabled = enabled;

    EffectBaseAudioRateParams& params = *block.GetParams();
    // Gains are written for a disabled effect too; only the effect's own parameters are skipped.
    ComputeWetDry(voices, params);
    // After a change of algorithm the fader may still be fading out the old effect's DSP; its
    // index then differs and null is passed instead.
    if (enabled)
        ComputeAudioRateParams(voices, params, fader.GetAlgorithmIndex() == index ? fader.GetDsp() : nullptr);
}

} // namespace Quorvane
