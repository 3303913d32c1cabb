/*
 * Holds two test pages: a lab for setting the colour and trim of single LEDs, and a screen test
 * that SHIFT steps through. In the lab, SelectLed loads an LED's levels into the fields and
 * ApplyColor writes edited fields back, with mLoading keeping the first from setting off the
 * second. In the screen test, HandleSwitch advances mStage and Draw paints that stage, using
 * mCount as the animation step. Its timers do no drawing themselves but post work to a task queue,
 * which runs it only while the page is shown.
 */
#include "Products/Common/MainLib/Panel/LightTestPages.h"

#include <cmath>

#include "Engine/Context/Context.h"
#include "UI/Panel/Hardware/PanelMessageProcessor.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kLabFont = 1;

struct LabRow {
    const char* name;
    PanelRect nameRect;
    PanelRect valueRect;
    int maximum;
};

// Colour levels are percentages, while the trim runs to 127. The order sets the field numbers that
// SelectLed and ApplyColor rely on.
constexpr LabRow kColourRows[] = {
    {"R", {0, 22, 22, 10}, {22, 22, 22, 10}, 100},
    {"G", {0, 32, 22, 10}, {22, 32, 22, 10}, 100},
    {"B", {0, 42, 22, 10}, {22, 42, 22, 10}, 100},
    {"Trim", {0, 52, 22, 10}, {22, 52, 22, 10}, 127},
};

} // namespace

// ----- LED lab fields. -----

LedSelectValueField::LedSelectValueField(LedLabPage& page, const PanelRect& nameRect, const PanelRect& valueRect)
    : LocalStringListNameValueField(&page, kLabFont, "Led", nameRect, valueRect, nullptr), mLab(page)
{
    SetNameFont(kLabFont);
    SetValueFont(kLabFont);
}

void LedSelectValueField::ValueChanged()
{
    mLab.SelectLed(GetValue());
}

ColorValueField::ColorValueField(LedLabPage& page, const char* name, const PanelRect& nameRect,
                                 const PanelRect& valueRect, int maximum)
    : LocalNumberNameValueField(&page, kLabFont, name, nameRect, valueRect, nullptr), mLab(page)
{
    SetNameFont(kLabFont);
    SetValueFont(kLabFont);
    SetRange(0, maximum);
    SetCoarseStep(10);
}

void ColorValueField::ValueChanged()
{
    mLab.ApplyColor();
}

// ----- LED lab. -----

LedLabPage::LedLabPage(PanelBase* panel, PanelObjectScreen* screen, const LedLabEntry* entries, int count)
    : PanelScreenPageFieldEdit(panel, screen, 5), mEntries(entries), mCount(entries != nullptr ? count : 0)
{
    SetTitle("LED Lab");
    auto* select = new LedSelectValueField(*this, PanelRect{0, 12, 22, 10}, PanelRect{22, 12, 52, 10});
    // Strings are added in entry order, so the selected value is directly the row that SelectLed
    // expects.
    for (int i = 0; i < mCount; ++i)
        select->AddString(mEntries[i].name);
    SetField(0, select);
    // Field 0 is the LED choice, so row i becomes field i + 1: red is 1, green 2, blue 3 and trim
    // 4.
    for (int i = 0; i < 4; ++i)
        SetField(i + 1, new ColorValueField(*this, kColourRows[i].name, kColourRows[i].nameRect,
                                            kColourRows[i].valueRect, kColourRows[i].maximum));
}

LocalNumberNameValueField* LedLabPage::GetLevelField(int index) const
{
    return dynamic_cast<LocalNumberNameValueField*>(GetField(index));
}

// A trim set in the lab comes first, then the maximum brightness in the LED's descriptor, then the
// default. The map's key is the LED's index, not its row in the list.
int LedLabPage::GetTrim(int ledIndex) const
{
    const auto found = mTrims.find(ledIndex);
    if (found != mTrims.end())
        return found->second;
    PanelBase* panel = GetPanel();
    PanelMessageProcessor* processor = panel != nullptr ? panel->GetMessageProcessor() : nullptr;
    const TovikPi::PanelCommands::LedDescriptor* descriptor =
        processor != nullptr ? processor->GetLedDescriptor(ledIndex) : nullptr;
    return descriptor != nullptr ? descriptor->maxBrightness : kDefaultTrim;
}

void LedLabPage::AllLedsOff()
{
    PanelBase* panel = GetPanel();
    if (panel == nullptr)
        return;
    for (int i = 0; i < panel->GetLedCount(); ++i) {
        if (PanelObjectLed* led = panel->GetLed(i))
            led->SetColor(0, 0.0f, 0.0f, 0.0f);
    }
}

