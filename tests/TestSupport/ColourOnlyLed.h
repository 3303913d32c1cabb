#pragma once

// An LED of a panel without its hardware that keeps only its colour (a
// blink keeps its first): the fuzz exercise's and the panel benchmarks'
// LEDs.

#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane::Testing {

class ColourOnlyLed final : public PanelObjectLed {
public:
    using PanelObjectLed::PanelObjectLed;
    using PanelObjectLed::SetColour;
    void SetColour(int fadeTime, float red, float green, float blue) override { StoreColour(red, green, blue); }
    void SetBlink(int time1, int time2, float red1, float green1, float blue1, float red2, float green2,
                  float blue2) override
    {
        StoreColour(red1, green1, blue1);
    }
};

} // namespace Quorvane::Testing
