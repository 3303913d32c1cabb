#pragma once

#include "SubRate/Components/Filter/VantrelFilterBase.h"

namespace Quorvane {

// Filter type 7, "LPF Vantrel Rev. 3": the four-stage transistor ladder run
// at four times the audio rate (VantrelRev3FilterDsp).
class VantrelRev3Filter final : public VantrelFilterBase {
public:
    explicit VantrelRev3Filter(ModulationContext* context) : VantrelFilterBase(context) {}

    int GetFixedCost() override { return 0; }
};

} // namespace Quorvane
