/*
 * Adapts the shared modulation page to this product's panel. It works out what kind of target a
 * parameter is, turns switches, knobs, the joystick and MIDI controllers into a target or a
 * pending source, and lists the targets of lanes, envelopes and mod knobs by group. Bind hands the
 * current objects to the processor and knob sub-pages, and the select-source popup holds the state
 * that ClassifyTarget, the input handlers and ProcessMidi share. Most overrides deal with their
 * own inputs and pass the rest to the base class.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8ModScreenPage.h"

#include <array>

#include "MIDI/MidiMessage.h"
#include "Products/Common/MainLib/Panel/EnvelopeSection.h"
#include "Products/Common/MainLib/Panel/FilterSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/LfoSection.h"
#include "Products/Common/MainLib/Panel/ModKnobsSection.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Products/Common/MainLib/Panel/UtilityPageInterface.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/ModulationSources/ModulationSources.h"
#include "UI/Panel/NoNameValueField.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelSectionSelectLayers.h"
#include "UI/Panel/RememberedPathLookup.h"
#include "UI/Panel/StepNameValueField.h"

namespace Quorvane::Tessal8Panel {

namespace {

using CommonPanel::ModScreenPage;

constexpr int kLaneCount = 7;
constexpr const char* kLaneNames[kLaneCount] = {"Master", "Timing", "Sample", "Pitch", "Shape", "Gate", "Step Seq"};
constexpr int kModLed = 2;
// A joystick move picks a source only below 0.1 or above 0.9, so small movements around the middle
// choose nothing.
constexpr float kLowEdge = 0.1f;
constexpr float kHighEdge = 0.9f;

// Intensities whose source is fixed: label, part of the parameter's path, relative path from the
// intensity to the parameter it modulates, and source id. For "Amp LFO Int" the two steps up leave
// the modulation object, and "Level" is then its neighbour. For pan the two steps already end at
// the Pan object.
constexpr std::array<Tessal8ModScreenPage::IntensityRecord, 8> kIntensityRecords = {{
    {"Filter LFO Int", "Filter|Object|Frequency LFO Modulation|Intensity", "..|..|Frequency", 719},
    {"Amp LFO Int", "Amp|Level LFO Modulation|Intensity", "..|..|Level", 723},
    {"Pitch LFO Int", "Pitch|Tune LFO Modulation|Intensity", "..|..|Tune", 727},
    {"Pan LFO Int", "Output|Pan|0|Intensity", "..|..", 731},
    {"Filter Env Int", "Filter|Object|Frequency EG Modulation|Intensity", "..|..|Frequency", 711},
    {"Pitch Env Int", "Pitch|Tune EG Modulation|Intensity", "..|..|Tune", 715},
    {"Filter KT Int", "Filter|Object|Frequency Key Track Modulation|Intensity", "..|..|Frequency", 703},
    {"Amp KT Int", "Amp|Level Key Track Modulation|Intensity", "..|..|Level", 707},
}};

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

Object* Path(Object* base, const std::string& path)
{
    return FindObjectByPathRemembered(base, path);
}

// A null object and a value that isn't an integer both give `otherwise`, so callers can pass on
// the result of a lookup unchecked.
int IntOf(Object* object, int otherwise = 0)
{
    if (object == nullptr)
        return otherwise;
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : otherwise;
}

// The index of `object` among its parent's children; -1 without one.
int IndexInParent(Object* object)
{
    Object* parent = object != nullptr ? object->GetParent() : nullptr;
    return parent != nullptr ? parent->GetChildIndex(object) : -1;
}

// Null if the panel is of another type; GetInputOwner then leaves the input to the base class.
FrontPanel* ProductPanel(CommonPanel::FrontPanel& panel)
{
    return dynamic_cast<FrontPanel*>(&panel);
}

} // namespace

// ----- The page. -----

Tessal8ModScreenPage::Tessal8ModScreenPage(CommonPanel::FrontPanel* panel, PanelObjectScreen* screen)
    : ModScreenPage(panel, screen)
{
    // These calls come after the base constructor and place the product's pages at their sub-page
    // numbers. GetKnobsPage looks the knob pages up by the same two constants.
    SetPage(0, new Tessal8MainPage(*this));
    SetPage(kLayerKnobsSubPage, new ModKnobsPage(*this, false));
    SetPage(kPerformanceKnobsSubPage, new ModKnobsPage(*this, true));
}

Tessal8ModScreenPage::ModKnobsPage* Tessal8ModScreenPage::GetKnobsPage(bool performance) const
{
    // The cast gives null if another kind of page sits at that number, so callers test the result.
    return dynamic_cast<ModKnobsPage*>(GetPage(performance ? kPerformanceKnobsSubPage : kLayerKnobsSubPage));
}

bool Tessal8ModScreenPage::IsPerformanceKnobMode() const
{
    CommonPanel::ModKnobsSection* knobs = GetFrontPanel().GetModKnobsSection();
    return knobs != nullptr && knobs->IsPerformanceKnobMode();
}

int Tessal8ModScreenPage::CurrentLayer() const
{
    PanelSectionSelectLayers* layers = GetFrontPanel().GetLayersSection();
    // Without a layers section the first layer, 0, is assumed.
    return layers != nullptr ? layers->GetSelected() : 0;
}

// The processor pages take the voice's modulators 8 and 9, and the layer knobs come from the
// program. The performance knobs come from the panel's performance object, not from the arguments.
// The base class binds its own part last.
void Tessal8ModScreenPage::Bind(Object* program, Object* patch, Object* voice)
{
    // The processor sub-pages, while not shown, bind when the page next
    // hands them out.
    if (ModProcessorPage* first = GetProcessorPageAsIs(0))
        first->BindNowOrWhenNeeded([first](Object* modulator) { first->Bind(modulator, "Mod Processor 1"); },
                                   Path(voice, "Modulators|8|Object"));
    // The lambda holds a plain pointer to the page and may run later, so the page has to outlive a
    // postponed binding.
    if (ModProcessorPage* second = GetProcessorPageAsIs(1))
        second->BindNowOrWhenNeeded([second](Object* modulator) { second->Bind(modulator, "Mod Processor 2"); },
                                    Path(voice, "Modulators|9|Object"));
    if (ModKnobsPage* layer = GetKnobsPage(false))
        layer->SetMacroModifiers(Path(program, "Macro Modifiers|Assignable"));
    if (ModKnobsPage* performance = GetKnobsPage(true))
        performance->SetMacroModifiers(Path(GetFrontPanel().GetPerformanceObject(), "Macro Modifiers"));
    ModScreenPage::Bind(program, patch, voice);
}

// Returns the first record whose pattern occurs anywhere in the path, or null. The pointer refers
// to the constant table and stays valid.
const Tessal8ModScreenPage::IntensityRecord* Tessal8ModScreenPage::FindIntensityRecord(const std::string& path)
{
    for (const IntensityRecord& record : kIntensityRecords) {
        if (path.find(record.pattern) != std::string::npos)
            return &record;
    }
    return nullptr;
}

// More than a query: for an intensity with a fixed source it also fills in the select-source
// popup. The performance knobs are tested first, then the intensity records, then the layer knobs;
// what fits none of them goes to the base class.
int Tessal8ModScreenPage::ClassifyTarget(ServerObject* parameter)
{
    if (parameter == nullptr)
        return ModScreenPage::ClassifyTarget(parameter);
    const std::string path = parameter->GetFullPath();
    Object* knob = parameter->GetParent();
    if (path.find("|Current Performance|Object|Macro Modifiers") != std::string::npos) {
        // Children 3 to 10 of the performance's macro modifiers are the eight knobs. Children
        // outside that range, and -1 for a missing parent, are left to the base class.
        const int index = IndexInParent(knob);
        return index >= 3 && index <= 10 ? kPerformanceKnob : ModScreenPage::ClassifyTarget(parameter);
    }
    if (path.find("Program|Macro Modifiers|") == std::string::npos) {
        const IntensityRecord* record = FindIntensityRecord(path);
        if (record == nullptr)
            return ModScreenPage::ClassifyTarget(parameter);
        // The popup shows the modulated parameter instead of the intensity. A path with "Amp|Level
        // LFO Modulation|Intensity" sets source 723, the object Level and the name "Amp LFO Int".
        PopupMessageSelectSource& popup = GetSelectSourcePopup();
        popup.fixedSource = record->source;
        popup.SetServerObject(AsServer(parameter->FindObjectByPath(record->modulated)), false);
        popup.targetName = record->label;
        return kFixedSource;
    }
    // The parameter is the knob's child, so it is the knob's own position that counts: 0 to 7 are
    // the layer knobs.
    const int index = IndexInParent(knob);
    return index >= 0 && index <= 7 ? kLayerKnob : ModScreenPage::ClassifyTarget(parameter);
}

// The answer depends on the current selection: input 26 is refused for envelopes 0 and 2, and
// inputs 68 and 69 for lane 0. A missing section counts as a refusal in both cases.
bool Tessal8ModScreenPage::IsInputModulatable(int input)
{
    if (input == 26) {
        CommonPanel::EnvelopeSection* envelopes = GetFrontPanel().GetEnvelopeSection();
        const int selected = envelopes != nullptr ? envelopes->GetSelected() : 0;
        return selected != 0 && selected != 2;
    }
    if (input == 68 || input == 69) {
        CommonPanel::SequencerSection* lanes = GetFrontPanel().GetSequencerSection();
        return lanes != nullptr && lanes->GetSelected() != 0;
    }
    return true;
}

// Finds the listener that owns the parameter behind an input. Inputs 20 and 21 change owner with
// Shift, so the result holds just for the current Shift state.
PanelServerObjectListener* Tessal8ModScreenPage::GetInputOwner(int input)
{
    FrontPanel* panel = ProductPanel(GetFrontPanel());
    if (panel == nullptr)
        return ModScreenPage::GetInputOwner(input);
    switch (input) {
    case 20:
    case 21:
        if (GetFrontPanel().IsShifted())
            return &panel->GetPitchSection();
        return panel->GetFilterSection();
    case 59:
        return &panel->GetWaveSequenceSection();
    case 68:
    case 69:
    case 70:
        return &panel->GetWaveSequenceSection().GetLaneListener();
    case 72:
        return &panel->GetAmpSection();
    case 81:
        // Without an LFO section the result is null; the base class is not asked.
        if (CommonPanel::LfoSection* lfos = panel->GetLfoSection())
            return lfos->GetLfoListener();
        return nullptr;
    default:
        return ModScreenPage::GetInputOwner(input);
    }
}

void Tessal8ModScreenPage::SelectTargetOfInput(int input)
{
    if (input >= kFirstModKnob && input <= kLastModKnob) {
        CommonPanel::ModKnobsSection* knobs = GetFrontPanel().GetModKnobsSection();
        // A mod knob becomes the target through its "Value" child. If the section has no object
        // for the knob, the move is dropped and no selection starts.
        Object* knob = knobs != nullptr ? knobs->GetKnobObject(input - kFirstModKnob) : nullptr;
        if (knob != nullptr)
            BeginSelectSource(AsServer(knob->FindChildByName("Value")));
        return;
    }
    ModScreenPage::SelectTargetOfInput(input);
}

// Returns true once a switch has been dealt with here. The early false results leave the add-new
// popup open and untouched, while the switches further down close it first.
bool Tessal8ModScreenPage::HandleSwitchForNewModulation(int input)
{
    if ((input >= 60 && input <= 66) || (input >= 11 && input <= 14) || (input >= 73 && input <= 75))
        return false;
    // Switch 76 is left alone without Shift. With Shift it closes the popup and reports that the
    // parameter can't be modulated.
    if (input == 76) {
        if (!GetFrontPanel().IsShifted())
            return false;
        GetAddNewPopup().Hide();
        ShowCantBeModulated();
        PublishMidiTakes();
        return true;
    }
    if (input == 82 || (input >= 77 && input <= 80))
        return false;
    GetAddNewPopup().Hide();
    PublishMidiTakes();
    const bool shifted = GetFrontPanel().IsShifted();
    // Switch 59 names a target just with Shift; without it, it runs on to the base class, with the
    // popup already hidden.
    if ((input == 59 && shifted) || input == 81) {
        SelectTargetOfInput(input);
        return true;
    }
    // Lane 0 is refused for switch 70, the same rule that IsInputModulatable applies to inputs 68
    // and 69.
    if (input == 70) {
        CommonPanel::SequencerSection* lanes = GetFrontPanel().GetSequencerSection();
        if (lanes != nullptr && lanes->GetSelected() != 0)
            SelectTargetOfInput(input);
        else
            ShowCantBeModulated();
        return true;
    }
    if (input == 71) {
        ShowCantBeModulated();
        return true;
    }
    return ModScreenPage::HandleSwitchForNewModulation(input);
}

// A switch has one of three effects here: it names a source and returns true, it is the knob mode
// switch and leaves the popup open, or it closes the popup and returns false.
bool Tessal8ModScreenPage::HandleSwitchForSourceSelect(int input)
{
    PopupMessageSelectSource& popup = GetSelectSourcePopup();
    int source = -1;
    switch (input) {
    case 73:
        source = 711;
        break;
    case 74:
        source = 831;
        break;
    case 75:
        source = 715;
        break;
    case 35:
        source = 839;
        break;
    case 66:
        source = 835;
        break;
    case 76: {
        Object* track = GetFrontPanel().GetTrackContent(CurrentLayer());
        // The vector envelope has one source id per output, counted from 439: an output value of 2
        // gives 441. If no integer can be read, IntOf supplies 0 and the source is 439.
        source = 439 + IntOf(Path(track, "Vector EG Volume Control Output"));
        break;
    }
    case 77:
    case 78:
    case 79:
    case 80:
        // The LFO sources lie four apart: switch 77 gives 4 * 77 + 411 = 719, and switch 80 gives
        // 731.
        source = 4 * input + 411;
        break;
    default:
        break;
    }
    if (source != -1) {
        popup.SetPendingMidiSource(source);
        ClearModAlone();
        GetFrontPanel().ClearModPressedAlone();
        return true;
    }
    // The popup stays open, so the knob set can be changed while a source is being chosen.
    // ToggleKnobMode likewise stays on the page while the popup is shown.
    if (input == 82) {
        ClearModAlone();
        GetFrontPanel().ClearModPressedAlone();
        return false;
    }
    // Any other switch ends the choice. The popup is hidden before the takes are published because
    // AddMidiTakes adds the knob controllers just while it is shown.
    popup.Hide();
    PublishMidiTakes();
    if (PanelObjectLed* led = GetFrontPanel().GetLed(kModLed))
        led->SetColour(0, LedColour::Off());
    ClearModAlone();
    GetFrontPanel().ClearModPressedAlone();
    return false;
}

// Sets a pending source from a knob or the joystick; other inputs go to the base class.
void Tessal8ModScreenPage::SelectSourceOfInput(int input, float position)
{
    PopupMessageSelectSource& popup = GetSelectSourcePopup();
    if (input >= kFirstModKnob && input <= kLastModKnob) {
        const int knob = input - kFirstModKnob;
        // A knob can't be the source for a target of its own set, not even for a different knob of
        // that set. The current mode decides which set the physical knob stands for.
        if (IsPerformanceKnobMode() && popup.targetKind != kPerformanceKnob)
            popup.SetPendingMidiSource(kFirstPerformanceKnobSource + knob);
        else if (!IsPerformanceKnobMode() && popup.targetKind != kLayerKnob)
            popup.SetPendingMidiSource(kFirstLayerKnobSource + knob);
        return;
    }
    if (input == kJoystickX || input == kJoystickY) {
        // Positions from 0.1 to 0.9 are used up without a choice, so the base class doesn't see
        // them either.
        if (position < kLowEdge || position > kHighEdge)
            popup.SetPendingMidiSource(input == kJoystickX ? 139 : 140);
        return;
    }
    ModScreenPage::SelectSourceOfInput(input, position);
}

// Moving a mod knob can bring up the page that shows it. The result is false even after the page
// has been opened, so the move itself isn't claimed here.
bool Tessal8ModScreenPage::HandleAnalog(PanelObjectInput* input, float value)
{
    if (ModScreenPage::HandleAnalog(input, value))
        return true;
    const int id = input->GetIndex();
    if (id < kFirstModKnob || id > kLastModKnob)
        return false;
    PanelScreenPageManager& pages = GetScreen()->GetPageManager();
    PanelScreenPageBase* current = pages.GetCurrentPage();
    // No page is opened while the page history holds entries, so a knob move doesn't break into a
    // page the user has to return from.
    if (!pages.GetHistory().empty() || current == nullptr)
        return false;
    const int subPage = current->GetSubPage();
    // Without Mod held, the main performance page and this page's sub-pages 0, 2 and 3 stay in
    // view. Holding Mod skips these exceptions.
    if (!IsModHeld()) {
        if (subPage == 0 && pages.GetCurrentPageIndex() == kPerformancePage)
            return false;
        if (IsThisPageShown() && (subPage == 0 || subPage == 2 || subPage == 3))
            return false;
    }
    // Each knob owns two fields on ModKnobsPage, so the doubled offset points to its value field:
    // the fourth knob gives 6.
    pages.ShowPage(PageLocation{GetPageIndex(), IsPerformanceKnobMode() ? kPerformanceKnobsSubPage : kLayerKnobsSubPage,
                                2 * (id - kFirstModKnob), -1},
                   false);
    return false;
}

// While the popup accepts the message, a control change can pick a source; the mask removes the
// channel from the status byte. Other messages, and controllers not matched here, go to the base
// class.
bool Tessal8ModScreenPage::ProcessMidi(MidiMessageSource source, const MidiMessage& message)
{
    PopupMessageSelectSource& popup = GetSelectSourcePopup();
    if (!popup.IsShown() || !popup.AcceptsMidiMessage(source, message) ||
        (message.GetStatus() & 0xF0) != MidiMessage::kControlChange)
        return ModScreenPage::ProcessMidi(source, message);
    const int controller = message.GetData1() & 0x7F;
    auto* utility = GetFrontPanel().FindPage<CommonPanel::UtilityPageInterface>(CommonPanel::kUtilityPage);
    const int layer = CurrentLayer();
    // Both knob sets are tried whatever the knob mode is, unlike in SelectSourceOfInput. If a
    // controller is assigned twice, the lower knob number wins, and at the same number the
    // performance knob.
    for (int knob = 0; utility != nullptr && knob < kKnobCount; ++knob) {
        if (controller == utility->GetPerformanceModKnobCC(knob)) {
            const int id = kFirstPerformanceKnobSource + knob;
            // A knob of the target's own set, or one already pending, posts nothing, but the
            // message still counts as handled.
            if (popup.targetKind != kPerformanceKnob && popup.pendingSource != id)
                PostPendingSource(id);
            return true;
        }
        if (controller == utility->GetLayerModKnobCC(layer, knob)) {
            const int id = kFirstLayerKnobSource + knob;
            if (popup.targetKind != kLayerKnob && popup.pendingSource != id)
                PostPendingSource(id);
            return true;
        }
    }
    // Controllers 16 and 17 stand for the joystick's sources 139 and 140. As on the panel,
    // positions between the edges are swallowed without a choice.
    if (controller == 16 || controller == 17) {
        const int id = controller == 16 ? 139 : 140;
        const float position = CommonPanel::FrontPanel::ControllerValueToPosition(message.GetData2() & 0x7F);
        if (popup.pendingSource == id || (position >= kLowEdge && position <= kHighEdge))
            return true;
        PostPendingSource(id);
        return true;
    }
    return ModScreenPage::ProcessMidi(source, message);
}

// Adds the controllers of both knob sets to the learn mask while a source is being selected. The
// layer's controllers are those of the current layer, so the mask is right just for the layer
// selected at the time of the call.
void Tessal8ModScreenPage::AddMidiTakes(PanelMidiSnapshot& snapshot) const
{
    ModScreenPage::AddMidiTakes(snapshot);
    if (!IsSelectSourceShown())
        return;
    auto* utility = GetFrontPanel().FindPage<CommonPanel::UtilityPageInterface>(CommonPanel::kUtilityPage);
    if (utility == nullptr)
        return;
    const int layer = CurrentLayer();
    // The mask has one bit per controller in 64-bit words: controller 70 is word 1, bit 6. The
    // range test keeps the word index at 0 or 1 and drops numbers that are no controller.
    auto take = [&snapshot](int controller) {
        if (controller >= 0 && controller < 128)
            snapshot.learnControllerMask[controller >> 6] |= std::uint64_t{1} << (controller & 63);
    };
    for (int knob = 0; knob < kKnobCount; ++knob) {
        take(utility->GetPerformanceModKnobCC(knob));
        take(utility->GetLayerModKnobCC(layer, knob));
    }
}

// ----- The main page. -----

Tessal8ModScreenPage::Tessal8MainPage::Tessal8MainPage(Tessal8ModScreenPage& group) : MainPage(group) {}

// Rebuilds one lane's target group. The group is cleared before the lane is looked up, so a
// missing lane leaves it empty instead of keeping old targets.
void Tessal8ModScreenPage::Tessal8MainPage::CollectLaneTargets(int lane)
{
    const int group = kFirstLaneGroup + lane;
    ClearModulationTargets(group);
    CommonPanel::SequencerSection* section = GetGroup().GetFrontPanel().GetSequencerSection();
    Object* laneObject = CommonPanel::GetSequenceLaneObject(section != nullptr ? section->GetServerObject() : nullptr, lane);
    // The bound is checked before the lane number is used as an index into kLaneNames.
    if (laneObject == nullptr || lane >= kLaneCount)
        return;
    // The master lane offers its three duration settings and skips the step targets below.
    if (lane == 0) {
        AddModulationTarget(group, "Master Dur. Time", Path(laneObject, "Master Duration Time"));
        AddModulationTarget(group, "Master Dur. Note", Path(laneObject, "Master Duration Note"));
        AddModulationTarget(group, "Master Dur. Mult", Path(laneObject, "Master Duration Note Multiplier"));
        return;
    }
    const std::string name = kLaneNames[lane];
    Object* control = laneObject->FindChildByName("Sequence Control");
    const std::pair<const char*, const char*> controls[] = {
        {" Start Step", "Start Step"},        {" End Step", "End Step"},         {" Loop Start", "Loop Start Step"},
        {" Loop End", "Loop End Step"},       {" Loop Repeats", "Loop Repeat Count"},
        {" Note Advance", "Note On Advance"}, {" Random Order", "Randomization"},
    };
    // The lane name goes before each suffix, so lane 3 gets "Pitch Start Step".
    for (const auto& [suffix, path] : controls)
        AddModulationTarget(group, name + suffix, Path(control, path));
    using Suffixes = std::vector<std::pair<const char*, const char*>>;
    std::string prefix;
    Suffixes steps;
    // The lane decides which parameters each step offers, as pairs of label suffix and child path.
    // Lane 6, the step sequence, takes the default branch.
    switch (lane) {
    case 1:
        AddModulationTarget(group, "Timing Swing", Path(laneObject, "Swing"));
        AddModulationTarget(group, "Timing Swing Res", Path(laneObject, "Swing Resolution"));
        AddModulationTarget(group, "Speed (Time)", Path(laneObject, "Speed"));
        AddModulationTarget(group, "Speed (Tempo)", Path(laneObject, "Speed Ratio"));
        prefix = "Timing ";
        steps = {{" Dur. Note", "Duration Note"},
                 {" Dur. Mult", "Duration Note Multiplier"},
                 {" Dur. Time", "Duration Time"},
                 {" Prob.", "Probability"},
                 {" XFade Time", "XFade Duration Time"},
                 {" XFade Note", "XFade Duration Note"},
                 {" XFade Mult", "XFade Duration Note Multiplier"},
                 {" Fade-In", "Fade-in Shape"},
                 {" Fade-Out", "Fade-out Shape"}};
        break;
    case 2:
        prefix = "Sample ";
        steps = {{" Octave", "Octave"}, {" Trim", "Trim"}, {" Prob.", "Probability"}};
        break;
    case 3:
        prefix = "Pitch ";
        steps = {{" Prob.", "Probability"}, {" Transpose", "Transpose"}, {" Tune", "Tune"}};
        break;
    case 4:
        prefix = "Shape ";
        steps = {{" Prob.", "Probability"}, {" Start Phase", "Start Phase"}, {" Offset", "Offset"}, {" Level", "Level"}};
        break;
    case 5:
        prefix = "Gate ";
        steps = {{" Length", "Step Value"}, {" Prob.", "Probability"}};
        break;
    default:
        prefix = "Step Seq ";
        steps = {{" Value", "Step Value"}, {" Prob.", "Probability"}};
        break;
    }
    Object* list = laneObject->FindChildByName("Step List");
    // Each step goes through the whole suffix list: a timing lane of 8 steps makes 8 * 9 = 72
    // calls. A lane without a step list keeps just the targets added above.
    for (int k = 0; list != nullptr && k < list->GetNumChildren(); ++k) {
        Object* step = list->GetChildObject(k);
        const std::string label = prefix + CommonPanel::StepText(k);
        for (const auto& [suffix, path] : steps)
            AddModulationTarget(group, label + suffix, Path(step, path));
    }
}

// The vector envelope is built differently from the others, with X and Y points and a timing lane,
// so its targets are collected here and the other envelopes go to the base class.
void Tessal8ModScreenPage::Tessal8MainPage::CollectEnvelopeTargets(int envelope)
{
    if (envelope != kVectorEnvelope) {
        MainPage::CollectEnvelopeTargets(envelope);
        return;
    }
    const int group = kFirstEnvelopeGroup + kVectorEnvelope;
    ClearModulationTargets(group);
    CommonPanel::EnvelopeSection* section = GetGroup().GetFrontPanel().GetEnvelopeSection();
    Object* vector = section != nullptr ? section->GetModulatorObject(kVectorEnvelope) : nullptr;
    if (vector == nullptr)
        return;
    const std::string prefix = "Vector Env";
    static const char* const points[5] = {" Point 0", " Point 1", " Point 2", " Point 3", " Point R"};
    // The label index is also the step's index in the value lane, so the release point, " Point
    // R", is step 4.
    for (int i = 0; i < 5; ++i) {
        Object* point = Path(vector, "Value Lanes|0|Object|Step List|" + std::to_string(i));
        AddModulationTarget(group, prefix + points[i] + " X", Path(point, "X Position"));
        AddModulationTarget(group, prefix + points[i] + " Y", Path(point, "Y Position"));
    }
    static const char* const segments[5] = {" 0-1", " 1-2", " 2-3", " 3-Lp", " Rls"};
    // The same five indexes in the timing lane name the segments between the points: step 3 is the
    // one labelled " 3-Lp".
    for (int i = 0; i < 5; ++i) {
        Object* step = Path(vector, "Timing Lane|Step List|" + std::to_string(i));
        AddModulationTarget(group, prefix + segments[i] + " Time", Path(step, "Duration Time"));
        AddModulationTarget(group, prefix + segments[i] + " Note", Path(step, "Duration Note"));
        AddModulationTarget(group, prefix + segments[i] + " Mult", Path(step, "Duration Note Multiplier"));
    }
    AddModulationTarget(group, prefix + " Repeats", Path(vector, "Loop Repeat Count"));
    AddModulationTarget(group, "Vector Speed Time", Path(vector, "Timing Lane|Speed"));
    AddModulationTarget(group, "Vector Speed Tempo", Path(vector, "Timing Lane|Speed Ratio"));
    AddModulationTarget(group, prefix + " Volume", Path(vector, "Volume Control"));
}

// Adds the two knob sets after the base class's targets. Each knob has a group of its own, cleared
// even when the knob is missing, so no target of an earlier program or performance stays behind.
void Tessal8ModScreenPage::Tessal8MainPage::CollectAllTargets(Object* program, Object* patch, Object* voice)
{
    MainPage::CollectAllTargets(program, patch, voice);
    const CommonPanel::ModulationSources& sources = GetGroup().GetFrontPanel().GetModulationSources();
    Object* performanceKnobs = Path(GetGroup().GetFrontPanel().GetPerformanceObject(), "Macro Modifiers");
    for (int i = 0; i < kKnobCount; ++i) {
        const int group = kFirstPerformanceKnobGroup + i;
        ClearModulationTargets(group);
        // The performance's knobs start at child 3, the same offset that ClassifyTarget and
        // SetMacroModifiers use. The layer knobs below start at 0.
        Object* knob = performanceKnobs != nullptr ? performanceKnobs->GetChildObject(i + 3) : nullptr;
        if (knob != nullptr)
            AddModulationTarget(group, sources.GetName(kFirstPerformanceKnobSource + i), Path(knob, "Value"));
    }
    Object* layerKnobs = Path(program, "Macro Modifiers|Assignable");
    for (int j = 0; j < kKnobCount; ++j) {
        const int group = kFirstLayerKnobGroup + j;
        ClearModulationTargets(group);
        Object* knob = layerKnobs != nullptr ? layerKnobs->GetChildObject(j) : nullptr;
        if (knob != nullptr)
            AddModulationTarget(group, sources.GetName(kFirstLayerKnobSource + j), Path(knob, "Value"));
    }
}

// Translates a kind from the quick filter page into a range of source ids with both ends included;
// a single source has equal ends. An empty result means that the kind isn't a source handled here.
std::optional<CommonPanel::ModScreenPage::MainPage::SourceRange>
Tessal8ModScreenPage::Tessal8MainPage::GetShowKindRange(int kind, int value)
{
    // The four LFOs: kind 13 gives 4 * 13 + 667 = 719 and kind 16 gives 731, the values listed on
    // the quick filter page.
    if (kind >= 13 && kind <= 16)
        return SourceRange{4 * kind + 667, 4 * kind + 667};
    if (kind == 17)
        return SourceRange{711, 711};
    if (kind == 18)
        return SourceRange{831, 831};
    if (kind == 19)
        return SourceRange{715, 715};
    // Covers the vector envelope's ids from 439 to 442, whichever output is in use.
    if (kind == 20)
        return SourceRange{439, 442};
    if (kind == 27)
        return SourceRange{835, 839};
    // For the mod knobs the kind just marks the range and the value is the source id: kind 28
    // comes with value 259.
    if (kind >= 28 && kind <= 43)
        return SourceRange{value, value};
    return std::nullopt;
}

void Tessal8ModScreenPage::Tessal8MainPage::AddModulationsForShowKind(int kind, int value)
{
    // Without a range nothing is added; a range is searched for in all groups.
    if (const auto range = GetShowKindRange(kind, value))
        AddModulationsOfAllGroups(range);
}

// ----- The knob pages. -----

NoNameModKnobPolarityField::NoNameModKnobPolarityField(PanelScreenPageFieldEdit* page, const PanelRect& valueRect)
    : CustomValueMappingNameValueField(page, 4, "", PanelRect{0, 0, 0, 0}, valueRect, {{0, "-/+"}, {1, "+"}})
{
}

// Lays out eight knobs in two rows of four, with two fields each: the value at 2 * i and the
// polarity at 2 * i + 1. The other methods rely on this numbering. The layer page gets its title
// in SetMacroModifiers, since it changes with the layer.
Tessal8ModScreenPage::ModKnobsPage::ModKnobsPage(Tessal8ModScreenPage& group, bool performance)
    : PanelScreenPageFieldEdit(&group.GetFrontPanel(), group.GetScreen(), 2 * kKnobCount)
    , mGroup(group)
    , mPerformance(performance)
{
    if (performance)
        SetTitle("Perf Mod Knobs");
    for (int i = 0; i < kKnobCount; ++i) {
        // Knob 5 falls in column 1 of the second row: its value is at x 32, y 47 and its polarity
        // ten pixels lower, at y 57.
        const int column = i % 4;
        const int band = i / 4;
        SetField(2 * i, new CommonPanel::NoNameValueField(this, 0, PanelRect{32 * column, 19 + 28 * band, 26, 10}, ""));
        SetField(2 * i + 1, new NoNameModKnobPolarityField(this, PanelRect{32 * column, 29 + 28 * band, 14, 7}));
    }
}

// Connects the fields to a new set of knobs, or detaches them all when there is none.
void Tessal8ModScreenPage::ModKnobsPage::SetMacroModifiers(Object* modifiers)
{
    if (!mPerformance) {
        PanelSectionSelectLayers* layers = mGroup.GetFrontPanel().GetLayersSection();
        // The layer number becomes a letter, so layer 2 shows "C: Mod Knobs". The title is set
        // even when `modifiers` is null.
        SetTitle(std::string(1, static_cast<char>('A' + (layers != nullptr ? layers->GetSelected() : 0))) + ": Mod Knobs");
    }
    if (modifiers == nullptr) {
        DetachAllFields();
    } else {
        for (int i = 0; i < kKnobCount; ++i) {
            Object* knob = modifiers->GetChildObject(mPerformance ? i + 3 : i);
            if (knob == nullptr)
                continue;
            GetField(2 * i)->SetServerObject(AsServer(knob->FindChildByName("Value")), false);
            GetField(2 * i + 1)->SetServerObject(AsServer(knob->FindChildByName("Type")), false);
        }
    }
    // Binding also happens while another page is in view, so the page draws itself just when it is
    // active and shown.
    if (IsActive() && IsShownWithParents(this))
        Draw();
}

void Tessal8ModScreenPage::ModKnobsPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // The titles need font 4, so the current font is kept here and put back at the end for
    // whatever is drawn next.
    const int font = screen->GetFont();
    DrawBackground();
    for (int i = 0; i < GetFieldCount(); ++i) {
        if (PanelScreenFieldBase* field = GetField(i))
            field->Draw();
    }
    screen->SetFont(4);
    static const struct {
        const char* text;
        int x;
        int y;
    } titles[] = {{"MASTER", 1, 12}, {"TIMING", 33, 12}, {"SAMPLE", 65, 12},  {"PITCH", 97, 12},
                  {"SHAPE", 1, 40},  {"GATE", 33, 40},   {"STEPSEQ", 65, 40}, {"SPEED", 97, 40}};
    // The titles stand seven pixels above the value fields: y 12 over the row at 19, and y 40 over
    // the row at 47. The line at y 37 runs between the rows.
    for (const auto& title : titles)
        screen->DrawTextAt(title.text, title.x, title.y);
    screen->DrawLine(0, 37, screen->GetWidth() - 1, 37, 0);
    screen->SetFont(font);
}

} // namespace Quorvane::Tessal8Panel
