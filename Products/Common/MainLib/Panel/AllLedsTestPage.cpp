/*
 * Lights the panel's LEDs in stages that Step 16 moves along, ending in a cycle over a table of
 * colour LEDs. In the cycle each timer callback posts a CycleTick to the sub-rate task queue, and
 * the tick darkens the current LED, moves on, lights the next and starts the timer again. The step
 * and phase therefore advance in the queued task and not in the timer's callback.
 */
#include "Products/Common/MainLib/Panel/AllLedsTestPage.h"

#include "Engine/Context/Context.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

// A null table counts as empty, so testing an index against mCount is enough before reading
// mSteps.
AllLedsTestPage::AllLedsTestPage(PanelBase* panel, PanelObjectScreen* screen, const RgbLedTestStep* steps,
                                 unsigned count)
    : FactoryTestPageBase(panel, screen), mSteps(steps), mCount(steps != nullptr ? count : 0)
{
    SetTitle("All LEDs");
    mTimer = SharedThreadTimer::CreateFunctionCallTimer([this] {
        // Makes each start a single shot, since CycleTick restarts it with the next step's own
        // time. It must not wait here, as it would be waiting for this very callback.
        mTimer->Stop(false);
        PanelBase* owner = GetPanel();
        if (owner == nullptr)
            return;
        // Whether the page is shown is tested when the task runs, because the page may be left
        // after the post.
        owner->GetEngineContext().GetSubrateTaskQueue().Post(&mToken, [this] {
            if (IsShown())
                CycleTick();
        });
    });
}

AllLedsTestPage::~AllLedsTestPage()
{
    mTimer->Stop(true);
}

void AllLedsTestPage::ActivatePage()
{
    mState = kAllOn;
    SetAllLeds(0, 1.0f);
    FactoryTestPageBase::ActivatePage();
}

void AllLedsTestPage::DeactivatePage()
{
    // The timer's callback only posts: waiting for it here cannot wait on
    // the tree lock this thread holds.
    mTimer->Stop(true);
    mState = kIdle;
    SetAllLeds(0, 0.0f);
    FactoryTestPageBase::DeactivatePage();
}

void AllLedsTestPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    DrawBackground();
    const char* line = mState == kAllOn ? "All LEDs max brightness"
                       : mState == kAllOff ? "All LEDs off"
                       : mState == kCycle  ? "Cycle green and blue LEDs"
                                           : nullptr;
    if (line == nullptr)
        return;
    screen->DrawTextAt(line, 1, 23);
    if (mState != kCycle || mCompleted)
        screen->DrawTextAt("Press STEP 16", 1, 33);
}

bool AllLedsTestPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    PanelBase* panel = GetPanel();
    if (!pressed || input == nullptr || input->GetIndex() != kStep16Input || (panel != nullptr && panel->IsShifted()))
        return false;
    if (mState == kAllOn) {
        mState = kAllOff;
        SetAllLeds(kOffFadeMs, 0.0f);
        Draw();
    } else if (mState == kAllOff) {
        // Without colour LEDs there is nothing to cycle, so the second press already ends the
        // test.
        if (mCount == 0) {
            Finish();
        } else {
            StartCycle();
            Draw();
        }
    } else if (mState == kCycle && mCompleted) {
        Finish();
    }
    return false;
}

int AllLedsTestPage::StepTimeMs() const
{
    // The index may equal mCount: that is the dark pause after the last LED, and it has no table
    // entry.
    if (mStepIndex >= mCount)
        return kLongStepMs;
    return mSteps[mStepIndex].longStep == 1 ? kLongStepMs : kShortStepMs;
}

void AllLedsTestPage::StartCycle()
{
    mState = kCycle;
    SetAllLeds(0, 0.0f);
    mCompleted = false;
    mPhase = 0;
    mStepIndex = 0;
    LightStep();
    // Started after the index is reset, because StepTimeMs reads it.
    mTimer->Start(StepTimeMs());
}

void AllLedsTestPage::LightStep()
{
    if (mStepIndex >= mCount)
        return;
    PanelBase* panel = GetPanel();
    PanelObjectLed* led = panel != nullptr ? panel->GetLed(mSteps[mStepIndex].ledIndex) : nullptr;
    if (led != nullptr)
        led->SetColor(0, 0.0f, mPhase == 0 ? 1.0f : 0.0f, mPhase == 1 ? 1.0f : 0.0f);
}

void AllLedsTestPage::CycleTick()
{
    // A tick posted before the page was left can run once it is shown again, when the state is
    // kAllOn.
    if (mState != kCycle)
        return;
    const bool wasCompleted = mCompleted;
    if (mStepIndex < mCount) {
        PanelBase* panel = GetPanel();
        if (PanelObjectLed* led = panel != nullptr ? panel->GetLed(mSteps[mStepIndex].ledIndex) : nullptr)
            led->SetColor(0, 0.0f, 0.0f, 0.0f);
    }
    // The wrap comes one step past the table: with 2 LEDs the index runs 0, 1, 2 (dark), then 0 in
    // the other colour.
    const unsigned next = mStepIndex + 1;
    if (mPhase == 0) {
        if (next > mCount) {
            mStepIndex = 0;
            mPhase = 1;
        } else {
            mStepIndex = next;
        }
    } else {
        // Set on leaving the last blue LED, before the dark pause; with 2 LEDs that is the fifth
        // tick. The cycle then carries on, and the flag stays set.
        if (mCount > 0 && mStepIndex == mCount - 1)
            mCompleted = true;
        if (next > mCount) {
            mStepIndex = 0;
            mPhase = 0;
        } else {
            mStepIndex = next;
        }
    }
    LightStep();
    mTimer->Start(StepTimeMs());
    // Redrawn once, on the change, to add the Step 16 line.
    if (mCompleted && !wasCompleted)
        Draw();
}

} // namespace Quorvane::CommonPanel
