/*
 * Drives the panel's hardware test pages: it shows the start-up results, runs the MIDI loopback
 * test, answers a test station and powers the instrument off. The test pages find the group
 * through their parent and use its version texts, message sender and loopback processor. Station
 * messages enter through HandleSysExMessage, which steers the shown inspection page or ends a
 * loopback run. A run goes from sending to waiting to finished, closed by the echo or by a timer
 * task, and reports to the listener the loopback page sets while active. Until SetStartupResults
 * is called, RAM and storage count as failed.
 */
#include "Products/Common/MainLib/Panel/FactoryTestScreenPage.h"

#include <cstdio>
#include <cstring>

#include "Engine/Context/Context.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "MIDI/MidiDeviceGroup.h"
#include "Products/Common/MainLib/CommonProduct.h"
#include "Products/Common/MainLib/Panel/CheckResultList.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/InspectionMessages.h"
#include "Products/Common/MainLib/Panel/InspectionPages.h"
#include "UI/Panel/FactoryTestSysEx.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/TimedPopupMessage.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kEntryListY = 12;
// With the micro-controllers passed, the entry page adds App, RAM, EMMC, KBD and MCUs, which is
// exactly these five rows.
constexpr int kEntryRowsPerColumn = 5;
constexpr int kEntryContrast = 127;
constexpr int kAlignRight = 1;
// The advance of the title font's glyphs.
constexpr int kCounterAdvance = 5;

// Goes from a test page to the group that holds it. Null for a null page, a page without a parent
// or a parent of another type, so callers check the result.
FactoryTestScreenPage* ScreenPageOf(const PanelScreenPageBase* page)
{
    return page != nullptr ? dynamic_cast<FactoryTestScreenPage*>(page->GetParent()) : nullptr;
}

// True for the press alone; the release of ENTER gives false, so one push of the switch acts once.
bool IsEnterPress(const PanelObjectInput* input, bool pressed)
{
    return pressed && input != nullptr && input->GetIndex() == FactoryTestScreenPage::kEnterInput;
}

} // namespace

// ----- The page. -----

FactoryTestScreenPage::FactoryTestScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageGroupWithTitleBar(panel, screen), mLoopback(*this)
{
    // The title bar is set up even without a panel. The model identifier then stays 0 until
    // SetModelId is called, as it does when the engine has no matching product.
    SetTitleBar(kTitleBarHeight, kTitleFont, 0);
    if (panel != nullptr) {
        if (ProductBaseWithBonjour* product = ProductBaseWithBonjour::Find(panel->GetEngineContext()))
            mModelId = product->GetMidiFamilyCode();
    }
}

// The timer is stopped with a wait before the members go. mSender is declared after mLoopback and
// so is destroyed before it, while a tick that runs without a panel could still send through it.
FactoryTestScreenPage::~FactoryTestScreenPage()
{
    mLoopback.Stop(true);
}

void FactoryTestScreenPage::SetStartupResults(bool ramPassed, bool storagePassed,
                                              const TovikPi::McuCheckResults& mcuResults)
{
    mRamTestPassed = ramPassed;
    mStorageTestPassed = storagePassed;
    mMcuResults = mcuResults;
}

// An empty result map counts as passed: with no entry there is nothing to fail, and
// AllChecksPassed then depends on RAM and storage alone.
bool FactoryTestScreenPage::AnyMcuFailed() const
{
    for (const auto& entry : mMcuResults) {
        if (entry.second.status != TovikPi::McuCheckResult::kOk)
            return true;
    }
    return false;
}

// A sender that was set replaces the external MIDI outputs; the message does not go out of both.
// Without a sender, and without a panel or an engine context, the message is dropped silently.
void FactoryTestScreenPage::SendInspectionMessage(const MidiMessage& message)
{
    if (mSender) {
        mSender(message);
        return;
    }
    PanelBase* panel = GetPanel();
    auto* context = panel != nullptr ? dynamic_cast<EngineContext*>(&panel->GetEngineContext()) : nullptr;
    if (context != nullptr)
        context->GetEngine().GetExternalMidi().SendMessage(message);
}

