#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/PopupMessageBase.h"

namespace Quorvane::CommonPanel {

// A popup of one or more lines of text that hides itself after a time: the
// front panel's message popup (one per front panel) and the pages' own
// status popups. ShowMessage and ShowTwoLines show it uncounted in
// (8, 18, width - 16, height - 36); pages may also set the lines, font and
// alignment and call Show. Lines are drawn 10 pixels apart from 2 pixels
// below the frame's top (one line: in the whole popup less two pixels above
// and below).
//
// Threads: any control thread (state under the screen lock). The timer
// follows the panel's timer rule: its callback only raises a signal, and
// the hide runs on the panel's thread under the object-tree lock; a showing
// that came after the time-out fired is not hidden by it. Without a panel
// the callback hides the popup itself.
class TimedPopupMessage : public PopupMessageBase, public SharedThreadTimer {
public:
    static constexpr int kDefaultFont = 0;
    static constexpr int kDefaultAlignment = 6;
    static constexpr int kLineHeight = 10;

    explicit TimedPopupMessage(PanelObjectScreen* screen);
    // Stops the timer (waiting for a running callback); does not hide.
    ~TimedPopupMessage() override;

    // ----- In their order. -----
    void DrawContents(const PanelRect& inner) override;
    // Stops the timer and hides the popup when shown.
    virtual void Dismiss();

    // One line, shown uncounted in the message rectangle; hidden after
    // `durationMs` (a running time-out restarts), or kept until hidden with
    // -1.
    void ShowMessage(const std::string& text, int alignment, int font, int durationMs);
    void ShowTwoLines(const std::string& line1, const std::string& line2, int alignment, int font, int durationMs);
    // The other name of Dismiss.
    void HideNow() { Dismiss(); }

    // The lines, font and alignment a following Show draws.
    void SetLines(std::vector<std::string> lines);
    void ClearLines();
    void AddLine(const std::string& line);
    std::vector<std::string> GetLines() const;
    void SetFont(int font);
    void SetAlignment(int alignment);
    // Shows the lines uncounted in `rect` (the front panel's popup calls).
    void ShowLines(const PanelRect& rect);
    // Hides the popup `durationMs` from now (a running time-out restarts).
    void StartHideTimer(int durationMs);

    // The message rectangle of the screen: (8, 18, width - 16, height - 36).
    PanelRect GetMessageRect() const;

protected:
    void TimerCallback() override;

private:
    void TimedOut();

    // Guarded by the screen lock.
    int mFont = kDefaultFont;
    int mAlignment = kDefaultAlignment;
    std::vector<std::string> mLines;
    // Each showing counts up; a time-out hides only the showing it was armed
    // for.
    std::atomic<std::uint64_t> mShowing{0};
    std::atomic<std::uint64_t> mArmedShowing{0};
    std::atomic<std::uint64_t> mExpiredShowing{0};
    std::unique_ptr<PanelThread::Signal> mTimedOut;
};

} // namespace Quorvane::CommonPanel
