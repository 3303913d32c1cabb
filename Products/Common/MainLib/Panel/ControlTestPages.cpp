/*
 * Walks a factory tester through the panel's knobs, value encoder, switches with their LEDs,
 * wheels and damper pedal, one page per kind of control. Input reaches a page's Handle methods,
 * which move a small state machine on and redraw the prompt; the last step calls Finish. Numbers
 * that change quickly are drawn with a delay, by a timer whose callback posts DrawNumber to the
 * subrate task queue. Pedal reports take a similar way, through a listener that posts them to the
 * page.
 */
#include "Products/Common/MainLib/Panel/ControlTestPages.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "Engine/Context/Context.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/TimedPopupMessage.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kEnterInput = 9;
constexpr int kShiftInput = 8;
constexpr int kPreviousInput = 6;
constexpr int kNextInput = 7;
constexpr int kStep16Input = 51;
constexpr PanelRect kBarRect{1, 38, 126, 10};
constexpr PanelRect kPromptRect{1, 24, 126, 10};
constexpr int kAlignCentred = 6;
constexpr int kAlignCentre = 2;

std::string Upper(std::string text)
{
    // The cast is needed because toupper is undefined for negative arguments, and a plain char can
    // be negative for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A missing panel counts as not shifted, so callers can pass GetPanel() unchecked.
bool IsShifted(const PanelBase* panel)
{
    return panel != nullptr && panel->IsShifted();
}

// Draws under the screen lock with the font and colour restored.
template <class Drawing>
void DrawOn(PanelObjectScreen* screen, Drawing drawing)
{
    // The pages' Draw methods already hold a scope when they come here, so scopes have to nest. If
    // the scope does not draw, the callback is skipped altogether, so it must not change page
    // state that others rely on.
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int font = screen->GetFont();
    const int colour = screen->GetDrawColour();
    drawing(*screen);
    screen->SetFont(font);
    screen->SetDrawColour(colour);
}

} // namespace

// ----- Shared. -----

ControlTestPageBase::ControlTestPageBase(PanelBase* panel, PanelObjectScreen* screen)
    : FactoryTestPageBase(panel, screen), mErrorPopup(panel, screen)
{
    // Stopping the timer inside its own callback makes it fire once per start. The callback does
    // not draw itself but posts the drawing, which also brings the shown check of Post into play.
    mNumberTimer = SharedThreadTimer::CreateFunctionCallTimer([this] {
        PanelSettlingDelays::Firing firing(*mNumberSettling);
        mNumberTimer->Stop(false);
        Post([this] { DrawNumber(); });
    });
    // Needs the timer, so it comes second. The callback above dereferences it, so the timer must
    // not be started before this line has run.
    mNumberSettling = std::make_unique<PanelSettlingDelays::Entry>(panel, *mNumberTimer);
}

ControlTestPageBase::~ControlTestPageBase()
{
    // The callback captures this page and uses mNumberSettling, which is destroyed before
    // mNumberTimer, so the timer has to be stopped before the members go.
    mNumberTimer->Stop(true);
}

void ControlTestPageBase::Post(std::function<void()> work)
{
    PanelBase* panel = GetPanel();
    if (panel == nullptr)
        return;
    panel->GetEngineContext().GetSubrateTaskQueue().Post(&mTaskOwner, [this, work = std::move(work)] {
        // Tested when the task runs, not when it is posted: work queued just before the page
        // closes then does nothing.
        if (IsShown())
            work();
    });
}

void ControlTestPageBase::StartNumberTimer()
{
    // A running timer is left alone, so a steady stream of changes cannot push the redraw back.
    // Changes at 0, 5 and 15 ms give one redraw at about 20 ms, which shows the latest value.
    mNumberTimer->StartIfStopped(kNumberRedrawMs);
}

void ControlTestPageBase::StopNumberTimer()
{
    mNumberTimer->Stop(true);
}

void ControlTestPageBase::ShowError(const std::string& title, const std::string& detail)
{
    // The first error stays up and later ones are dropped meanwhile, so a burst of wrong input
    // does not overwrite the message being read.
    if (!mErrorPopup.IsShown())
        mErrorPopup.ShowError(title, detail);
}

void ControlTestPageBase::HideErrorPopup()
{
    if (mErrorPopup.IsShown())
        mErrorPopup.Hide();
}

