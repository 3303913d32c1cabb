/*
 * Steps through the test keys, each in two phases: phase 0 waits for the key held at full
 * pressure, phase 1 for the key up and pressure gone. Pressure and key events arrive separately;
 * each handler stores its part and calls Advance, which moves on only when both parts fit, so
 * their order does not matter.
 */
#include "Products/Common/MainLib/Panel/AftertouchTestPage.h"

#include "System/MidiNoteText.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr PanelRect kPromptRect{1, 24, 126, 10};
constexpr PanelRect kBarRect{1, 38, 126, 10};

} // namespace

AftertouchTestPage::AftertouchTestPage(PanelBase* panel, PanelObjectScreen* screen)
    : FactoryTestPageBase(panel, screen), mBar(screen, 0, kBarRect, 0, 1, 0.0f, 1.0f)
{
    SetTitle("Aftertouch");
}

AftertouchTestPage::~AftertouchTestPage()
{
    mKeyListener.Uninstall();
    mBar.Cancel();
}

void AftertouchTestPage::Restart()
{
    mBar.Cancel();
    mPhase = 0;
    // Key and pressure are forgotten as well, so the next key has to be proved by its own events.
    mKeyHeld = false;
    mValue = 0.0f;
    DrawPrompt();
}

void AftertouchTestPage::ActivatePage()
{
    FactoryTestPageBase::ActivatePage();
    mKeyListener.Install();
    mKeyIndex = 0;
    Restart();
}

void AftertouchTestPage::DeactivatePage()
{
    mBar.Cancel();
    mKeyListener.Uninstall();
    FactoryTestPageBase::DeactivatePage();
}

void AftertouchTestPage::Draw()
{
    ScreenDrawScope scope(GetScreen());
    if (!scope.Draws())
        return;
    DrawBackground();
    mBar.Draw();
    mBar.SetValue(mValue);
}

void AftertouchTestPage::DrawPrompt()
{
    const std::string name = MidiNoteToText(kKeys[static_cast<std::size_t>(mKeyIndex)], true, true, 4);
    mPrompt = mPhase == 0 ? "Apply max pressure to " + name : mPhase == 1 ? "Release " + name : std::string();
    PanelObjectScreen* screen = GetScreen();
    {
        ScreenDrawScope scope(screen);
        if (!scope.Draws())
            return;
        // The font is a setting of the screen itself, so the previous one is put back after the
        // prompt.
        const int font = screen->GetFont();
        screen->SetFont(1);
        screen->DrawText(mPrompt, kPromptRect, 0, true, false, false);
        screen->SetFont(font);
    }
    mBar.SetMarkers({{mPhase == 0 ? 1.0f : 0.0f, 0}});
}

bool AftertouchTestPage::HandleAnalog(PanelObjectInput* input, float value)
{
    if (input == nullptr || input->GetIndex() != kAftertouchInput)
        return false;
    mValue = value;
    mBar.SetValue(value);
    Advance();
    return true;
}

void AftertouchTestPage::HandleKeyEvent(bool down, int note, int velocity)
{
    // Another key going down only shows the error and leaves mKeyHeld alone; its release is
    // ignored.
    if (note == kKeys[static_cast<std::size_t>(mKeyIndex)])
        mKeyHeld = down;
    else if (down)
        ShowMessage("ERROR: Wrong key");
    Advance();
}

void AftertouchTestPage::Advance()
{
    // The comparisons are exact: a pressure of 0.99 does not pass.
    if (mPhase == 0 && mKeyHeld && mValue == 1.0f) {
        mPhase = 1;
        DrawPrompt();
    } else if (mPhase == 1 && !mKeyHeld && mValue == 0.0f) {
        if (++mKeyIndex >= static_cast<int>(kKeys.size())) {
            // Stays on the last key, because DrawPrompt and HandleKeyEvent index kKeys with it.
            mKeyIndex = static_cast<int>(kKeys.size()) - 1;
            Finish();
            return;
        }
        Restart();
    }
}

} // namespace Quorvane::CommonPanel
