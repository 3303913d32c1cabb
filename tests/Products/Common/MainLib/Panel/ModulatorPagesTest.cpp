// The LFO (13), Amp (14) with its key-track sub-page, and arpeggiator (17)
// pages on the instrument's panel: bindings and titles per layer, the
// visibility rules, note learn through posted tasks and the knob and button
// targets.

#include <gtest/gtest.h>

#include <string>

#include "Products/Common/MainLib/Panel/AmpScreenPage.h"
#include "Products/Common/MainLib/Panel/ArpeggiatorScreenPage.h"
#include "Products/Common/MainLib/Panel/KeyTrackSubPage.h"
#include "Products/Common/MainLib/Panel/LfoScreenPage.h"
#include "TestSupport/SoundPagesRig.h"

namespace Quorvane::Testing {
namespace {

using namespace CommonPanel;

// The page accessors go through the page manager on each call, and that access is also what brings
// a hidden page's binding up to date. A test that changes the layer should therefore call the
// accessor again before reading fields through an older reference.
class ModulatorPagesTest : public SoundPagesRig {
protected:
    LfoScreenPage& Lfo() { return PageAt<LfoScreenPage>(kLfoPage); }
    AmpScreenPage& Amp() { return PageAt<AmpScreenPage>(kAmpPage); }
    ArpeggiatorScreenPage& Arpeggiator() { return PageAt<ArpeggiatorScreenPage>(kArpeggiatorPage); }
    // The LFO is found through the page: the waveform field's parameter is a child of the LFO, so
    // its parent is the LFO object. This needs a bound page; after Bind(nullptr, "") it would
    // dereference null.
    Object* LfoObject() { return Lfo().GetField(LfoScreenPage::kWaveformField)->GetServerObject()->GetParent(); }
    PageLocation Target(int input, bool alternate)
    {
        const PageButtonTarget* t = alternate ? Pages().GetPageButtonAlternateTarget(input) : Pages().GetPageButtonTarget(input);
        return t != nullptr ? t->location : PageLocation{};
    }
};

// ----- LFO. -----

TEST_F(ModulatorPagesTest, TheLfoPageShowsTheFrequencyOrTheNoteLengthAsTempoSyncSays)
{
    auto lock = Lock();
    // This must hold before LfoObject() is called below, since that helper goes through the same
    // server object.
    ASSERT_NE(Lfo().GetField(LfoScreenPage::kWaveformField)->GetServerObject(), nullptr);
    // Only the letter prefix is compared, so the rest of the title is free to vary.
    EXPECT_EQ(Lfo().GetTitle().substr(0, 3), "A: ");
    Object* sync = LfoObject()->FindObjectByPath("MIDI Sync|Tempo Sync");
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(Lfo().GetField(LfoScreenPage::kFrequencyField)->IsVisible());
    EXPECT_FALSE(Lfo().GetField(LfoScreenPage::kNoteLengthField)->IsVisible());
    // With sync on, note length and multiplier replace the frequency. The change shows at once
    // under the same lock, so no drain is needed.
    sync->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    EXPECT_FALSE(Lfo().GetField(LfoScreenPage::kFrequencyField)->IsVisible());
    EXPECT_TRUE(Lfo().GetField(LfoScreenPage::kNoteLengthField)->IsVisible());
    EXPECT_TRUE(Lfo().GetField(LfoScreenPage::kMultiplierField)->IsVisible());
    sync->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    EXPECT_TRUE(Lfo().GetField(LfoScreenPage::kFrequencyField)->IsVisible());
    EXPECT_FALSE(Lfo().GetField(LfoScreenPage::kMultiplierField)->IsVisible());
}

TEST_F(ModulatorPagesTest, TheStartPhaseFieldsFollowTheirParametersEnablementAndClearWhenDisabled)
{
    // The page is shown with the start phase in focus, so that disabling the parameter hits a
    // field that is both on screen and focused. On a hidden page there would be no screen calls to
    // look for.
    ShowPage(kLfoPage, 0, LfoScreenPage::kStartPhaseField);
    auto lock = Lock();
    Object* phase = LfoObject()->FindChildByName("Start Phase");
    ASSERT_NE(phase, nullptr);
    // Drops what ShowPage drew, so the ClearRect found later can only come from the disabling.
    mScreen->calls.clear();
    phase->SetEnabled(false);
    EXPECT_FALSE(Lfo().GetField(LfoScreenPage::kStartPhaseField)->IsVisible());
    // The field's rectangles are cleared from the screen, and the focus moved.
    EXPECT_TRUE(mScreen->HasCall("ClearRect 56 22 24 10"));
    // Focus must not stay on a field that cannot be seen; which field receives it is left open.
    EXPECT_NE(Lfo().GetCurrentFieldIndex(), LfoScreenPage::kStartPhaseField);
    phase->SetEnabled(true);
    EXPECT_TRUE(Lfo().GetField(LfoScreenPage::kStartPhaseField)->IsVisible());
}

TEST_F(ModulatorPagesTest, TheWaveformPictureIsBitmapTwoPlusTheWaveform)
{
    ShowPage(kLfoPage, 0, 0);
    auto lock = Lock();
    Object* waveform = LfoObject()->FindChildByName("Waveform");
    mScreen->calls.clear();
    waveform->SetValue(ParameterValue(std::int32_t{3}), Object::DIRECT);
    // The area is filled before the new picture goes in, so nothing of the previous waveform
    // remains. Waveform 3 then gives bitmap 2 + 3 = 5.
    EXPECT_TRUE(mScreen->HasCall("FillRect 69 33 59 31 0"));
    EXPECT_TRUE(mScreen->HasCall("DrawBitmap 5 70 34"));
}

TEST_F(ModulatorPagesTest, TheLfoKnobsOpenThePageOnTheirFieldsWithTheFallbackWhenTheFrequencyIsHidden)
{
    {
        auto lock = Lock();
        // Field 1 is the frequency, and 2 is the fallback for when it is hidden; the end of this
        // test exercises that fallback.
        EXPECT_EQ(Target(28, false), (PageLocation{kLfoPage, 0, 1, 2}));
        EXPECT_EQ(Target(28, true), (PageLocation{kLfoPage, 0, 9, -1}));
        // The intensity knob's primary target is the LFO section's (the
        // page the selected LFO modulates); with Shift, this page's curve.
        EXPECT_EQ(Target(29, true), (PageLocation{kLfoPage, 0, 7, -1}));
        // Sync has to be on before ShowPage, because the fallback is chosen by whether field 1 is
        // visible at that moment.
        LfoObject()->FindObjectByPath("MIDI Sync|Tempo Sync")->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
        Pages().ShowPage(Target(28, false), false);
        EXPECT_EQ(Lfo().GetCurrentFieldIndex(), LfoScreenPage::kNoteLengthField);
    }
}

TEST_F(ModulatorPagesTest, TheLfoPageWithoutAnLfoUnbindsEverything)
{
    auto lock = Lock();
    Lfo().Bind(nullptr, "");
    for (int i = 0; i < LfoScreenPage::kFieldCount; ++i)
        EXPECT_EQ(Lfo().GetField(i)->GetServerObject(), nullptr) << i;
    // The page listens to the LFO itself besides its fields, and that binding has to go too.
    EXPECT_EQ(Lfo().GetServerObject(), nullptr);
}

// ----- Amp and key track. -----

TEST_F(ModulatorPagesTest, TheAmpPageBindsTheLayersAmpOutputAndKeyTrack)
{
    auto lock = Lock();
    AmpScreenPage::MainPage& main = Amp().GetMainPage();
    EXPECT_EQ(main.GetTitle(), "A: Amp");
    EXPECT_EQ(Amp().GetKeyTrackPage().GetTitle(), "A: Amp Key Track");
    EXPECT_EQ(main.GetField(0)->GetServerObject(), At(Voice(0), "Amp|Level"));
    EXPECT_EQ(main.GetField(5)->GetServerObject(), At(Voice(0), "Output|Pan|0|Intensity"));
    EXPECT_EQ(main.GetField(6)->GetServerObject(), At(Voice(0), "Output|Random Pan"));
    // Entry 1 of "Modulators" is the amp's key track; entry 0 is the filter's.
    EXPECT_EQ(Amp().GetKeyTrackPage().GetField(KeyTrackSubPage::kHighKeyField)->GetServerObject(),
              At(Voice(0), "Modulators|1|Object|High Key"));
    // Not shown, the page binds when it is next reached through the page
    // manager (Amp()).
    mPanel->GetLayersSection()->SelectLayer(1);
    // This Amp() call triggers the rebinding, so it has to come before the read through "main" on
    // the next line. The reference itself stays good, because the page keeps its sub-page and only
    // changes what the fields are bound to.
    EXPECT_EQ(Amp().GetMainPage().GetTitle(), "B: Amp");
    EXPECT_EQ(main.GetField(0)->GetServerObject(), At(Voice(1), "Amp|Level"));
    // A voice without "Output": every field unbound.
    Amp().SetObjects(At(Voice(1), "Amp"), nullptr, nullptr);
    // Binding is all or nothing: the level field is unbound too, although a valid "Amp" object was
    // passed.
    for (int i = 0; i < AmpScreenPage::MainPage::kFieldCount; ++i)
        EXPECT_EQ(Amp().GetMainPage().GetField(i)->GetServerObject(), nullptr) << i;
}

TEST_F(ModulatorPagesTest, WithoutPanLfoTheAmpPageHasSixFieldsAndTheFocusSkipsIt)
{
    auto lock = Lock();
    // A separate page is built on the panel's own screen, because the pan LFO is chosen by the
    // constructor's last argument and cannot be switched on the rig's page.
    AmpScreenPage page(mPanel.get(), mScreen, false);
    page.SetObjects(At(Voice(0), "Amp"), At(Voice(0), "Output"), nullptr);
    AmpScreenPage::MainPage& main = page.GetMainPage();
    EXPECT_FALSE(main.GetField(AmpScreenPage::MainPage::kPanLfoField)->IsVisible());
    EXPECT_EQ(main.GetField(AmpScreenPage::MainPage::kPanLfoField)->GetServerObject(), nullptr);
    main.SetCurrentField(4);
    main.SelectNextField();
    // Field 5 is the pan LFO, so the step from 4 lands on 6. The hidden field keeps its index and
    // the ones after it do not move down.
    EXPECT_EQ(main.GetCurrentFieldIndex(), 6);
}

TEST_F(ModulatorPagesTest, APlayedNoteSetsTheFocusedKeyOfTheAmpKeyTrackThroughATask)
{
    ShowPage(kAmpPage, AmpScreenPage::kKeyTrackSubPage, KeyTrackSubPage::kMidKeyField);
    Press(kEnter);
    {
        auto lock = Lock();
        EXPECT_FALSE(Amp().HandleMidi(kMidiSourceLocal, NoteOn(65, 90)));
        // Nothing changed before the task runs.
        EXPECT_NE(At(Voice(0), "Modulators|1|Object|Mid Key")->GetValue().GetAsInt(), 65);
    }
    // The lock is released first so that the posted task can run; the count of 1 shows that a note
    // makes one task.
    EXPECT_EQ(DrainEdits(), 1u);
    {
        auto lock = Lock();
        EXPECT_EQ(At(Voice(0), "Modulators|1|Object|Mid Key")->GetValue().GetAsInt(), 65);
        // "Low Slope" in focus: a note changes nothing.
        const ParameterValue slope = At(Voice(0), "Modulators|1|Object|Low Slope")->GetValue();
        // SetKeyFromNote is called directly, past HandleMidi and its conditions, so this tests the
        // sub-page's own check that the focused field is a key.
        Amp().GetKeyTrackPage().SetCurrentField(0);
        Amp().GetKeyTrackPage().SetKeyFromNote(40);
        EXPECT_EQ(At(Voice(0), "Modulators|1|Object|Low Slope")->GetValue(), slope);
    }
    // On the main sub-page, or without Enter, or with velocity 0: no task.
    ShowPage(kAmpPage, AmpScreenPage::kMainSubPage, 0);
    {
        auto lock = Lock();
        // Enter is still held from the start of the test, so the sub-page is the one condition
        // that fails here.
        Amp().HandleMidi(kMidiSourceLocal, NoteOn(61, 90));
    }
    Release(kEnter);
    ShowPage(kAmpPage, AmpScreenPage::kKeyTrackSubPage, KeyTrackSubPage::kMidKeyField);
    {
        auto lock = Lock();
        // Now the sub-page, the focus and the velocity are right and only Enter is missing.
        Amp().HandleMidi(kMidiSourceLocal, NoteOn(62, 90));
    }
    Press(kEnter);
    {
        auto lock = Lock();
        // A note-on with velocity 0 is a note-off in MIDI, so it must not count as a played key
        // even with Enter held.
        Amp().HandleMidi(kMidiSourceLocal, NoteOn(63, 0));
    }
    Release(kEnter);
    // One drain covers all three attempts, since a task from any of them would make the count
    // non-zero.
    EXPECT_EQ(DrainEdits(), 0u);
}

TEST_F(ModulatorPagesTest, TheKeyTrackFieldsAreLabelledAsShownButStandForTheKeysAndSlopes)
{
    auto lock = Lock();
    KeyTrackSubPage& keys = Amp().GetKeyTrackPage();
    auto* key = dynamic_cast<PanelScreenNameValueField*>(keys.GetField(1));
    auto* slope = dynamic_cast<PanelScreenNameValueField*>(keys.GetField(6));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetFieldName(), "Key:");
    // The label "Key:" does not say which key it is, so the field is identified by its parameter:
    // index 1 is the low key and index 6 the high slope.
    EXPECT_EQ(key->GetServerObject(), At(Voice(0), "Modulators|1|Object|Low Key"));
    EXPECT_EQ(slope->GetFieldName(), "Slope:");
    EXPECT_EQ(slope->GetServerObject(), At(Voice(0), "Modulators|1|Object|High Slope"));
}

// ----- Arpeggiator. -----

TEST_F(ModulatorPagesTest, TheArpeggiatorPageTakesItsLayersLetterAndShowsOctavesFromOne)
{
    auto lock = Lock();
    // The layer's arpeggiator on: its "Object" has the parameters.
    Object* arpeggiator = At(CurrentTrack(2), "Arpeggiator");
    // The type is set before the layer is selected, so the arpeggiator's "Object" already exists
    // when the page binds to it.
    arpeggiator->FindChildByName("Type")->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    mPanel->GetLayersSection()->SelectLayer(2);
    EXPECT_EQ(Arpeggiator().GetTitle(), "C: Arpeggiator");
    Object* octave = At(arpeggiator, "Object|Octave");
    ASSERT_NE(octave, nullptr);
    EXPECT_EQ(Arpeggiator().GetField(ArpeggiatorScreenPage::kOctavesField)->GetServerObject(), octave);
    octave->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    auto* octaves = dynamic_cast<PanelScreenValueField*>(Arpeggiator().GetField(ArpeggiatorScreenPage::kOctavesField));
    // The stored octave counts from 0 and the text from 1, so a value of 0 reads "1".
    EXPECT_EQ(octaves->GetCurrentValueText(), "1");
    // Bound while hidden: nothing drawn.
    mScreen->calls.clear();
    Arpeggiator().SetArpeggiator(At(arpeggiator, "Object"));
    EXPECT_TRUE(mScreen->calls.empty());
    // Without an object: unbound, title kept in step with the layer.
    Arpeggiator().SetArpeggiator(nullptr);
    EXPECT_EQ(Arpeggiator().GetField(0)->GetServerObject(), nullptr);
    // The letter comes from the selected layer and not from the bound object, so it survives
    // unbinding.
    EXPECT_EQ(Arpeggiator().GetTitle(), "C: Arpeggiator");
}

TEST_F(ModulatorPagesTest, TheArpeggiatorSwitchOpensThePageAndItsFocusWraps)
{
    {
        auto lock = Lock();
        // Field -1 means the switch names no field, unlike the knobs, which each open their page
        // on a given one.
        EXPECT_EQ(Target(32, false), (PageLocation{kArpeggiatorPage, 0, -1, -1}));
    }
    ShowPage(kArpeggiatorPage, 0, ArpeggiatorScreenPage::kFieldCount - 1);
    auto lock = Lock();
    // Moving on from the last field reports success and lands on 0, and moving back from 0 returns
    // to the last, so the focus never stops at an end.
    EXPECT_TRUE(Arpeggiator().SelectNextField());
    EXPECT_EQ(Arpeggiator().GetCurrentFieldIndex(), 0);
    EXPECT_TRUE(Arpeggiator().SelectPreviousField());
    EXPECT_EQ(Arpeggiator().GetCurrentFieldIndex(), ArpeggiatorScreenPage::kFieldCount - 1);
}

} // namespace
} // namespace Quorvane::Testing
