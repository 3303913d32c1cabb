/*
 * Builds the MIDI controller assignment sub-page and the credits sub-page and puts both into the
 * common utility page. The assignment page holds 41 fields in one flat order: the scale selection,
 * eight performance knobs, then eight knobs for each of four layers. Binding ties each field to
 * its parameter under "Midi CC Assign", and the lookups in both directions read the numbers the
 * fields have cached. Incoming messages are resolved to a knob's value object, and a turned knob
 * to a controller and channel. A change in a field raises a signal that has the front panel
 * publish its takes.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8UtilityScreenPage.h"

#include <algorithm>

#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelSectionSelectLayers.h"

namespace Quorvane::Tessal8Panel {

namespace {

// Full names for the performance knobs, in knob order. They cannot be put together from the
// suffixes below because the gate entry differs: "Perf Gate" here, but " Gate Mod" for a layer.
constexpr const char* kPerformanceNames[8] = {"Perf Master Mod", "Perf Timing Mod", "Perf Sample Mod", "Perf Pitch Mod",
                                              "Perf Shape Mod",  "Perf Gate",       "Perf Step Seq Mod", "Perf Speed Mod"};
// Each suffix starts with a space because FieldName appends it straight after the layer letter.
constexpr const char* kKnobSuffixes[8] = {" Master Mod", " Timing Mod",   " Sample Mod", " Pitch Mod",
                                          " Shape Mod",  " Gate Mod",     " Step Seq Mod", " Speed Mod"};

// A null parent gives null, so lookups can be chained through a missing branch without a check at
// each level.
ServerObject* ChildOf(Object* object, const char* name)
{
    return object != nullptr ? AsServerObject(object->FindChildByName(name)) : nullptr;
}

// As ChildOf, but by position: knobs and layers are found by their index in the list, not by name.
ServerObject* ChildAt(Object* object, int index)
{
    return object != nullptr ? AsServerObject(object->GetChildObject(index)) : nullptr;
}

// An integer child's value; `fallback` when it is missing or not an integer.
int IntChild(Object* object, const char* name, int fallback, bool* isInteger = nullptr)
{
    Object* child = object != nullptr ? object->FindChildByName(name) : nullptr;
    const ParameterValue value = child != nullptr ? child->GetValue() : ParameterValue();
    const bool integer = child != nullptr && value.GetType() == ParameterValue::INT;
    if (isInteger != nullptr)
        *isInteger = integer;
    return integer ? value.GetAsInt() : fallback;
}

} // namespace

const char* const Tessal8UtilityScreenPage::Tessal8AboutPage::kCredits[4] = {
    "FACTORY SOUNDS: THE TESSALOOM",
    "SOUND DESIGN AND SAMPLING TEAM",
    "WITH THANKS TO OUR BETA PLAYERS",
    "DESIGNED AND BUILT BY TESSALOOM",
};

// ----- MIDI CC assignment. -----

std::string Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::FieldName(int field)
{
    // Fields 1 to 8 are the performance knobs and 9 to 40 the layer knobs. Field 21, for example,
    // gives 12 after the subtraction, so layer 12 / 8 = 1 (B) and knob 12 % 8 = 4, which reads
    // "Lyr B Shape Mod".
    if (field == 0)
        return "Scale Select";
    if (field >= 1 && field <= kKnobs)
        return kPerformanceNames[field - 1];
    const int layer = (field - 1 - kKnobs) / kKnobs;
    const int knob = (field - 1 - kKnobs) % kKnobs;
    return std::string("Lyr ") + static_cast<char>('A' + layer) + kKnobSuffixes[knob];
}

Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::Tessal8MidiCCAssignPage(PanelBase* panel, PanelObjectScreen* screen)
    : MidiCCAssignPage(panel, screen, kFieldCount, kRowsPerScreen)
{
    SetTitle("MIDI CC Assign");
    if (panel != nullptr) {
        // Made before the fields because their change hooks keep a raw pointer to it. Without a
        // panel it stays null and the hooks do nothing.
        mPublishSignal = std::make_unique<PanelThread::Signal>(panel->GetThread(), [panel] {
            if (auto* front = dynamic_cast<CommonPanel::FrontPanel*>(panel))
                front->PublishMidiTakes();
        });
    }
    // The names are kept by the fields (copied): built here once.
    for (int field = 0; field < kFieldCount; ++field) {
        // The row restarts on every screen of five: field 7 is row 2 of the second screen and
        // lands at y = 33.
        const int y = (field % kRowsPerScreen) * 10 + 13;
        const std::string name = FieldName(field);
        // The scale selection has no knob behind it and takes the plain field type. The others
        // also receive their knob number 0 to 7, which is the same for the performance knob and
        // the four layer knobs of one column.
        CommonPanel::MidiCCSelectNameValueField* cc =
            field == 0 ? new CommonPanel::MidiCCSelectNameValueField(this, name.c_str(), y)
                       : new CommonPanel::ModKnobMidiCCSelectNameValueField(this, name.c_str(), y, (field - 1) % kKnobs);
        PanelThread::Signal* publish = mPublishSignal.get();
        cc->SetChangeHook([publish] {
            if (publish != nullptr)
                publish->Raise();
        });
        SetField(field, cc);
        // A second, typed record of the field just handed to the page, which Cached compares
        // against before using it.
        mMadeFields[field] = cc;
    }
}

Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::~Tessal8MidiCCAssignPage()
{
    // The fields' hooks point at the publish signal, so the fields are detached from their
    // parameters before the signal is destroyed.
    DetachAllFields();
    mPublishSignal.reset();
}

// Gives the controller number last cached by a field, or -1 when the page has no such field or it
// is of another type. The lookups below rely on this and never read the parameters themselves.
int Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::Cached(int field) const
{
    PanelScreenFieldBase* found = GetField(field);
    if (found == nullptr)
        return -1;
    // The recorded pointer is followed only after it has proved equal to the page's present field,
    // so a record of a replaced field is never dereferenced.
    if (field >= 0 && field < kFieldCount && found == mMadeFields[field])
        return mMadeFields[field]->GetCachedNumber();
    auto* cc = dynamic_cast<CommonPanel::MidiCCSelectNameValueField*>(found);
    return cc != nullptr ? cc->GetCachedNumber() : -1;
}

void Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::BindMidiCCAssignments(Object* root)
{
    // A null object is passed on as well, so binding to a null root, or to one that lacks a
    // branch, clears the fields concerned instead of leaving them on their old parameters.
    const auto bind = [this](int field, ServerObject* object) {
        if (PanelScreenFieldBase* found = GetField(field))
            found->SetServerObject(object, false);
    };
    ServerObject* assign = ChildOf(root, "Midi CC Assign");
    bind(0, ChildOf(assign, "Scale Select"));
    ServerObject* performance = ChildOf(assign, "Performance Mod Knobs");
    for (int k = 0; k < kKnobs; ++k)
        bind(1 + k, ChildAt(performance, k));
    ServerObject* layers = ChildOf(assign, "Layers");
    for (int layer = 0; layer < kLayers; ++layer) {
        ServerObject* knobs = ChildOf(ChildAt(layers, layer), "Mod Knobs");
        // The same layout that FieldName decodes: layer 2, knob 3 is field 1 + 8 + 16 + 3 = 28.
        // The lookups use this formula too, so a change to the order has to be made in all of
        // them.
        for (int k = 0; k < kKnobs; ++k)
            bind(1 + kKnobs + kKnobs * layer + k, ChildAt(knobs, k));
    }
}

Object* Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::GetCurrentPerformance() const
{
    // A performance set by SetPerformanceObject takes precedence over the front panel's.
    if (mPerformance != nullptr)
        return mPerformance;
    auto* panel = dynamic_cast<CommonPanel::FrontPanel*>(GetPanel());
    return panel != nullptr ? panel->GetPerformanceObject() : nullptr;
}

// Returns the value object of the first knob whose assigned controller matches, or null.
// Performance knobs are tried before layers and layers in order A to D, so when two knobs share a
// number on the same channel the earlier one gets the message. The scale selection, field 0, is
// not looked up here.
Object* Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::FindModKnobForMidiCC(MidiMessageSource source,
                                                                                const MidiMessage& message)
{
    Object* performance = GetCurrentPerformance();
    if (performance == nullptr)
        return nullptr;
    const int controller = message.GetData1();
    // Performance knobs answer to external messages whatever their channel. Messages from other
    // sources go straight to the layers.
    if (source == kMidiSourceExternal) {
        for (int k = 0; k < kKnobs; ++k) {
            // The performance's knobs start at the fourth macro modifier, so knob 0 is "Macro
            // Modifiers|3|Value". In a layer's program they start at 0 under "Assignable".
            if (controller == Cached(1 + k))
                return performance->FindObjectByPath(("Macro Modifiers|" + std::to_string(k + 3) + "|Value").c_str());
        }
    }
    Object* tracks = performance->FindChildByName("Tracks");
    // Status bytes from 0xF0 up are system messages and carry no channel. Below that the low four
    // bits are the channel: 0xB2 gives 2.
    const int channel = message.GetStatus() >= 0xF0 ? -1 : (message.GetStatus() & 0x0F);
    for (int layer = 0; layer < kLayers; ++layer) {
        Object* slot = tracks != nullptr ? tracks->GetChildObject(layer) : nullptr;
        Object* track = slot != nullptr ? slot->FindChildByName("Object") : nullptr;
        if (track == nullptr)
            continue;
        // A layer on the global channel takes external messages without comparing channels here,
        // and ignores the other sources. A layer with its own channel accepts any source, provided
        // the channel matches.
        if (IntChild(track, "Use Global MIDI Channel", 0) != 0) {
            if (source != kMidiSourceExternal)
                continue;
        } else if (channel != IntChild(track, "MIDI Input Channel", 0)) {
            continue;
        }
        for (int k = 0; k < kKnobs; ++k) {
            if (controller == Cached(1 + kKnobs + kKnobs * layer + k))
                return track->FindObjectByPath(("Program|Macro Modifiers|Assignable|" + std::to_string(k) + "|Value").c_str());
        }
    }
    return nullptr;
}

// Gives the controller and channel for a turned knob. Inputs 83 to 90 are knobs 0 to 7, and any
// other input yields -1 for both. A channel of -1 means that no layer channel applies: performance
// mode, a layer on the global channel, or no track.
std::pair<int, int> Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::GetMidiCCForInput(int input)
{
    if (input < kFirstKnobInput || input >= kFirstKnobInput + kKnobs)
        return {-1, -1};
    const int k = input - kFirstKnobInput;
    auto* panel = dynamic_cast<CommonPanel::FrontPanel*>(GetPanel());
    CommonPanel::ModKnobsSection* knobs = panel != nullptr ? panel->GetModKnobsSection() : nullptr;
    if (knobs != nullptr && knobs->IsPerformanceKnobMode())
        return {Cached(1 + k), -1};
    PanelSectionSelectLayers* layers = panel != nullptr ? panel->GetLayersSection() : nullptr;
    // The selection is clamped to 0 to 3 so that it can index the fields; without a layers section
    // layer A is used. With layer B selected, input 86 is knob 3 and reads field 1 + 8 + 8 + 3 =
    // 20.
    const int layer = layers != nullptr ? std::clamp(layers->GetSelected(), 0, kLayers - 1) : 0;
    const int controller = Cached(1 + kKnobs + kKnobs * layer + k);
    Object* track = layers != nullptr ? layers->GetChildContentObject(layer) : nullptr;
    if (track == nullptr || IntChild(track, "Use Global MIDI Channel", 0) != 0)
        return {controller, -1};
    return {controller, IntChild(track, "MIDI Input Channel", 0)};
}

std::vector<int> Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::GetAssignedControllers()
{
    std::vector<int> controllers;
    // Starts at field 1, which leaves the scale selection out; GetScaleSelectCC reports that one.
    // Negative numbers are dropped, and a number shared by several knobs is listed once, at its
    // first place.
    for (int field = 1; field < kFieldCount; ++field) {
        const int number = Cached(field);
        if (number >= 0 && std::find(controllers.begin(), controllers.end(), number) == controllers.end())
            controllers.push_back(number);
    }
    return controllers;
}

// ----- About. -----

void Tessal8UtilityScreenPage::Tessal8AboutPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // Read before the common page draws, so that the font restored at the end is the caller's.
    const int font = screen->GetFont();
    AboutPage::Draw();
    screen->SetFont(4);
    // The fourth line stands 15 pixels below the third, where the first three are 6 apart.
    static const int rows[4] = {30, 36, 42, 57};
    for (int i = 0; i < 4; ++i)
        screen->DrawTextAt(kCredits[i], 1, rows[i]);
    screen->SetFont(font);
}

// ----- The page. -----

Tessal8UtilityScreenPage::Tessal8UtilityScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : UtilityScreenPage(panel, screen)
{
    SetPage(3, new Tessal8MidiCCAssignPage(panel, screen));
    SetPage(7, new Tessal8AboutPage(panel, screen));
}

} // namespace Quorvane::Tessal8Panel
