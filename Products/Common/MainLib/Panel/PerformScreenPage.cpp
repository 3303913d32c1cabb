/*
 * Builds the Perform page as a group of sub-pages and keeps their fields bound to the current
 * performance, track and layer. The sub-pages' constructors only lay out fields; the Setup methods
 * bind them later, and those here release the fields when given null. SetupForPerformance drives
 * this: it binds the main sub-page at once, the performance-wide ones when the performance or the
 * object tree has changed, and hands the layer's own ones a binding they may put off. On the zone
 * sub-pages, incoming notes set the focused field through a task queue, and the layer switches
 * move the focus between layers.
 */
#include "Products/Common/MainLib/Panel/PerformScreenPage.h"

#include <algorithm>

#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/Panel/AmpScreenPage.h"
#include "Products/Common/MainLib/Panel/DatabaseSelectScreenPage.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Storage/ObjectTreeEditCount.h"
#include "UI/Panel/OneBasedNumberNameValueField.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelSectionSelectLayers.h"

namespace Quorvane::CommonPanel {

namespace {

// Null for a panel that is not a FrontPanel, so callers need a fallback: the constructor takes the
// default layer count and input -1, and GetSecondSubPageTargetField takes layer 0.
PanelSectionSelectLayers* LayersOf(PanelBase* panel)
{
    auto* front = dynamic_cast<FrontPanel*>(panel);
    return front != nullptr ? front->GetLayersSection() : nullptr;
}

} // namespace

// ----- Fields. -----

PerformanceField::PerformanceField(PanelScreenPageFieldEdit* page)
    : AdjacentDatabasePresetNameValueField(page, "", 1, 1, 1, 126, kNoUnit, 3, 3, 14)
{
    SetDataType(kBrowseKind);
}

std::string PerformanceField::GetCurrentValueText()
{
    // MainPage binds this field to the performance's "Name", so the text is that object's string;
    // an unbound field or a value that is not a string gives an empty text.
    ServerObject* object = GetServerObject();
    if (object == nullptr)
        return {};
    const ParameterValue value = object->GetValue();
    return value.IsString() ? std::string(value.GetString()) : std::string();
}

ServerObject* PerformanceField::GetCurrentObject()
{
    // This is not the bound "Name" object that supplies the text: it is the object at kSelectPath,
    // looked up through the front panel on each call.
    auto* front = dynamic_cast<FrontPanel*>(GetPanel());
    return front != nullptr ? front->LookUp(kSelectPath) : nullptr;
}

void ZoneValueField::ObjectValueChanged(Object* object)
{
    NoNameValueField::ObjectValueChanged(object);
    auto* page = dynamic_cast<PerformScreenPage::ZonesPageBase*>(GetPage());
    // The graphic is drawn only while the page and its parents are active; otherwise a change to a
    // hidden zone would paint over the page on screen.
    if (page != nullptr && IsPageShownWithParents(page)) {
        PanelObjectScreen* screen = GetScreen();
        ScreenDrawScope scope(screen);
        if (scope.Draws())
            page->DrawZoneGraphic();
    }
}

void ZoneNoteValueField::SetFromNote(bool keyPage, int note, int velocity)
{
    ServerObject* object = GetServerObject();
    PanelBase* panel = GetPanel();
    if (object == nullptr || panel == nullptr)
        return;
    // The page kind picks the half of the note that counts: note 60 at velocity 100 sets 60 on the
    // key page and 100 on the velocity page.
    panel->SetObjectValue(object, ParameterValue(std::int32_t{keyPage ? note : velocity}), true, false);
}

// ----- Sub-page 0. -----

PerformScreenPage::MainPage::MainPage(PanelBase* panel, PanelObjectScreen* screen, int fieldCount)
    : PanelScreenPageFieldEdit(panel, screen, fieldCount)
{
    SetField(0, new PerformanceField(this));
}

PerformScreenPage::MainPage::~MainPage()
{
    // Releases the page's own binding, made to the program's first patch in SetupForPerformance,
    // before the base class is torn down.
    SetServerObject(nullptr, false);
}

void PerformScreenPage::MainPage::SetupForPerformance(Object* performance, Object* track, int layer)
{
    // Both objects are needed, as the name comes from the performance and the page's own binding
    // from the track's program. With either one null, both bindings are dropped, so the page does
    // not mix an old name with a new patch.
    if (performance != nullptr && track != nullptr) {
        BindField(GetField(0), performance, "Name");
        SetServerObject(FindServerObject(track, "Program|Patches|0|Object"), false);
    } else {
        SetServerObject(nullptr, false);
        DetachAllFields();
    }
}

// ----- Sub-page 1. -----

PerformScreenPage::LayerProgramsPage::LayerProgramsPage(PanelBase* panel, PanelObjectScreen* screen, int layerCount)
    : PanelScreenPageFieldEdit(panel, screen, 2 * layerCount + 1), mLayerCount(layerCount), mHoldField(2 * layerCount)
{
    SetTitle("Layer Programs");
    static const char* const kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    // Layer i owns field 2 * i for its program and 2 * i + 1 for its volume, and the hold field
    // follows them all: with four layers, fields 0 to 7 and then 8. SetupForTracks and
    // GetSecondSubPageTargetField count on this numbering. Rows are 10 high from y 12, so a fourth
    // layer covers y 42 to 51, just above the line that Draw puts at 53.
    for (int i = 0; i < layerCount; ++i) {
        const int y = 12 + 10 * i;
        auto* program = MakeRectField<AdjacentDatabasePresetNameValueField>(this, kLetters[i % 8], {0, y, 10, 10},
                                                                            {10, y, 80, 10});
        program->SetDataType(3);
        SetField(2 * i, program);
        SetField(2 * i + 1, new NoNameValueField(this, 0, PanelRect{92, y, 36, 10}));
    }
    SetField(mHoldField, MakeRectField(this, "Performance Hold", {0, 55, 92, 10}, {92, 55, 14, 10}));
}

void PerformScreenPage::LayerProgramsPage::SetupForTracks(Object* tracks, Object* performance)
{
    // The rows need the tracks and the hold field needs the performance, so without either one the
    // whole page is detached.
    if (tracks == nullptr || performance == nullptr) {
        DetachAllFields();
        return;
    }
    for (int i = 0; i < mLayerCount; ++i) {
        Object* track = tracks->GetChildObject(i);
        // A null track is allowed: BindField then finds nothing and leaves both fields of that
        // layer unbound, while the other layers bind as usual.
        BindField(GetField(2 * i), track, "Object|Program");
        BindField(GetField(2 * i + 1), track, "Object|Output|Volume");
    }
    BindField(GetField(mHoldField), performance, "Hold");
}

void PerformScreenPage::LayerProgramsPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenPageFieldEdit::Draw();
    // Separates the layer rows from the "Performance Hold" row, which starts at y 55.
    screen->DrawLine(0, 53, 127, 53, 1);
}

