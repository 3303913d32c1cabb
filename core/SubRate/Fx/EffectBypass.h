#pragma once

#include "SubRate/Fx/EffectSkeleton.pb.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The effect of the "Off" algorithm: no "Enable" and no "Wet/Dry" children,
// never enabled nor processing; its block always carries wet 0 and dry 1.
// Nothing is stored (its message stays empty) and nothing is recalled.
class EffectBypass : public Effect<ZarnProtocolMessage::EffectSkeleton> {
public:
    explicit EffectBypass(const EffectCreationRecord& record) : Effect(record, kWetDryUnipolar, 0, 0) {}

    bool IsEnabled() override { return false; }
    bool IsProcessing() override { return false; }
    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::EffectSkeleton& message) const override {}
    void Recall(const ZarnProtocolMessage::EffectSkeleton& message) override {}
};

} // namespace Quorvane
