#pragma once

#include "UI/Panel/PanelControllerRange.h"

namespace Quorvane::CommonPanel {

// The calibration rule of one analog controller (a wheel, the aftertouch
// strip, a joystick axis): its dead zones, the smallest span a calibration
// must leave, and the built-in range it falls back to. The range in use
// (PanelControllerRange) lives in the controller's sender.
//
// The break points, with r = maximum - minimum: low end = minimum + r *
// end dead zone, high end = maximum - r * end dead zone, centre low and
// centre high = centre -/+ r * centre dead zone / 2 (a controller without a
// centre of its own has its centre halfway). The slopes are 0.5 over the
// distance between an end and the centre band.
struct ControllerRangeRule {
    float minimumSpan = 0.0f;
    float endDeadZone = 0.0f;
    float centreDeadZone = 0.0f;
    // Whether the controller rests at a centre of its own (the pitch
    // wheel); otherwise the centre is halfway.
    bool hasCentre = false;
    float fallbackMinimum = 0.0f;
    float fallbackCentre = 0.5f;
    float fallbackMaximum = 1.0f;

    // `range` takes (minimum, centre, maximum) and the derived points.
    void SetRange(PanelControllerRange& range, float minimum, float centre, float maximum) const;
    void SetFallback(PanelControllerRange& range) const;
    // Whether a calibration of (minimum, centre, maximum) leaves at least
    // the minimum span on each side of the centre band (the whole span
    // between the end dead zones without a band); NaN fails.
    bool IsValid(float minimum, float centre, float maximum) const;
    // Applies a calibration: valid, the range becomes it; otherwise the
    // fallback. True when it was valid. Without a centre of its own the
    // `centre` given is not used.
    bool Apply(PanelControllerRange& range, float minimum, float centre, float maximum) const;

    // Raw reading to value 0 .. 1, and back.
    static float Transform(const PanelControllerRange& range, float raw);
    static float Untransform(const PanelControllerRange& range, float value);
};

} // namespace Quorvane::CommonPanel
