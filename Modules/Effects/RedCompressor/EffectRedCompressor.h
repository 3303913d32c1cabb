#pragma once

#include "Effects/RedCompressor/RedCompressorEffect.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Red Compressor's control side. Children after "Enable" and "Wet/Dry"
// (unipolar, 100, linear law): "Sensitivity" (0..100, 49), "Attack"
// (0..100, 25), "Output Level" (tenths of a dB, -850..0, -60) and "Sidechain
// HPF" (on). Sensitivity s sets the gain floor 0.5 (1 - s)^3 and the make-up
// 125 s^3 + 3; attack a the envelope's coefficient.
class EffectRedCompressor : public Effect<ZarnProtocolMessage::RedCompressorEffect> {
public:
    explicit EffectRedCompressor(const EffectCreationRecord& record);
    ~EffectRedCompressor() override;

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;

    void Store(ZarnProtocolMessage::RedCompressorEffect& message) const override;
    void Recall(const ZarnProtocolMessage::RedCompressorEffect& message) override;

    IntParameter& GetSensitivity() { return mSensitivity; }
    IntParameter& GetAttack() { return mAttack; }
    IntParameter& GetOutputLevel() { return mOutputLevel; }
    BoolParameter& GetSidechainHighPass() { return mSidechainHighPass; }

private:
    IntParameter mSensitivity;
    IntParameter mAttack;
    IntParameter mOutputLevel;
    BoolParameter mSidechainHighPass;
};

} // namespace Quorvane
