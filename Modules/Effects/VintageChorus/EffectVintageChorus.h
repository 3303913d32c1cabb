#pragma once

#include "Effects/VintageChorus/VintageChorusEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Vintage Chorus's control side: "Enable", "Wet/Dry" (0..100 %, default
// 50, the curved law), "Speed" (thousandths of a hertz, default 0.48 Hz),
// "Depth" (percent, default 58), "Manual" (0..100, default 0) and "Output
// Mode" ("Mono", "Stereo"). Each block it hands the LFO's phase step, the
// inverse depth, the manual position and the output mode to its DSP. Stored
// as VintageChorusEffect; an absent field reads as its zero value (clipped
// into the parameter's range).
class EffectVintageChorus : public Effect<ZarnProtocolMessage::VintageChorusEffect> {
public:
    enum OutputMode { kMono = 0, kStereo = 1 };

    explicit EffectVintageChorus(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::VintageChorusEffect& message) const override;
    void Recall(const ZarnProtocolMessage::VintageChorusEffect& message) override;

    IntParameter& GetSpeedParameter() { return mSpeed; }
    IntParameter& GetDepthParameter() { return mDepth; }
    IntParameter& GetManualParameter() { return mManual; }
    IntParameter& GetOutputModeParameter() { return mOutputMode; }

private:
    IntParameter mSpeed;
    IntParameter mDepth;
    IntParameter mManual;
    IntParameter mOutputMode;
};

} // namespace Quorvane
