#pragma once

#include "SubRate/Components/Filter/ZR90FilterBase.h"

namespace Quorvane {

// Filter type 10, "HPF ZR-90": a one-pole high-pass pre-filter before the
// saturating stage and its resonance feedback (ZR90HighPassFilterDsp).
class ZR90HighPassFilter final : public ZR90FilterBase {
public:
    explicit ZR90HighPassFilter(ModulationContext* context) : ZR90FilterBase(context) {}

    int GetFixedCost() override { return 15700; }
};

} // namespace Quorvane
