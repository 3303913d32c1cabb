#pragma once

#include <string>

#include "UI/Panel/PanelControllerRange.h"

namespace Quorvane {

class AftertouchCurves;
class PanelBase;

// The aftertouch strip's MIDI: channel pressure through the panel's MIDI
// device, the pressure taken through the engine's aftertouch curve selected
// by "Aftertouch Curve"; never the same value twice in a row. Without the
// engine's curves (a product without aftertouch) the pressure goes out as
// it is.
class PanelMidiAftertouchController {
public:
    PanelMidiAftertouchController(PanelBase& panel, std::string name);

    // Position 0 .. 1.
    void SetPosition(float position);

    // The curves used (default: the panel's engine's).
    void SetCurves(const AftertouchCurves* curves) { mCurves = curves; mCurvesSet = true; }
    int GetLastValue() const { return mLastValue; }
    const std::string& GetName() const { return mName; }
    PanelControllerRange& GetRange() { return mRange; }

private:
    const AftertouchCurves* FindCurves() const;

    PanelBase& mPanel;
    std::string mName;
    PanelControllerRange mRange;
    const AftertouchCurves* mCurves = nullptr;
    bool mCurvesSet = false;
    int mLastValue = -1;  // none sent yet
};

} // namespace Quorvane
