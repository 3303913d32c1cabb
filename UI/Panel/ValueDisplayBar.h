#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "Storage/ServerObject.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelRect.h"
#include "UI/Panel/PanelSettlingDelays.h"

namespace Quorvane {

class PanelObjectScreen;

namespace CommonPanel {

// A horizontal bar graph of one value with markers below it, for the test,
// calibration and utility pages: one of `columns` bars across a rectangle,
// showing values from min - 5 % to max + 5 % of the range (clamped to 0 ..
// 1), filled up to the value (style 0) or a single line at it (style 1).
// Markers: kind 0 a small triangle, 1 a flag to the right, 2 a flag to the
// left; a value outside the range is drawn at its nearest end.
//
// A change only stores the value and marks the bar changed; 20 ms later the
// timer posts the drawing to the sub-rate task queue, which runs it on "Edit
// Transaction" under the object-tree write lock (and the screen lock), so a
// burst of changes draws once and never on an audio thread.
//
// Threads: SetValue, SetMarkers and Reset from any thread (the value
// through the changed flag, the markers under the screen lock).
class ValueDisplayBar : public SharedThreadTimer {
public:
    static constexpr int kRedrawDelayMs = 20;

    struct Marker {
        float value = 0.0f;
        int kind = 0;
    };

    ValueDisplayBar(PanelObjectScreen* screen, int layer, const PanelRect& rect, int column, int columns, float minimum,
                    float maximum);
    // Stops the timer; a drawing still queued is dropped (its owner goes).
    ~ValueDisplayBar() override;

    void SetValue(float value);
    void SetMarkers(const std::vector<Marker>& markers);
    // The empty frame, the value 0 and no markers (drawn 20 ms later).
    void Reset();
    // The other name of Reset.
    void Draw() { Reset(); }
    // For a page that leaves: the change is forgotten and the timer stopped.
    void Cancel();
    void SetStyle(int style) { mStyle = style; }

    const PanelRect& GetOuterRect() const { return mOuter; }
    const PanelRect& GetInnerRect() const { return mInner; }
    int GetMarkerY() const { return mMarkerY; }
    float GetDisplayMinimum() const { return mDisplayMin; }
    float GetDisplayMaximum() const { return mDisplayMax; }
    // The bar's pixel offset of a value: 0 .. inner width - 1.
    int Position(float value) const;
    // Drawings run (on "Edit Transaction"), and the thread of the last one.
    int GetDrawCount() const { return mDraws.load(std::memory_order_acquire); }
    bool WasLastDrawOnEditThread() const { return mLastDrawOnEditThread.load(std::memory_order_acquire); }

protected:
    void TimerCallback() override;

private:
    void DrawValue();
    void DrawMarkers();
    void DrawChanges();

    PanelObjectScreen* const mScreen;
    const int mLayer;
    PanelRect mOuter;
    PanelRect mInner;
    int mMarkerY = 0;
    float mDisplayMin = 0.0f;
    float mDisplayMax = 1.0f;
    int mStyle = 0;
    std::unique_ptr<ServerObject> mTaskOwner;
    std::atomic<bool> mDirty{false};
    std::vector<Marker> mMarkers;  // under the screen lock
    std::atomic<float> mValue{0.0f};
    std::atomic<int> mDraws{0};
    std::atomic<bool> mLastDrawOnEditThread{false};
    // `sync` waits for the redraw.
    PanelSettlingDelays::Entry mSettling;
};

} // namespace CommonPanel
} // namespace Quorvane