std::string ControlTestPageBase::InputName(int index) const
{
    PanelBase* panel = GetPanel();
    return panel != nullptr ? panel->GetInputName(index).first : std::string();
}

// ----- Knobs. -----

KnobTestPage::KnobTestPage(PanelBase* panel, PanelObjectScreen* screen, const KnobTestStep* steps, int count)
    : ControlTestPageBase(panel, screen), mSteps(steps), mCount(steps != nullptr ? count : 0),
      mBar(screen, 0, kBarRect, 0, 1, 0.0f, 1.0f)
{
    SetTitle("Knobs");
}

KnobTestPage::~KnobTestPage()
{
    mBar.Cancel();
}

int KnobTestPage::KnobValue(float position)
{
    if (!(position > 0.0f))
        return 0;
    if (position >= 1.0f)
        return 100;
    return std::clamp(static_cast<int>(std::floor(position * 99.0f)) + 1, 1, 99);
}

void KnobTestPage::SetFromPosition(float position)
{
    mValue = KnobValue(position);
    // The bar takes the exact position at once; only the number waits for the timer.
    mBar.SetValue(position);
    StartNumberTimer();
}

void KnobTestPage::ActivatePage()
{
    mStep = 0;
    mPhase = 0;
    mSeen = false;
    // A null table has set mCount to 0, so mSteps[0] is read only behind this check. Starting from
    // the knob's present position keeps a number from an earlier visit off the screen.
    if (mCount > 0) {
        if (PanelObjectInput* input = GetPanel() != nullptr ? GetPanel()->GetInput(mSteps[0].input) : nullptr)
            SetFromPosition(input->GetValue());
    }
    ControlTestPageBase::ActivatePage();
}

void KnobTestPage::DeactivatePage()
{
    ControlTestPageBase::DeactivatePage();
    mBar.Cancel();
    StopNumberTimer();
}

void KnobTestPage::DrawPrompt()
{
    DrawOn(GetScreen(), [this](PanelObjectScreen& screen) {
        screen.SetFont(0);
        screen.DrawText(mPhase == 0 ? "Turn knob clockwise:" : "Turn knob counterclockwise:", PanelRect{1, 13, 126, 10},
                        0, true, false, false);
    });
    // The marker sits at the end the knob has to reach: 1.0 in phase 0, 0.0 in phase 1.
    mBar.SetMarkers({{mPhase == 0 ? 1.0f : 0.0f, 0}});
}

void KnobTestPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    DrawBackground();
    mBar.Draw();
    // Only the displayed number is kept, so the bar is set back from it: 50 becomes 0.5.
    mBar.SetValue(static_cast<float>(mValue) * 0.01f);
    DrawPrompt();
    DrawOn(screen, [this](PanelObjectScreen& s) {
        s.SetFont(0);
        // After the last knob mStep equals mCount, and a redraw must not index the table then.
        if (mStep < mCount)
            s.DrawTextAt(Upper(mSteps[mStep].name), 1, 24);
    });
    DrawNumber();
}

void KnobTestPage::DrawNumber()
{
    DrawOn(GetScreen(), [this](PanelObjectScreen& screen) {
        screen.SetFont(0);
        screen.DrawText(std::to_string(mValue), PanelRect{44, 52, 40, 10}, kAlignCentred, true, false, false);
    });
}

// Follows the current knob and moves the test on. Phase 0 waits for exactly 1.0 and phase 1 for
// exactly 0.0; after that the next table entry begins, or Finish ends the test. It returns true on
// every path, so knob moves count as handled even when they are ignored.
bool KnobTestPage::HandleAnalog(PanelObjectInput* input, float value)
{
    if (input == nullptr || mStep >= mCount)
        return true;
    if (input->GetIndex() != mSteps[mStep].input) {
        ShowError(kIncorrectInput, InputName(input->GetIndex()));
        return true;
    }
    const int old = mValue;
    SetFromPosition(value);
    // While an error is up the value still follows the knob, but jumps and end positions do not
    // count. The next move after it is then compared with where the knob really is.
    if (mErrorPopup.IsShown())
        return true;
    // The limit applies to displayed numbers: 30 to 50 passes, 30 to 51 is reported. mSeen is
    // false for a knob's first move, so the position read at the start of a step is not used as a
    // baseline.
    if (mSeen && std::abs(mValue - old) > kJumpLimit)
        ShowError("ERROR: Value jump > 20", std::to_string(old) + "->" + std::to_string(mValue));
    mSeen = true;
    if (mPhase == 0) {
        if (value == 1.0f) {
            mPhase = 1;
            DrawPrompt();
        }
    } else if (value == 0.0f) {
        if (++mStep < mCount) {
            mPhase = 0;
            // The old value belongs to the previous knob, so the first move of the new one must
            // not be checked for a jump.
            mSeen = false;
            if (PanelObjectInput* next = GetPanel()->GetInput(mSteps[mStep].input))
                SetFromPosition(next->GetValue());
            Draw();
        } else {
            Finish();
        }
    }
    return true;
}