// ----- Sub-page 4. -----

PerformScreenPage::ProgramSetupPage::ProgramSetupPage(PanelBase* panel, PanelObjectScreen* screen, bool withHold)
    : PanelScreenPageFieldEdit(panel, screen, withHold ? 5 : 4), mWithHold(withHold)
{
    // The title starts without a layer letter; SetupForProgram puts the letter in front once it
    // runs.
    SetTitle(": Program Setup");
    SetField(0, MakeRectField(this, "Volume", {0, 12, 35, 10}, {35, 12, 37, 10}));
    SetField(1, MakeRectField(this, "Transpose", {0, 22, 51, 10}, {51, 22, 63, 10}, " semitones"));
    SetField(2, MakeRectField<ProgramTriggerField>(this, "Trigger On", {0, 32, 51, 10}, {51, 32, 34, 10}));
    SetField(3, MakeRectField(this, "Random Pitch Range", {0, 42, 85, 10}, {85, 42, 43, 10}, " cents", 1, 1));
    // Field 4 exists only with hold, as the field count given to the base class (5 or 4) shows.
    // SetupForProgram tests mWithHold again so as not to ask for a field beyond the count.
    if (withHold)
        SetField(4, MakeRectField(this, "Hold", {0, 52, 22, 10}, {22, 52, 14, 10}));
}

