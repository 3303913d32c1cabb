#pragma once

#include "Effects/Compressor/CompressorEffect.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"
#include "SubRate/Mixer/EffectInputSignalSelector.h"
#include "SubRate/Mixer/StereoEffectGainReductionMeter.h"

namespace Quorvane {

// The Modern Compressor's control side: the side-chain source "Envelope
// Source" ("Effect Input" or a mixer signal), sixteen parameters and the
// stereo "Gain Reduction Meter". Children after "Enable" and "Wet/Dry"
// (unipolar, 100, linear law): "Envelope Source", "Input Trim", "Envelope
// Select", "Envelope Control Trim", "Detection Mode", "Side-Chain Monitor",
// "EQ On/Off", "EQ Type", "EQ Frequency", "EQ Q", "Ratio", "Threshold",
// "Soft Knee Width", "Attack", "Release", "Lookahead", "Gain Adjust", "Gain
// Reduction Meter". With "EQ On/Off" off the side-chain filter's settings are
// disabled; "EQ Q" is enabled only for "Band Pass" and "Band Reject".
//
// Each block it fills CompressorAudioRateParams and exchanges the meter
// readings with the running processor; without one the held meter values
// return to 0 dB.
class EffectCompressor : public Effect<ZarnProtocolMessage::CompressorEffect> {
public:
    explicit EffectCompressor(const EffectCreationRecord& record);
    ~EffectCompressor() override;

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    // The meter values run while the slot runs the effect.
    void OnCostCommitted() override;
    void OnCostReleased() override;
    using EffectBase::ComputeAudioRateParams;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params,
                                EffectDspBase* dsp) override;

    void Store(ZarnProtocolMessage::CompressorEffect& message) const override;
    void Recall(const ZarnProtocolMessage::CompressorEffect& message) override;

    // "EQ On/Off" and "EQ Type": the filter's availability.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // The one-pole coefficient of an envelope time in seconds: 1 below the
    // gain smoother's rise time (0.455 ms), else the coefficient that covers
    // nine tenths of a step in the time less that rise time.
    static float EnvelopeCoefficient(float seconds);

    EffectInputSignalSelector& GetEnvelopeSource() { return mEnvelopeSource; }
    IntParameter& GetInputTrim() { return mInputTrim; }
    IntParameter& GetEnvelopeSelect() { return mEnvelopeSelect; }
    IntParameter& GetEnvelopeControlTrim() { return mEnvelopeControlTrim; }
    IntParameter& GetDetectionMode() { return mDetectionMode; }
    BoolParameter& GetSideChainMonitor() { return mSideChainMonitor; }
    BoolParameter& GetEqEnable() { return mEqEnable; }
    IntParameter& GetEqType() { return mEqType; }
    IntParameter& GetEqFrequency() { return mEqFrequency; }
    IntParameter& GetEqQ() { return mEqQ; }
    IntParameter& GetRatio() { return mRatio; }
    IntParameter& GetThreshold() { return mThreshold; }
    IntParameter& GetSoftKneeWidth() { return mSoftKneeWidth; }
    IntParameter& GetAttack() { return mAttack; }
    IntParameter& GetRelease() { return mRelease; }
    BoolParameter& GetLookahead() { return mLookahead; }
    IntParameter& GetGainAdjust() { return mGainAdjust; }
    StereoEffectGainReductionMeter& GetMeter() { return mMeter; }

private:
    void UpdateAvailability();

    EffectInputSignalSelector mEnvelopeSource;
    IntParameter mInputTrim;
    IntParameter mEnvelopeSelect;
    IntParameter mEnvelopeControlTrim;
    IntParameter mDetectionMode;
    BoolParameter mSideChainMonitor;
    BoolParameter mEqEnable;
    IntParameter mEqType;
    IntParameter mEqFrequency;
    IntParameter mEqQ;
    IntParameter mRatio;
    IntParameter mThreshold;
    IntParameter mSoftKneeWidth;
    IntParameter mAttack;
    IntParameter mRelease;
    BoolParameter mLookahead;
    IntParameter mGainAdjust;
    StereoEffectGainReductionMeter mMeter;
};

} // namespace Quorvane
