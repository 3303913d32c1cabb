// The filter page (page 11) on the instrument's panel: binding per layer,
// the fields each filter type shows, the multi-filter sub-page, the cutoff
// text, "Vel->Env" following its list, a type the list leaves out, key
// learn and the knobs' targets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MIDI/MidiMessage.h"
#include "Products/Common/MainLib/Panel/FilterScreenPage.h"
#include "Products/Common/MainLib/Panel/KeyTrackSubPage.h"
#include "TestSupport/SoundPagesRig.h"

namespace Quorvane::Testing {
namespace {

using namespace CommonPanel;
using Main = FilterScreenPage::MainPage;

// Each test follows one rhythm: write or send input under the lock, let the lock go, call
// DrainEdits so the posted tasks run, then take the lock again to read the result. SetType and
// VisibleTypeFields take the lock themselves, so the tests call them with no lock held.
class FilterPageTest : public SoundPagesRig {
protected:
    FilterScreenPage& Filter() { return PageAt<FilterScreenPage>(kFilterPage); }
    // Layers count from 0 here while the titles use letters, so layer 0 is "A" and layer 2 is "C".
    Object* FilterOf(int layer) { return At(Voice(layer), "Filter"); }
    // Sets layer A's filter type as a client would, and lets the section
    // rebind.
    void SetType(int type)
    {
        auto lock = Lock();
        // A DIRECT write leaves no undo step, which the unlisted-type test relies on when it
        // checks that CanUndo is still false after this call.
        FilterOf(0)->FindChildByName("Type")->SetValue(ParameterValue(std::int32_t{type}), Object::DIRECT);
    }
    // Fields come back in the order of the list below, not in screen order, so an expected vector
    // has to be written in that same order. Type 15, for example, gives crossfade, resonance,
    // bass, preset.
    std::vector<int> VisibleTypeFields()
    {
        auto lock = Lock();
        std::vector<int> shown;
        for (int field : {Main::kCrossfade, Main::kResonance, Main::kBass, Main::kResonanceType, Main::kGain,
                          Main::kPreset}) {
            if (Filter().GetMainPage().GetField(field)->IsVisible())
                shown.push_back(field);
        }
        return shown;
    }
};

TEST_F(FilterPageTest, ItBindsTheSelectedLayersFilterWithItsTitles)
{
    auto lock = Lock();
    EXPECT_EQ(Filter().GetMainPage().GetTitle(), "A: Filter");
    EXPECT_EQ(Filter().GetModPage().GetTitle(), "A: Filter Mod");
    EXPECT_EQ(Filter().GetKeyTrackPage().GetTitle(), "A: Filter Key Track");
    EXPECT_EQ(Filter().GetMainPage().GetField(Main::kType)->GetServerObject(), At(FilterOf(0), "Type"));
    EXPECT_EQ(Filter().GetMainPage().GetField(Main::kCutoff)->GetServerObject(), At(FilterOf(0), "Object|Frequency"));
    // The "0" in the path picks the first entry of the intensity list, so this field depends on a
    // list entry that can come and go.
    EXPECT_EQ(Filter().GetModPage().GetField(2)->GetServerObject(),
              At(FilterOf(0), "Object|Frequency EG Modulation|Intensity Modulations|0|Intensity"));
    // The key track does not belong to the filter object: it is entry 0 of the voice's
    // "Modulators", while the amp page's key track is entry 1.
    EXPECT_EQ(Filter().GetKeyTrackPage().GetField(1)->GetServerObject(),
              At(Voice(0), "Modulators|0|Object|Low Key"));
    // Another layer: its filter and its letter.
    mPanel->GetLayersSection()->SelectLayer(2);
    EXPECT_EQ(Filter().GetMainPage().GetTitle(), "C: Filter");
    EXPECT_EQ(Filter().GetMainPage().GetField(Main::kType)->GetServerObject(), At(FilterOf(2), "Type"));
    // No filter: every field unbound.
    Filter().SetFilter(nullptr, nullptr);
    for (int i = 0; i < Main::kFieldCount; ++i)
        EXPECT_EQ(Filter().GetMainPage().GetField(i)->GetServerObject(), nullptr) << i;
    // The mod page's intensity listener holds a server object of its own, so it has to let go as
    // well as the fields; otherwise it would still point at the old filter.
    EXPECT_EQ(Filter().GetModPage().GetIntensityListener().GetServerObject(), nullptr);
}

TEST_F(FilterPageTest, TheTypeDecidesWhichOfItsOwnFieldsShow)
{
    struct Case {
        int type;
        std::vector<int> shown;
    };
    const std::vector<Case> cases = {
        {3, {Main::kResonance, Main::kBass}},
        {9, {Main::kResonance, Main::kBass, Main::kResonanceType}},
        {5, {Main::kResonance, Main::kGain}},
        {6, {Main::kResonance, Main::kGain}},
        {15, {Main::kCrossfade, Main::kResonance, Main::kBass, Main::kPreset}},
    };
    for (const Case& c : cases) {
        SetType(c.type);
        DrainEdits();
        EXPECT_EQ(VisibleTypeFields(), c.shown) << c.type;
        auto lock = Lock();
        // The multi-filter sub-page is enabled for type 15 and disabled for the other four types
        // in the table.
        EXPECT_EQ(Filter().GetMultiFilterPage().IsEnabled(), c.type == 15) << c.type;
    }
}

// The test looks at two moments: right after the write, when the page already follows type 7, and
// after the drain, when the posted correction has replaced it with type 6.
TEST_F(FilterPageTest, AnUnlistedTypeShowsItsFieldsAtBindingThenTheTypeFieldCorrectsItAsOneUndoableEdit)
{
    // Type 7 (a real model the list leaves out): only "Res" at binding.
    SetType(7);
    // This has to be read before DrainEdits, because the drain runs the correction and type 7
    // would be gone.
    EXPECT_EQ(VisibleTypeFields(), std::vector<int>{Main::kResonance});
    UndoManagerBase* undo = nullptr;
    {
        auto lock = Lock();
        undo = Current().GetUndoManager();
        // No undo step yet shows both that the client's write made none and that binding alone did
        // not correct the type.
        EXPECT_FALSE(undo->CanUndo()) << undo->GetUndoName();
    }
    // The Type field's correction runs on "Edit Transaction": the first
    // entry's type ("Dravnik"), and the page follows it.
    DrainEdits();
    {
        auto lock = Lock();
        EXPECT_EQ(At(FilterOf(0), "Type")->GetValue().GetAsInt(), 6);
        EXPECT_EQ(Filter().GetMainPage().GetField(Main::kType)->GetServerObject(), At(FilterOf(0), "Type"));
    }
    // Resonance and gain are the fields of type 6, so the page has rebound to the corrected type.
    EXPECT_EQ(VisibleTypeFields(), (std::vector<int>{Main::kResonance, Main::kGain}));
    {
        auto lock = Lock();
        ASSERT_TRUE(undo->CanUndo());
        ASSERT_TRUE(undo->Undo());
        EXPECT_EQ(At(FilterOf(0), "Type")->GetValue().GetAsInt(), 7);
        // One Undo brings back 7 and leaves nothing more to undo, so the whole correction was a
        // single step.
        EXPECT_FALSE(undo->CanUndo());
    }
}

TEST_F(FilterPageTest, TheMultiFilterPageFollowsTheTypeAndItsManualFieldsTheModes)
{
    // The type is set and drained before ShowPage, since the multi-filter sub-page is enabled only
    // once the type is 15.
    SetType(15);
    DrainEdits();
    ShowPage(kFilterPage, FilterScreenPage::kMultiFilterSubPage, 0);
    {
        auto lock = Lock();
        EXPECT_EQ(Filter().GetSubPage(), FilterScreenPage::kMultiFilterSubPage);
        FilterScreenPage::MultiFilterPage& multi = Filter().GetMultiFilterPage();
        Object* mode1 = At(FilterOf(0), "Object|Mode 1");
        Object* mode2 = At(FilterOf(0), "Object|Mode 2");
        ASSERT_NE(mode1, nullptr);
        // Mode 1 goes to manual and Mode 2 to 0, so fields 2 and 8 (Mode 1's) must show and fields
        // 3 and 9 (Mode 2's) must hide. The checks follow under the same lock with no drain, so
        // visibility has to change within SetValue itself.
        mode1->SetValue(ParameterValue(std::int32_t{FilterScreenPage::kManualMode}), Object::DIRECT);
        mode2->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
        EXPECT_TRUE(multi.GetField(2)->IsVisible());
        EXPECT_TRUE(multi.GetField(8)->IsVisible());
        EXPECT_FALSE(multi.GetField(3)->IsVisible());
        EXPECT_FALSE(multi.GetField(9)->IsVisible());
    }
    // Another type while the multi-filter sub-page shows: back to 0.
    SetType(3);
    DrainEdits();
    auto lock = Lock();
    EXPECT_EQ(Filter().GetSubPage(), FilterScreenPage::kMainSubPage);
    EXPECT_FALSE(Filter().GetMultiFilterPage().IsEnabled());
    // The hidden sub-page is also unbound, so it keeps no pointer into the filter of the previous
    // type.
    EXPECT_EQ(Filter().GetMultiFilterPage().GetField(0)->GetServerObject(), nullptr);
}

TEST_F(FilterPageTest, TheCutoffShowsItsNoteNumberAndFrequency)
{
    EXPECT_EQ(FilterScreenPage::FilterFrequencyField::FormatNoteNumber(60.0f), "+60.00 (261.63 Hz)");
    EXPECT_EQ(FilterScreenPage::FilterFrequencyField::FormatNoteNumber(0.0f), "0.00 (8.18 Hz)");
    EXPECT_EQ(FilterScreenPage::FilterFrequencyField::FormatNoteNumber(69.0f), "+69.00 (440.00 Hz)");
    auto lock = Lock();
    auto* cutoff = dynamic_cast<PanelScreenValueField*>(Filter().GetMainPage().GetField(Main::kCutoff));
    ASSERT_NE(cutoff, nullptr);
    // The test never writes the cutoff, so 136 is the value the rig's program starts with.
    EXPECT_EQ(cutoff->GetCurrentValueText(), "+136.00 (21096.16 Hz)");
}

TEST_F(FilterPageTest, VelToEnvFollowsTheFirstEntryOfTheEnvelopeAmountsList)
{
    auto lock = Lock();
    Object* list = At(FilterOf(0), "Object|Frequency EG Modulation|Intensity Modulations");
    // Exactly one entry is required, so that deleting it empties the list and leaves no second
    // entry to move up to index 0.
    ASSERT_EQ(list->GetNumChildren(), 1);
    list->DeleteChildObject(0, 1, Object::DIRECT);
    // The field must drop its binding during the delete, with no drain in between, or it would be
    // left pointing at a deleted object.
    EXPECT_EQ(Filter().GetModPage().GetField(2)->GetServerObject(), nullptr);
    ASSERT_EQ(list->CreateChildObject(0, 1, Object::DIRECT), 1);
    // The new entry is looked up afresh, since the object bound before the delete no longer
    // exists.
    EXPECT_EQ(Filter().GetModPage().GetField(2)->GetServerObject(), At(list, "0|Intensity"));
}

TEST_F(FilterPageTest, APlayedNoteWithEnterHeldSetsTheFocusedKeyOnTheKeyTrackSubPageOnly)
{
    // D4: the mid key is C4 by default.
    const MidiMessage d4 = NoteOn(62, 100);
    ShowPage(kFilterPage, FilterScreenPage::kKeyTrackSubPage, KeyTrackSubPage::kMidKeyField);
    Press(kEnter);
    {
        auto lock = Lock();
        // HandleMidi returns false even for this note, which does set the key once its task has
        // run.
        EXPECT_FALSE(Filter().HandleMidi(kMidiSourceExternal, d4));
        // Another source kind, velocity 0: nothing.
        Filter().HandleMidi(kMidiSourceKeyboard, d4);
        Filter().HandleMidi(kMidiSourceLocal, NoteOn(50, 0));
    }
    // Three notes went in and one task came out: the keyboard source and the velocity 0 note
    // posted nothing.
    EXPECT_EQ(DrainEdits(), 1u);
    {
        auto lock = Lock();
        EXPECT_EQ(At(Voice(0), "Modulators|0|Object|Mid Key")->GetValue().GetAsInt(), 62);
        EXPECT_TRUE(Current().GetUndoManager()->CanUndo());
    }
    // A slope in focus: nothing; another sub-page: nothing posted.
    ShowPage(kFilterPage, FilterScreenPage::kKeyTrackSubPage, 0);
    {
        auto lock = Lock();
        Filter().HandleMidi(kMidiSourceLocal, NoteOn(72, 90));
    }
    // The number of tasks is left open here, because only the outcome matters with a slope in
    // focus; the last line of the test checks that the key kept its value. On the main sub-page
    // below, the count itself must be 0.
    DrainEdits();
    ShowPage(kFilterPage, FilterScreenPage::kMainSubPage, 0);
    {
        auto lock = Lock();
        Filter().HandleMidi(kMidiSourceLocal, NoteOn(72, 90));
    }
    EXPECT_EQ(DrainEdits(), 0u);
    Release(kEnter);
    auto lock = Lock();
    // Still 62 and not 72, which covers both later notes, each sent while Enter was held.
    EXPECT_EQ(At(Voice(0), "Modulators|0|Object|Mid Key")->GetValue().GetAsInt(), 62);
}

TEST_F(FilterPageTest, TheKnobsOpenThePageOnTheirFields)
{
    auto lock = Lock();
    // A knob without a target yields a default PageLocation, so the comparison fails with a
    // readable mismatch instead of dereferencing null.
    const auto target = [this](int input, bool alternate) {
        const PageButtonTarget* t = alternate ? Pages().GetPageButtonAlternateTarget(input) : Pages().GetPageButtonTarget(input);
        return t != nullptr ? t->location : PageLocation{};
    };
    // The four numbers are page, sub-page, field and the field to use when that one is hidden,
    // with -1 for no such fallback. Input 19 thus opens sub-page 0 on field 2, and as an alternate
    // sub-page 2 on field 3.
    EXPECT_EQ(target(18, false), (PageLocation{kFilterPage, 0, 0, -1}));
    EXPECT_EQ(target(19, false), (PageLocation{kFilterPage, 0, 2, -1}));
    EXPECT_EQ(target(20, false), (PageLocation{kFilterPage, 0, 3, -1}));
    EXPECT_EQ(target(21, false), (PageLocation{kFilterPage, 2, 1, -1}));
    EXPECT_EQ(target(19, true), (PageLocation{kFilterPage, 2, 3, -1}));
}

} // namespace
} // namespace Quorvane::Testing