void PerformScreenPage::ProgramSetupPage::SetupForProgram(Object* program)
{
    // Set before the null test, so the title names the selected layer even when there is no
    // program to show.
    SetTitle(LayerTitle(GetPanel(), "Program Setup"));
    if (program == nullptr) {
        DetachAllFields();
        return;
    }
    BindField(GetField(0), program, "Volume");
    BindField(GetField(1), program, "Transpose");
    // The trigger setting belongs to a patch rather than the program, and only the program's first
    // patch (0) is bound here.
    BindField(GetField(2), program, "Patches|0|Object|Trigger on Key Off");
    BindField(GetField(3), program, "Random Pitch Range");
    if (mWithHold)
        BindField(GetField(4), program, "Voice Assign|Hold");
}

// ----- Sub-page 5. -----

PerformScreenPage::VoiceAssignPage::VoiceAssignPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, 9), mModeWork(panel, [this] { UpdateModeFields(); })
{
    SetTitle(": Voice Assign");
    SetField(0, MakeRectField(this, "Mode", {0, 12, 28, 10}, {28, 12, 25, 10}));
    SetField(1, MakeRectField(this, "Single Trig", {62, 12, 51, 10}, {113, 12, 14, 10}));
    // Fields 2, 3 and 4 share the row at y 22: "Max# of Notes" covers x 0 to 107, over both
    // "Legato" and "Priority". They can share it only because UpdateModeFields never shows field 2
    // together with fields 3 and 4.
    SetField(2, MakeRectField(this, "Max# of Notes", {0, 22, 70, 10}, {70, 22, 38, 10}));
    SetField(3, MakeRectField(this, "Legato", {0, 22, 34, 10}, {34, 22, 14, 10}));
    SetField(4, MakeRectField(this, "Priority", {68, 22, 39, 10}, {107, 22, 21, 10}));
    SetField(5, MakeRectField(this, "Unison Voices", {0, 35, 64, 10}, {64, 35, 10, 10}));
    SetField(6, MakeRectField(this, "Detune", {0, 45, 35, 10}, {35, 45, 44, 10}));
    SetField(7, MakeRectField(this, "Thickness", {0, 55, 48, 10}, {48, 55, 15, 10}, kNoUnit));
    SetField(8, MakeRectField(this, "Stereo", {78, 55, 35, 10}, {113, 55, 15, 10}, kNoUnit));
    // Starts in the mono layout, the same one that UpdateModeFields chooses while no mode object
    // is bound.
    GetField(1)->SetVisible(false);
    GetField(2)->SetVisible(false);
}

PerformScreenPage::VoiceAssignPage::~VoiceAssignPage()
{
    // Unbound in the destructor's body, while mModeWork still exists: members are destroyed after
    // the body has run, and the base class after them.
    SetServerObject(nullptr, false);
}

