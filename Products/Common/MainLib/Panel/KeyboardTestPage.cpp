/*
 * Leads a tester down the keyboard, one key at a time from the highest, and finishes once the
 * lowest has been played and released. HandleKeyEvent drives it: an accepted press puts the note
 * in mHeld, lowers mExpectedNote and starts the tone, and the release takes the note out again.
 * The prompt is worked out afresh from those two after each accepted press or its release.
 * ActivatePage has to run before key events count, since it picks the key range and empties mHeld.
 */
#include "Products/Common/MainLib/Panel/KeyboardTestPage.h"

#include <cmath>
#include <cstdio>

#include "Engine/Context/Context.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "System/MidiNoteText.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "platform/Microcontroller/KeyScannerLink.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr PanelRect kPromptRect{1, 24, 126, 10};
constexpr PanelRect kBarRect{1, 38, 126, 10};
constexpr PanelRect kKeyInfoRect{1, 54, 126, 10};

std::string NoteName(int note)
{
    return MidiNoteToText(note, true, true, 4);
}

} // namespace

KeyboardTestPage::KeyboardTestPage(PanelBase* panel, PanelObjectScreen* screen)
    : FactoryTestPageBase(panel, screen), mBar(screen, 0, kBarRect, 0, 1, 0.0f, 1.0f)
{
    SetTitle("Keyboard");
    mBar.SetStyle(1);
}

KeyboardTestPage::~KeyboardTestPage()
{
    mKeyListener.Uninstall();
    mBar.Cancel();
}

int KeyboardTestPage::ToneFrequency(int note)
{
    // Note 69 gives 440 Hz; note 96 is 27 semitones higher, 440 x 2^2.25, which rounds to 2093,
    // and note 36 gives 65.
    return static_cast<int>(std::lround(440.0 * std::pow(2.0, (note - 69) / 12.0)));
}

TestSignalGenerator* KeyboardTestPage::GetGenerator() const
{
    PanelBase* panel = GetPanel();
    SystemPreferences* preferences = panel != nullptr ? panel->GetSystemPreferences() : nullptr;
    return preferences != nullptr ? &preferences->GetTestSignalGenerator() : nullptr;
}

void KeyboardTestPage::ActivatePage()
{
    FactoryTestPageBase::ActivatePage();
    mKeyListener.Install();
    // Left set when the page is left: the test modes end in a restart or a
    // power-off.
    zarnPiBoard::messaging::SendKeyScannerProgramChange(kKeyScannerProgram);
    PanelBase* panel = GetPanel();
    ProductBaseWithBonjour* product = panel != nullptr ? ProductBaseWithBonjour::Find(panel->GetEngineContext()) : nullptr;
    // With no product to ask, 61 keys are assumed; any count other than 61 is handled as 37 keys.
    const bool keys61 = product == nullptr || product->GetKeyCount() == 61;
    mLowestNote = keys61 ? 36 : 48;
    mKeyCount = keys61 ? 61 : 37;
    // The test starts at the top key: 36 + 61 - 1 = 96, or 48 + 37 - 1 = 84 on the short keyboard.
    mExpectedNote = mLowestNote + mKeyCount - 1;
    mHeld.clear();
    DrawPrompt();
}

void KeyboardTestPage::DeactivatePage()
{
    // The listener goes first, so that a late key press cannot start a tone again after StopTone.
    mKeyListener.Uninstall();
    StopTone();
    mBar.Cancel();
    FactoryTestPageBase::DeactivatePage();
}

void KeyboardTestPage::Draw()
{
    ScreenDrawScope scope(GetScreen());
    if (!scope.Draws())
        return;
    DrawBackground();
    mBar.Draw();
    // The limits are divided by 127 just as DrawKeyInfo divides the velocity, so an accepted press
    // ends between the markers, at about 0.157 and 0.787.
    mBar.SetMarkers({{kLowestVelocity / 127.0f, 1}, {kHighestVelocity / 127.0f, 2}});
}

void KeyboardTestPage::DrawPrompt()
{
    std::string text;
    if (!mHeld.empty()) {
        text = "Release ";
        bool first = true;
        // The set is in ascending order, so walking it backwards lists the highest note first,
        // which is also the order in which the keys were accepted.
        for (auto note = mHeld.rbegin(); note != mHeld.rend(); ++note) {
            if (!first)
                text += ", ";
            text += NoteName(*note);
            first = false;
        }
        // Same limit as in HandleKeyEvent: with two keys held a third is asked for, with three
        // held only the releases are listed.
        if (!IsDone() && static_cast<int>(mHeld.size()) <= kMaxHeldBeforeNext)
            text += "; Press " + NoteName(mExpectedNote);
    } else if (!IsDone()) {
        text = "Press " + NoteName(mExpectedNote);
    }
    // Kept before the screen check, so GetPrompt is current even when nothing can be drawn.
    mPrompt = text;
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int font = screen->GetFont();
    screen->SetFont(1);
    screen->DrawText(text, kPromptRect, 0, true, false, false);
    screen->SetFont(font);
}

void KeyboardTestPage::DrawKeyInfo(int note, int velocity)
{
    mBar.SetValue(static_cast<float>(velocity) * (1.0f / 127.0f));
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    char text[32];
    std::snprintf(text, sizeof(text), "%s %u", NoteName(note).c_str(), static_cast<unsigned>(velocity));
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawText(text, kKeyInfoRect, 2, true, false, false);
    screen->SetFont(font);
}

void KeyboardTestPage::ClearKeyInfo()
{
    mBar.SetValue(0.0f);
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (scope.Draws())
        screen->ClearRect(kKeyInfoRect);
}

void KeyboardTestPage::StartTone(int note)
{
    if (TestSignalGenerator* generator = GetGenerator()) {
        TestSignalGenerator::Settings settings;
        settings.enable = true;
        settings.frequencyHz = ToneFrequency(note);
        settings.levelDb = kToneLevelDb;
        settings.channelSelect = TestSignalGenerator::kStereo;
        generator->Apply(settings);
    }
    // Recorded even without a generator, so the release handling works the same way.
    mSoundingNote = note;
}

void KeyboardTestPage::StopTone()
{
    if (TestSignalGenerator* generator = GetGenerator())
        generator->FindChildByName("Enable")->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    mSoundingNote = -1;
}

void KeyboardTestPage::HandleKeyEvent(bool down, int note, int velocity)
{
    if (down) {
        DrawKeyInfo(note, velocity);
        // A refused press changes neither mHeld nor mExpectedNote, so the same key stays due and
        // can be tried again.
        if (!IsDone() && static_cast<int>(mHeld.size()) <= kMaxHeldBeforeNext && note == mExpectedNote) {
            if (velocity < kLowestVelocity || velocity > kHighestVelocity) {
                ShowMessage("ERROR: Bad velocity");
                return;
            }
            mHeld.insert(note);
            --mExpectedNote;
            // The newest key takes over the tone; releasing an older one later leaves it sounding,
            // because mSoundingNote no longer matches.
            StartTone(note);
            DrawPrompt();
            return;
        }
        ShowMessage("ERROR: Wrong key");
        StopTone();
        return;
    }
    // Releases of refused keys end here, so they neither redraw the prompt nor finish the test.
    if (mHeld.erase(note) == 0)
        return;
    if (note == mSoundingNote)
        StopTone();
    DrawPrompt();
    // Playing the last key is not enough: the test finishes on the release that empties mHeld.
    if (IsDone() && mHeld.empty()) {
        ClearKeyInfo();
        Finish();
    }
}

} // namespace Quorvane::CommonPanel
