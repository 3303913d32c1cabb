/*
 * Turns the ensemble's depth percentage into a sweep in samples for its DSP, and saves and
 * restores the settings. The base class sets up its own parameters before the constructor adds the
 * depth. Store and Recall have to name the same message fields, or a saved depth would not come
 * back.
 */
#include "Modules/Effects/DravnikEnsemble/EffectDravnikEnsemble.h"

#include <cstdint>

#include "Modules/Effects/DravnikEnsemble/DravnikEnsembleAudioRateParams.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

EffectDravnikEnsemble::EffectDravnikEnsemble(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 50, kAdoptEnable | kAdoptWetDry)
{
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    AddParameter(&mDepth, "Depth", &percent.percentUnsigned, ParameterValue(std::int32_t{50}));
}

void EffectDravnikEnsemble::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

void EffectDravnikEnsemble::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& base)
{
    auto& params = static_cast<DravnikEnsembleAudioRateParams&>(base);
    // A depth of 50 % gives 0.5 × 0.5 × 614.4 = 153.6 samples, 100 % gives 307.2; the DSP smooths
    // the step from block to block.
    const float half = LfoParameterReads::ModulatedFraction(mDepth, voices) * 0.5f;
    params.depth = static_cast<float>(static_cast<double>(half) * kDepthSamples);
}

void EffectDravnikEnsemble::Store(ZarnProtocolMessage::DravnikEnsembleEffect& message) const
{
    // The store calls go through a non-const reference, while this override has to be const.
    auto& self = const_cast<EffectDravnikEnsemble&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mDepth.StoreValue(*message.mutable_depth_percent());
}

void EffectDravnikEnsemble::Recall(const ZarnProtocolMessage::DravnikEnsembleEffect& message)
{
    RecallCommon(message.common());
    mDepth.RecallValue(message.depth_percent());
}

} // namespace Quorvane