void PerformScreenPage::VoiceAssignPage::SetupForProgram(Object* program)
{
    SetTitle(LayerTitle(GetPanel(), "Voice Assign"));
    if (program == nullptr) {
        // The page's own binding goes as well as the fields', since DetachAllFields is not what
        // set it.
        SetServerObject(nullptr, false);
        DetachAllFields();
        return;
    }
    // A program without this child gives null here, which FindServerObject and BindField accept by
    // leaving the page and its fields unbound.
    Object* assign = program->FindChildByName("Voice Assign");
    static const char* const kChildren[] = {"Voice Assign Mode", "Single Trigger",  "Max # of Notes",
                                            "Mono Legato",       "Mono Priority",   "# of Unison Voices",
                                            "Unison Detune",     "Unison Thickness", "Unison Stereo Spread"};
    // The page binds to the same mode object as field 0. The field shows the value; the page's
    // binding is for the layout, whose update mModeWork holds.
    SetServerObject(FindServerObject(assign, "Voice Assign Mode"), false);
    // The names in kChildren stand in field order, so adding or moving a field in the constructor
    // means changing the table and this count too.
    for (int i = 0; i < 9; ++i)
        BindField(GetField(i), assign, kChildren[i]);
    // Has to come after the loop, because the mode is read from the object that field 0 has just
    // been bound to.
    UpdateModeFields();
}

void PerformScreenPage::VoiceAssignPage::UpdateModeFields()
{
    int mode = 0;
    ServerObject* bound = GetField(0)->GetServerObject();
    // Mode 0 gives the poly layout (fields 1 and 2) and any other integer the mono one (fields 3
    // and 4). With nothing bound the layout is mono, but a bound object whose value is not an
    // integer makes ReadInt false and so gives poly.
    const bool mono = bound == nullptr || (ReadInt(bound, mode) && mode != 0);
    GetField(1)->SetVisible(!mono);
    GetField(2)->SetVisible(!mono);
    GetField(3)->SetVisible(mono);
    GetField(4)->SetVisible(mono);
    // The visibility is set even on a hidden page, so it is right at the next showing; only the
    // drawing waits for the page to be on screen.
    if (IsPageShownWithParents(this))
        Draw();
}

void PerformScreenPage::VoiceAssignPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenPageFieldEdit::Draw();
    // Divides the mode and note settings, whose last row ends at y 31, from the unison settings,
    // which start at y 35.
    screen->DrawLine(0, 32, screen->GetWidth() - 1, 32, 1);
}

// ----- Sub-page 6. -----

PerformScreenPage::LayerSetupPage::LayerSetupPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, 7), mChannelWork(panel, [this] { UpdateChannelField(); })
{
    SetTitle(": Layer Setup");
    SetField(0, MakeRectField(this, "Volume", {0, 12, 35, 10}, {35, 12, 37, 10}));
    SetField(1, MakeRectField(this, "Octave", {82, 12, 35, 10}, {117, 12, 11, 10}));
    SetField(2, MakeRectField(this, "Tune", {0, 22, 26, 10}, {26, 22, 68, 10}));
    SetField(3, MakeRectField(this, "Use Global MIDI Channel", {0, 32, 110, 10}, {110, 32, 14, 10}));
    // kChannelField has to be the place of "MIDI Input Channel" in SetupForTrack's table, index 4,
    // since the binding goes by index and the hiding by this constant.
    SetField(kChannelField, MakeRectField<MidiChannelField>(this, "MIDI Channel", {0, 42, 63, 10}, {63, 42, 10, 10}));
    SetField(5, MakeRectField(this, "Rx Damper", {0, 52, 45, 10}, {45, 52, 14, 10}, kNoUnit, 1, 0));
    SetField(6, MakeRectField(this, "Rx Other CCs", {60, 52, 54, 10}, {114, 52, 14, 10}, kNoUnit, 1, 0));
}

PerformScreenPage::LayerSetupPage::~LayerSetupPage()
{
    // As on the voice assign page, the binding ends before mChannelWork is destroyed.
    SetServerObject(nullptr, false);
}

