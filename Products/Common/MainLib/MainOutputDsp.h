#pragma once

#include "SubRate/Mixer/MainOutputDspBase.h"

namespace Quorvane::CommonProduct {

// The product family's main-output processor: both switches of the gain
// stage on, the gain 0 until the first block sets it. It does nothing to the
// block itself; the base applies the gain.
class MainOutputDsp final : public MainOutputDspBase {
public:
    MainOutputDsp() : MainOutputDspBase(true, true) {}

    void Reset() override {}
    void Process(float* frames) override {}
};

} // namespace Quorvane::CommonProduct
