/*
 * Implements the inspection pages that a test station steps through over MIDI: internal test,
 * model and version, audio and power-off. The pages reach the station through their parent, the
 * factory test page, which also supplies the model identifier, the check results and the loopback.
 * The internal test runs by itself when its page opens and lets ENTER move on after it has passed.
 * The audio and power-off pages act on numbered item commands, and the version page answers
 * queries. What a page starts, such as the loopback or the test signal, it stops again when it is
 * left.
 */
#include "Products/Common/MainLib/Panel/InspectionPages.h"

#include <cstdio>

#include "Engine/Context/Context.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Products/Common/MainLib/Panel/CheckResultList.h"
#include "Products/Common/MainLib/Panel/InspectionMessages.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kEnterInput = 9;
constexpr int kContrast = 127;

// Key releases do not count, so one push of ENTER acts once.
bool IsEnterPress(const PanelObjectInput* input, bool pressed)
{
    return pressed && input != nullptr && input->GetIndex() == kEnterInput;
}

// channels is 0 for both sides, 1 for left and 2 for right, as FormatTestSignal prints it.
TestSignalGenerator::Settings Signal(bool enable, int hz, float db, int channels)
{
    TestSignalGenerator::Settings settings;
    settings.enable = enable;
    settings.frequencyHz = hz;
    settings.levelDb = db;
    settings.channelSelect = channels;
    return settings;
}

} // namespace

// ----- Item page base. -----

FactoryTestScreenPage* ZisItemPageBase::GetScreenPage() const
{
    // The result is null when there is no parent or the parent is another kind of page, so callers
    // test it before use.
    return dynamic_cast<FactoryTestScreenPage*>(GetParent());
}

void ZisItemPageBase::Send(const MidiMessage& message) const
{
    if (FactoryTestScreenPage* owner = GetScreenPage())
        owner->SendInspectionMessage(message);
}

void ZisItemPageBase::SendItemReport(int item, int state) const
{
    FactoryTestScreenPage* owner = GetScreenPage();
    if (owner == nullptr)
        return;
    owner->SendInspectionMessage(InspectionMessages::ItemStarted(owner->GetModelId(), item));
    owner->SendInspectionMessage(InspectionMessages::ItemState(owner->GetModelId(), state));
}

// ----- Internal test. -----

ZisInternalTestPage::ZisInternalTestPage(PanelBase* panel, PanelObjectScreen* screen) : ZisItemPageBase(panel, screen)
{
    SetTitle("Internal");
}

void ZisInternalTestPage::ActivatePage()
{
    // Cleared on every entry, so a pass from an earlier visit does not let ENTER skip the new
    // test.
    mPassed = false;
    ZisItemPageBase::ActivatePage();
    FactoryTestScreenPage* owner = GetScreenPage();
    PanelBase* panel = GetPanel();
    if (owner == nullptr || panel == nullptr)
        return;
    // Set before the task is posted, because RunTest starts the loopback whose result comes back
    // to this listener.
    owner->GetLoopback().SetListener(this);
    panel->GetEngineContext().GetSubrateTaskQueue().Post(&mTaskOwner, [this] {
        // The task runs later than the activation, and the page may have been left by then.
        // Without this test it would start a loopback for a page no longer on display.
        if (IsShown())
            RunTest();
    });
}

// Runs the checks in order. A failed micro-controller reports result 1 for step 1 and ends the
// test there: the loopback is not started and mPassed stays false, so ENTER cannot move on.
// Otherwise the outcome arrives later in LoopbackFinished.
void ZisInternalTestPage::RunTest()
{
    FactoryTestScreenPage* owner = GetScreenPage();
    if (owner == nullptr)
        return;
    const std::int64_t id = owner->GetModelId();
    owner->SendInspectionMessage(InspectionMessages::TestStepStarted(id, 1));
    if (owner->AnyMcuFailed()) {
        owner->SendInspectionMessage(InspectionMessages::TestStepResult(id, 1, 1));
        ShowMcuError();
        return;
    }
    owner->SendInspectionMessage(InspectionMessages::TestStepResult(id, 1, 0));
    owner->SendInspectionMessage(InspectionMessages::TestStepStarted(id, 2));
    owner->GetLoopback().Start(kLoopbackDelayMs);
}

void ZisInternalTestPage::LoopbackFinished(int result)
{
    FactoryTestScreenPage* owner = GetScreenPage();
    if (owner == nullptr)
        return;
    // On failure the end byte goes out ahead of the result message. On success mPassed is set,
    // which is what HandleSwitch waits for.
    if (result != FactoryTestScreenPage::kLoopbackOk)
        owner->SendInspectionMessage(InspectionMessages::EndOfExclusive());
    else
        mPassed = true;
    owner->SendInspectionMessage(InspectionMessages::TestStepResult(owner->GetModelId(), 1, result));
    ShowResult(result);
}