void PerformScreenPage::LayerSetupPage::SetupForTrack(Object* track)
{
    SetTitle(LayerTitle(GetPanel(), "Layer Setup"));
    if (track == nullptr) {
        SetServerObject(nullptr, false);
        DetachAllFields();
        return;
    }
    static const char* const kChildren[] = {"Output|Volume",      "Octave Shift",       "Tune",
                                            "Use Global MIDI Channel", "MIDI Input Channel", "Enable Damper",
                                            "Enable Other Controllers"};
    // Binds by position: entry i of kChildren goes to field i. A null result for one name leaves
    // just that field unbound.
    for (int i = 0; i < 7; ++i)
        BindField(GetField(i), track, kChildren[i]);
    // Besides field 3, the page itself binds to the global channel switch, because that switch
    // decides whether the layer's own channel is shown.
    SetServerObject(FindServerObject(track, "Use Global MIDI Channel"), false);
    // Reads field 3's new object, so it must follow the binding loop.
    UpdateChannelField();
}

void PerformScreenPage::LayerSetupPage::UpdateChannelField()
{
    int global = 0;
    // Only a readable, non-zero value hides the layer's own channel: 1 hides it and 0 shows it.
    // With no object, or a value that is not an integer, the channel stays visible.
    const bool follows = ReadInt(GetField(3)->GetServerObject(), global) && global != 0;
    GetField(kChannelField)->SetVisible(!follows);
    if (IsPageShownWithParents(this))
        Draw();
}

// ----- Sub-page 7. -----

PerformScreenPage::PerformanceSetupPage::PerformanceSetupPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, 10)
{
    SetTitle("Performance Setup");
    SetField(0, MakeRectField(this, "Volume", {0, 12, 36, 10}, {36, 12, 37, 10}));
    SetField(1, MakeRectField(this, "Octave", {82, 12, 36, 10}, {118, 12, 10, 10}));
    SetField(kTempoField, MakeRectField(this, "Tempo", {0, 22, 34, 10}, {34, 22, 29, 10}, kNoUnit));
    SetField(3, MakeRectField(this, "Transpose", {65, 22, 50, 10}, {115, 22, 13, 10}));
    SetField(4, MakeRectField(this, "Perf Scale", {0, 32, 48, 10}, {48, 32, 14, 10}));
    SetField(5, MakeRectField<OneBasedNumberNameValueField>(this, "Active Scale", {65, 32, 57, 10}, {122, 32, 6, 10}));
    // Each scale slot has a row with two fields, the scale and its base key: slot 0 takes fields 6
    // and 7 at y 42, slot 1 takes 8 and 9 at y 52. That fills the ten fields given to the base
    // class.
    for (int slot = 0; slot < 2; ++slot) {
        const int y = 42 + 10 * slot;
        auto* scale = MakeRectField<AdjacentDatabasePresetNameValueField>(this, slot == 0 ? "1" : "2", {0, y, 9, 10},
                                                                          {9, y, 102, 10});
        scale->SetDataType(5);
        SetField(6 + 2 * slot, scale);
        SetField(7 + 2 * slot, new NoNameValueField(this, 0, PanelRect{114, y, 14, 10}));
    }
}

void PerformScreenPage::PerformanceSetupPage::SetupForPerformance(Object* performance)
{
    if (performance == nullptr) {
        DetachAllFields();
        return;
    }
    static const char* const kChildren[] = {"Audio Outputs|Main|Volume", "Octave Shift", "Tempo", "Transpose",
                                            "Use Performance Scale",     "Scale"};
    // The first six fields follow kChildren by index, so kTempoField has to be 2, the place of
    // "Tempo". The scale slots come from another object and are bound below.
    for (int i = 0; i < 6; ++i)
        BindField(GetField(i), performance, kChildren[i]);
    Object* scales = performance->FindChildByName("Scale List");
    for (int slot = 0; slot < 2; ++slot) {
        // A performance without a "Scale List" gives null entries, which unbind the four slot
        // fields rather than leaving the previous performance's scales on show.
        Object* entry = scales != nullptr ? scales->GetChildObject(slot) : nullptr;
        BindField(GetField(6 + 2 * slot), entry, "Scale Id");
        BindField(GetField(7 + 2 * slot), entry, "Base Key");
    }
}

// ----- The page. -----