std::string FactoryTestScreenPage::GetVersionText() const
{
    PanelBase* panel = GetPanel();
    ProductBaseWithBonjour* product = panel != nullptr ? ProductBaseWithBonjour::Find(panel->GetEngineContext()) : nullptr;
    return product != nullptr ? product->GetProductVersion() : std::string();
}

void FactoryTestScreenPage::GetVersionNumbers(int& major, int& minor, int& patch) const
{
    // Zeroed first, so the caller gets 0, 0, 0 when there is no panel or the product is of another
    // type.
    major = minor = patch = 0;
    PanelBase* panel = GetPanel();
    auto* product = panel != nullptr
                        ? dynamic_cast<CommonProduct::Product*>(ProductBaseWithBonjour::Find(panel->GetEngineContext()))
                        : nullptr;
    if (product != nullptr)
        product->GetSoftwareVersion(major, minor, patch);
}

std::string FactoryTestScreenPage::GetProductName() const
{
    PanelBase* panel = GetPanel();
    ProductBaseWithBonjour* product = panel != nullptr ? ProductBaseWithBonjour::Find(panel->GetEngineContext()) : nullptr;
    return product != nullptr ? product->GetProductName() : std::string();
}

void FactoryTestScreenPage::SetKeyboard(int sizeCode, int flags)
{
    mKeyboardSizeCode = sizeCode;
    mKeyboardFlags = flags;
}

// Builds the text from the size code and the flag bits. Size 1 with flags 3 gives "SK61 + AT";
// size 0 with flags 0 gives "BA37". A size code above 1 leaves the number out.
std::string FactoryTestScreenPage::GetKeyboardText() const
{
    int sizeCode = mKeyboardSizeCode;
    int flags = mKeyboardFlags;
    // A negative value means "not set". Size and flags are filled in separately, so setting one by
    // hand still lets the product supply the other. Without a product the result is "BA37".
    if (sizeCode < 0 || flags < 0) {
        PanelBase* panel = GetPanel();
        ProductBaseWithBonjour* product =
            panel != nullptr ? ProductBaseWithBonjour::Find(panel->GetEngineContext()) : nullptr;
        if (sizeCode < 0)
            sizeCode = product != nullptr && product->GetKeyCount() == 61 ? 1 : 0;
        if (flags < 0)
            flags = product != nullptr && product->HasAftertouch() ? 1 : 0;
    }
    std::string text = (flags & 2) != 0 ? "SK" : "BA";
    if (sizeCode == 0)
        text += "37";
    else if (sizeCode == 1)
        text += "61";
    if ((flags & 1) != 0)
        text += " + AT";
    return text;
}

// Gives an empty string for a value outside the three results, so the caller can append it without
// a null check.
const char* FactoryTestScreenPage::LoopbackResultText(int result)
{
    switch (result) {
    case kLoopbackOk:
        return "OK";
    case kLoopbackTimeout:
        return "Timeout error";
    case kLoopbackVerifyError:
        return "Verify error";
    default:
        return "";
    }
}

// Counts the counting pages from the first up to and including the current one. If sub-pages 0, 1
// and 3 count and 2 does not, sub-page 3 is at position 3, matching the total from
// GetCountingSubPageCount. The second loop condition keeps the index inside the group.
int FactoryTestScreenPage::GetVisiblePosition() const
{
    int position = 0;
    for (int i = 0; i <= GetSubPage() && i < GetSubPageCount(); ++i)
        position += Counts(i) ? 1 : 0;
    return position;
}

// Hands the field selection to the current test page, and returns true even when there is none.
bool FactoryTestScreenPage::SelectPreviousField()
{
    if (PanelScreenPageBase* current = GetPage(GetSubPage()))
        current->SelectPreviousField();
    return true;
}

