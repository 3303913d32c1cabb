#pragma once

#include <cstdint>

#include "Storage/ServerObject.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelSettlingDelays.h"

namespace Quorvane {
class PanelScreenPageBase;
}

namespace Quorvane::Tessal8Panel {

// The vector joystick's position over its graph box (icon 90 at (77, 13),
// centre (101, 37), 24 pixels per unit): a cursor (icon 91), in the test a
// target (icon 92), in the calibrator the threshold brackets, and the raw
// coordinates below. A moving joystick is drawn at most every 20 ms: the
// timer only posts the drawing, which runs while the owning page is shown.
//
// Test mode: the calibrated values, -1 .. +1 = (raw - 0.5) x 2. Calibrator
// mode: the display range is the thresholds widened by 15 % of their span
// on both sides (clamped to 0 .. 1) and values beyond it are pinned to the
// box's edges; the cursors of a calibration add up to a trace until the
// next Redraw.
class JoystickGraph : public SharedThreadTimer {
public:
    static constexpr int kRedrawMs = 20;
    static constexpr int kCentreX = 101;
    static constexpr int kCentreY = 37;
    static constexpr int kPixelsPerUnit = 24;
    static constexpr int kBoxIcon = 90;
    static constexpr int kCursorIcon = 91;
    static constexpr int kTargetIcon = 92;

    JoystickGraph(PanelScreenPageBase& page, bool testMode, float xLow, float xHigh, float yLow, float yHigh);
    ~JoystickGraph() override;

    void SetPosition(float x, float y);
    void SetX(float x);
    void SetY(float y);
    void SetTarget(int code) { mTarget = static_cast<std::uint8_t>(code); }
    int GetTarget() const { return mTarget; }
    // The full drawing now.
    void Redraw();
    void DrawPosition(bool clear, bool onlyIfMoved);
    void DrawThresholds();
    void DrawCoordinates(float x, float y);

    // The normalised position of a raw value on one axis.
    float Normalise(float raw, float low, float high) const;
    float GetRawX() const { return mRawX; }
    float GetRawY() const { return mRawY; }
    float GetNormalisedX() const { return mNormX; }
    float GetNormalisedY() const { return mNormY; }
    float GetDisplayLowX() const { return mDisplayXLow; }
    float GetDisplayHighX() const { return mDisplayXHigh; }
    // Where a target's icon goes (codes 1 .. 5; above 4 the centre).
    static void TargetPosition(int code, int& x, int& y);

protected:
    void TimerCallback() override;

private:
    void Renormalise();

    PanelScreenPageBase& mPage;
    const bool mTestMode;
    const float mXLow, mXHigh, mYLow, mYHigh;
    float mDisplayXLow, mDisplayXHigh, mDisplayYLow, mDisplayYHigh;
    std::uint8_t mTarget = 0;
    float mRawX = 0.5f;
    float mRawY = 0.5f;
    float mNormX = 0.0f;
    float mNormY = 0.0f;
    int mLastColumn = 0;
    int mLastRow = 0;
    ServerObject mToken{""};
    // `sync` waits for the redraw.
    PanelSettlingDelays::Entry mSettling;
};

} // namespace Quorvane::Tessal8Panel
