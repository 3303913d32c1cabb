#pragma once

#include "Bank/ProgramProduct.h"

namespace Quorvane {

// This instrument's answers to its programs, until the product layer takes
// their place: no envelope, filter or pitch-LFO macro group, no macro id
// kept back, "TovikSynth" as the name stored with programs, and no change
// to a freshly loaded program. Around performances: a new current
// performance hears the old one's damper (a control change 64 on the global
// MIDI channel), the performance vector envelope runs, the touch-pad physics
// step does not, and there is no MIDI handler of the product.
class TovikProgramProduct final : public ProgramProduct {
public:
    static constexpr const char* kProductName = "TovikSynth";

    bool HasAmpEGMacroModifiers() const override { return false; }
    bool HasFilterMacroModifiers() const override { return false; }
    bool HasPitchLfoMacroModifiers() const override { return false; }
    int GetFixedMacroModifierCount() const override { return 0; }
    const char* GetProductName() const override { return kProductName; }
    // Sends `newPerformance` a control change 64 on the global MIDI channel
    // with the damper value of `oldPerformance` (0 without one).
    void PerformanceChanged(Performance* oldPerformance, Performance& newPerformance) override;
    bool IsPerformanceVectorEGEnabled() const override { return true; }
    bool IsTouchPadPhysicsEnabled() const override { return false; }
};

} // namespace Quorvane