bool FactoryTestScreenPage::SelectNextField()
{
    if (PanelScreenPageBase* current = GetPage(GetSubPage()))
        current->SelectNextField();
    return true;
}

void FactoryTestScreenPage::DrawTitleBar()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // The bar takes its title from the current sub-page at each drawing, so a change of page needs
    // no separate title update.
    if (PanelScreenPageBase* current = GetPage(GetSubPage()))
        SetTitle(current->GetTitle());
    PanelScreenPageBase::DrawTitleBar();
    const int font = screen->GetFont();
    screen->SetFont(kTitleFont);
    // Two ints at their longest take 11 characters apiece; with the slash and the terminator that
    // makes exactly 24.
    char counter[24];
    std::snprintf(counter, sizeof(counter), "%d/%d", GetVisiblePosition(), GetCountingSubPageCount());
    // Right-aligned over the lit bar, in a box just wide enough for it (an
    // inverted text box lights its whole rectangle, which over the whole bar
    // would hide the title).
    const int width = kCounterAdvance * static_cast<int>(std::strlen(counter)) + 2;
    screen->DrawText(counter, PanelRect{screen->GetWidth() - width, 0, width, GetTitleBarHeight()}, kAlignRight, false,
                     true, true);
    screen->SetFont(font);
}

// Fills four sub-pages and lists the last three under items 1 to 3. With first = 1 the pages take
// sub-pages 1 to 4, item 1 maps to sub-page 2, item 3 to sub-page 4, and 5 is returned as the next
// free sub-page. The first page gets no item number, so the station cannot select it.
int FactoryTestScreenPage::AddInspectionPages(int first)
{
    PanelBase* panel = GetPanel();
    PanelObjectScreen* screen = GetScreen();
    SetPage(first, new ZisInternalTestPage(panel, screen));
    SetPage(first + 1, new ZisCheckModelNameVersionPage(panel, screen));
    SetPage(first + 2, new ZisAudioTestPage(panel, screen));
    SetPage(first + 3, new ZisPowerOffPage(panel, screen));
    for (int item = 1; item <= 3; ++item)
        mInspectionItems.emplace(item, first + item);
    return first + 4;
}

void FactoryTestScreenPage::SelectInspectionItem(int item, int parameter)
{
    const auto found = mInspectionItems.find(item);
    if (found == mInspectionItems.end())
        return;
    // The page must be current before it gets the parameter, because the command goes to whatever
    // GetSubPage returns afterwards.
    SetSubPage(found->second);
    if (auto* page = dynamic_cast<ZisItemPageBase*>(GetPage(GetSubPage())))
        page->HandleItemCommand(parameter);
}

// Classify sorts the message by its bytes, the panel mode and the model identifier. A recognised
// command or echo is reported as taken even when the page is hidden or the content is not acted
// on, so it goes no further; other messages return false.
bool FactoryTestScreenPage::HandleSysExMessage(const MidiMessage& message)
{
    PanelBase* panel = GetPanel();
    const int mode = panel != nullptr ? panel->GetPanelMode() : 0;
    const std::uint8_t* b = message.GetData();
    const std::size_t size = message.GetSize();
    switch (FactoryTestSysEx::Classify(b, size, mode, mModelId)) {
    case FactoryTestSysEx::Kind::kCommand:
        if (!IsShown())
            return true;
        // The size is tested before the bytes after the command are read; the order of these
        // conditions keeps a short message from being read past its end.
        if (b[4] == FactoryTestSysEx::kSelectItemCommand && size >= FactoryTestSysEx::kSelectItemMinimumSize &&
            b[5] == FactoryTestSysEx::kSelectItemMarker) {
            SelectInspectionItem(b[6], b[7]);
        } else if (b[4] == FactoryTestSysEx::kQueryCommand && size >= FactoryTestSysEx::kQueryMinimumSize) {
            if (auto* page = dynamic_cast<ZisItemPageBase*>(GetPage(GetSubPage())))
                page->HandleItemQuery(b[5] | (b[6] << 8), b[7] | (b[8] << 8));
        }
        return true;
    case FactoryTestSysEx::Kind::kEcho:
        // Recognised by its identifier and command; its length and payload
        // are the verification.
        if (IsShown() && mLoopback.GetState() == MidiLoopbackProcessor::kWaitingForEcho)
            mLoopback.Finish(message.IsLoopbackMessage(mModelId) ? kLoopbackOk : kLoopbackVerifyError);
        return true;
    default:
        return false;
    }
}

