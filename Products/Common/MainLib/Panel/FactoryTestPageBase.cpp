/*
 * Gives factory test pages their key input, LED control, messages and way to end. While installed,
 * the KeyListener stands in for the key scanner's former listener, decodes each key where it
 * arrives and posts the result as a task that calls the page's HandleKeyEvent. Install and
 * Uninstall work as a pair around the time the page wants keys. The message helpers all go through
 * the front panel's popup and do nothing when there is none.
 */
#include "Products/Common/MainLib/Panel/FactoryTestPageBase.h"

#include <utility>

#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/TimedPopupMessage.h"

namespace Quorvane::CommonPanel {

// ----- Key listener. -----

FactoryTestPageBase::KeyListener::KeyListener(FactoryTestPageBase& page) : mPage(page) {}

FactoryTestPageBase::KeyListener::~KeyListener()
{
    Uninstall();
}

void FactoryTestPageBase::KeyListener::Install()
{
    // A second Install would record this listener as its own predecessor, and HandleAftertouch
    // would then call itself without end.
    if (mInstalled)
        return;
    mInstalled = true;
    mPrevious.store(zarnPiBoard::messaging::SetListener(this), std::memory_order_release);
}

void FactoryTestPageBase::KeyListener::Uninstall()
{
    if (!mInstalled)
        return;
    mInstalled = false;
    // The remembered listener is forgotten in any case, but put back only while this one is still
    // the board's, so a listener installed later is not pushed out.
    zarnPiBoard::Listener* previous = mPrevious.exchange(nullptr, std::memory_order_acq_rel);
    if (zarnPiBoard::messaging::GetListener() == this)
        zarnPiBoard::messaging::SetListener(previous);
}

void FactoryTestPageBase::KeyListener::Decode(const MidiMessage& message, bool& down, int& note, int& velocity)
{
    // The mask drops the MIDI channel: status 0x93 becomes 0x90, a note-on.
    const int command = message.GetStatus() & 0xF0;
    note = message.GetData1();
    if (command == MidiMessage::kNoteOn && message.GetData2() > 0) {
        down = true;
        velocity = message.GetData2();
    } else if (command == MidiMessage::kNoteOn) {
        down = false;
        // The velocity byte is 0 here and carries no release speed, so the middle value 64 is
        // reported.
        velocity = 64;
    } else if (command == MidiMessage::kNoteOff) {
        down = false;
        velocity = message.GetData2();
    } else {
        down = false;
        velocity = 0;
    }
}

void FactoryTestPageBase::KeyListener::PostToPage(std::function<void()> work)
{
    PanelBase* panel = mPage.GetPanel();
    if (panel == nullptr)
        return;
    FactoryTestPageBase& page = mPage;
    panel->GetEngineContext().GetSubrateTaskQueue().Post(&mToken, [&page, work = std::move(work)] {
        // Tested when the task runs, not when it is posted, so a key still queued when the page is
        // left has no effect.
        if (page.IsShown())
            work();
    });
}

void FactoryTestPageBase::KeyListener::HandleKey(const MidiMessage& message)
{
    bool down = false;
    int note = 0;
    int velocity = 0;
    Decode(message, down, note, velocity);
    FactoryTestPageBase& page = mPage;
    // The decoded values are copied into the task, which therefore does not need the message after
    // this call returns.
    PostToPage([&page, down, note, velocity] { page.HandleKeyEvent(down, note, velocity); });
}

void FactoryTestPageBase::KeyListener::HandleAftertouch(float pressure)
{
    // The acquire load pairs with the release store in Install. With no former listener the
    // pressure is dropped.
    if (zarnPiBoard::Listener* previous = mPrevious.load(std::memory_order_acquire))
        previous->HandleAftertouch(pressure);
}

// ----- Page base. -----

FactoryTestPageBase::FactoryTestPageBase(PanelBase* panel, PanelObjectScreen* screen) : PanelScreenPageBase(panel, screen)
{
}

void FactoryTestPageBase::SetAllLeds(int fadeMs, float level)
{
    PanelBase* panel = GetPanel();
    if (panel == nullptr)
        return;
    for (int i = 0; i < panel->GetLedCount(); ++i) {
        PanelObjectLed* led = panel->GetLed(i);
        if (led == nullptr)
            continue;
        if (led->IsRgb())
            led->SetColor(fadeMs, level, 0.0f, 0.0f);
        else
            led->SetColor(fadeMs, level, level, level);
    }
}

void FactoryTestPageBase::Finish(const std::string& text)
{
    if (!text.empty())
        ShowMessage(text, kFinishMessageTimeoutMs);
    // The parent moves on at once, without waiting for the message to time out; the popup belongs
    // to the panel, not to this page.
    if (PanelScreenPageBase* parent = GetParent())
        parent->SelectNextSubPage();
}

FrontPanel* FactoryTestPageBase::GetFrontPanel() const
{
    return dynamic_cast<FrontPanel*>(GetPanel());
}

TimedPopupMessage* FactoryTestPageBase::GetMessagePopup() const
{
    // On another kind of panel this is null, which makes ShowMessage do nothing and IsMessageShown
    // answer false.
    FrontPanel* panel = GetFrontPanel();
    return panel != nullptr ? panel->GetMessagePopup() : nullptr;
}

void FactoryTestPageBase::ShowMessage(const std::string& text, int timeoutMs)
{
    if (TimedPopupMessage* popup = GetMessagePopup())
        popup->ShowMessage(text, kMessageAlignment, kMessageFont, timeoutMs);
}

bool FactoryTestPageBase::IsMessageShown() const
{
    TimedPopupMessage* popup = GetMessagePopup();
    return popup != nullptr && popup->IsShown();
}

} // namespace Quorvane::CommonPanel
