#pragma once

// Stand-in effect algorithms of the effect framework's tests: a gain (its
// block carries the gain; its DSP counts its calls; its effect remembers the
// voice vector its last block was computed for), the same gain under a
// delay-memory request that the slot must clear, and one asking for more
// delay memory than a slot has.

#include <cstdint>

#include "SubRate/Fx/EffectSkeleton.pb.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane::Testing {

class TestGainAudioRateParams : public EffectAudioRateParams<TestGainAudioRateParams> {
public:
    float gain = 1.0f;
};

class TestGainEffectDsp : public EffectDsp<TestGainAudioRateParams> {
public:
    void Process(EffectSlotFader& fader, const float* input, float* output) override
    {
        const float gain = GetParams(fader).gain;
        for (int i = 0; i < EffectSlotFader::kFrames * 2; ++i)
            output[i] = input[i] * gain;
        ++processCount;
    }
    void Reset(EffectSlotFader& fader) override { ++resetCount; }

    int processCount = 0;
    int resetCount = 0;
};

// "Enable" and "Wet/Dry" (unipolar, 50 %) with the linear law, or neither
// with flags 0.
class TestGainEffect : public Effect<ZarnProtocolMessage::EffectSkeleton> {
public:
    explicit TestGainEffect(const EffectCreationRecord& record, unsigned flags = kAdoptEnable | kAdoptWetDry)
        : Effect(record, kWetDryUnipolar, 50, flags)
    {
    }

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override
    {
        ComputeWetDryLinear(voices, params);
    }
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params,
                                EffectDspBase* dsp) override
    {
        static_cast<TestGainAudioRateParams&>(params).gain = gain;
        lastDsp = dsp;
        lastVoices = voices;
        ++computeCount;
    }
    void Store(ZarnProtocolMessage::EffectSkeleton& message) const override
    {
        const_cast<TestGainEffect*>(this)->StoreCommon(*message.mutable_common());
    }
    void Recall(const ZarnProtocolMessage::EffectSkeleton& message) override { RecallCommon(message.common()); }

    float gain = 0.5f;
    EffectDspBase* lastDsp = nullptr;
    const ModulationSourceData* lastVoices = nullptr;
    int computeCount = 0;
};

class TestGainAlgorithm : public EffectAlgorithm<TestGainEffect, TestGainAudioRateParams, TestGainEffectDsp> {
public:
    explicit TestGainAlgorithm(std::uint32_t type, const char* name = "Test Gain", const char* category = "Test",
                               std::uint32_t delayWords = 0, bool clearsDelay = false)
        : EffectAlgorithm({type, name, category, 1000, delayWords, false, clearsDelay})
    {
    }
};

} // namespace Quorvane::Testing