PerformScreenPage::PerformScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageGroupWithTitleBar(panel, screen),
      mLayerCount(LayersOf(panel) != nullptr ? LayersOf(panel)->GetCount() : kDefaultLayerCount),
      mFirstLayerInput(LayersOf(panel) != nullptr ? LayersOf(panel)->GetFirstInput() : -1)
{
    SetTitleBar(11, 0, 0);
    SetButtonId(0);
    // This constructor sets neither the main nor the program setup sub-page, so
    // SetupForPerformance has to cope with either of them being null.
    SetPage(kLayerProgramsSubPage, new LayerProgramsPage(panel, screen, mLayerCount));
    SetPage(kVelocityZonesSubPage, new VelocityZonesPage(panel, screen, mLayerCount));
    SetPage(kKeyZonesSubPage, new KeyZonesPage(panel, screen, mLayerCount));
    SetPage(kVoiceAssignSubPage, new VoiceAssignPage(panel, screen));
    SetPage(kLayerSetupSubPage, new LayerSetupPage(panel, screen));
    SetPage(kPerformanceSetupSubPage, new PerformanceSetupPage(panel, screen));
    // Without a layers section mFirstLayerInput is -1, and the page then listens to no switches.
    if (panel != nullptr && mFirstLayerInput >= 0) {
        for (int i = 0; i < mLayerCount; ++i) {
            PanelObjectInput* input = panel->GetInput(mFirstLayerInput + i);
            // An input met twice is added once, so that the single RemoveListener call for each
            // entry in the destructor matches the single AddListener here.
            if (input == nullptr || std::find(mListenedInputs.begin(), mListenedInputs.end(), input) != mListenedInputs.end())
                continue;
            input->AddListener(this);
            mListenedInputs.push_back(input);
        }
    }
}

PerformScreenPage::~PerformScreenPage()
{
    // The inputs belong to the panel and may outlive the page, so the page takes itself off those
    // it still lists.
    for (PanelObjectInput* input : mListenedInputs)
        input->RemoveListener(this);
    mListenedInputs.clear();
}

void PerformScreenPage::InputGone(PanelObjectInput* input)
{
    // Forgets the input without calling it; otherwise the destructor would later call
    // RemoveListener through a pointer to an input that has gone.
    mListenedInputs.erase(std::remove(mListenedInputs.begin(), mListenedInputs.end(), input), mListenedInputs.end());
}

void PerformScreenPage::SetupForPerformance(Object* performance, Object* track, int layer)
{
    // Runs on each call, outside the test below, because the main sub-page also depends on the
    // track, which changes with the layer.
    if (MainPage* main = GetMainPage())
        main->SetupForPerformance(performance, track, layer);
    // The sub-pages of the whole performance (the layer programs, the zones
    // and the performance setup) find the same objects again while the
    // performance and the tree's structure are the ones they were bound to:
    // a layer change leaves them as they are.
    const std::uint64_t edits = ObjectTreeEditCount::Current();
    // A null performance always passes this test, so its sub-pages are detached even if null was
    // also the last one bound. The edit count catches a tree whose structure changed under the
    // same performance, where the bound objects may no longer be the right ones.
    if (performance == nullptr || performance != mBoundPerformance || edits != mBoundEditCount) {
        Object* tracks = performance != nullptr ? performance->FindChildByName("Tracks") : nullptr;
        if (auto* programs = dynamic_cast<LayerProgramsPage*>(GetPage(kLayerProgramsSubPage)))
            programs->SetupForTracks(tracks, performance);
        for (int subPage : {kVelocityZonesSubPage, kKeyZonesSubPage}) {
            if (auto* zones = dynamic_cast<ZonesPageBase*>(GetPage(subPage)))
                zones->SetupForTracks(tracks);
        }
        if (auto* performanceSetup = dynamic_cast<PerformanceSetupPage*>(GetPage(kPerformanceSetupSubPage)))
            performanceSetup->SetupForPerformance(performance);
        mBoundPerformance = performance;
        // Stores the count read before the binding, not a fresh one: an edit made in the meantime
        // then differs from it, and the next call binds again.
        mBoundEditCount = edits;
    }
    // The layer's own sub-pages, while not shown, bind when they are next
    // handed out (GetPage).
    Object* program = track != nullptr ? track->FindChildByName("Program") : nullptr;
    // Fetched with GetPageAsIs because GetPage would carry out a waiting binding, one that this
    // call is about to replace. The object travels as the argument, so the lambda needs to capture
    // only the sub-page.
    if (auto* setup = dynamic_cast<ProgramSetupPage*>(GetPageAsIs(kProgramSetupSubPage)))
        setup->BindNowOrWhenNeeded([setup](Object* bound) { setup->SetupForProgram(bound); }, program);
    if (auto* assign = dynamic_cast<VoiceAssignPage*>(GetPageAsIs(kVoiceAssignSubPage)))
        assign->BindNowOrWhenNeeded([assign](Object* bound) { assign->SetupForProgram(bound); }, program);
    if (auto* layerSetup = dynamic_cast<LayerSetupPage*>(GetPageAsIs(kLayerSetupSubPage)))
        layerSetup->BindNowOrWhenNeeded([layerSetup](Object* bound) { layerSetup->SetupForTrack(bound); }, track);
    // Comes last, so the drawing shows the new bindings.
    if (IsPageShownWithParents(this))
        Draw();
}

