/*
 * Drives a test signal generator from a row of step buttons, with one selection deciding the
 * settings sent, the lit LED and the name drawn. A button press is turned into a selection, which
 * then updates LEDs, generator and screen in that order. The edit fields are bound to the
 * generator's own parameters, so hand edits live there and are copied into the custom preset only
 * when that preset or the page is left. Activation applies the current selection again and
 * deactivation switches the signal off, so the selection outlasts a page change.
 */
#include "Products/Common/MainLib/Panel/ServiceAudioTestPage.h"

#include "Engine/Preferences/SystemPreferences.h"
#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr PanelRect kPresetNameRect{1, 13, 126, 10};

TestSignalGenerator::Settings Signal(bool enable, int hz, float db, int channels)
{
    TestSignalGenerator::Settings settings;
    settings.enable = enable;
    settings.frequencyHz = hz;
    settings.levelDb = db;
    settings.channelSelect = channels;
    return settings;
}

// The label drawn and the generator child looked up are kept apart because they can differ, as for
// "Channel" and "Channel Select".
struct FieldRow {
    const char* name;
    const char* child;
    PanelRect nameRect;
    PanelRect valueRect;
};

constexpr FieldRow kFields[] = {
    {"Enable", "Enable", {0, 22, 71, 10}, {71, 22, 22, 10}},
    {"Frequency", "Frequency", {0, 32, 71, 10}, {71, 32, 42, 10}},
    {"Level", "Level", {0, 42, 71, 10}, {71, 42, 42, 10}},
    {"Channel", "Channel Select", {0, 52, 71, 10}, {71, 52, 42, 10}},
};

} // namespace

const std::array<ServiceAudioTestPage::Preset, ServiceAudioTestPage::kCustomPreset>& ServiceAudioTestPage::GetPresets()
{
    // Array positions are the selection numbers, so the order must agree with the LED and input
    // mappings. The first entry keeps the signal disabled; only the two crosstalk entries use a
    // channel value other than 0.
    static const std::array<Preset, kCustomPreset> presets = {{
        {"Noise Level", Signal(false, 997, -6.0f, 0)},
        {"Max Level / THD+N (Line)", Signal(true, 997, 0.0f, 0)},
        {"Max Lvl / THD+N (Headphones)", Signal(true, 997, -2.0f, 0)},
        {"Reference Freq Response", Signal(true, 997, -6.0f, 0)},
        {"Low Freq Response", Signal(true, 20, -6.0f, 0)},
        {"High Freq Response", Signal(true, 20000, -6.0f, 0)},
        {"Crosstalk (L)", Signal(true, 997, -6.0f, 1)},
        {"Crosstalk (R)", Signal(true, 997, -6.0f, 2)},
    }};
    return presets;
}

int ServiceAudioTestPage::SelectionOfInput(int input)
{
    // The last button is tested first because it maps to selection 0. Inputs 36 to 43 then give 1
    // to 8, and 44 to 50 fall through to -1.
    if (input == kLastStepInput)
        return 0;
    if (input >= kFirstStepInput && input < kFirstStepInput + kCustomPreset)
        return input - kFirstStepInput + 1;
    return -1;
}

int ServiceAudioTestPage::LedOfSelection(int selection)
{
    // Step 16's LED for "Noise Level", Step 1 to 8's for the others.
    return selection == 0 ? 43 : 27 + selection;
}

ServiceAudioTestPage::ServiceAudioTestPage(PanelBase* panel, PanelObjectScreen* screen, bool stepSectionFlag)
    : PanelScreenPageFieldEdit(panel, screen, 4), mStepSectionFlag(stepSectionFlag)
{
    SetTitle("Audio");
    // These values hold until the custom preset is first left, when the generator's current
    // settings replace them.
    mCustom = {"Custom", Signal(true, 440, -12.0f, 0)};
    TestSignalGenerator* generator = GetGenerator();
    for (int i = 0; i < 4; ++i) {
        const FieldRow& row = kFields[i];
        auto* field = new PanelScreenNameValueField(this, 0, row.name, row.nameRect, row.valueRect, nullptr);
        SetField(i, field);
        // Without a generator the field is still created and registered, but stays unbound.
        if (generator != nullptr)
            field->SetServerObject(AsServerObject(generator->FindChildByName(row.child)), false);
    }
}

TestSignalGenerator* ServiceAudioTestPage::GetGenerator() const
{
    PanelBase* panel = GetPanel();
    SystemPreferences* preferences = panel != nullptr ? panel->GetSystemPreferences() : nullptr;
    return preferences != nullptr ? &preferences->GetTestSignalGenerator() : nullptr;
}