bool KnobTestPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    return mErrorPopup.HandleSwitch(input, pressed);
}

// ----- Rotary encoder. -----

RotaryEncoderTestPage::RotaryEncoderTestPage(PanelBase* panel, PanelObjectScreen* screen)
    : ControlTestPageBase(panel, screen)
{
    SetTitle("Rotary Encoder");
}

void RotaryEncoderTestPage::ActivatePage()
{
    ControlTestPageBase::ActivatePage();
    mPhase = 1;
    mCount = 0;
    // Drawn explicitly because phase and count are set only after the base call.
    Draw();
}

void RotaryEncoderTestPage::DeactivatePage()
{
    // Set first, so that a DrawNumber from here on blanks the prompt line and writes no count.
    mPhase = 0;
    HideErrorPopup();
    ControlTestPageBase::DeactivatePage();
    StopNumberTimer();
}

void RotaryEncoderTestPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    DrawBackground();
    if (mPhase == 1 || mPhase == 2) {
        DrawOn(screen, [this](PanelObjectScreen& s) {
            s.SetFont(0);
            s.DrawTextAt("Turn " + std::to_string(kSteps) + " steps", 1, 13);
            s.DrawTextAt(mPhase == 1 ? "clockwise" : "counterclockwise", 1, 23);
        });
    }
    // The number is drawn right below, so a pending delayed redraw has nothing left to do.
    mNumberTimer->Stop(true);
    DrawNumber();
}

void RotaryEncoderTestPage::DrawNumber()
{
    DrawOn(GetScreen(), [this](PanelObjectScreen& screen) {
        screen.SetFont(0);
        const PanelRect promptLine{1, 54, 126, 10};
        if (mPhase == 0) {
            screen.DrawText("", promptLine, 0, true, false, false);
            return;
        }
        // to_string writes a minus but no plus, so the plus is added by hand: 5 shows as "+5", -5
        // as "-5", and reaching the target in phase 1 as "+24 *".
        std::string text = (mCount > 0 ? "+" : "") + std::to_string(mCount);
        if (mCount == Target())
            text += " *";
        screen.DrawText(text, PanelRect{44, 38, 40, 10}, kAlignCentre, true, false, false);
        // Written on every redraw, with empty text off target, so that the ENTER hint does not
        // stay once the count has moved past 24.
        screen.DrawText(mCount == Target() ? "Press ENTER to proceed" : "", promptLine, 0, true, false, false);
    });
}

bool RotaryEncoderTestPage::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    if (mErrorPopup.IsShown())
        return true;
    if (input != nullptr && input->GetIndex() == kValueEncoderInput) {
        // Steps add up with their sign, so an overshoot can be turned back: 26 and then two steps
        // the other way give 24 again.
        mCount += delta.steps;
        StartNumberTimer();
    } else {
        ShowError(kIncorrectInput, "");
    }
    return true;
}

bool RotaryEncoderTestPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (mErrorPopup.HandleSwitch(input, pressed))
        return true;
    // Releases and shifted presses are reported as unhandled, which leaves them to the caller.
    if (input == nullptr || !pressed || IsShifted(GetPanel()))
        return false;
    if (input->GetIndex() == kEnterInput) {
        // Only the exact count passes, neither 23 nor 25. The count restarts at 0, so the second
        // phase runs from 0 to -24 and not from 24 back to 0.
        if (mPhase == 1 && mCount == kSteps) {
            mPhase = 2;
            mCount = 0;
            Draw();
        } else if (mPhase == 2 && mCount == -kSteps) {
            Finish();
        }
        return true;
    }
    if (input->GetIndex() == kResetInput) {
        // Clears the count of the current direction only; a clockwise phase already passed stays
        // passed.
        if (mPhase == 1 || mPhase == 2) {
            mCount = 0;
            DrawNumber();
        }
        return true;
    }
    return false;
}