// ----- Loopback. -----

FactoryTestScreenPage::MidiLoopbackProcessor::MidiLoopbackProcessor(FactoryTestScreenPage& page) : mPage(page) {}

// Waits for a running callback while mState and mToken still exist; the callback uses both.
FactoryTestScreenPage::MidiLoopbackProcessor::~MidiLoopbackProcessor()
{
    Stop(true);
}

void FactoryTestScreenPage::MidiLoopbackProcessor::SendLoopbackMessage()
{
    mPage.SendInspectionMessage(MidiMessage::CreateLoopbackMessage(mPage.GetModelId()));
}

// Begins a run. With a delay, the timer first covers the delay and Tick sends the message later;
// without one, the message goes out at once and the timer covers the wait for the echo.
void FactoryTestScreenPage::MidiLoopbackProcessor::Start(int delayMs)
{
    if (delayMs > 0) {
        mState.store(kDelaying, std::memory_order_release);
        SharedThreadTimer::Start(delayMs);
        return;
    }
    // The state is set before sending, since an echo is accepted in kWaitingForEcho alone. The 200
    // ms start after the message has been handed over.
    mState.store(kWaitingForEcho, std::memory_order_release);
    SendLoopbackMessage();
    SharedThreadTimer::Start(kEchoTimeoutMs);
}

// Stops the timer first, so one Start gives one tick. The work is then posted to the task queue,
// because Tick can call the listener, which draws and belongs under the object-tree lock. Without
// a panel there is no queue, and Tick runs right here.
void FactoryTestScreenPage::MidiLoopbackProcessor::TimerCallback()
{
    Stop(false);
    PanelBase* panel = mPage.GetPanel();
    if (panel == nullptr) {
        Tick();
        return;
    }
    panel->GetEngineContext().GetSubrateTaskQueue().Post(&mToken, [this] { Tick(); });
}

// Takes the run one step further: the end of the delay sends the message and starts the echo wait,
// the end of the echo wait gives a timeout. In kIdle or kFinished it does nothing, which covers a
// tick still queued when the run was cancelled or completed.
void FactoryTestScreenPage::MidiLoopbackProcessor::Tick()
{
    const int state = mState.load(std::memory_order_acquire);
    if (state == kDelaying) {
        mState.store(kWaitingForEcho, std::memory_order_release);
        SendLoopbackMessage();
        SharedThreadTimer::Start(kEchoTimeoutMs);
    } else if (state == kWaitingForEcho) {
        Finish(kLoopbackTimeout);
    }
}

void FactoryTestScreenPage::MidiLoopbackProcessor::Finish(int result)
{
    // Set before the listener is told, because the loopback page redraws from inside that call and
    // picks its text by this state.
    mState.store(kFinished, std::memory_order_release);
    Stop(false);
    if (mListener != nullptr)
        mListener->LoopbackFinished(result);
}

// Ends a run without a result: the listener is not called, and the page shows its start prompt
// again when next drawn.
void FactoryTestScreenPage::MidiLoopbackProcessor::Cancel()
{
    mState.store(kIdle, std::memory_order_release);
    Stop(false);
}

// ----- Entry page. -----

FactoryTestScreenPage::EntryPage::EntryPage(PanelBase* panel, PanelObjectScreen* screen, const std::string& title)
    : FactoryTestPageBase(panel, screen)
{
    SetTitle(title);
}

