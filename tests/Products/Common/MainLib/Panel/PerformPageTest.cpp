// The Perform page (page 10) on the instrument's panel: binding the eight
// sub-pages with layers there and missing, titles per layer, the
// voice-assign and layer-setup rules, the zone graphic, note entry through
// a posted task, the layer buttons on the zone pages, and the Perform and
// Tap Tempo targets; the pitch (15) and help (9) pages beside it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/HelpScreenPage.h"
#include "Products/Common/MainLib/Panel/PerformScreenPage.h"
#include "Products/Common/MainLib/Panel/PitchScreenPage.h"
#include "TestSupport/SoundPagesRig.h"

namespace Quorvane::Testing {
namespace {

using namespace CommonPanel;
using Perform = PerformScreenPage;

// Drives the Perform page, and the pitch and help pages beside it, through the rig's panel:
// buttons, notes and set-up calls go in, and bindings, visibility, recorded draw calls and
// parameter values are checked. The tests reach a sub-page by index and compare the object a field
// is bound to with the one found by path in the performance. Lock() is held while page state and
// parameters are read or written, and is scoped so that it is released before the rig's button,
// page and edit-draining helpers run.
class PerformPageTest : public SoundPagesRig {
protected:
    PerformScreenPage& Page() { return PageAt<PerformScreenPage>(kPerformPage); }
    template <class Sub>
    Sub& SubPage(int index)
    {
        auto* page = dynamic_cast<Sub*>(Page().GetPage(index));
        EXPECT_NE(page, nullptr) << index;
        return *page;
    }
    // Gives null for an unbound field. Comparing it with At(...) compares pointers, so a match
    // means the very same object and not just an equal value. The sub-page and the field must
    // exist, as neither is checked on the way.
    ServerObject* Bound(int subPage, int field) { return Page().GetPage(subPage)->GetField(field)->GetServerObject(); }
};

TEST_F(PerformPageTest, TheSubPagesBindThePerformanceAndTheSelectedLayer)
{
    auto lock = Lock();
    EXPECT_EQ(Bound(Perform::kMainSubPage, 0), At(&Current(), "Name"));
    // Two fields per layer here: 2 * 1 + 0 is layer B's program and 2 * 1 + 1 its volume. The four
    // layers take 0 to 7, so 8 is the first field that belongs to the performance itself.
    EXPECT_EQ(Bound(Perform::kLayerProgramsSubPage, 2), At(CurrentTrack(1), "Program"));
    EXPECT_EQ(Bound(Perform::kLayerProgramsSubPage, 3), At(CurrentTrack(1), "Output|Volume"));
    EXPECT_EQ(Bound(Perform::kLayerProgramsSubPage, 8), At(&Current(), "Hold"));
    // The zone pages hold four fields per layer, so the index is 4 * layer + row: 4 + 1 is the
    // second row of layer B, and 8 + 0 below is the first row of layer C.
    EXPECT_EQ(Bound(Perform::kKeyZonesSubPage, 4 + 1), At(CurrentTrack(1), "Key Zone|Bottom Key"));
    EXPECT_EQ(Bound(Perform::kVelocityZonesSubPage, 8 + 0), At(CurrentTrack(2), "Velocity Zone|Top Velocity"));
    // From here the layer sub-pages follow the selected layer, which is still layer A, hence track
    // 0 and the "A:" in the titles.
    EXPECT_EQ(Bound(Perform::kProgramSetupSubPage, 2), At(CurrentTrack(0), "Program|Patches|0|Object|Trigger on Key Off"));
    EXPECT_EQ(Bound(Perform::kProgramSetupSubPage, 4), At(CurrentTrack(0), "Program|Voice Assign|Hold"));
    EXPECT_EQ(Bound(Perform::kLayerSetupSubPage, 4), At(CurrentTrack(0), "MIDI Input Channel"));
    EXPECT_EQ(Bound(Perform::kPerformanceSetupSubPage, Perform::kTempoField), At(&Current(), "Tempo"));
    EXPECT_EQ(Page().GetPage(Perform::kProgramSetupSubPage)->GetTitle(), "A: Program Setup");
    EXPECT_EQ(Page().GetPage(Perform::kVoiceAssignSubPage)->GetTitle(), "A: Voice Assign");
    // Another layer: the layer pages follow, with its letter.
    mPanel->GetLayersSection()->SelectLayer(3);
    EXPECT_EQ(Page().GetPage(Perform::kLayerSetupSubPage)->GetTitle(), "D: Layer Setup");
    EXPECT_EQ(Bound(Perform::kProgramSetupSubPage, 0), At(CurrentTrack(3), "Program|Volume"));
}

TEST_F(PerformPageTest, LayersThatAreMissingLeaveTheirFieldsUnboundAndNoPerformanceUnbindsAll)
{
    auto lock = Lock();
    // Two layers only: C and D leave their fields.
    Current().GetTracks().DeleteChildObject(2, 2, Object::DIRECT);
    // Binds again after the tracks are gone, so the fields are checked against the shortened track
    // list.
    Page().SetupForPerformance(&Current(), CurrentTrack(0), 0);
    EXPECT_EQ(Bound(Perform::kLayerProgramsSubPage, 4), nullptr);
    // 4 * 2 + 0 is layer C's first row, now without a track; index 4 on the next line is layer B's
    // first row, which must stay bound.
    EXPECT_EQ(Bound(Perform::kKeyZonesSubPage, 8), nullptr);
    EXPECT_NE(Bound(Perform::kKeyZonesSubPage, 4), nullptr);
    Page().SetupForPerformance(nullptr, nullptr, 0);
    // Walks the fields by GetFieldCount, so a field added later that keeps its binding without a
    // performance is caught too.
    for (int sub = 0; sub < 8; ++sub) {
        PanelScreenPageBase* page = Page().GetPage(sub);
        for (int i = 0; i < page->GetFieldCount(); ++i)
            EXPECT_EQ(page->GetField(i)->GetServerObject(), nullptr) << sub << " " << i;
    }
    // The voice-assign page holds an object of its own besides those of its fields, which the loop
    // above does not see.
    EXPECT_EQ(SubPage<Perform::VoiceAssignPage>(Perform::kVoiceAssignSubPage).GetServerObject(), nullptr);
}

TEST_F(PerformPageTest, VoiceAssignShowsThePolyOrTheMonoFieldsAndLayerSetupHidesTheChannelForTheGlobalOne)
{
    ShowPage(kPerformPage, Perform::kVoiceAssignSubPage, 0);
    auto lock = Lock();
    auto& assign = SubPage<Perform::VoiceAssignPage>(Perform::kVoiceAssignSubPage);
    Object* mode = At(CurrentTrack(0), "Program|Voice Assign|Voice Assign Mode");
    EXPECT_TRUE(assign.GetField(1)->IsVisible());
    EXPECT_FALSE(assign.GetField(3)->IsVisible());
    // Mode 1 swaps the field sets: 1 and 2 go, 3 and 4 come. The checks follow at once, so the
    // page has to react to the value change itself, without a new set-up call.
    mode->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    EXPECT_FALSE(assign.GetField(1)->IsVisible());
    EXPECT_FALSE(assign.GetField(2)->IsVisible());
    EXPECT_TRUE(assign.GetField(3)->IsVisible());
    EXPECT_TRUE(assign.GetField(4)->IsVisible());
    EXPECT_EQ(Page().GetSubPage(), Perform::kVoiceAssignSubPage);
    EXPECT_TRUE(mScreen->HasCall("DrawLine 0 32 127 32 1"));

    // Voice Assign is still the sub-page shown; the layer-setup page has to keep its visibility
    // right while it is hidden.
    auto& layer = SubPage<Perform::LayerSetupPage>(Perform::kLayerSetupSubPage);
    Object* global = At(CurrentTrack(0), "Use Global MIDI Channel");
    // Writes 0 first so that the visible case does not depend on the parameter's initial value.
    global->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    EXPECT_TRUE(layer.GetField(Perform::LayerSetupPage::kChannelField)->IsVisible());
    global->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    EXPECT_FALSE(layer.GetField(Perform::LayerSetupPage::kChannelField)->IsVisible());
}

TEST_F(PerformPageTest, PerformOnTheShownPageGoesToTheMainSubPageAndTapTempoOpensTheTempo)
{
    // Starts away from the main sub-page and from field 0, so that both checks after the tap prove
    // a move.
    ShowPage(kPerformPage, Perform::kLayerSetupSubPage, 2);
    Tap(kPerform);
    {
        auto lock = Lock();
        EXPECT_EQ(Page().GetSubPage(), Perform::kMainSubPage);
        EXPECT_EQ(Page().GetCurrentFieldIndex(), 0);
        const PageButtonTarget* tap = Pages().GetPageButtonTarget(33);
        ASSERT_NE(tap, nullptr);
        // Only the registered target is compared; the button itself is not pressed here.
        EXPECT_EQ(tap->location, (PageLocation{kPerformPage, Perform::kPerformanceSetupSubPage, Perform::kTempoField, -1}));
    }
    // From another page Perform comes back to the last sub-page and field.
    ShowPage(kPerformPage, Perform::kKeyZonesSubPage, 5);
    ShowPage(kFilterPage, 0, 0);
    mNow += 1000;
    Tap(kPerform);
    auto lock = Lock();
    EXPECT_EQ(Pages().GetCurrentPageIndex(), kPerformPage);
    EXPECT_EQ(Page().GetSubPage(), Perform::kKeyZonesSubPage);
    EXPECT_EQ(Page().GetCurrentFieldIndex(), 5);
}

TEST_F(PerformPageTest, APlayedNoteWithEnterHeldSetsTheFocusedZoneValueThroughATask)
{
    // Key zones, layer B's "Low".
    ShowPage(kPerformPage, Perform::kKeyZonesSubPage, 4 + 1);
    // Enter stays held across the page changes below until the Release near the end; a note sets a
    // zone value only while it is down.
    Press(kEnter);
    {
        auto lock = Lock();
        EXPECT_FALSE(Page().HandleMidi(kMidiSourceExternal, NoteOn(60, 99)));
        // Still 0 straight after the note: the handler only posts the edit, and the value changes
        // when DrainEdits runs it.
        EXPECT_EQ(At(CurrentTrack(1), "Key Zone|Bottom Key")->GetValue().GetAsInt(), 0);
    }
    EXPECT_EQ(DrainEdits(), 1u);
    {
        auto lock = Lock();
        // A key zone takes the note number, 60, and not the velocity, 99.
        EXPECT_EQ(At(CurrentTrack(1), "Key Zone|Bottom Key")->GetValue().GetAsInt(), 60);
    }
    // Velocity zones, layer A's "High Vel": the velocity; a fade field: no
    // change.
    ShowPage(kPerformPage, Perform::kVelocityZonesSubPage, 0);
    {
        auto lock = Lock();
        Page().HandleMidi(kMidiSourceLocal, NoteOn(40, 77));
    }
    DrainEdits();
    // Field 2 is layer A's third row, the top fade range, which a note must leave alone.
    ShowPage(kPerformPage, Perform::kVelocityZonesSubPage, 2);
    {
        auto lock = Lock();
        Page().HandleMidi(kMidiSourceLocal, NoteOn(40, 55));
    }
    DrainEdits();
    {
        auto lock = Lock();
        // 77 is the velocity of the first note, not its key 40. That it is not 55 shows that the
        // second note did not reach this field either.
        EXPECT_EQ(At(CurrentTrack(0), "Velocity Zone|Top Velocity")->GetValue().GetAsInt(), 77);
        EXPECT_EQ(At(CurrentTrack(0), "Velocity Zone|Top Fade Range")->GetValue().GetAsInt(), 0);
        // Velocity 0 and source 1: ignored.
        Page().HandleMidi(kMidiSourceLocal, NoteOn(40, 0));
        Page().HandleMidi(kMidiSourceKeyboard, NoteOn(40, 40));
    }
    Release(kEnter);
    {
        auto lock = Lock();
        Page().HandleMidi(kMidiSourceLocal, NoteOn(40, 40));
    }
    // Nothing was drained since the ignored notes, so this zero covers three of them: velocity 0,
    // the keyboard source, and the note played after Enter was released.
    EXPECT_EQ(DrainEdits(), 0u);
}

TEST_F(PerformPageTest, ANoteFromTheRouterReachesTheZonePageOnThePanelsThread)
{
    // Key zones, layer A's "Low"; the note as the MIDI router hands it over.
    ShowPage(kPerformPage, Perform::kKeyZonesSubPage, 1);
    Press(kEnter);
    mPanel->HandleMidiMessage(kMidiSourceLocal, NoteOn(62, 100));
    // Must come before DrainEdits: the panel's thread first has to take the note and hand it to
    // the page, which then posts the edit.
    Service();
    EXPECT_EQ(DrainEdits(), 1u);
    Release(kEnter);
    auto lock = Lock();
    EXPECT_EQ(At(CurrentTrack(0), "Key Zone|Bottom Key")->GetValue().GetAsInt(), 62);
}

TEST_F(PerformPageTest, ALayerButtonOnAZonePageMovesToTheSameRowInThatLayersColumn)
{
    ShowPage(kPerformPage, Perform::kKeyZonesSubPage, 1);
    Tap(kFirstLayer + 2);
    auto lock = Lock();
    // Row 1 is kept and the column changes: from 4 * 0 + 1 for layer A to 4 * 2 + 1 = 9 for layer
    // C.
    EXPECT_EQ(Page().GetCurrentFieldIndex(), 4 * 2 + 1);
}

TEST_F(PerformPageTest, TheZoneGraphicDrawsBarsAndFadeLines)
{
    {
        auto lock = Lock();
        // Layer A keys 40 .. 80 with fades of 10 and 0.
        At(CurrentTrack(0), "Key Zone|Bottom Key")->SetValue(ParameterValue(std::int32_t{40}), Object::DIRECT);
        At(CurrentTrack(0), "Key Zone|Top Key")->SetValue(ParameterValue(std::int32_t{80}), Object::DIRECT);
        At(CurrentTrack(0), "Key Zone|Bottom Fade Range")->SetValue(ParameterValue(std::int32_t{10}), Object::DIRECT);
    }
    ShowPage(kPerformPage, Perform::kKeyZonesSubPage, 0);
    // y(v) = 60 - (v - 20) / 2: bottom 40 -> 50, with the fade 50 -> 45;
    // top 80 -> 30 and no top fade: a bar from 30 to 45 and one fade line.
    EXPECT_TRUE(mScreen->HasCall("ClearRect 116 16 12 45"));
    EXPECT_TRUE(mScreen->HasCall("DrawLine 117 45 117 50 0"));
    // Both ends count: 45 - 30 + 1 = 16 rows.
    EXPECT_TRUE(mScreen->HasCall("FillRect 116 30 2 16 0"));
    // With a top fade of 0 the line would shrink to a single point at y 30, so none may be drawn.
    EXPECT_FALSE(mScreen->HasCall("DrawLine 116 30 116 30 0"));
    EXPECT_TRUE(mScreen->HasCall("DrawLine 113 11 113 63 0"));
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'HFade' 1 43"));
}

// ----- Pitch. -----

TEST_F(PerformPageTest, ThePitchPageBindsThePitchAndRedrawsTheTimeWhenThePortamentoTypeChanges)
{
    auto& pitch = PageAt<PitchScreenPage>(kPitchPage);
    auto lock = Lock();
    auto* main = dynamic_cast<PitchScreenPage::MainPage*>(pitch.GetPage(0));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetTitle(), "A: Pitch");
    EXPECT_EQ(main->GetField(PitchScreenPage::MainPage::kTimeField)->GetServerObject(), At(Voice(0), "Pitch|Portamento Time"));
    Object* type = At(Voice(0), "Pitch|Portamento Type");
    // Hidden: nothing drawn.
    mScreen->calls.clear();
    type->SetValueByRelativeSteps(1, false, Object::DIRECT);
    EXPECT_TRUE(mScreen->CallsStartingWith("DrawText").empty());
    // Shown: "Time" (25, 55) is drawn again.
    Pages().ShowPage(PageLocation{kPitchPage, 0, 0, -1}, false);
    // Drops what opening the page drew, so that only the redraw caused by the type change can
    // match.
    mScreen->calls.clear();
    type->SetValueByRelativeSteps(-1, false, Object::DIRECT);
    bool timeDrawn = false;
    // Looks for the rectangle of the time field instead of its text, so the check does not depend
    // on the value shown.
    for (const std::string& call : mScreen->CallsStartingWith("DrawText"))
        timeDrawn = timeDrawn || call.find(" 25 55 95 10 ") != std::string::npos;
    EXPECT_TRUE(timeDrawn);
    main->SetupForPitch(nullptr);
    // The type listener is bound apart from the fields, so a null set-up has to release it as
    // well.
    EXPECT_EQ(main->GetPortamentoTypeListener().GetServerObject(), nullptr);
    EXPECT_EQ(main->GetField(0)->GetServerObject(), nullptr);
}

// ----- Help. -----

TEST_F(PerformPageTest, ShiftRandomOpensHelpAtItsLastSubPageAndTheButtonsStepThroughAllSixWrapping)
{
    auto& help = PageAt<HelpScreenPage>(kHelpPage);
    // Leaves sub-page 4 as the last one shown before going to another page; opening help again
    // must come back to it.
    ShowPage(kHelpPage, 4, -1);
    ShowPage(kPerformPage, 0, 0);
    mNow += 1000;
    Press(kShift);
    Tap(10);
    Release(kShift);
    {
        auto lock = Lock();
        EXPECT_EQ(Pages().GetCurrentPageIndex(), kHelpPage);
        EXPECT_EQ(help.GetSubPage(), 4);
    }
    // Sub-page 5 is the last of the six, so one step up wraps to 0, and the step down after it
    // wraps back to 5.
    ShowPage(kHelpPage, 5, -1);
    Tap(kIncrement);
    {
        auto lock = Lock();
        EXPECT_EQ(help.GetSubPage(), 0);
    }
    Tap(kDecrement);
    auto lock = Lock();
    EXPECT_EQ(help.GetSubPage(), 5);
    // The randomize page's last text is empty: its line draws nothing.
    mScreen->calls.clear();
    help.Draw();
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'Filter/Amp/Pitch knob' 1 43"));
    // The two escaped bytes are the UTF-8 form of the multiplication sign, U+00D7.
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt '\xC3\x97' 1 22"));
    EXPECT_TRUE(mScreen->CallsStartingWith("DrawTextAt '' 1 53").empty());
}

} // namespace
} // namespace Quorvane::Testing