// ----- Switches and LEDs. -----

SwitchLedTestPage::SwitchLedTestPage(PanelBase* panel, PanelObjectScreen* screen, const SwitchLedTestStep* steps,
                                     int count)
    : ControlTestPageBase(panel, screen), mSteps(steps), mCount(steps != nullptr ? count : 0)
{
    SetTitle("Switches/LEDs");
}

void SwitchLedTestPage::SetAllLeds(int fadeMs, float level)
{
    PanelBase* panel = GetPanel();
    if (panel == nullptr)
        return;
    for (int i = 0; i < panel->GetLedCount(); ++i) {
        if (PanelObjectLed* led = panel->GetLed(i))
            led->SetColor(fadeMs, level, level, level);
    }
}

void SwitchLedTestPage::SetRowLed(float level)
{
    // After the last row mRow equals mCount and there is no table entry to read. The release
    // handler and ActivatePage with an empty table rely on rows being checked here or before the
    // call.
    if (mRow >= mCount)
        return;
    const int index = mSteps[mRow].ledIndex;
    if (index < 0) {
        SetAllLeds(0, level);
        return;
    }
    PanelBase* panel = GetPanel();
    if (PanelObjectLed* led = panel != nullptr ? panel->GetLed(index) : nullptr)
        led->SetColor(0, level, level, level);
}

void SwitchLedTestPage::ActivatePage()
{
    mRow = 0;
    mAwaitingRelease = false;
    mAdvance = true;
    mHeld.clear();
    ControlTestPageBase::ActivatePage();
    // Everything goes dark before the first row lights up, so that the LED under test stands out.
    SetAllLeds(0, 0.0f);
    SetRowLed(1.0f);
}

void SwitchLedTestPage::DeactivatePage()
{
    SetAllLeds(0, 0.0f);
    ControlTestPageBase::DeactivatePage();
}

void SwitchLedTestPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    DrawBackground();
    if (mRow >= mCount)
        return;
    DrawOn(screen, [this](PanelObjectScreen& s) {
        s.SetFont(0);
        s.DrawTextAt(mAwaitingRelease ? "Release switch: " : "Press switch: ", 1, 13);
        s.DrawTextAt(Upper(mSteps[mRow].switchName), 1, 24);
        s.DrawTextAt("Observe LED: ", 1, 37);
        s.DrawTextAt(Upper(mSteps[mRow].ledName), 1, 48);
    });
}

// Shows the message and decides whether the row may still pass. A wrong press clears mAdvance; a
// wrong release sets it again only when nothing is held any more. With A expected, pressing A,
// then B, then releasing B leaves it false because A is still down, and releasing A repeats the
// row. Shift yields false, so the caller still gets to see it.
bool SwitchLedTestPage::Error(bool pressed, int index)
{
    TimedPopupMessage* popup = GetMessagePopup();
    if (popup != nullptr && !popup->IsShown())
        popup->ShowMessage(kIncorrectInput, kAlignCentred, 0, kMessageTimeoutMs);
    if (pressed)
        mAdvance = false;
    else if (mHeld.empty())
        mAdvance = true;
    return index != kShiftInput;
}

