#pragma once

#include <atomic>

#include "UI/Panel/PanelRect.h"

namespace Quorvane {

class PanelObjectScreen;

namespace CommonPanel {

// A framed box drawn over the screen's page on draw layer 1: showing it
// draws layer 1 inside the popup's rectangle and shows the layer; hiding it
// hides layer 1, and the page shows again as last drawn (it was kept on
// layer 0). A counted showing counts in the page manager's popup count
// (which keeps a touched knob from opening its page); an uncounted one does
// not. Nothing is drawn or changed while the screen is suspended.
//
// Threads: any control thread; every change of the popup and every drawing
// runs under the screen lock. Whether it is shown is read without the lock
// (the input handlers ask every popup on each input).
class PopupMessageBase {
public:
    explicit PopupMessageBase(PanelObjectScreen* screen);
    // Does not hide the popup.
    virtual ~PopupMessageBase() = default;
    PopupMessageBase(const PopupMessageBase&) = delete;
    PopupMessageBase& operator=(const PopupMessageBase&) = delete;

    // ----- In their order. -----
    // Hides layer 1 when shown (not while the screen is suspended); a counted
    // showing leaves the count.
    virtual void Hide();
    // Draws what the popup shows inside `inner` (the rectangle less its
    // frame), on layer 1 under the screen lock.
    virtual void DrawContents(const PanelRect& inner) = 0;

    // Draws the popup in `rect` and shows it. Showing again while shown
    // redraws it without counting twice.
    void Show(const PanelRect& rect, bool uncounted);
    // Draws the popup again in its rectangle when shown, counting nothing.
    void RedrawPopup();

    bool IsShown() const;
    bool IsCounted() const;
    PanelRect GetRect() const;
    PanelObjectScreen* GetScreen() const { return mScreen; }

private:
    PanelObjectScreen* const mScreen;
    // Guarded by the screen lock (mShown written under it, read without).
    PanelRect mRect;
    std::atomic<bool> mShown{false};
    bool mCounted = false;
};

} // namespace CommonPanel
} // namespace Quorvane
