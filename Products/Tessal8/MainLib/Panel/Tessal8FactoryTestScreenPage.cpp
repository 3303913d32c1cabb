/*
 * Picks the run of test pages for the panel's mode and supplies the tables and joystick steps that
 * they work from. The constructor reads the mode and the aftertouch flag once, then numbers the
 * pages in the order they are added. The switch, knob and LED lab pages are thin wrappers that
 * hand a static table to a common page. The joystick test keeps its own state: axis readings move
 * the graph, a step ends when both axes sit exactly on its target, and the last step finishes the
 * test.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8FactoryTestScreenPage.h"

#include <cctype>

#include "Engine/Context/Context.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Products/Common/MainLib/Panel/AftertouchTestPage.h"
#include "Products/Common/MainLib/Panel/AllLedsTestPage.h"
#include "Products/Common/MainLib/Panel/KeyboardTestPage.h"
#include "Products/Common/MainLib/Panel/ServiceAudioTestPage.h"
#include "Products/Tessal8/MainLib/Panel/VectorJoystickCalibrator.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::Tessal8Panel {

using CommonPanel::KnobTestPage;
using CommonPanel::LedLabPage;
using CommonPanel::SwitchLedTestStep;

namespace {

// The same input numbers as in Tessal8ControllersSection; the two places must change together.
constexpr int kJoystickX = 91;
constexpr int kJoystickY = 92;

} // namespace

const std::array<KnobTestPage::KnobTestStep, Tessal8FactoryTestScreenPage::kKnobSteps>&
Tessal8FactoryTestScreenPage::GetKnobTable()
{
    // Built on the first call and kept for the life of the program, so the raw pointer that
    // Tessal8KnobTestPage passes to its base stays valid. Too few rows would still compile and
    // leave default steps at the end, so kKnobSteps must follow the table.
    static const std::array<KnobTestPage::KnobTestStep, kKnobSteps> table = {{
        {0, "Volume"},         {68, "Loop Start"},    {69, "Loop End"},      {83, "Mod Knob 1"},
        {84, "Mod Knob 2"},    {85, "Mod Knob 3"},    {86, "Mod Knob 4"},    {87, "Mod Knob 5"},
        {88, "Mod Knob 6"},    {89, "Mod Knob 7"},    {90, "Mod Knob 8"},    {19, "Cutoff"},
        {20, "Resonance"},     {21, "Env Intensity"}, {72, "Amp Level"},     {22, "Attack"},
        {23, "Decay"},         {24, "Sustain"},       {25, "Release"},       {26, "Velocity"},
        {16, "Effect Edit 1"}, {17, "Effect Wet/Dry"}, {28, "LFO Frequency"}, {29, "LFO Intensity"},
    }};
    return table;
}

const std::array<SwitchLedTestStep, Tessal8FactoryTestScreenPage::kSwitchLedSteps>&
Tessal8FactoryTestScreenPage::GetSwitchLedTable()
{
    // Rows pair a switch with a LED, each followed by its label. A switch comes back in several
    // rows to cover more LEDs: switch 31 stands with LEDs 16, 48, 49, 50, 51 and 22. A LED of -1
    // goes with the label "All LEDs" instead of a single light. As with the knobs, kSwitchLedSteps
    // must equal the number of rows.
    static const std::array<SwitchLedTestStep, kSwitchLedSteps> table = {{
    {30, 15, "Octave Down", "Octave Down"},
    {31, 16, "Octave Up", "Octave Up"},
    {31, 48, "Octave Up", "Layer A On"},
    {31, 49, "Octave Up", "Layer B On"},
    {31, 50, "Octave Up", "Layer C On"},
    {31, 51, "Octave Up", "Layer D On"},
    {31, 22, "Octave Up", "Sync Notes"},
    {55, 44, "Layer A", "Layer A"},
    {56, 45, "Layer B", "Layer B"},
    {57, 46, "Layer C", "Layer C"},
    {58, 47, "Layer D", "Layer D"},
    {59, 52, "Wave Sequence Select", "Wave Sequence Select"},
    {60, 53, "Master", "Master"},
    {61, 54, "Timing", "Timing"},
    {62, 55, "Sample", "Sample"},
    {63, 56, "Pitch", "Pitch"},
    {64, 57, "Shape", "Shape"},
    {65, 58, "Gate", "Gate"},
    {66, 59, "Step Seq", "Step Seq"},
    {67, 60, "Lane Preset", "Master On"},
    {67, 21, "Lane Preset", "Timing Tempo"},
    {70, 23, "Note Advance", "Random Order"},
    {70, 61, "Note Advance", "Note Advance"},
    {71, 62, "Loop Mode", "Loop Mode ->"},
    {71, 63, "Loop Mode", "Loop Mode <->"},
    {71, 64, "Loop Mode", "Loop Mode <-"},
    {82, 79, "Performance Mod Knobs", "Performance Mod Knobs"},
    {32, 17, "Arpeggiator", "Arpeggiator"},
    {33, 18, "Tap Tempo", "Tap Tempo"},
    {18, 70, "Filter Type", "Dravnik"},
    {18, 71, "Filter Type", "ZR90"},
    {18, 72, "Filter Type", "HPF"},
    {18, 73, "Filter Type", "More"},
    {2, 0, "Perform", "Perform"},
    {3, 1, "Utility", "Utility"},
    {4, 2, "Mod", "Mod"},
    {5, 3, "Write", "Write"},
    {6, -1, "</Page-", "All LEDs"},
    {7, -1, ">/Page+", "All LEDs"},
    {8, 4, "Shift", "Shift"},
    {9, -1, "Enter", "All LEDs"},
    {10, 5, "×", "×"},
    {11, 6, "Pre Fx", "Pre Fx"},
    {12, 7, "Mod Fx", "Mod Fx"},
    {13, 8, "Delay", "Delay"},
    {14, 9, "Reverb", "Reverb"},
    {15, 10, "Effect Type", "Pre Fx On"},
    {15, 11, "Effect Type", "Mod Fx On"},
    {15, 12, "Effect Type", "Delay On"},
    {15, 13, "Effect Type", "Reverb On"},
    {77, 74, "LFO Filter", "LFO Filter"},
    {78, 75, "LFO Amp", "LFO Amp"},
    {79, 76, "LFO Pitch", "LFO Pitch"},
    {80, 77, "LFO Pan", "LFO Pan"},
    {81, 78, "LFO Tempo Sync", "LFO Tempo Sync"},
    {27, 14, "LFO Sync Notes", "LFO Sync Notes"},
    {73, 65, "Envelope Filter", "Envelope Filter"},
    {74, 66, "Envelope Amp", "Envelope Amp"},
    {75, 67, "Envelope Pitch", "Envelope Pitch"},
    {76, 68, "Envelope Vector", "Envelope Vector"},
    {76, 69, "Envelope Vector", "Envelope Vol"},
    {34, 19, "Set List", "Set List"},
    {35, 20, "WSeq Steps", "WSeq Steps"},
    {35, 24, "WSeq Steps", "Bank A"},
    {35, 25, "WSeq Steps", "Bank B"},
    {35, 26, "WSeq Steps", "Bank C"},
    {35, 27, "WSeq Steps", "Bank D"},
    {36, 28, "Step 1", "Step 1"},
    {37, 29, "Step 2", "Step 2"},
    {38, 30, "Step 3", "Step 3"},
    {39, 31, "Step 4", "Step 4"},
    {40, 32, "Step 5", "Step 5"},
    {41, 33, "Step 6", "Step 6"},
    {42, 34, "Step 7", "Step 7"},
    {43, 35, "Step 8", "Step 8"},
    {44, 36, "Step 9", "Step 9"},
    {45, 37, "Step 10", "Step 10"},
    {46, 38, "Step 11", "Step 11"},
    {47, 39, "Step 12", "Step 12"},
    {48, 40, "Step 13", "Step 13"},
    {49, 41, "Step 14", "Step 14"},
    {50, 42, "Step 15", "Step 15"},
    {51, 43, "Step 16", "Step 16"},
    }};
    return table;
}

const std::array<LedLabPage::LedLabEntry, Tessal8FactoryTestScreenPage::kLedLabEntries>&
Tessal8FactoryTestScreenPage::GetLedLabTable()
{
    // The LED numbers repeat those of the switch table, such as 28 for "Step 1" and 68 for the
    // vector envelope, so a renumbered LED has to be changed in both.
    static const std::array<LedLabPage::LedLabEntry, kLedLabEntries> table = {{
        {"Step 1", 28}, {"Step 2", 29}, {"Bank A", 24}, {"Bank B", 25}, {"Vector Env", 68}, {"Vector Vol", 69},
    }};
    return table;
}

Tessal8FactoryTestScreenPage::Tessal8SwitchLedTestPage::Tessal8SwitchLedTestPage(PanelBase* panel,
                                                                                 PanelObjectScreen* screen)
    : SwitchLedTestPage(panel, screen, GetSwitchLedTable().data(), kSwitchLedSteps)
{
}

Tessal8FactoryTestScreenPage::Tessal8KnobTestPage::Tessal8KnobTestPage(PanelBase* panel, PanelObjectScreen* screen)
    : KnobTestPage(panel, screen, GetKnobTable().data(), kKnobSteps)
{
}

Tessal8FactoryTestScreenPage::Tessal8LedLabPage::Tessal8LedLabPage(PanelBase* panel, PanelObjectScreen* screen)
    : LedLabPage(panel, screen, GetLedLabTable().data(), kLedLabEntries)
{
}

Tessal8FactoryTestScreenPage::Tessal8CalibrationPage::Tessal8CalibrationPage(PanelBase* panel, PanelObjectScreen* screen)
    : CalibrationPage(panel, screen)
{
    // Added ahead of the common controller calibrators so that the joystick comes first. One
    // calibrator takes the records of both axes, and the page takes ownership of it.
    AddCalibrator(std::make_unique<VectorJoystickCalibrator>(panel, *this, kArea,
                                                             VectorJoystickCalibrator::MakeRecord(panel, kJoystickX),
                                                             VectorJoystickCalibrator::MakeRecord(panel, kJoystickY)));
    AddControllerCalibrators();
}

// ----- The joystick test. -----

const std::array<Tessal8FactoryTestScreenPage::JoystickTestPage::Step, Tessal8FactoryTestScreenPage::JoystickTestPage::kStepCount>&
Tessal8FactoryTestScreenPage::JoystickTestPage::GetSteps()
{
    // The order of the rows is the order of the test; the first number is the graph's target and
    // does not follow it (1, 4, 2, 3, 5). The positions 0, 0.5 and 1 are exact in a float, which
    // lets AtTarget compare them with ==.
    static const std::array<Step, kStepCount> steps = {{
        {1, "minimum X (A)", 0.0f, 0.5f},
        {4, "maximum Y (B)", 0.5f, 1.0f},
        {2, "maximum X (C)", 1.0f, 0.5f},
        {3, "minimum Y (D)", 0.5f, 0.0f},
        {5, "center", 0.5f, 0.5f},
    }};
    return steps;
}

Tessal8FactoryTestScreenPage::JoystickTestPage::JoystickTestPage(PanelBase* panel, PanelObjectScreen* screen)
    : FactoryTestPageBase(panel, screen), mGraph(*this, true, 0.0f, 1.0f, 0.0f, 1.0f), mErrorPopup(panel, screen)
{
    SetTitle("Joystick");
}

bool Tessal8FactoryTestScreenPage::JoystickTestPage::AtTarget() const
{
    const Step& step = GetSteps()[static_cast<std::size_t>(mStep)];
    // Both axes must match with no tolerance, so the readings have to arrive already snapped to
    // their ends and centre. For "maximum X (C)", X at 1.0 with Y at 0.51 does not pass.
    return mGraph.GetRawX() == step.x && mGraph.GetRawY() == step.y;
}

void Tessal8FactoryTestScreenPage::JoystickTestPage::GoToStep(int step)
{
    mStep = step;
    // Moves the graph's target but leaves the prompt text alone, so a caller on a visible page
    // must draw the prompt itself, as HandleAnalog does.
    mGraph.SetTarget(GetSteps()[static_cast<std::size_t>(step)].target);
    mGraph.Redraw();
}

void Tessal8FactoryTestScreenPage::JoystickTestPage::StartJoystick()
{
    PanelBase* panel = GetPanel();
    PanelObjectInput* x = panel != nullptr ? panel->GetInput(kJoystickX) : nullptr;
    PanelObjectInput* y = panel != nullptr ? panel->GetInput(kJoystickY) : nullptr;
    // Starts from where the stick is now, so the graph does not show the position of an earlier
    // run. A missing panel or input counts as centred.
    mGraph.SetPosition(x != nullptr ? x->GetValue() : 0.5f, y != nullptr ? y->GetValue() : 0.5f);
    GoToStep(0);
    // A stick already held at minimum X, at (0, 0.5), may send no new reading, so the first step
    // is passed at once instead of waiting for one.
    if (AtTarget())
        GoToStep(1);
}

void Tessal8FactoryTestScreenPage::JoystickTestPage::ActivatePage()
{
    mJoystick = 0;
    // The step and graph are reset before the base class activates the page, so it does not start
    // on the state of the last run.
    StartJoystick();
    FactoryTestPageBase::ActivatePage();
}

void Tessal8FactoryTestScreenPage::JoystickTestPage::DeactivatePage()
{
    // The popup and the graph are shut down before the base class leaves the page, so neither
    // outlives it on the screen.
    if (mErrorPopup.IsShown())
        mErrorPopup.Hide();
    mGraph.Stop(true);
    FactoryTestPageBase::DeactivatePage();
}

void Tessal8FactoryTestScreenPage::JoystickTestPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    DrawBackground();
    // The font belongs to the shared screen, so it is put back after the title; DrawStepPrompt
    // does the same for its own text.
    const int font = screen->GetFont();
    screen->SetFont(1);
    screen->DrawTextAt("VECTOR JOYSTICK", 1, 13);
    screen->SetFont(font);
    mGraph.Redraw();
    DrawStepPrompt();
}

void Tessal8FactoryTestScreenPage::JoystickTestPage::DrawStepPrompt()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int font = screen->GetFont();
    screen->SetFont(1);
    screen->DrawText("Move joystick to", PanelRect{1, 24, 72, 10}, 0, true, false, false);
    screen->DrawText(GetSteps()[static_cast<std::size_t>(mStep)].name, PanelRect{1, 34, 72, 10}, 0, true, false, false);
    screen->SetFont(font);
}

void Tessal8FactoryTestScreenPage::JoystickTestPage::NextJoystick()
{
    // The table holds one joystick.
    ++mJoystick;
    Finish();
}

bool Tessal8FactoryTestScreenPage::JoystickTestPage::HandleAnalog(PanelObjectInput* input, float value)
{
    if (input == nullptr)
        return true;
    if (input->GetIndex() == kJoystickX) {
        mGraph.SetX(value);
    } else if (input->GetIndex() == kJoystickY) {
        mGraph.SetY(value);
    } else {
        // An analog input other than the joystick names itself in an error popup. While that is
        // shown, further wrong readings are swallowed, so a control sending many values raises it
        // once; the joystick can still move the graph and complete steps.
        if (!mErrorPopup.IsShown()) {
            PanelBase* panel = GetPanel();
            mErrorPopup.ShowError("ERROR: Incorrect input",
                                  panel != nullptr ? panel->GetInputName(input->GetIndex()).first : std::string());
        }
        return true;
    }
    if (!AtTarget())
        return true;
    // Steps run from 0 to 4, so completing step 4, the centre, ends the test and there is no next
    // row to read.
    if (mStep == kStepCount - 1) {
        NextJoystick();
        return true;
    }
    // One reading advances one step at most. No two steps share a position, so the new target
    // cannot already be met by the same reading.
    GoToStep(mStep + 1);
    DrawStepPrompt();
    return true;
}

bool Tessal8FactoryTestScreenPage::JoystickTestPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    // Switches serve only the error popup here; the steps are completed by moving the stick.
    return mErrorPopup.HandleSwitch(input, pressed);
}

// ----- The page. -----

Tessal8FactoryTestScreenPage::Tessal8FactoryTestScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : FactoryTestScreenPage(panel, screen)
{
    using namespace CommonPanel;
    // Without a panel the mode is 0, which falls to the default case and adds no pages.
    const int mode = panel != nullptr ? panel->GetPanelMode() : 0;
    // The product is looked up through the panel's engine context; if none is found, the
    // aftertouch page is left out.
    ProductBaseWithBonjour* product = panel != nullptr ? ProductBaseWithBonjour::Find(panel->GetEngineContext()) : nullptr;
    const bool aftertouch = product != nullptr && product->HasAftertouch();
    int index = 0;
    // Numbers the pages from 0 without gaps, so inserting or dropping an add call shifts the index
    // of the pages after it.
    const auto add = [this, &index](PanelScreenPageBase* page) { SetPage(index++, page); };
    switch (mode) {
    case 1:
        add(new EntryPage(panel, screen, "Factory Test"));
        add(new AllLedsTestPage(panel, screen, nullptr, 0));
        add(new Tessal8SwitchLedTestPage(panel, screen));
        add(new Tessal8KnobTestPage(panel, screen));
        add(new RotaryEncoderTestPage(panel, screen));
        add(new Tessal8CalibrationPage(panel, screen));
        add(new OledTestPage(panel, screen));
        add(new PedalTestPage(panel, screen));
        add(new KeyboardTestPage(panel, screen));
        add(new EndPage(panel, screen, "Factory Test"));
        break;
    case 2:
        // The inspection pages get their first index as an argument and do not go through the
        // counter above.
        AddInspectionPages(0);
        break;
    case 3:
        add(new EntryPage(panel, screen, "Validation"));
        add(new MidiLoopbackPage(panel, screen));
        add(new AllLedsTestPage(panel, screen, nullptr, 0));
        add(new Tessal8SwitchLedTestPage(panel, screen));
        add(new Tessal8KnobTestPage(panel, screen));
        add(new RotaryEncoderTestPage(panel, screen));
        // Here the joystick is checked against fixed targets, where mode 1 has the calibration
        // page in its run.
        add(new JoystickTestPage(panel, screen));
        add(new WheelTestPage(panel, screen));
        add(new OledTestPage(panel, screen));
        add(new PedalTestPage(panel, screen));
        add(new KeyboardTestPage(panel, screen));
        // The one optional page sits in the middle, so later indexes depend on the product: the
        // audio test is page 12 with aftertouch and page 11 without.
        if (aftertouch)
            add(new AftertouchTestPage(panel, screen));
        add(new ServiceAudioTestPage(panel, screen, false));
        add(new Tessal8LedLabPage(panel, screen));
        break;
    default:
        break;
    }
}

} // namespace Quorvane::Tessal8Panel
