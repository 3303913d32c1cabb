#pragma once

#include <array>

#include "Effects/MultibandModDelay/MultibandModDelayEffect.pb.h"
#include "Modules/Effects/DelayLine/DelayLineUsageMeter.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/EffectOwnLfo/EffectLfoBase.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

class MultibandModDelayAudioRateParams;

// The Multiband Mod. Delay's control-side object: "Enable", "Wet/Dry"
// (unipolar, 75 %, curved law), then "Input Trim", "Frequency 1-2",
// "Frequency 2-3", "Frequency 3-4", "Tempo Sync", "BPM", "Band 1" to "Band
// 4", "Delay Time Smoothing" and "Smoothing Rate". Stored as
// ZarnProtocolMessage::MultibandModDelayEffect.
//
// "Tempo Sync" Off: "BPM" off, each band's "Time" on and its note
// parameters off; "System Tempo": "BPM" off, the note parameters on and
// "Time" off; "BPM": "BPM" on, the bands as for "System Tempo". "Smoothing
// Rate" is on exactly while "Delay Time Smoothing" is.
class EffectMultibandModDelay : public Effect<ZarnProtocolMessage::MultibandModDelayEffect> {
public:
    static constexpr int kBands = 4;
    using BandMessage = ZarnProtocolMessage::MultibandModDelayEffect_OneBandParams;
    // The longest synced delay, 1200 ms and a little, in samples.
    static constexpr float kMaximumSyncedDelay = 57600.004f;

    // One delay band: "Input Source", "Time", "Base Note", "Note Length
    // Multiplier", "Delay Line Usage" (meter, full scale 57600), "Pan",
    // "Feedback Source", "Feedback", "High Damping", "Low Damping", "Output
    // Level", "LFO Depth" and its effect LFO "LFO" (1 Hz).
    class ModDelayBand : public ServerObject {
    public:
        explicit ModDelayBand(int index);
        ~ModDelayBand() override;

        // The band's fields of the block; `sync` is the effect's "Tempo
        // Sync", `tempo` its tempo in BPM when synced.
        void ComputeAudioRateParams(const ModulationSourceData* voices, int sync, float tempo,
                                    MultibandModDelayAudioRateParams& block);
        // "Time" on and the note parameters off, or the other way round.
        void ApplyTempoSync(bool synced);

        void Store(BandMessage& message);
        // Without `base_note` "Base Note" becomes "1/4" with no modulations.
        void Recall(const BandMessage* message);

        int GetIndex() const { return mIndex; }
        IntParameter& GetInputSource() { return mInputSource; }
        IntParameter& GetTime() { return mTime; }
        IntParameter& GetBaseNote() { return mBaseNote; }
        IntParameter& GetMultiplier() { return mMultiplier; }
        DelayLineUsageMeter& GetUsageMeter() { return mUsage; }
        IntParameter& GetPan() { return mPan; }
        IntParameter& GetFeedbackSource() { return mFeedbackSource; }
        IntParameter& GetFeedback() { return mFeedback; }
        IntParameter& GetHighDamping() { return mHighDamping; }
        IntParameter& GetLowDamping() { return mLowDamping; }
        IntParameter& GetOutputLevel() { return mOutputLevel; }
        IntParameter& GetLfoDepth() { return mLfoDepth; }
        EffectLfoBase& GetLfo() { return mLfo; }

    private:
        int mIndex;
        IntParameter mInputSource;
        IntParameter mTime;
        IntParameter mBaseNote;
        IntParameter mMultiplier;
        DelayLineUsageMeter mUsage;
        IntParameter mPan;
        IntParameter mFeedbackSource;
        IntParameter mFeedback;
        IntParameter mHighDamping;
        IntParameter mLowDamping;
        IntParameter mOutputLevel;
        IntParameter mLfoDepth;
        EffectLfoBase mLfo;
    };

    explicit EffectMultibandModDelay(const EffectCreationRecord& record);
    ~EffectMultibandModDelay() override;

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;

    void Store(ZarnProtocolMessage::MultibandModDelayEffect& message) const override;
    void Recall(const ZarnProtocolMessage::MultibandModDelayEffect& message) override;

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // The LFO depth law: "LFO Depth" as a fraction to samples.
    static float DepthSamples(float fraction);
    // The low-damping law: "Low Damping" as a fraction to k.
    static float LowDampingCoefficient(float fraction);

    IntParameter& GetInputTrim() { return mInputTrim; }
    IntParameter& GetCrossover(int index) { return mCrossover[static_cast<std::size_t>(index)]; }
    IntParameter& GetTempoSync() { return mTempoSync; }
    IntParameter& GetBpm() { return mBpm; }
    ModDelayBand& GetBand(int index) { return mBands[static_cast<std::size_t>(index)]; }
    BoolParameter& GetSmoothing() { return mSmoothing; }
    IntParameter& GetSmoothingRate() { return mSmoothingRate; }

private:
    void ApplyTempoSync(int sync);

    IntParameter mInputTrim;
    std::array<IntParameter, 3> mCrossover;
    IntParameter mTempoSync;
    IntParameter mBpm;
    std::array<ModDelayBand, kBands> mBands;
    BoolParameter mSmoothing;
    IntParameter mSmoothingRate;
};

} // namespace Quorvane