// A row passes when its switch goes down with nothing else held and comes up again with mAdvance
// still true. The row's LED is lit while the press is awaited and dark while the switch is held.
bool SwitchLedTestPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (input == nullptr || mRow >= mCount)
        return false;
    const int index = input->GetIndex();
    if (index == kPreviousInput || index == kNextInput) {
        // With shift down, previous and next are not tested but left to the caller, and a message
        // still showing is taken down first.
        if (mShiftHeld) {
            TimedPopupMessage* popup = GetMessagePopup();
            if (popup != nullptr && popup->IsShown())
                popup->HideNow();
            return false;
        }
        if (mRow == 0 && !pressed)
            return false;
    } else if (index == kShiftInput) {
        mShiftHeld = pressed;
        // On the first row a release can belong to a press made before the page opened, which
        // mHeld knows nothing of. Such releases are passed on without an error message.
        if (mRow == 0 && !pressed)
            return false;
    } else if (mRow == 0 && !pressed && (index == kEnterInput || index == kStep16Input)) {
        return false;
    }
    const SwitchLedTestStep& row = mSteps[mRow];
    if (pressed) {
        mHeld.push_back(index);
        // The index has just been added, so a size of 1 means that this switch is the only one
        // down.
        if (index == row.switchIndex && mHeld.size() == 1) {
            mAwaitingRelease = true;
            SetRowLed(0.0f);
            Draw();
            return true;
        }
        return Error(true, index);
    }
    // Removes every entry of this index, so a press reported twice does not leave the switch
    // marked as held.
    mHeld.erase(std::remove(mHeld.begin(), mHeld.end(), index), mHeld.end());
    if (index != row.switchIndex)
        return Error(false, index);
    mAwaitingRelease = false;
    SetRowLed(0.0f);
    if (mAdvance)
        ++mRow;
    // Rearmed for the next try, whether the row has passed or is repeated.
    mAdvance = true;
    if (mRow >= mCount) {
        Finish();
        return true;
    }
    SetRowLed(1.0f);
    Draw();
    return true;
}

// ----- Wheels. -----

WheelTestPage::WheelTestPage(PanelBase* panel, PanelObjectScreen* screen)
    : ControlTestPageBase(panel, screen), mBar(screen, 0, kBarRect, 0, 1, 0.0f, 1.0f)
{
    SetTitle("Wheels");
    mCentreTimer = SharedThreadTimer::CreateFunctionCallTimer([this] {
        mCentreTimer->Stop(false);
        Post([this] {
            // Checked again when the task runs: NextWheel leaves phase 0 or 1 behind, or finishes,
            // so a late task does not skip a wheel that has just begun.
            if (mPhase == 2)
                NextWheel();
        });
    });
}

WheelTestPage::~WheelTestPage()
{
    mCentreTimer->Stop(true);
    mBar.Cancel();
}

// Begins the current wheel from its present position. A wheel already at 1.0 starts in phase 1,
// since it might send no further report of its maximum. The time taken here starts the quiet
// period for wrong input.
void WheelTestPage::SetUpWheel()
{
    mCentreTimer->Stop(true);
    mBar.Cancel();
    PanelBase* panel = GetPanel();
    PanelObjectInput* input = panel != nullptr ? panel->GetInput(kWheels[mWheel]) : nullptr;
    mValue = input != nullptr ? input->GetValue() : 0.0f;
    mStepTime = panel != nullptr ? panel->Now() : 0.0;
    mPhase = mValue == 1.0f ? 1 : 0;
}

void WheelTestPage::ActivatePage()
{
    mWheel = 0;
    SetUpWheel();
    ControlTestPageBase::ActivatePage();
}

void WheelTestPage::DeactivatePage()
{
    HideErrorPopup();
    mBar.Cancel();
    ControlTestPageBase::DeactivatePage();
    mCentreTimer->Stop(true);
}

void WheelTestPage::DrawPrompt()
{
    // Both tables are indexed by mPhase, 0 to 2, and must stay in step. The last entry is used
    // only by the first wheel, as the second one finishes at its minimum.
    static const char* const prompts[] = {"Set wheel to maximum", "Set wheel to minimum", "Release wheel to center"};
    static const float markers[] = {1.0f, 0.0f, 0.5f};
    DrawOn(GetScreen(), [this](PanelObjectScreen& screen) {
        screen.SetFont(1);
        screen.DrawText(prompts[mPhase], kPromptRect, 0, true, false, false);
    });
    mBar.SetMarkers({{markers[mPhase], 0}});
}

void WheelTestPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    DrawBackground();
    DrawOn(screen, [this](PanelObjectScreen& s) {
        s.SetFont(1);
        s.DrawTextAt(Upper(InputName(kWheels[mWheel])), 1, 13);
    });
    mBar.Draw();
    mBar.SetValue(mValue);
    DrawPrompt();
}

