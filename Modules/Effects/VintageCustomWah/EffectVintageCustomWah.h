#pragma once

#include "Modules/Effects/VintageCustomWah/ExpressionParameter.h"
#include "Effects/VintageCustomWah/VintageCustomWahEffect.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/EffectOwnLfo/EffectMonoralLfo.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// "Vintage/Custom Wah": a resonant band-pass whose frequency and resonance
// sweep together between a bottom and a top setting, driven by the input's
// envelope (Auto), the pedal-style "Manual" (Manual) or the effect's mono
// LFO (LFO). "Mode" picks the preset voicing or the four custom limits.
//
// Children after "Enable" and "Wet/Dry" (unipolar, 100 %, linear law):
// "Mode", "Manual", "Manual Modulation Mode", "Response", "Envelope Sens",
// "LFO", "Sweep Mode", "Frequency Bottom", "Frequency Top", "Resonance
// Bottom", "Resonance Top", "Shape", "Invert", "Output Level".
class EffectVintageCustomWah : public Effect<ZarnProtocolMessage::VintageCustomWahEffect> {
public:
    enum Mode : int { kPreset = 0, kCustom = 1 };
    enum SweepMode : int { kAuto = 0, kManual = 1, kLfo = 2 };

    explicit EffectVintageCustomWah(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    // A new start: the Overwrite law treats the next available modulation
    // as new.
    void OnCostCommitted() override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    void Store(ZarnProtocolMessage::VintageCustomWahEffect& message) const override;
    // An absent "Manual Modulation Mode" (or the default instance) reads as
    // Overwrite.
    void Recall(const ZarnProtocolMessage::VintageCustomWahEffect& message) override;

    IntParameter& GetMode() { return mMode; }
    ExpressionParameter& GetManual() { return mManual; }
    IntParameter& GetManualModulationMode() { return mManualModulationMode; }
    IntParameter& GetResponse() { return mResponse; }
    IntParameter& GetEnvelopeSens() { return mEnvelopeSens; }
    EffectMonoralLfo& GetLfo() { return mLfo; }
    IntParameter& GetSweepMode() { return mSweepMode; }
    IntParameter& GetFrequencyBottom() { return mFrequencyBottom; }
    IntParameter& GetFrequencyTop() { return mFrequencyTop; }
    IntParameter& GetResonanceBottom() { return mResonanceBottom; }
    IntParameter& GetResonanceTop() { return mResonanceTop; }
    IntParameter& GetShape() { return mShape; }
    BoolParameter& GetInvert() { return mInvert; }
    IntParameter& GetOutputLevel() { return mOutputLevel; }
    const ExpressionParameter::State& GetManualState() const { return mManualState; }

private:
    void ApplySweepAvailability();
    void ApplyModeAvailability();

    IntParameter mMode;
    ExpressionParameter mManual;
    IntParameter mManualModulationMode;
    IntParameter mResponse;
    IntParameter mEnvelopeSens;
    EffectMonoralLfo mLfo;
    IntParameter mSweepMode;
    IntParameter mFrequencyBottom;
    IntParameter mFrequencyTop;
    IntParameter mResonanceBottom;
    IntParameter mResonanceTop;
    IntParameter mShape;
    BoolParameter mInvert;
    IntParameter mOutputLevel;
    ExpressionParameter::State mManualState;
};

} // namespace Quorvane
