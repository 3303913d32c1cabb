/*
 * Draws text lines in a popup and hides it after a delay, without letting an old time-out hide a
 * newer message. ShowLines gives each showing a new number, StartHideTimer stores that number as
 * armed, and the timer callback copies it as expired. TimedOut then compares the expired number
 * with the current one before it hides anything. The lines, font and alignment are shared with the
 * drawing and are set under the screen lock.
 */
#include "UI/Panel/TimedPopupMessage.h"

#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

TimedPopupMessage::TimedPopupMessage(PanelObjectScreen* screen) : PopupMessageBase(screen)
{
    if (PanelBase* panel = screen != nullptr ? screen->GetPanel() : nullptr)
        mTimedOut = std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] { TimedOut(); });
}

TimedPopupMessage::~TimedPopupMessage()
{
    // Stopping with a wait comes first, so no running callback can still raise the signal that is
    // destroyed next.
    Stop(true);
    mTimedOut.reset();
}

PanelRect TimedPopupMessage::GetMessageRect() const
{
    PanelObjectScreen* screen = GetScreen();
    return PanelRect{8, 18, screen->GetWidth() - 16, screen->GetHeight() - 36};
}

void TimedPopupMessage::DrawContents(const PanelRect& inner)
{
    PanelObjectScreen* screen = GetScreen();
    const PanelRect popup = GetRect();
    const int font = screen->GetFont();
    screen->SetFont(mFont);
    PanelRect text{popup.x + 1, popup.y + 2, popup.width - 2, popup.height - 4};
    if (mLines.size() == 1) {
        screen->DrawText(mLines.front(), text, mAlignment, true, false, false);
    } else {
        // Several lines get a fixed height each, with tops at popup.y + 2, + 12, + 22 and so on.
        text.height = kLineHeight;
        for (const std::string& line : mLines) {
            screen->DrawText(line, text, mAlignment, true, false, false);
            text.y += kLineHeight;
        }
    }
    screen->SetFont(font);
}

void TimedPopupMessage::SetLines(std::vector<std::string> lines)
{
    std::lock_guard lock(GetScreen()->GetScreenLock());
    mLines = std::move(lines);
}

void TimedPopupMessage::ClearLines()
{
    SetLines({});
}

void TimedPopupMessage::AddLine(const std::string& line)
{
    std::lock_guard lock(GetScreen()->GetScreenLock());
    mLines.push_back(line);
}

std::vector<std::string> TimedPopupMessage::GetLines() const
{
    std::lock_guard lock(GetScreen()->GetScreenLock());
    return mLines;
}

void TimedPopupMessage::SetFont(int font)
{
    std::lock_guard lock(GetScreen()->GetScreenLock());
    mFont = font;
}

void TimedPopupMessage::SetAlignment(int alignment)
{
    std::lock_guard lock(GetScreen()->GetScreenLock());
    mAlignment = alignment;
}

void TimedPopupMessage::ShowLines(const PanelRect& rect)
{
    mShowing.fetch_add(1, std::memory_order_acq_rel);
    Show(rect, true);
}

void TimedPopupMessage::ShowMessage(const std::string& text, int alignment, int font, int durationMs)
{
    {
        // Text, font and alignment change under one hold of the lock, so a reader holding it
        // cannot see new text with the old font.
        std::lock_guard lock(GetScreen()->GetScreenLock());
        mLines = {text};
        mFont = font;
        mAlignment = alignment;
    }
    ShowLines(GetMessageRect());
    // This must follow ShowLines, because the timer is armed for the number which that call has
    // just counted up.
    StartHideTimer(durationMs);
}

void TimedPopupMessage::ShowTwoLines(const std::string& line1, const std::string& line2, int alignment, int font,
                                     int durationMs)
{
    {
        std::lock_guard lock(GetScreen()->GetScreenLock());
        mLines = {line1, line2};
        mFont = font;
        mAlignment = alignment;
    }
    ShowLines(GetMessageRect());
    StartHideTimer(durationMs);
}

void TimedPopupMessage::StartHideTimer(int durationMs)
{
    if (durationMs == -1) {
        // Kept until hidden: an earlier time-out must not hide it.
        mArmedShowing.store(0, std::memory_order_release);
        Stop(true);
        return;
    }
    mArmedShowing.store(mShowing.load(std::memory_order_acquire), std::memory_order_release);
    Start(durationMs);
}

void TimedPopupMessage::Dismiss()
{
    if (!IsShown())
        return;
    Stop(true);
    Hide();
}

void TimedPopupMessage::TimerCallback()
{
    // On the timer thread: stop (no waiting for itself) and hand the hide to
    // the panel's thread.
    Stop(false);
    mExpiredShowing.store(mArmedShowing.load(std::memory_order_acquire), std::memory_order_release);
    if (mTimedOut)
        mTimedOut->Raise();
    else
        TimedOut();
}

void TimedPopupMessage::TimedOut()
{
    // If showing 1 times out and showing 2 opens before this runs, 1 differs from 2 and the new
    // popup stays. The exchange also consumes the expiry, so a repeated call finds 0 and returns.
    const std::uint64_t expired = mExpiredShowing.exchange(0, std::memory_order_acq_rel);
    if (expired == 0 || expired != mShowing.load(std::memory_order_acquire))
        return;
    Hide();
}

} // namespace Quorvane::CommonPanel
