/*
 * Draws the joystick's cursor, target, threshold brackets and coordinates on the page's screen.
 * The setters store raw values, normalise them and start the timer if it is stopped, so that
 * several changes within one interval share one drawing. The timer posts DrawPosition to the
 * subrate task queue, and the icons are skipped there while the cursor stays on its pixel. Redraw
 * stops the timer and draws everything at once.
 */
#include "Products/Tessal8/MainLib/Panel/JoystickGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Engine/Context/Context.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageBase.h"

namespace Quorvane::Tessal8Panel {

namespace {

constexpr float kWiden = 0.15f;
constexpr PanelRect kGraphArea{75, 11, 53, 53};
constexpr PanelRect kCoordinates{1, 57, 72, 7};

// Rounds to the nearest pixel: 0.49 gives 11.76 and so 12, where the cast alone would give 11.
int Pixels(float normalised)
{
    return static_cast<int>(std::rint(JoystickGraph::kPixelsPerUnit * normalised));
}

} // namespace

JoystickGraph::JoystickGraph(PanelScreenPageBase& page, bool testMode, float xLow, float xHigh, float yLow, float yHigh)
    : mPage(page), mTestMode(testMode), mXLow(xLow), mXHigh(xHigh), mYLow(yLow), mYHigh(yHigh)
    , mSettling(page.GetPanel(), *this)
{
    // Thresholds 0.4 and 0.6 have a span of 0.2, so the display range becomes 0.37 to 0.63.
    mDisplayXLow = std::max(0.0f, xLow - kWiden * (xHigh - xLow));
    mDisplayXHigh = std::min(1.0f, xHigh + kWiden * (xHigh - xLow));
    mDisplayYLow = std::max(0.0f, yLow - kWiden * (yHigh - yLow));
    mDisplayYHigh = std::min(1.0f, yHigh + kWiden * (yHigh - yLow));
}

JoystickGraph::~JoystickGraph()
{
    // Stopped here because the timer calls TimerCallback, which uses members that are gone by the
    // time the base destructor runs.
    Stop(true);
}

// Codes 1 to 4 are left, right, bottom and top, each 24 pixels from the centre target at (99, 35).
void JoystickGraph::TargetPosition(int code, int& x, int& y)
{
    switch (code) {
    case 1:
        x = 75, y = 35;
        return;
    case 2:
        x = 123, y = 35;
        return;
    case 3:
        x = 99, y = 59;
        return;
    case 4:
        x = 99, y = 11;
        return;
    default:
        x = 99, y = 35;
        return;
    }
}

// For the range 0.37 to 0.63, raw 0.565 gives t = 0.75 and so 0.5. The span is the divisor, so
// high must differ from low outside the test. In test mode the range is ignored and nothing is
// pinned.
float JoystickGraph::Normalise(float raw, float low, float high) const
{
    if (mTestMode)
        return (raw - 0.5f) * 2.0f;
    const float t = (raw - low) / (high - low);
    if (t < 0.0f)
        return -1.0f;
    if (t > 1.0f)
        return 1.0f;
    return (t - 0.5f) * 2.0f;
}

void JoystickGraph::Renormalise()
{
    mNormX = Normalise(mRawX, mDisplayXLow, mDisplayXHigh);
    mNormY = Normalise(mRawY, mDisplayYLow, mDisplayYHigh);
}

void JoystickGraph::SetPosition(float x, float y)
{
    mRawX = x;
    mRawY = y;
    Renormalise();
    // A running timer is left alone, so steady movement does not keep putting the drawing off.
    StartIfStopped(kRedrawMs);
}

void JoystickGraph::SetX(float x)
{
    mRawX = x;
    Renormalise();
    StartIfStopped(kRedrawMs);
}

void JoystickGraph::SetY(float y)
{
    mRawY = y;
    Renormalise();
    StartIfStopped(kRedrawMs);
}

void JoystickGraph::DrawCoordinates(float x, float y)
{
    PanelObjectScreen* screen = mPage.GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    char text[64];
    std::snprintf(text, sizeof(text), "(%f, %f)", static_cast<double>(x), static_cast<double>(y));
    // The font belongs to the screen, so it is kept here and put back for whatever is drawn next.
    const int font = screen->GetFont();
    screen->SetFont(4);
    screen->DrawText(text, kCoordinates, 0, true, false, false);
    screen->SetFont(font);
}

void JoystickGraph::DrawPosition(bool clear, bool onlyIfMoved)
{
    const int dx = Pixels(mNormX);
    const int dy = Pixels(mNormY);
    // Screen rows grow downwards, so y is subtracted: a normalised (0.5, 0.5) lands on column 113,
    // row 25.
    const int column = kCentreX + dx;
    const int row = kCentreY - dy;
    if (!(onlyIfMoved && column == mLastColumn && row == mLastRow)) {
        PanelObjectScreen* screen = mPage.GetScreen();
        ScreenDrawScope scope(screen);
        if (scope.Draws()) {
            if (clear) {
                screen->ClearRect(kGraphArea);
                screen->DrawIcon(kBoxIcon, 77, 13);
            }
            if (mTestMode && mTarget != 0) {
                int x = 0;
                int y = 0;
                TargetPosition(mTarget, x, y);
                screen->DrawIcon(kTargetIcon, x, y);
            }
            screen->DrawIcon(kCursorIcon, kCentreX - 1 + dx, kCentreY - 1 - dy);
        }
        mLastColumn = column;
        mLastRow = row;
    }
    // Drawn even when the cursor has not moved: the raw values can change within one pixel or
    // beyond a pinned edge.
    DrawCoordinates(mRawX, mRawY);
}

void JoystickGraph::DrawThresholds()
{
    PanelObjectScreen* screen = mPage.GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // Unless the range was clamped, a threshold lies 0.15 / 1.3 inside it, which is 18 pixels from
    // the centre: columns 83 and 119, rows 19 and 55.
    const int cxl = kCentreX + Pixels(Normalise(mXLow, mDisplayXLow, mDisplayXHigh));
    const int cxh = kCentreX + Pixels(Normalise(mXHigh, mDisplayXLow, mDisplayXHigh));
    const int ryh = kCentreY - Pixels(Normalise(mYHigh, mDisplayYLow, mDisplayYHigh));
    const int ryl = kCentreY - Pixels(Normalise(mYLow, mDisplayYLow, mDisplayYHigh));
    const int colour = screen->GetDrawColour();
    screen->SetDrawColour(1);
    // Four brackets in the order left, top, right, bottom. Each runs from the box's edge to its
    // threshold, and its closing side leaves a gap around the centre row or column.
    screen->DrawLine(77, 31, cxl, 31, 0);
    screen->DrawLine(cxl, 31, cxl, 35, 0);
    screen->DrawLine(cxl, 43, cxl, 39, 0);
    screen->DrawLine(77, 43, cxl, 43, 0);
    screen->DrawLine(95, 13, 95, ryh, 0);
    screen->DrawLine(95, ryh, 99, ryh, 0);
    screen->DrawLine(107, ryh, 103, ryh, 0);
    screen->DrawLine(107, 13, 107, ryh, 0);
    screen->DrawLine(125, 31, cxh, 31, 0);
    screen->DrawLine(cxh, 31, cxh, 35, 0);
    screen->DrawLine(cxh, 43, cxh, 39, 0);
    screen->DrawLine(125, 43, cxh, 43, 0);
    screen->DrawLine(95, 61, 95, ryl, 0);
    screen->DrawLine(95, ryl, 99, ryl, 0);
    screen->DrawLine(107, ryl, 103, ryl, 0);
    screen->DrawLine(107, 61, 107, ryl, 0);
    screen->SetDrawColour(colour);
}

void JoystickGraph::Redraw()
{
    Stop(true);
    DrawPosition(true, false);
    // Must follow DrawPosition, which clears the graph area and would wipe the brackets.
    if (!mTestMode)
        DrawThresholds();
}

void JoystickGraph::TimerCallback()
{
    PanelSettlingDelays::Firing firing(mSettling);
    // Makes the timer one-shot; the next setter call can then start it again, and a resting
    // joystick causes no more drawing.
    Stop(false);
    PanelBase* panel = mPage.GetPanel();
    if (panel == nullptr)
        return;
    panel->GetEngineContext().GetSubrateTaskQueue().Post(&mToken, [this] {
        // The position is read when the task runs, so it is the latest one. Only the test clears
        // the box; in the calibrator that would erase the brackets, which are not redrawn here.
        if (mPage.IsShown())
            DrawPosition(mTestMode, true);
    });
}

} // namespace Quorvane::Tessal8Panel
