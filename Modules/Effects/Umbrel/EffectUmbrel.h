#pragma once

#include "Effects/Umbrel/UmbrelEffect.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/EQ/FilterCoefficients.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Umbrel reverb's control-side object: "Enable", "Wet/Dry" (unipolar,
// 20 %, curved law), then "Input Trim", the groups "Pre EQ 1" and "Pre EQ
// 2", "Rolloff", "Pre Delay", "Input Diffusion 1", "Input Diffusion 2",
// "Size", "Reverb Time", "Diffusion", "Damping", "Bass Crossover", "Bass
// Gain", "LFO Frequency", "LFO Depth" and "Reverb Time Seconds" (not
// stored). Stored as ZarnProtocolMessage::UmbrelEffect.
//
// "Reverb Time Seconds" follows "Size" and "Reverb Time" through the reverb
// time table, and setting it snaps "Size" to a table row and sets "Reverb
// Time"; two guards keep either direction from starting the other.
//
// Once per block it computes the tank's coefficients, the equalisers and the
// bass shelf for the first lane of the effect's voice vector; the
// equalisers' prewarps and the shelf's all-pass coefficient are cached and
// recomputed only when their frequency (or Q) changes.
class EffectUmbrel : public Effect<ZarnProtocolMessage::UmbrelEffect> {
public:
    // One peaking pre-equaliser: "Enable" ("Bool Modulatable", on),
    // "Frequency" (20..20000 Hz), "Q" (tenths, 5..100, 10) and "Gain"
    // (tenths of a dB, −180..180, 0).
    class PreEq : public ServerObject {
    public:
        PreEq(const char* name, int defaultFrequency);
        ~PreEq() override;

        // The section of this block: pass-through while "Enable" reads 0.
        SecondOrderCoefficients ComputeCoefficients(const ModulationSourceData* voices);

        void Store(ZarnProtocolMessage::UmbrelEffect_OnePreEqParams& message);
        void Recall(const ZarnProtocolMessage::UmbrelEffect_OnePreEqParams& message);

        BoolParameter& GetEnable() { return mEnable; }
        IntParameter& GetFrequency() { return mFrequency; }
        IntParameter& GetQ() { return mQ; }
        IntParameter& GetGain() { return mGain; }
        // How many prewarps the group has computed.
        int GetPrewarpCount() const { return mPrewarpCount; }

    private:
        BoolParameter mEnable;
        IntParameter mFrequency;
        IntParameter mQ;
        IntParameter mGain;
        PeakingBandPrewarpValues mPrewarp;
        float mCachedFrequency = -1.0f;
        float mCachedQ = -1.0f;
        int mPrewarpCount = 0;
    };

    explicit EffectUmbrel(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;

    // Every field but the older LFO field (16) and "Reverb Time Seconds".
    void Store(ZarnProtocolMessage::UmbrelEffect& message) const override;
    // An absent field reads as the stored value 0 (clipped, no
    // modulations); "LFO Frequency" comes from the older LFO field when
    // `mod_frequency_hz` is absent.
    void Recall(const ZarnProtocolMessage::UmbrelEffect& message) override;

    // The reverb-time coupling.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // "Size" and "Reverb Time" to "Reverb Time Seconds".
    void UpdateReverbTimeSeconds();
    // "Reverb Time Seconds" to a snapped "Size" and a "Reverb Time".
    void ApplyReverbTimeSeconds();

    IntParameter& GetInputTrim() { return mInputTrim; }
    PreEq& GetPreEq1() { return mPreEq1; }
    PreEq& GetPreEq2() { return mPreEq2; }
    IntParameter& GetRolloff() { return mRolloff; }
    IntParameter& GetPreDelay() { return mPreDelay; }
    IntParameter& GetInputDiffusion1() { return mInputDiffusion1; }
    IntParameter& GetInputDiffusion2() { return mInputDiffusion2; }
    IntParameter& GetSize() { return mSize; }
    IntParameter& GetReverbTime() { return mReverbTime; }
    IntParameter& GetDiffusion() { return mDiffusion; }
    IntParameter& GetDamping() { return mDamping; }
    IntParameter& GetBassCrossover() { return mBassCrossover; }
    IntParameter& GetBassGain() { return mBassGain; }
    IntParameter& GetLfoFrequency() { return mLfoFrequency; }
    IntParameter& GetLfoDepth() { return mLfoDepth; }
    IntParameter& GetReverbTimeSeconds() { return mReverbTimeSeconds; }
    // How many all-pass coefficients the crossover cache has computed.
    int GetCrossoverDesignCount() const { return mCrossoverDesignCount; }

private:
    IntParameter mInputTrim;
    PreEq mPreEq1;
    PreEq mPreEq2;
    IntParameter mRolloff;
    IntParameter mPreDelay;
    IntParameter mInputDiffusion1;
    IntParameter mInputDiffusion2;
    IntParameter mSize;
    IntParameter mReverbTime;
    IntParameter mDiffusion;
    IntParameter mDamping;
    IntParameter mBassCrossover;
    IntParameter mBassGain;
    IntParameter mLfoFrequency;
    IntParameter mLfoDepth;
    IntParameter mReverbTimeSeconds;

    float mCachedCrossover = -1.0f;
    float mCrossoverAllpass = 0.0f;
    int mCrossoverDesignCount = 0;
    // Set while the seconds are applied to the percents, and while the
    // percents are turned into seconds.
    bool mApplyingSeconds = false;
    bool mUpdatingSeconds = false;
};

} // namespace Quorvane