void ZisInternalTestPage::ShowResult(int result)
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    FactoryTestScreenPage* owner = GetScreenPage();
    DrawBackground();
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt(owner != nullptr ? owner->GetProductName() : std::string(), 1, 13);
    screen->DrawTextAt(owner != nullptr ? owner->GetVersionText() : std::string(), 1, 23);
    const std::string text = FactoryTestScreenPage::LoopbackResultText(result);
    // A result without a text gets no loopback line, so the label never stands there without an
    // outcome.
    if (!text.empty()) {
        screen->SetFont(1);
        screen->DrawTextAt("MIDI Loopback: " + text, 1, 43);
    }
    if (result == FactoryTestScreenPage::kLoopbackOk) {
        screen->SetFont(0);
        screen->DrawTextAt("Press ENTER to proceed", 1, 54);
    }
    screen->SetFont(font);
}

void ZisInternalTestPage::ShowMcuError()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    FactoryTestScreenPage* owner = GetScreenPage();
    DrawBackground();
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt("ERROR: MCU problem\n", 1, 13);
    // The font is put back before the list is built, so the list starts from the screen's own font
    // and not from font 0.
    screen->SetFont(font);
    CheckResultList list(screen, 24, 5);
    list.AddLine("App", owner != nullptr ? owner->GetVersionText() : std::string(), false);
    if (owner != nullptr)
        list.AddMcuResults(owner->GetMcuResults());
}

// Only clears the page and sets the contrast. The result texts are painted by ShowResult and
// ShowMcuError when the test gets that far.
void ZisInternalTestPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    screen->SetContrast(kContrast);
    DrawBackground();
}

bool ZisInternalTestPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    PanelBase* panel = GetPanel();
    // With Shift held, ENTER is left to other handlers.
    if (!IsEnterPress(input, pressed) || (panel != nullptr && panel->IsShifted()))
        return false;
    if (mPassed) {
        if (PanelScreenPageBase* parent = GetParent())
            parent->SelectNextSubPage();
    }
    // ENTER is consumed even before the test has passed; it just does nothing then.
    return true;
}

void ZisInternalTestPage::DeactivatePage()
{
    ZisItemPageBase::DeactivatePage();
    if (FactoryTestScreenPage* owner = GetScreenPage()) {
        // The loopback holds a pointer to this page as its listener, so the run is cancelled and
        // the pointer cleared before another page takes over.
        owner->GetLoopback().Cancel();
        owner->GetLoopback().SetListener(nullptr);
    }
}

// ----- Model and version. -----

ZisCheckModelNameVersionPage::ZisCheckModelNameVersionPage(PanelBase* panel, PanelObjectScreen* screen)
    : ZisItemPageBase(panel, screen)
{
    SetTitle("Model And Version");
}

void ZisCheckModelNameVersionPage::ActivatePage()
{
    ZisItemPageBase::ActivatePage();
    // Opening the page is enough to report item 1 with state 1; no command from the station is
    // needed.
    SendItemReport(1, 1);
}

void ZisCheckModelNameVersionPage::Draw()
{
    DrawBackground();
}

// Answers two kinds of query and stays silent on others. With b 0, the high byte of a picks a
// version number: 0x0200 gives (0x0200 >> 8) - 1 = 1, the second one. With a 0 and b 0x7F00 the
// reply is the product name. The reply's key is a, so the name goes out under key 0.
void ZisCheckModelNameVersionPage::HandleItemQuery(int a, int b)
{
    FactoryTestScreenPage* owner = GetScreenPage();
    if (owner == nullptr)
        return;
    int numbers[3] = {0, 0, 0};
    owner->GetVersionNumbers(numbers[0], numbers[1], numbers[2]);
    std::string text;
    if (b == 0 && (a == 0x0100 || a == 0x0200 || a == 0x0300)) {
        text = std::to_string(numbers[(a >> 8) - 1]);
    } else if (a == 0 && b == 0x7F00) {
        text = owner->GetProductName();
    } else {
        return;
    }
    owner->SendInspectionMessage(InspectionMessages::TextReply(owner->GetModelId(), static_cast<std::uint16_t>(a), text));
}

// ----- Audio. -----

const std::array<ZisAudioTestPage::Item, ZisAudioTestPage::kItemCount>& ZisAudioTestPage::GetItems()
{
    // The order is part of the protocol: the station's parameter n selects entry n - 1, so
    // inserting or moving an entry changes which signal the station gets. "Noise Level" is
    // measured with the generator off, and its frequency and level are not shown.
    static const std::array<Item, kItemCount> items = {{
        {"Max Level / THD+N (Line)", Signal(true, 997, 0.0f, 0)},
        {"Max Lvl / THD+N (Headphones)", Signal(true, 997, -2.0f, 0)},
        {"Reference Freq Response", Signal(true, 997, -6.0f, 0)},
        {"Low Freq Response", Signal(true, 20, -6.0f, 0)},
        {"High Freq Response", Signal(true, 20000, -6.0f, 0)},
        {"Crosstalk (L)", Signal(true, 997, -6.0f, 1)},
        {"Noise Level", Signal(false, 997, -6.0f, 0)},
    }};
    return items;
}

