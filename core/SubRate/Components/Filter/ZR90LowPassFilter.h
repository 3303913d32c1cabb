#pragma once

#include "SubRate/Components/Filter/ZR90FilterBase.h"

namespace Quorvane {

// Filter type 5, "LPF ZR-90": two one-pole low-pass pre-filters before the
// saturating stage and its resonance feedback (ZR90LowPassFilterDsp).
class ZR90LowPassFilter final : public ZR90FilterBase {
public:
    explicit ZR90LowPassFilter(ModulationContext* context) : ZR90FilterBase(context) {}

    int GetFixedCost() override { return 15800; }
};

} // namespace Quorvane
