/*
 * Lays out one bar of a row, keeps its value and markers, and redraws them some time after a
 * change. SetValue and SetMarkers store the new data, set the dirty flag and start the timer if it
 * is idle. The timer callback posts DrawChanges to a task queue, and that clears the flag and
 * paints the bar and its markers. Each painting step puts back the screen's layer or colour that
 * it changed, since other drawing shares them.
 */
#include "UI/Panel/ValueDisplayBar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <pthread.h>

#include "Engine/Context/Context.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

bool OnEditTransactionThread()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Thread names are cut to 15 characters.
    return std::strncmp(name, "Edit Transaction", 15) == 0;
}

} // namespace

ValueDisplayBar::ValueDisplayBar(PanelObjectScreen* screen, int layer, const PanelRect& rect, int column, int columns,
                                 float minimum, float maximum)
    : mScreen(screen)
    , mLayer(layer)
    , mTaskOwner(std::make_unique<ServerObject>(""))
    , mSettling(screen != nullptr ? screen->GetPanel() : nullptr, *this)
{
    // Bars stand 2 pixels apart: a width of 128 with 4 columns gives (128 - 8 - 2) / 4 = 29, so
    // column 1 starts at rect.x + 33 and its inner width is 27.
    const int barWidth = columns != 0 ? (rect.width - 2 * columns - 2) / columns : 0;
    mOuter = PanelRect{column * (barWidth + 2) + rect.x + 2, rect.y, barWidth, rect.height};
    mInner = PanelRect{mOuter.x + 1, mOuter.y + 1, mOuter.width - 2, mOuter.height - 2};
    mMarkerY = mOuter.y + mOuter.height + 1;
    // A range of 0.2 to 0.6 has a margin of 0.02 and shows 0.18 to 0.62, while 0 to 1 stays 0 to 1
    // through the clamps.
    const float margin = 0.05f * (maximum - minimum);
    mDisplayMin = std::max(minimum - margin, 0.0f);
    mDisplayMax = std::min(maximum + margin, 1.0f);
}

ValueDisplayBar::~ValueDisplayBar()
{
    // Once the timer has stopped, no callback can post another drawing through the owner that is
    // released below.
    Stop(true);
    // A drawing already running finishes under the tree lock; one still
    // queued finds its owner gone.
    Context& context = mTaskOwner->GetContext();
    std::lock_guard lock(context.GetObjectTreeLock());
    mTaskOwner.reset();
}

int ValueDisplayBar::Position(float value) const
{
    // The last pixel is width - 1: with an inner width of 27 and a display range of 0 to 1, the
    // value 0.5 lands on pixel 13. A bar without width or range gives 0, which also avoids a
    // division by zero.
    const int span = mInner.width - 1;
    if (span <= 0 || mDisplayMax <= mDisplayMin)
        return 0;
    const float position = (value - mDisplayMin) / (mDisplayMax - mDisplayMin) * static_cast<float>(span);
    return std::clamp(static_cast<int>(std::lround(position)), 0, span);
}

void ValueDisplayBar::SetValue(float value)
{
    // The value is stored before the flag's release, so the drawing that takes the flag also sees
    // this value or a later one.
    mValue.store(value, std::memory_order_relaxed);
    mDirty.store(true, std::memory_order_release);
    // A running timer is left alone, so steady changes cannot keep pushing the redraw back.
    StartIfStopped(kRedrawDelayMs);
}

void ValueDisplayBar::SetMarkers(const std::vector<Marker>& markers)
{
    {
        std::lock_guard lock(mScreen->GetScreenLock());
        mMarkers = markers;
    }
    mDirty.store(true, std::memory_order_release);
    StartIfStopped(kRedrawDelayMs);
}

void ValueDisplayBar::Reset()
{
    {
        ScreenDrawScope scope(mScreen);
        // When the scope does not draw, the value and the markers stay as they were.
        if (!scope.Draws())
            return;
        const int layer = mScreen->GetDrawLayer();
        mScreen->SetDrawLayer(mLayer);
        mScreen->FillRect(mOuter, 0);
        mValue.store(0.0f, std::memory_order_relaxed);
        mDirty.store(true, std::memory_order_release);
        StartIfStopped(kRedrawDelayMs);
        SetMarkers({});
        mScreen->SetDrawLayer(layer);
    }
}