// Draws the check list, then the ENTER prompt if the checks passed. Without an owner, RAM and
// storage read "Failed" and the prompt is left out.
void FactoryTestScreenPage::EntryPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const FactoryTestScreenPage* owner = ScreenPageOf(this);
    screen->SetContrast(kEntryContrast);
    DrawBackground();
    const int font = screen->GetFont();
    CheckResultList list(screen, kEntryListY, kEntryRowsPerColumn);
    list.AddLine("App", owner != nullptr ? owner->GetVersionText() : std::string(), false);
    const bool ram = owner != nullptr && owner->IsRamTestPassed();
    const bool storage = owner != nullptr && owner->IsStorageTestPassed();
    list.AddLine("RAM", ram ? "OK" : "Failed", !ram);
    list.AddLine("EMMC", storage ? "OK" : "Failed", !storage);
    list.AddLine("KBD", owner != nullptr ? owner->GetKeyboardText() : std::string(), false);
    // A single failure replaces the one "MCUs" line with the detailed results.
    if (owner != nullptr && owner->AnyMcuFailed())
        list.AddMcuResults(owner->GetMcuResults());
    else
        list.AddLine("MCUs", "OK", false);
    if (owner != nullptr && owner->AllChecksPassed()) {
        screen->SetFont(0);
        screen->DrawTextAt("Press ENTER to proceed", 1, 54);
    }
    screen->SetFont(font);
}

// ENTER is consumed even when a check failed, but the page stays, so the technician cannot move on
// that way. With SHIFT held the press is left to others.
bool FactoryTestScreenPage::EntryPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    PanelBase* panel = GetPanel();
    if (!IsEnterPress(input, pressed) || (panel != nullptr && panel->IsShifted()))
        return false;
    const FactoryTestScreenPage* owner = ScreenPageOf(this);
    if (owner != nullptr && owner->AllChecksPassed())
        Finish();
    return true;
}

// ----- End page. -----

FactoryTestScreenPage::EndPage::EndPage(PanelBase* panel, PanelObjectScreen* screen, const std::string& title)
    : PanelScreenPageBase(panel, screen)
{
    SetTitle(title);
}

void FactoryTestScreenPage::EndPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    DrawBackground();
    screen->DrawTextAt("Press ENTER to power off", 1, 24);
}

// Needs a panel, since the power-off request goes through it; without one, or with SHIFT held, the
// press is reported as not handled.
bool FactoryTestScreenPage::EndPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    PanelBase* panel = GetPanel();
    if (!IsEnterPress(input, pressed) || panel == nullptr || panel->IsShifted())
        return false;
    panel->RequestPowerOff();
    return true;
}

// ----- Error popup. -----

FactoryTestScreenPage::PopupMessageConfirmError::PopupMessageConfirmError(PanelBase* panel, PanelObjectScreen* screen)
    : PopupMessageBase(screen), mPanel(panel)
{
}

void FactoryTestScreenPage::PopupMessageConfirmError::ShowError(const std::string& title, const std::string& detail)
{
    // A timed message still on the screen is hidden first, so the two popups do not overlap.
    if (auto* frontPanel = dynamic_cast<FrontPanel*>(mPanel)) {
        TimedPopupMessage* message = frontPanel->GetMessagePopup();
        if (message != nullptr && message->IsShown())
            message->HideNow();
    }
    // The texts are stored before Show, so that DrawContents finds the new ones.
    mTitle = title;
    mDetail = detail;
    Show(kRect, false);
}

void FactoryTestScreenPage::PopupMessageConfirmError::DrawContents(const PanelRect& inner)
{
    PanelObjectScreen* screen = GetScreen();
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt(mTitle, 6, 20);
    screen->DrawTextAt(mDetail, 6, 31);
    screen->DrawTextAt("Press ENTER to continue", 6, 42);
    screen->SetFont(font);
}

