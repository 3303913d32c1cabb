#pragma once

#include "UI/Panel/PanelSectionBase.h"

namespace Quorvane::Tessal8Panel {

// With Shift, knob 20 edits the voice's "Pitch" "Octave" and knob 21 its
// "Tune" (without Shift the filter section has them). Bound to the voice's
// "Pitch".
class PitchSection : public PanelSectionBase {
public:
    static constexpr int kOctaveInput = 20;
    static constexpr int kTuneInput = 21;

    using PanelSectionBase::PanelSectionBase;
    void Refresh() override;
};

} // namespace Quorvane::Tessal8Panel
