#pragma once

#include "Modules/Effects/EffectListParameterDescriptor.h"

namespace Quorvane {

// The Wave Shaper's 60 curves, "Sine" .. "Wurly": curve n is stored as n,
// its number in the Wave Shaper message's wave enumeration; a stored number
// outside the table reads back as 45 ("Rezzo"). Modulatable.
class WaveShaperParameterDescriptor : public EffectListParameterDescriptor<60, 45> {
public:
    static constexpr int kCount = 60;
    static constexpr int kFallback = 45;

    explicit WaveShaperParameterDescriptor(const char* name);
};

} // namespace Quorvane