void PerformScreenPage::RebindZonePages()
{
    auto* front = dynamic_cast<FrontPanel*>(GetPanel());
    Object* performance = front != nullptr ? front->GetPerformanceObject() : nullptr;
    Object* tracks = performance != nullptr ? performance->FindChildByName("Tracks") : nullptr;
    // Binds the zone sub-pages unconditionally, without the test for an unchanged performance that
    // SetupForPerformance makes, and leaves mBoundPerformance and mBoundEditCount as they were.
    // Without a front panel or a performance, the tracks passed on are null.
    for (int subPage : {kVelocityZonesSubPage, kKeyZonesSubPage}) {
        if (auto* zones = dynamic_cast<ZonesPageBase*>(GetPage(subPage)))
            zones->SetupForTracks(tracks);
    }
}

void PerformScreenPage::OpenPerformanceBrowser()
{
    PanelObjectScreen* screen = GetScreen();
    if (screen == nullptr)
        return;
    PanelScreenPageManager& manager = screen->GetPageManager();
    // The browser is opened from a field of the main sub-page, so the page is brought up there
    // first. If the Perform page is already shown, its present sub-page is left alone.
    if (!IsPageShownWithParents(this))
        manager.ShowPage(PageLocation{GetPageIndex(), kMainSubPage, -1, -1}, false);
    MainPage* main = GetMainPage();
    if (main == nullptr)
        return;
    main->GetPerformanceField().OpenBrowser();
    // The filter page is asked for only when the browser really is the current page now; if
    // OpenBrowser did not lead there, nothing more happens.
    if (auto* browser = dynamic_cast<DatabaseSelectScreenPage*>(manager.GetPage(DatabaseBrowser::kPageIndex));
        browser != nullptr && manager.GetCurrentPageIndex() == DatabaseBrowser::kPageIndex)
        browser->ShowFilterPage();
}

int PerformScreenPage::GetSecondSubPageTargetField() const
{
    PanelSectionSelectLayers* layers = LayersOf(GetPanel());
    // The program field of the selected layer on the layer programs sub-page, where each layer has
    // two fields: layer C, index 2, gives field 4. A negative selection counts as layer 0.
    return 2 * std::max(layers != nullptr ? layers->GetSelected() : 0, 0);
}

void PerformScreenPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // The main sub-page has the screen to itself, without a title bar, so it skips the group's
    // drawing and is drawn on a cleared screen instead.
    if (GetSubPage() != kMainSubPage) {
        PanelScreenPageGroupWithTitleBar::Draw();
        return;
    }
    screen->ClearScreen();
    if (PanelScreenPageBase* main = GetPage(kMainSubPage))
        main->Draw();
}

void PerformScreenPage::DrawTitleBar()
{
    // Keeps the title bar off the main sub-page also when it is drawn on its own, outside Draw.
    if (GetSubPage() != kMainSubPage)
        PanelScreenPageGroupWithTitleBar::DrawTitleBar();
}

void PerformScreenPage::AddedToManager()
{
    PanelObjectScreen* screen = GetScreen();
    if (screen == nullptr)
        return;
    PanelScreenPageManager& manager = screen->GetPageManager();
    manager.SetPageButtonTarget(kPerformInput, GetPageIndex(), -1, -1, -1, -1, 0);
    // Tap tempo leads straight to the "Tempo" field of the performance setup sub-page, so
    // kTempoField matters here as well as in that sub-page's layout.
    manager.SetPageButtonTarget(kTapTempoInput, GetPageIndex(), kPerformanceSetupSubPage, kTempoField, -1, -1, 0);
}

void PerformScreenPage::AdjustButtonTarget(PageLocation& location)
{
    // Replaces whatever sub-page and field the location held with the main sub-page's first field;
    // its other members stay as they came.
    location.subPage = kMainSubPage;
    location.field = 0;
}

bool PerformScreenPage::HandleMidi(MidiMessageSource source, const MidiMessage& message)
{
    // Notes matter only while a zone sub-page is selected. The result is false on every path, even
    // when the note goes on to set a zone.
    const int subPage = GetSubPage();
    if (subPage != kVelocityZonesSubPage && subPage != kKeyZonesSubPage)
        return false;
    if (!IsLearnableNote(GetPanel(), source, message))
        return false;
    // The masks keep both values within 0 to 127, the range of a MIDI data byte.
    const int note = message.GetData()[1] & 0x7F;
    const int velocity = message.GetData()[2] & 0x7F;
    // The edit is posted to the sub-rate task queue instead of being made in this call. The
    // sub-page is captured by value, so the note goes to the zone page selected when it arrived,
    // even if another is selected before the task runs.
    GetPanel()->GetEngineContext().GetSubrateTaskQueue().Post(
        &mTaskOwner, [this, subPage, note, velocity] { ApplyZoneNote(subPage, note, velocity); });
    return false;
}

void PerformScreenPage::ApplyZoneNote(int subPage, int note, int velocity)
{
    if (auto* zones = dynamic_cast<ZonesPageBase*>(GetPage(subPage)))
        zones->SetFocusedFieldFromNote(note, velocity);
}

void PerformScreenPage::SwitchChanged(PanelObjectInput* input, bool pressed)
{
    const int subPage = GetSubPage();
    // Releases are ignored, and so are presses while another page is shown: the page listens to
    // the layer switches for its whole life, not just while it is visible.
    if (!pressed || input == nullptr || !IsPageShownWithParents(this))
        return;
    if (subPage != kVelocityZonesSubPage && subPage != kKeyZonesSubPage)
        return;
    // GetZonesPage gives a reference, which leaves no way to report a missing page, so the test
    // above must first limit subPage to the two zone sub-pages.
    ZonesPageBase& zones = GetZonesPage(subPage);
    const int current = std::max(zones.GetCurrentFieldIndex(), 0);
    // Each layer has four zone fields, so the remainder keeps the position within the layer and
    // the switch picks the layer: from field 6 (layer B, position 2), the third layer's switch
    // gives 6 % 4 + 4 * 2 = 10. With no current field, -1 becomes 0 and the layer's first field is
    // chosen.
    zones.SetCurrentField(current % 4 + 4 * (input->GetIndex() - mFirstLayerInput));
}

} // namespace Quorvane::CommonPanel
