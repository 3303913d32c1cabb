#pragma once

#include <string>

#include "UI/Panel/PanelControllerRange.h"

namespace Quorvane {

class PanelBase;

// The modulation wheel's MIDI: a control change through the panel's MIDI
// device, never the same 7-bit value twice in a row.
class PanelMidiControlChangeController {
public:
    PanelMidiControlChangeController(PanelBase& panel, std::string name, int controller = 1);

    // Position 0 .. 1.
    void SetPosition(float position);

    // 0 below 0, 127 above 1; position * 128 up to 0.5, 127 + (position -
    // 1) * 126 above; to the nearest integer.
    static int PositionToSevenBits(float position);
    // The same curve without rounding, clamped to 0 .. 127.
    static float PositionToFraction(float position);

    void SetController(int controller) { mController = controller; }
    int GetController() const { return mController; }
    int GetLastValue() const { return mLastValue; }
    const std::string& GetName() const { return mName; }
    PanelControllerRange& GetRange() { return mRange; }

private:
    PanelBase& mPanel;
    std::string mName;
    PanelControllerRange mRange;
    int mController;
    int mLastValue = -1;  // none sent yet
};

} // namespace Quorvane