void ValueDisplayBar::Cancel()
{
    // A drawing already queued finds the flag cleared and returns without painting.
    mDirty.store(false, std::memory_order_release);
    Stop(true);
}

void ValueDisplayBar::TimerCallback()
{
    PanelSettlingDelays::Firing firing(mSettling);
    // The timer is stopped before the post, so a change that arrives after this point can start it
    // again.
    Stop(false);
    mTaskOwner->GetContext().GetSubrateTaskQueue().Post(mTaskOwner.get(), [this] { DrawChanges(); });
}

void ValueDisplayBar::DrawChanges()
{
    // The flag is cleared before painting, so a change made during the drawing sets it again and
    // gets its own redraw.
    if (!mDirty.exchange(false, std::memory_order_acq_rel))
        return;
    ScreenDrawScope scope(mScreen);
    if (!scope.Draws())
        return;
    const int layer = mScreen->GetDrawLayer();
    mScreen->SetDrawLayer(mLayer);
    DrawValue();
    DrawMarkers();
    mScreen->SetDrawLayer(layer);
    mLastDrawOnEditThread.store(OnEditTransactionThread(), std::memory_order_release);
    mDraws.fetch_add(1, std::memory_order_acq_rel);
}

void ValueDisplayBar::DrawValue()
{
    const int colour = mScreen->GetDrawColour();
    mScreen->SetDrawColour(FrameBufferGraphicsInterface::kColourLit);
    const int position = Position(mValue.load(std::memory_order_relaxed));
    if (mStyle == 0) {
        // The value's own pixel is included, so the lowest value still lights one column; position
        // 13 of 27 fills 14 and clears 13.
        const int filled = position + 1;
        mScreen->FillRect(mInner.x, mInner.y, filled, mInner.height, 1);
        if (filled < mInner.width)
            mScreen->ClearRect(mInner.x + filled, mInner.y, mInner.width - filled, mInner.height);
    } else {
        mScreen->ClearRect(mInner);
        mScreen->DrawLine(mInner.x + position, mInner.y, mInner.x + position, mInner.y + mInner.height - 1, 0);
    }
    mScreen->SetDrawColour(colour);
}

void ValueDisplayBar::DrawMarkers()
{
    const int span = mInner.width - 1;
    const float range = mDisplayMax - mDisplayMin;
    const float f = range > 0.0f ? static_cast<float>(span) / range : 0.0f;
    const int t = std::clamp(static_cast<int>(std::lround(-mDisplayMin * f)), 0, std::max(span, 0));
    const int u = std::clamp(static_cast<int>(std::lround((1.0f - mDisplayMin) * f)), 0, std::max(span, 0));
    // Triangles and flags reach 3 pixels to either side of their value and up to 4 rows down, so
    // the cleared strip is 3 pixels wider at both ends; offsets 0 to 26 clear 33 pixels.
    mScreen->ClearRect(mInner.x + t - 3, mMarkerY, u - t + 7, 4);
    const int d = mMarkerY;
    for (const Marker& marker : mMarkers) {
        const int m = mInner.x + Position(marker.value);
        switch (marker.kind) {
        case 0:
            mScreen->DrawLine(m, d, m - 3, d + 3, 0);
            mScreen->DrawLine(m, d, m + 3, d + 3, 0);
            mScreen->DrawLine(m - 3, d + 3, m + 3, d + 3, 0);
            break;
        case 1:
            mScreen->DrawLine(m, d, m, d + 2, 0);
            mScreen->DrawLine(m, d + 2, m + 3, d + 2, 0);
            break;
        case 2:
            mScreen->DrawLine(m, d, m, d + 2, 0);
            mScreen->DrawLine(m, d + 2, m - 3, d + 2, 0);
            break;
        default:
            break;
        }
    }
}

} // namespace Quorvane::CommonPanel