ZisAudioTestPage::ZisAudioTestPage(PanelBase* panel, PanelObjectScreen* screen) : ZisItemPageBase(panel, screen)
{
    SetTitle("Audio");
}

// Null when the panel or its preferences are missing; the callers then leave the signal alone.
TestSignalGenerator* ZisAudioTestPage::GetGenerator() const
{
    PanelBase* panel = GetPanel();
    SystemPreferences* preferences = panel != nullptr ? panel->GetSystemPreferences() : nullptr;
    return preferences != nullptr ? &preferences->GetTestSignalGenerator() : nullptr;
}

// Crosstalk, for example, gives "-6.0 dBFS, 997.0 Hz, L". A channel selection outside 0..2 is
// shown as LR, which keeps the index inside the array.
std::string ZisAudioTestPage::FormatTestSignal(const TestSignalGenerator::Settings& settings)
{
    if (!settings.enable)
        return "(no signal)";
    static const char* const channels[] = {", LR", ", L", ", R"};
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f dBFS, %.1f Hz%s", static_cast<double>(settings.levelDb),
                  static_cast<double>(settings.frequencyHz),
                  channels[settings.channelSelect >= 0 && settings.channelSelect <= 2 ? settings.channelSelect : 0]);
    return text;
}

// Changes the display and not the generator. Item numbers start at 1, and others are ignored.
void ZisAudioTestPage::ShowSignal(int item)
{
    if (item < 1 || item > kItemCount)
        return;
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const Item& entry = GetItems()[static_cast<std::size_t>(item - 1)];
    DrawBackground();
    const int font = screen->GetFont();
    screen->SetFont(1);
    screen->DrawTextAt(entry.name, 1, 13);
    screen->DrawTextAt(FormatTestSignal(entry.settings), 1, 23);
    screen->SetFont(font);
}

void ZisAudioTestPage::HandleItemCommand(int parameter)
{
    TestSignalGenerator* generator = GetGenerator();
    // A parameter of 1 to 7 shows and applies that signal, then reports item 2 with the parameter
    // as its state, so 6 answers with state 6. The report comes last, after the signal has been
    // requested, so the station does not measure too early.
    if (parameter >= 1 && parameter <= kItemCount) {
        ShowSignal(parameter);
        if (generator != nullptr)
            generator->Apply(GetItems()[static_cast<std::size_t>(parameter - 1)].settings);
        SendItemReport(2, parameter);
        return;
    }
    // Any other number, such as 0, clears the page and turns the signal off without a report.
    Draw();
    if (generator != nullptr)
        generator->FindChildByName("Enable")->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
}

void ZisAudioTestPage::Draw()
{
    DrawBackground();
}

void ZisAudioTestPage::DeactivatePage()
{
    // Turned off here so that the test tone does not go on sounding after the page is left.
    if (TestSignalGenerator* generator = GetGenerator())
        generator->FindChildByName("Enable")->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    ZisItemPageBase::DeactivatePage();
}

// ----- Power off. -----

ZisPowerOffPage::ZisPowerOffPage(PanelBase* panel, PanelObjectScreen* screen) : ZisItemPageBase(panel, screen)
{
    SetTitle("Auto Power Off");
}

void ZisPowerOffPage::Draw()
{
    DrawBackground();
}

void ZisPowerOffPage::ShowPrompt(const std::string& text)
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // The background is drawn before the empty test, so an empty text serves to erase the prompt.
    DrawBackground();
    if (text.empty())
        return;
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt(text, 1, 23);
    screen->SetFont(font);
}

void ZisPowerOffPage::PowerOff()
{
    // The report has to go out before the power-off request, since afterwards the instrument may
    // no longer be able to send.
    SendItemReport(3, 2);
    ShowPrompt({});
    if (PanelBase* panel = GetPanel())
        panel->RequestPowerOff();
}

void ZisPowerOffPage::HandleItemCommand(int parameter)
{
    // Parameter 1 reports state 1 and waits for the operator, 2 powers off directly, and other
    // values are ignored.
    if (parameter == 1) {
        SendItemReport(3, 1);
        ShowPrompt("Press ENTER to power off");
    } else if (parameter == 2) {
        PowerOff();
    }
}

bool ZisPowerOffPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    PanelBase* panel = GetPanel();
    if (!IsEnterPress(input, pressed) || (panel != nullptr && panel->IsShifted()))
        return false;
    // ENTER takes the same path as parameter 2, so the station sees item 3 with state 2 in both
    // cases.
    PowerOff();
    return true;
}

} // namespace Quorvane::CommonPanel