const ServiceAudioTestPage::Preset& ServiceAudioTestPage::GetCurrentPreset() const
{
    // The custom preset is tested first since its number, 8, is one past the end of the fixed
    // array. SelectPreset keeps the selection within 0 to 8, so the index is valid.
    return mSelection == kCustomPreset ? mCustom : GetPresets()[static_cast<std::size_t>(mSelection)];
}

void ServiceAudioTestPage::TakeCustomFromGenerator()
{
    if (TestSignalGenerator* generator = GetGenerator())
        mCustom.settings = generator->GetSettings();
}

void ServiceAudioTestPage::Draw()
{
    ScreenDrawScope scope(GetScreen());
    if (!scope.Draws())
        return;
    PanelScreenPageFieldEdit::Draw();
    DrawPresetName();
}

void ServiceAudioTestPage::DrawPresetName()
{
    PanelObjectScreen* screen = GetScreen();
    // It opens its own draw scope because SelectPreset calls it directly, outside Draw.
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // The screen's font is shared state, so it is put back after the name is drawn.
    const int font = screen->GetFont();
    screen->SetFont(1);
    screen->DrawText(GetCurrentPreset().name, kPresetNameRect, 0, true, false, false);
    screen->SetFont(font);
}

void ServiceAudioTestPage::ActivatePage()
{
    auto* frontPanel = dynamic_cast<FrontPanel*>(GetPanel());
    FavoritesSection* steps = frontPanel != nullptr ? frontPanel->GetFavoritesSection() : nullptr;
    // The step LEDs are cleared before the preset LEDs are set; the other way round, the clearing
    // could wipe the selected preset's light.
    if (mStepSectionFlag && steps != nullptr)
        steps->ClearStepLeds();
    PanelScreenPageFieldEdit::ActivatePage();
    UpdatePresetLeds();
    ApplyPreset();
}

void ServiceAudioTestPage::DeactivatePage()
{
    // The settings must be taken before the generator is disabled below, or the custom preset
    // would be stored with its signal off and stay silent on the next activation.
    if (mSelection == kCustomPreset)
        TakeCustomFromGenerator();
    PanelBase* panel = GetPanel();
    for (int selection = 0; selection < kPresetCount; ++selection) {
        if (PanelObjectLed* led = panel != nullptr ? panel->GetLed(LedOfSelection(selection)) : nullptr)
            led->SetColor(0, 0.0f, 0.0f, 0.0f);
    }
    if (TestSignalGenerator* generator = GetGenerator())
        generator->FindChildByName("Enable")->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    PanelScreenPageFieldEdit::DeactivatePage();
    auto* frontPanel = dynamic_cast<FrontPanel*>(panel);
    FavoritesSection* steps = frontPanel != nullptr ? frontPanel->GetFavoritesSection() : nullptr;
    // This runs after the preset LEDs were turned off, so the step section redraws its own state
    // last.
    if (mStepSectionFlag && steps != nullptr)
        steps->UpdateLeds();
}

void ServiceAudioTestPage::UpdatePresetLeds()
{
    PanelBase* panel = GetPanel();
    if (panel == nullptr)
        return;
    for (int selection = 0; selection < kPresetCount; ++selection) {
        if (PanelObjectLed* led = panel->GetLed(LedOfSelection(selection))) {
            const float level = selection == mSelection ? 1.0f : 0.0f;
            led->SetColor(0, level, level, level);
        }
    }
}

void ServiceAudioTestPage::ApplyPreset()
{
    if (TestSignalGenerator* generator = GetGenerator())
        generator->Apply(GetCurrentPreset().settings);
}

void ServiceAudioTestPage::SelectPreset(int selection)
{
    if (selection < 0 || selection >= kPresetCount)
        return;
    // Leaving "Custom" saves the dialled settings while the generator still holds them, since
    // ApplyPreset overwrites them. Pressing its button again saves and reapplies the same
    // settings, so nothing is lost.
    if (mSelection == kCustomPreset)
        TakeCustomFromGenerator();
    mSelection = selection;
    UpdatePresetLeds();
    ApplyPreset();
    DrawPresetName();
}

bool ServiceAudioTestPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (input == nullptr || input->GetIndex() < kFirstStepInput || input->GetIndex() > kLastStepInput)
        return false;
    PanelBase* panel = GetPanel();
    // Releases and shifted presses are reported as handled but change nothing, so the whole step
    // row is claimed while this page handles switches. Buttons without a preset are also swallowed
    // below.
    if (!pressed || (panel != nullptr && panel->IsShifted()))
        return true;
    const int selection = SelectionOfInput(input->GetIndex());
    if (selection >= 0)
        SelectPreset(selection);
    return true;
}

} // namespace Quorvane::CommonPanel
