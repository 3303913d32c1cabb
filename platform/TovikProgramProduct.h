#pragma once

#include "Bank/ProgramProduct.h"

namespace Quorvane {

// This instrument's answers to its programs, until the product layer takes
// their place: no envelope, filter or pitch-LFO macro group, no macro id
// kept back, "TovikSynth" as the name stored with programs, and no change
// to a freshly loaded program.
class TovikProgramProduct final : public ProgramProduct {
public:
    static constexpr const char* kProductName = "TovikSynth";

    bool HasAmpEGMacroModifiers() const override { return false; }
    bool HasFilterMacroModifiers() const override { return false; }
    bool HasPitchLfoMacroModifiers() const override { return false; }
    int GetFixedMacroModifierCount() const override { return 0; }
    const char* GetProductName() const override { return kProductName; }
};

} // namespace Quorvane
