#pragma once

#include <array>

#include "Effects/GraphicEQ/GraphicEQEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ReadOnlyIntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Graphic EQ: an input trim and seven peaking bands of Q 1 whose centre
// frequencies follow one of twelve layouts ("Type"). Children: "Enable",
// "Wet/Dry" (unipolar, 100, linear law), "Type", "Input Trim", then
// "Band1 Frequency", "Band1 Gain" .. "Band7 Frequency", "Band7 Gain". The
// frequencies are disabled, read-only and not stored: they show the layout
// and move with "Type" without an undo step.
//
// Stored as ZarnProtocolMessage::GraphicEQEffect; a band without a gain
// entry is set to 0 dB without modulations.
class EffectGraphicEQ : public Effect<ZarnProtocolMessage::GraphicEQEffect> {
public:
    static constexpr int kBandCount = 7;

    explicit EffectGraphicEQ(const EffectCreationRecord& record);
    ~EffectGraphicEQ() override;

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;

    void Store(ZarnProtocolMessage::GraphicEQEffect& message) const override;
    void Recall(const ZarnProtocolMessage::GraphicEQEffect& message) override;

    // "Type": the frequencies follow the layout.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    IntParameter& GetType() { return mType; }
    IntParameter& GetInputTrim() { return mInputTrim; }
    ReadOnlyIntParameter& GetBandFrequency(int band) { return mFrequencies[static_cast<std::size_t>(band)]; }
    IntParameter& GetBandGain(int band) { return mGains[static_cast<std::size_t>(band)]; }

private:
    IntParameter mType;
    IntParameter mInputTrim;
    std::array<ReadOnlyIntParameter, kBandCount> mFrequencies;
    std::array<IntParameter, kBandCount> mGains;
};

} // namespace Quorvane