void WheelTestPage::NextWheel()
{
    if (++mWheel >= 2) {
        // Put back to the last valid index, because Draw and HandleAnalog still use mWheel to
        // index kWheels after Finish.
        mWheel = 1;
        Finish();
        return;
    }
    SetUpWheel();
    Draw();
}

bool WheelTestPage::HandleAnalog(PanelObjectInput* input, float value)
{
    if (mErrorPopup.IsShown() || input == nullptr)
        return true;
    if (input->GetIndex() != kWheels[mWheel]) {
        PanelBase* panel = GetPanel();
        // Another input moving within the first second of a wheel's test is swallowed silently.
        // With a step begun at 5000 ms, an error shows only after 6000 ms.
        if (panel != nullptr && panel->Now() - mStepTime > kErrorQuietMs)
            ShowError(kIncorrectInput, InputName(input->GetIndex()));
        return true;
    }
    mValue = value;
    mBar.SetValue(value);
    if (mPhase == 0 && value == 1.0f) {
        mPhase = 1;
        DrawPrompt();
    } else if (mPhase == 1 && value == 0.0f) {
        if (mWheel == 0) {
            mPhase = 2;
            DrawPrompt();
        } else {
            NextWheel();
        }
    } else if (mPhase == 2) {
        // The wheel has to stay at exactly 0.5. Further reports of 0.5 leave the running timer
        // alone, while any other value stops it, so the 200 ms start anew.
        if (value == 0.5f)
            mCentreTimer->StartIfStopped(kCentreMs);
        else
            mCentreTimer->Stop(false);
    }
    return true;
}

bool WheelTestPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    return mErrorPopup.HandleSwitch(input, pressed);
}

// ----- Pedal. -----

void PedalTestPage::PedalListener::HandleDamperPedal(float position)
{
    // Capturing this local reference by reference binds the task to the page object itself, so the
    // task stays valid after the function has returned.
    PedalTestPage& page = mPage;
    PostToPage([&page, position] { page.PedalMoved(position); });
}

void PedalTestPage::PedalListener::HandleDamperPedalDetect(bool connected, zarnPiBoard::PedalPolarity polarity)
{
    PedalTestPage& page = mPage;
    const int value = static_cast<int>(polarity);
    PostToPage([&page, connected, value] { page.PedalDetected(connected, value); });
}

PedalTestPage::PedalTestPage(PanelBase* panel, PanelObjectScreen* screen)
    : ControlTestPageBase(panel, screen), mBar(screen, 0, kBarRect, 0, 1, 0.0f, 1.0f)
{
    SetTitle("Pedal");
}

PedalTestPage::~PedalTestPage()
{
    // Removed first, so that no further pedal report is handed to a page that is being destroyed.
    mListener.Uninstall();
    mBar.Cancel();
}

// Maps each half with its own slope so that 0.5 lands on 64 and 1.0 on 127. For example 0.25 gives
// 32, and 0.75 gives -31.5 + 127 = 95.5, rounded to 96. Positions outside 0 to 1 are held at the
// ends.
int PedalTestPage::PedalValue(float x)
{
    if (x < 0.0f)
        return 0;
    if (x > 1.0f)
        return 127;
    if (x <= 0.5f)
        return static_cast<int>(std::lround(x * 128.0f));
    return static_cast<int>(std::lround((x - 1.0f) * 126.0f + 127.0f));
}

void PedalTestPage::ActivatePage()
{
    ControlTestPageBase::ActivatePage();
    mConnected = false;
    mPolarity = 0;
    mSeen = false;
    mLastValue = 0;
    // The listener must be in place before the detect request at the end, or the answer could be
    // missed. The activation time is also taken before the request, as PedalDetected measures the
    // answer against it.
    mListener.Install();
    mState = 1;
    Draw();
    mActivationTime = GetPanel() != nullptr ? GetPanel()->Now() : 0.0;
    zarnPiBoard::messaging::RequestDamperPedalDetect();
}

void PedalTestPage::DeactivatePage()
{
    ControlTestPageBase::DeactivatePage();
    // State 0 has an empty prompt and no bar, so the Draw that follows clears the page's text and
    // cancels the bar.
    mState = 0;
    Draw();
    mListener.Uninstall();
    mBar.Cancel();
    StopNumberTimer();
}

