#pragma once

#include <array>
#include <vector>

#include "Bank/RecallConformance.h"
#include "Products/Common/MainLib/ProductConformance.h"

namespace Quorvane::Tessal8 {

// The instrument's shape for recalled sounds: four instrument layers, the
// product voice model with its ten voice modulators, an allowed filter, the
// effect families of the slot table, one velocity layer, the fixed sources
// of the main modulations, the master reverb and EQ, and the vector
// envelope's volume output per layer.
//
// The product installs it into the engine context as the recall
// conformance (RecallConformance::Install); recalls then call it.
class Tessal8Conformance final : public CommonProduct::ProductConformance, public RecallConformance {
public:
    static constexpr int kLayerCount = 4;
    static constexpr int kVoiceModelType = 11;
    static constexpr int kReplacementFilterType = 6;
    static constexpr int kMasterEQType = 54;
    static constexpr std::array<int, 4> kVectorEGVolumeControlOutputs{1, 2, 0, 3};
    static constexpr int kPanSource = 731;

    static const std::vector<int>& GetVoiceModulatorTypes();

    // ----- RecallConformance -----
    // Empties every output rack but the master's (the first output's
    // pre-fader rack), gives the master its reverb and equalizer, then the
    // four conformed layers and their vector-envelope volume outputs.
    void ConformRecalledPerformance(Performance& performance) override;
    bool ConformRecalledProgram(Program& program) override;

    // ----- ProductConformance -----
    // The shared steps, then on the patch's "Voice": one velocity layer, the
    // fixed modulation sources and at least one pan modulation from 731.
    bool ConformProgram(Program& program, int voiceModelType, const std::vector<int>& modulatorTypes) override;

protected:
    const std::vector<int>& GetAllowedFilterTypes() const override;
    int GetReplacementFilterType() const override { return kReplacementFilterType; }
};

} // namespace Quorvane::Tessal8
