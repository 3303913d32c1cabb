#pragma once

#include "Effects/Tremolo/TremoloEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/EffectOwnLfo/EffectStereoLfo.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// "Tremolo": a stereo amplitude modulator driven by its own stereo LFO with
// five volume shapes and by an envelope follower on the input that deepens
// or softens the modulation and speeds the LFO up or slows it down.
//
// Children after "Enable" and "Wet/Dry" (unipolar, 100 %, linear law):
// "Input Trim", "Tremolo Depth", "Envelope Sensitivity", "Envelope Shape",
// "Tremolo Envelope Amount", "LFO Envelope Amount" and the LFO "LFO"
// (Waveform "Vintage", Shape -50, Phase R 90, Phase L 0, 6.0 Hz). Stored as
// ZarnProtocolMessage::TremoloEffect.
class EffectTremolo : public Effect<ZarnProtocolMessage::TremoloEffect> {
public:
    // The stereo LFO with the Tremolo's own waveform list ("Tremolo LFO
    // Waveform") on its "Waveform".
    class EffectTremoloLfo : public EffectStereoLfo {
    public:
        explicit EffectTremoloLfo(const char* name);
    };

    // Thousandths of a hertz to the phase increment per sample
    // (2^32 / 48000 / 1000).
    static constexpr float kIncrementPerMillihertz = 89.478485f;

    explicit EffectTremolo(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::TremoloEffect& message) const override;
    void Recall(const ZarnProtocolMessage::TremoloEffect& message) override;

    IntParameter& GetInputTrim() { return mInputTrim; }
    IntParameter& GetDepth() { return mDepth; }
    IntParameter& GetSensitivity() { return mSensitivity; }
    IntParameter& GetEnvelopeShape() { return mEnvelopeShape; }
    IntParameter& GetDepthEnvelopeAmount() { return mDepthEnvelopeAmount; }
    IntParameter& GetRateEnvelopeAmount() { return mRateEnvelopeAmount; }
    EffectTremoloLfo& GetLfo() { return mLfo; }

private:
    // Made before the parameters, added to the children after them.
    EffectTremoloLfo mLfo;
    IntParameter mInputTrim;
    IntParameter mDepth;
    IntParameter mSensitivity;
    IntParameter mEnvelopeShape;
    IntParameter mDepthEnvelopeAmount;
    IntParameter mRateEnvelopeAmount;
};

} // namespace Quorvane
