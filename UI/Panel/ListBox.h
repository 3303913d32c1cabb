#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/PanelInputTypes.h"
#include "UI/Panel/PanelRect.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane {

class PanelBase;
class PanelObjectInput;
class PanelObjectScreen;
class PanelScreenPageBase;

namespace CommonPanel {

// A scrollable list of text rows on the screen: pages of five rows of 10
// pixels, the selected row inverted (or underlined), an optional scroll bar
// at the right edge. The rows and the selection live in a ListInterface of
// the list's user. The value encoder and the Decrement and Increment
// buttons move the selection (turned fast, more rows; with Enter held, five
// times as many); the redraw after a move waits 50 ms, so that a fast turn
// draws once.
//
// Threads: the panel's thread (Scroll, HandleSwitch, HandleEncoder, Draw).
// The redraw timer follows the panel's timer rule: its callback raises a
// signal, and the list draws on the panel's thread under the object-tree
// lock, only while its owner page (when it has one) is visible.
class ListBox : public SharedThreadTimer {
public:
    static constexpr int kRowsPerPage = 5;
    static constexpr int kRowHeight = 10;
    static constexpr int kRedrawDelayMs = 50;
    static constexpr int kScrollBarWidth = 3;
    static constexpr int kValueEncoderInput = 1;
    static constexpr int kDecrementInput = 6;
    static constexpr int kIncrementInput = 7;
    static constexpr float kFastSpeed = 40.0f;
    static constexpr int kEnterStepFactor = 5;

    // The rows of a list and its selection, as the list's user keeps them.
    class ListInterface {
    public:
        virtual ~ListInterface() = default;
        virtual void SelectIndex(int index) = 0;
        virtual int GetSelectedIndex() = 0;
        virtual int GetCount() = 0;
        virtual std::string GetText(int index) = 0;
        // The list page ran its commit (Enter) and its cancel (Shift + Enter,
        // or the page history cleared while the list was shown).
        virtual void ListCommitted() {}
        virtual void ListCancelled() {}
        // A switch the list does not use; true when it was taken.
        virtual bool HandleSwitch(PanelObjectInput* input, bool pressed) { return false; }
    };

    ListBox(PanelBase* panel, PanelObjectScreen* screen);
    // Stops the timer (waiting for a running callback).
    ~ListBox() override;

    // `textWidth` 0: the rectangle's width (less the scroll bar's 3 pixels
    // when there is one). highlightMode 0: the selected row inverted; 1: it
    // is underlined. Remembers the selection for RestoreSelection.
    void Setup(ListInterface* list, const PanelRect& rect, int textWidth, bool hasScrollBar, int highlightMode);
    // The rows of the selection's page, the rest of the list area cleared,
    // the scroll bar; under the screen lock, nothing while suspended.
    void Draw();
    // Moves the selection: steps, plus 0.4 of the speed beyond 40 (with its
    // sign), five times that with Enter held, clamped to the list; the redraw
    // follows 50 ms later. Nothing for an empty list.
    void Scroll(const EncoderDelta& delta);
    // Back to the selection Setup found.
    void RestoreSelection();
    // Decrement and Increment pressed without Shift scroll by one; any other
    // switch goes to the interface (a taken one redraws the list 50 ms
    // later).
    bool HandleSwitch(PanelObjectInput* input, bool pressed);
    // The value encoder scrolls; others are not taken.
    bool HandleEncoder(PanelObjectInput* input, const EncoderDelta& delta);

    // The deferred redraw draws only while this page is visible.
    void SetOwnerPage(PanelScreenPageBase* page) { mOwnerPage = page; }
    ListInterface* GetInterface() const { return mList; }
    const PanelRect& GetRect() const { return mRect; }
    int GetTextWidth() const { return mTextWidth; }
    bool HasScrollBar() const { return mHasScrollBar; }
    int GetInitialIndex() const { return mInitialIndex; }
    // Draws since construction (the deferred ones included).
    int GetDrawCount() const { return mDrawCount.load(std::memory_order_relaxed); }

protected:
    void TimerCallback() override;

private:
    void RedrawDue();

    int mTextWidth = 0;
    bool mHasScrollBar = false;
    int mInitialIndex = 0;
    int mHighlightMode = 0;
    PanelRect mRect;
    ListInterface* mList = nullptr;
    PanelBase* const mPanel;
    PanelObjectScreen* const mScreen;
    PanelScreenPageBase* mOwnerPage = nullptr;
    std::atomic<bool> mRedrawPending{false};
    std::atomic<int> mDrawCount{0};
    std::unique_ptr<PanelThread::Signal> mRedraw;
    // `sync` waits for the redraw.
    PanelSettlingDelays::Entry mSettling;
};

} // namespace CommonPanel
} // namespace Quorvane
