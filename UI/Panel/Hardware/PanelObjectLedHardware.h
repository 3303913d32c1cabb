#pragma once

#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane {

class PanelMessageProcessor;

// An LED driven through the panel message processor: a single-colour LED
// shows the largest component, a three-colour LED one channel each, at the
// LED's maximum brightness. An LED without wiring sends nothing. A colour
// set at once (no fade) goes only on a change: set again while the LED was
// last told that very colour at once, it sends nothing (after a fade, a
// blink or a level with its own brightness it goes again).
class PanelObjectLedHardware : public PanelObjectLed {
public:
    PanelObjectLedHardware(PanelBase* panel, int index, PanelMessageProcessor& processor);

    using PanelObjectLed::SetColour;
    void SetColour(int fadeTime, float red, float green, float blue) override;
    void SetBlink(int time1, int time2, float red1, float green1, float blue1, float red2, float green2,
                  float blue2) override;
    // The level at `brightness`, and the same value as the LED's trim.
    void SetColourWithBrightness(int fadeTime, int brightness, float red, float green, float blue) override;

private:
    PanelMessageProcessor& mProcessor;
    // The colour the controller was told last, when that was a level at
    // once at the LED's own brightness; unknown at first.
    bool mSteadyKnown = false;
    LedColour mSteady;
};

} // namespace Quorvane