void LedLabPage::SelectLed(int row)
{
    // ActivatePage moves the selection with mLoading set, so the change it causes is ignored here.
    if (mLoading || row < 0 || row >= mCount)
        return;
    mRow = row;
    PanelBase* panel = GetPanel();
    PanelObjectLed* led = panel != nullptr ? panel->GetLed(mEntries[row].ledIndex) : nullptr;
    const LedColour colour = led != nullptr ? led->GetColour() : LedColour::Off();
    // Filling the fields can raise ValueChanged; without the flag ApplyColor would write a
    // half-loaded colour to the LED and store a wrong trim.
    mLoading = true;
    const float levels[3] = {colour.red, colour.green, colour.blue};
    for (int i = 0; i < 3; ++i) {
        // A level of 0.5 shows as 50. Rounding instead of cutting off keeps a level made from n *
        // 0.01 at n when it is read back.
        if (LocalNumberNameValueField* field = GetLevelField(i + 1))
            field->SetValue(static_cast<int>(std::lround(levels[i] * 100.0f)), true);
    }
    if (LocalNumberNameValueField* trim = GetLevelField(4))
        trim->SetValue(GetTrim(mEntries[row].ledIndex), true);
    mLoading = false;
}

void LedLabPage::ApplyColor()
{
    if (mLoading || mRow < 0 || mRow >= mCount)
        return;
    PanelBase* panel = GetPanel();
    PanelObjectLed* led = panel != nullptr ? panel->GetLed(mEntries[mRow].ledIndex) : nullptr;
    if (led == nullptr)
        return;
    const int trim = GetLevelField(4) != nullptr ? GetLevelField(4)->GetValue() : kDefaultTrim;
    // Remembered per LED, so GetTrim finds it when this LED is selected again.
    mTrims[mEntries[mRow].ledIndex] = trim;
    const auto level = [this](int field) {
        return GetLevelField(field) != nullptr ? GetLevelField(field)->GetValue() * 0.01f : 0.0f;
    };
    led->SetColorAndTrim(0, trim, level(1), level(2), level(3));
}

void LedLabPage::ActivatePage()
{
    PanelScreenPageFieldEdit::ActivatePage();
    // Colours go dark before SelectLed reads them, but trims set earlier in mTrims are kept.
    AllLedsOff();
    if (auto* select = dynamic_cast<LedSelectValueField*>(GetField(0))) {
        mLoading = true;
        select->SetValue(mRow, true);
        mLoading = false;
    }
    // Needed because the selection above was set with mLoading on and so loaded no levels.
    SelectLed(mRow);
}

void LedLabPage::DeactivatePage()
{
    AllLedsOff();
    PanelScreenPageFieldEdit::DeactivatePage();
}

// ----- Screen test. -----

OledTestPage::OledTestPage(PanelBase* panel, PanelObjectScreen* screen)
    : FactoryTestPageBase(panel, screen), mBlinker(*panel)
{
    SetTitle("OLED Screen");
    // Works as a one-shot: the callback stops its own timer, and passes false because waiting for
    // a running callback from inside it would never end. The posted work then accepts SHIFT again
    // and lets its LED blink.
    mStageTimer = SharedThreadTimer::CreateFunctionCallTimer([this] {
        mStageTimer->Stop(false);
        Post([this] {
            mBusy = false;
            ArmBlinker();
        });
    });
    mAnimationTimer = SharedThreadTimer::CreateFunctionCallTimer([this] {
        Post([this] {
            ++mCount;
            Draw();
        });
    });
}

OledTestPage::~OledTestPage()
{
    // The callbacks use this page, so each timer is stopped with a wait before the members go
    // away.
    mStageTimer->Stop(true);
    mAnimationTimer->Stop(true);
    mBlinker.Stop(true);
}

void OledTestPage::Post(std::function<void()> work)
{
    PanelBase* panel = GetPanel();
    if (panel == nullptr)
        return;
    panel->GetEngineContext().GetSubrateTaskQueue().Post(&mTaskOwner, [this, work = std::move(work)] {
        // Checked when the work runs, not when it is posted, so work still queued when the page is
        // left does nothing.
        if (IsShown())
            work();
    });
}

void OledTestPage::ArmBlinker()
{
    // Toggle reads the blinker's plain fields on the panel's thread, so blinking is stopped before
    // they are changed.
    if (mBlinker.IsRunning())
        mBlinker.StopBlinking();
    mBlinker.ledId = kShiftLed;
    mBlinker.ledState = false;
    mBlinker.onTicks = 1;
    mBlinker.offTicks = 1;
    // The first tick takes the countdown from 1 to 0 and lights the LED; with both lengths at 1 it
    // then changes on each tick.
    mBlinker.SetCountdown(1);
    mBlinker.Start(kBlinkMs);
}

