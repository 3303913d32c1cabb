#pragma once

#include "UI/Panel/PanelSectionBase.h"

namespace Quorvane::Tessal8Panel {

// Knob 72 "Amp Level": the voice's "Amp" "Level", with Shift its "Output"
// "Pan". Bound to the voice.
class AmpSection : public PanelSectionBase {
public:
    static constexpr int kInput = 72;

    using PanelSectionBase::PanelSectionBase;
    void Refresh() override;
};

} // namespace Quorvane::Tessal8Panel
