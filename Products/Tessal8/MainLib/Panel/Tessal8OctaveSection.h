#pragma once

#include "Products/Common/MainLib/Panel/OctaveSection.h"

namespace Quorvane::Tessal8Panel {

// The product's octave LEDs are single-colour: white for every shift and
// for the chosen scale.
class Tessal8OctaveSection : public CommonPanel::OctaveSection {
public:
    using OctaveSection::OctaveSection;
    LedColour GetOctaveShiftColour(int shift) override { return LedColour::On(); }
    LedColour GetScaleSelectColour() override { return LedColour::On(); }
};

} // namespace Quorvane::Tessal8Panel