void OledTestPage::ActivatePage()
{
    // Reset ahead of the base call, so any drawing from here on starts at stage 0.
    mStage = 0;
    mBusy = false;
    mCount = 0;
    FactoryTestPageBase::ActivatePage();
    ArmBlinker();
}

void OledTestPage::DeactivatePage()
{
    FactoryTestPageBase::DeactivatePage();
    // Stages 4 and 5 change the contrast, which would otherwise carry over to the next page.
    if (PanelObjectScreen* screen = GetScreen())
        screen->SetContrast(kNormalContrast);
    if (mBlinker.IsRunning())
        mBlinker.StopBlinking();
    mStageTimer->Stop(true);
    mAnimationTimer->Stop(true);
}

bool OledTestPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (!pressed || input == nullptr || input->GetIndex() != kShiftInput || mBusy)
        return false;
    // Five presses step through stages 1 to 5; the sixth ends the test and goes back to stage 0.
    if (++mStage > 5) {
        Finish();
        if (PanelObjectScreen* screen = GetScreen())
            screen->SetContrast(kNormalContrast);
        mStage = 0;
        return false;
    }
    if (mBlinker.IsRunning())
        mBlinker.StopBlinking();
    // The old stage's animation stops and the count returns to 0, which tells Draw to set up the
    // new stage; stages 3 and 4 start the timer again there.
    mAnimationTimer->Stop(true);
    mCount = 0;
    mBusy = true;
    mStageTimer->Start(mStage == 4 ? kSweepBusyMs : kBusyMs);
    Draw();
    return false;
}

// Draws lit runs along the bottom row that grow by one pixel after every third run. The gap uses
// the length already grown: pixels 0, 2 and 4 are lit, then 7-8, 11-12 and 15-16, then 20-22.
void OledTestPage::DrawRuler()
{
    PanelObjectScreen* screen = GetScreen();
    const int w = screen->GetWidth();
    const int y = screen->GetHeight() - 1;
    int length = 1;
    int litRuns = 0;
    int x = 0;
    while (x < w) {
        // The second condition cuts the last run off at the right edge.
        for (int i = 0; i < length && x < w; ++i, ++x)
            screen->DrawPixel(x, y);
        if (++litRuns % 3 == 0)
            ++length;
        x += length;
    }
}

void OledTestPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int colour = screen->GetDrawColour();
    screen->SetDrawColour(1);
    const int w = screen->GetWidth();
    const int h = screen->GetHeight();
    switch (mStage) {
    case 0: {
        const int font = screen->GetFont();
        DrawBackground();
        screen->DrawTextAt("Press SHIFT to start", 1, 33);
        screen->SetFont(font);
        break;
    }
    case 1:
        screen->ClearScreen();
        screen->DrawRect(PanelRect{0, 0, w, h}, 1);
        break;
    case 2:
        screen->ClearScreen();
        break;
    case 3:
        // The pattern is drawn once, with odd rows starting one pixel further right; later ticks
        // only invert the screen.
        if (mCount == 0) {
            screen->ClearScreen();
            for (int y = 0; y < h; ++y)
                screen->DrawLine(y % 2, y, w - 1, y, 1);
            mAnimationTimer->Start(kCheckerMs);
        } else {
            screen->InvertRect(PanelRect{0, 0, w, h}, true);
        }
        break;
    case 4: {
        if (mCount == 0) {
            screen->ClearScreen();
            screen->DrawTextAt("Contrast:", 1, 23);
            mAnimationTimer->Start(kSweepStepMs);
            screen->DrawRect(PanelRect{0, 33, w, 30}, 1);
        }
        // The sweep repeats every ten ticks: at count 3 the contrast is 30 below normal and the
        // text reads 70, and count 10 is back at 100.
        const int k = mCount % 10;
        screen->SetContrast(kNormalContrast - 10 * k);
        screen->DrawText(std::to_string(100 - 10 * k), PanelRect{45, 23, 30, 10}, 0, true, false, false);
        break;
    }
    case 5:
        screen->SetContrast(kRulerContrast);
        screen->ClearScreen();
        screen->DrawLine(0, 0, w - 1, 0, 0);
        DrawRuler();
        break;
    default:
        break;
    }
    // The drawing colour belongs to the screen, so the value found on entry is put back.
    screen->SetDrawColour(colour);
}

} // namespace Quorvane::CommonPanel