// Handles plugging and unplugging. Connecting moves on from state 1; unplugging in states 2 to 5
// starts over at the plug-in prompt, and in state 6 it is the last step of the test.
void PedalTestPage::PedalDetected(bool connected, int polarity)
{
    mConnected = connected;
    mPolarity = polarity;
    if (mState == 1 && connected) {
        const double now = GetPanel() != nullptr ? GetPanel()->Now() : 0.0;
        // An answer within 100 ms of activation means the pedal was plugged in already, so the
        // test starts at once. A report after, say, 2500 ms is a fresh connection and waits for
        // ENTER in state 2.
        if (now - mActivationTime > kDetectWindowMs)
            mState = 2;
        else
            mState = mSeen && mLastValue < kOnValue ? 4 : 3;
        Draw();
    } else if (mState >= 2 && mState <= 5 && !connected) {
        mState = 1;
        Draw();
    } else if (mState == 6 && !connected) {
        mState = 0;
        Draw();
        Finish();
    }
}

// Moves at most one state per report, with 80 as the border between up and down. Starting in state
// 3, the values 0, 100, 0 lead to states 4, 5 and 6.
void PedalTestPage::PedalMoved(float position)
{
    const int value = PedalValue(position);
    const int before = mState;
    if (mState == 4 && value >= kOnValue)
        mState = 5;
    else if (mState == 3 && value < kOnValue)
        mState = 4;
    else if (mState == 5 && value < kOnValue)
        mState = 6;
    if (mState != before)
        Draw();
    // Values are recorded in every state, even when none is displayed, so that the later choice
    // between states 3 and 4 knows where the pedal is.
    if (!mSeen || value != mLastValue) {
        mSeen = true;
        mLastValue = value;
        if (mState >= 3 && mState <= 5) {
            mBar.SetValue(static_cast<float>(value) / 127.0f);
            StartNumberTimer();
        }
    }
}

bool PedalTestPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (!pressed || input == nullptr || input->GetIndex() != kEnterInput || IsShifted(GetPanel()) || mState != 2)
        return false;
    // A pedal known to be up starts with "Press pedal". One that is down, or has not reported yet,
    // must be released first.
    mState = mSeen && mLastValue < kOnValue ? 4 : 3;
    Draw();
    return true;
}

void PedalTestPage::Draw()
{
    // Indexed by mState, so the order has to match states 0 to 6.
    static const char* const prompts[] = {"",           "Plug in pedal", "Press ENTER to test pedal", "Release pedal",
                                          "Press pedal", "Release pedal", "Unplug pedal"};
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    DrawBackground();
    DrawOn(screen, [this](PanelObjectScreen& s) {
        s.SetDrawColour(1);
        s.SetFont(0);
        s.DrawTextAt(prompts[mState], 1, 24);
        if (mState >= 2 && mState <= 6 && mConnected) {
            s.SetFont(4);
            s.DrawTextAt(std::string("Polarity: ") + (mPolarity == 1 ? "(+)" : "(-) ZARN Standard"), 1, 13);
        }
    });
    if (mState >= 3 && mState <= 5) {
        mBar.Draw();
        // The first marker shows the switching point, 80 / 127 or about 0.63 of the bar; the
        // second is the far end.
        mBar.SetMarkers({{static_cast<float>(kOnValue) / 127.0f, 1}, {1.0f, 2}});
        mBar.SetValue(static_cast<float>(mLastValue) / 127.0f);
        StartNumberTimer();
    } else {
        mBar.Cancel();
    }
}

void PedalTestPage::DrawNumber()
{
    // A delayed redraw can arrive after the state has moved on, and the number belongs only to
    // states 3 to 5.
    if (mState < 3 || mState > 5 || !mSeen)
        return;
    DrawOn(GetScreen(), [this](PanelObjectScreen& screen) {
        screen.SetDrawColour(1);
        screen.SetFont(0);
        char text[24];
        // The border matches the state changes: 79 shows as "79 - Off" and 80 as "80 - On".
        std::snprintf(text, sizeof(text), "%d - %s", mLastValue, mLastValue > kOnValue - 1 ? "On" : "Off");
        screen.DrawText(text, PanelRect{44, 54, 40, 10}, kAlignCentred, true, false, false);
    });
}

} // namespace Quorvane::CommonPanel