// The order of the tests matters. SHIFT itself passes through, so its held state stays up to date;
// while it is held the other switches are swallowed, ENTER included, and the popup stays. Without
// SHIFT, an ENTER press closes it and the rest is consumed without effect.
bool FactoryTestScreenPage::PopupMessageConfirmError::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (!IsShown() || input == nullptr || input->GetIndex() == kShiftInput)
        return false;
    if (mPanel != nullptr && mPanel->IsShifted())
        return true;
    if (IsEnterPress(input, pressed))
        Hide();
    return true;
}

// ----- Loopback page. -----

MidiLoopbackPage::MidiLoopbackPage(PanelBase* panel, PanelObjectScreen* screen) : FactoryTestPageBase(panel, screen)
{
    SetTitle("MIDI Loopback");
}

FactoryTestScreenPage* MidiLoopbackPage::GetScreenPage() const
{
    return ScreenPageOf(this);
}

// The processor is shared through the group, so the page registers as listener when it becomes
// active.
void MidiLoopbackPage::ActivatePage()
{
    FactoryTestPageBase::ActivatePage();
    if (FactoryTestScreenPage* owner = GetScreenPage())
        owner->GetLoopback().SetListener(this);
}

void MidiLoopbackPage::DeactivatePage()
{
    FactoryTestPageBase::DeactivatePage();
    if (FactoryTestScreenPage* owner = GetScreenPage()) {
        // Cancelled before the listener is removed. The state returns to kIdle, so coming back to
        // the page offers a fresh start instead of an old result.
        owner->GetLoopback().Cancel();
        owner->GetLoopback().SetListener(nullptr);
    }
}

// Shows the start prompt or the result. While the run is delaying or waiting, just the background
// is drawn, which also clears the earlier text.
void MidiLoopbackPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    DrawBackground();
    FactoryTestScreenPage* owner = GetScreenPage();
    const int state = owner != nullptr ? owner->GetLoopback().GetState() : 0;
    const int font = screen->GetFont();
    if (state == FactoryTestScreenPage::MidiLoopbackProcessor::kIdle) {
        screen->SetFont(0);
        screen->DrawTextAt("Connect MIDI loopback", 1, 23);
        screen->DrawTextAt("Press ENTER to start", 1, 33);
    } else if (state == FactoryTestScreenPage::MidiLoopbackProcessor::kFinished) {
        screen->SetFont(0);
        screen->DrawTextAt(std::string("Result: ") + FactoryTestScreenPage::LoopbackResultText(mLastResult), 1, 18);
        screen->DrawTextAt(mLastResult != 0 ? "Press ENTER to retry" : "Press ENTER to proceed", 1, 33);
    }
    screen->SetFont(font);
}

// The result is stored even when the page is hidden, and before Draw, which reads it.
void MidiLoopbackPage::LoopbackFinished(int result)
{
    mLastResult = result;
    if (IsShown())
        Draw();
}

// ENTER does one of three things by state: it is ignored during a run, it moves on after a pass,
// and otherwise it starts a run. SHIFT with ENTER after a pass repeats the test.
bool MidiLoopbackPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (!IsEnterPress(input, pressed))
        return false;
    FactoryTestScreenPage* owner = GetScreenPage();
    if (owner == nullptr)
        return true;
    const int state = owner->GetLoopback().GetState();
    if (state == FactoryTestScreenPage::MidiLoopbackProcessor::kDelaying ||
        state == FactoryTestScreenPage::MidiLoopbackProcessor::kWaitingForEcho)
        return true;
    PanelBase* panel = GetPanel();
    const bool shifted = panel != nullptr && panel->IsShifted();
    if (state == FactoryTestScreenPage::MidiLoopbackProcessor::kFinished && mLastResult == 0 && !shifted) {
        // This is the test page's Finish, which moves on; the processor has a method of the same
        // name that ends a run.
        Finish();
        return true;
    }
    owner->GetLoopback().Start(0);
    // Redrawn at once to remove the prompt, since the next redraw from the processor comes with
    // the result.
    Draw();
    return true;
}

} // namespace Quorvane::CommonPanel
