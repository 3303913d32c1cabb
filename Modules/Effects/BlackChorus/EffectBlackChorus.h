#pragma once

#include "Effects/BlackChorus/BlackChorusEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Black Chorus/Flanger's control-side object: "Enable", "Wet/Dry"
// (unipolar, 100 %, piecewise law), then "Input Trim", "Speed",
// "Intensity", "Effect Mode", "Width" and "Output Mode". Stored as
// ZarnProtocolMessage::BlackChorusEffect.
//
// Once per block it computes the input gain, the LFO increment, the sweep
// width and, from the mode and the intensity, the line send, the direct
// part and the feedback, for the first lane of the effect's voice vector.
class EffectBlackChorus : public Effect<ZarnProtocolMessage::BlackChorusEffect> {
public:
    enum EffectMode { kChorus = 0, kPitchModulation = 1, kFlanger = 2 };
    enum OutputMode { kMono = 0, kStereo = 1 };

    explicit EffectBlackChorus(const EffectCreationRecord& record);

    // "Flanger" in Flanger mode, "Chorus" otherwise, then "Black
    // Chorus/Flanger".
    void AppendAdditionalTypes(ZarnProtocolMessage::ObjectInfo& info) override;
    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;

    // Every field, sub-messages created also where the value is 0.
    void Store(ZarnProtocolMessage::BlackChorusEffect& message) const override;
    // An absent field reads as its empty wrapper (stored 0, no modulations);
    // a mode number outside its table reads as the first entry.
    void Recall(const ZarnProtocolMessage::BlackChorusEffect& message) override;

    IntParameter& GetInputTrim() { return mInputTrim; }
    IntParameter& GetSpeed() { return mSpeed; }
    IntParameter& GetIntensity() { return mIntensity; }
    IntParameter& GetEffectMode() { return mEffectMode; }
    IntParameter& GetWidth() { return mWidth; }
    IntParameter& GetOutputMode() { return mOutputMode; }

private:
    IntParameter mInputTrim;
    IntParameter mSpeed;
    IntParameter mIntensity;
    IntParameter mEffectMode;
    IntParameter mWidth;
    IntParameter mOutputMode;
};

} // namespace Quorvane
