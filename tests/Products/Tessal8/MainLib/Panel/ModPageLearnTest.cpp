// The modulation page's learn dialogue on the tessaloom's front panel over
// a real performance: targets from knobs, buttons and the focused field,
// sources from the wheels, the mod knobs and MIDI (through the router's
// hand-off, with the channel filter and what the snapshot takes), the
// target kinds, and creating the modulation.

#include <gtest/gtest.h>

#include "Products/Tessal8/MainLib/Panel/PagesRig.h"
#include "UI/Panel/PanelScreenFieldBase.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace ModPageLearnTests {

using Mod = CommonPanel::ModScreenPage;

// Drives the learn dialogue from the first gesture to the finished modulation: Mod held with
// Increment asks for a target, moving a control picks it, and later panel movements or MIDI
// messages replace the pending source until Enter creates the modulation. The popup carries the
// target, its kind and the source between these steps, so the checks read it after each input.
// Panel inputs change it at once, while MIDI is learned in tasks that have to be drained first.
// Midi() returns true when the learn takes a message and false when the message still plays.
constexpr int kModInput = 4;
constexpr int kIncrement = 7;
constexpr int kShift = 8;
constexpr int kEnter = 9;
constexpr int kCutoff = 19;

class ModPageLearnTest : public PagesRig {
protected:
    // The macro knobs are made before the pages are built and bound, so they exist by the time the
    // pages look at the performance.
    void SetUp() override
    {
        PagesRig::SetUp();
        MakeMacroKnobs();
        BuildPages();
        Rebind();
    }
    // Increment has to be tapped while Mod is down, and Mod released last. A press of Mod alone
    // goes to the modulation list instead of asking for a target.
    void AddNew()
    {
        Press(kModInput);
        Tap(kIncrement);
        Release(kModInput);
    }
    void Enter() { Tap(kEnter); }
    Object* Cutoff() { return At(Voice(), "Filter|Object|Frequency"); }
    Mod::PopupMessageSelectSource& Popup() { return ModPage()->GetSelectSourcePopup(); }
    // The learn tasks run, as "Edit Transaction" runs them.
    int Pending()
    {
        // Without the drain, pendingSource would still hold what was learned before the newest
        // message.
        DrainEdits();
        return Popup().pendingSource;
    }
};

TEST_F(ModPageLearnTest, KnobTargetMidiSourceAndEnterCreateTheModulation)
{
    AddNew();
    ASSERT_TRUE(ModPage()->IsAddNewModulationShown());
    Move(kCutoff, 0.3f);
    EXPECT_FALSE(ModPage()->IsAddNewModulationShown());
    ASSERT_TRUE(ModPage()->IsSelectSourceShown());
    EXPECT_EQ(Popup().GetServerObject(), Cutoff());
    EXPECT_EQ(Popup().targetName, "Filter Cutoff");
    EXPECT_EQ(Popup().targetKind, Mod::kOrdinary);
    // -1 stands for no source chosen yet, which Enter treats differently from a learned one.
    EXPECT_EQ(Popup().pendingSource, -1);
    EXPECT_TRUE(ModPage()->IsLearningMidi());

    // The layer follows the global channel: external MIDI on any channel.
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xB3, 7, 90)) << "CC 7 is taken";
    // Most controllers are learned as bipolar sources, whose id is the controller number plus 123:
    // 7 + 123 = 130.
    EXPECT_EQ(Pending(), 130);
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0xB0, 64, 127)) << "the damper still plays";
    // The damper is learned as a unipolar source, controller plus 4: 64 + 4 = 68. The false above
    // only means that the message also plays, not that the learn ignored it.
    EXPECT_EQ(Pending(), 68);
    EXPECT_FALSE(Midi(kMidiSourceKeyboard, 0xB0, 1, 10)) << "the keyboard's channel is not the global one";
    // A filtered message leaves the earlier choice in place rather than clearing it.
    EXPECT_EQ(Pending(), 68);
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0x90, 60, 0));
    EXPECT_EQ(Pending(), 68) << "a note-on of velocity 0 learns nothing";
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0x90, 60, 100)) << "a note still sounds";
    EXPECT_EQ(Pending(), 253);
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xE0, 0, 64));
    EXPECT_EQ(Pending(), 243);
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xB0, 1, 64));
    // Controller 1 is unipolar too, 1 + 4 = 5, the same id the mod wheel gives. As the last source
    // learned, it is the one Enter uses.
    EXPECT_EQ(Pending(), 5);

    Enter();
    EXPECT_FALSE(ModPage()->IsSelectSourceShown());
    EXPECT_FALSE(ModPage()->IsLearningMidi());
    // Enter adds the modulation as a child of the target parameter, so its fields are reached
    // below the cutoff at index 0.
    ASSERT_EQ(Cutoff()->GetNumChildren(), 1);
    EXPECT_EQ(IntAt(Cutoff(), "0|Source"), 5);
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kModPage);
    EXPECT_EQ(ModPage()->GetSubPage(), 0);
    const auto* row = ModList()->GetRow(ModList()->GetCurrentRow());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetName(), "Filter Cutoff (1/1)");
    EXPECT_EQ(ModList()->GetCurrentFieldIndex(), 1) << "a learned source: Intensity focused";
}

TEST_F(ModPageLearnTest, ControllersOutsideOneToOneNineteenLearnNothing)
{
    AddNew();
    Move(kCutoff, 0.3f);
    ASSERT_TRUE(ModPage()->IsSelectSourceShown());
    // Controller 0 is bank select and 120 to 127 are channel mode messages in the MIDI standard.
    // The list tries both sides of the learnable range 1 to 119.
    for (const int controller : {0, 120, 121, 123, 127}) {
        EXPECT_FALSE(Midi(kMidiSourceExternal, 0xB0, controller, 0)) << controller << " plays on";
        EXPECT_EQ(Pending(), -1) << controller;
    }
    // The upper limit is inclusive, giving 119 + 123 = 242. A controller value of 0 is still
    // learned, unlike a note-on of velocity 0.
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xB0, 119, 0));
    EXPECT_EQ(Pending(), 242);
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xB0, 2, 0));
    EXPECT_EQ(Pending(), 6) << "controller 2 is unipolar";
}

TEST_F(ModPageLearnTest, LayerChannelFilterFollowsTheTrack)
{
    Set(At(Track(0), "Use Global MIDI Channel"), 0);
    // The channel setting counts from 0, so 3 matches the low half of status byte 0xB3, while 0xB0
    // is filtered out.
    Set(At(Track(0), "MIDI Input Channel"), 3);
    AddNew();
    Move(kCutoff, 0.3f);
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0xB0, 7, 1)) << "channel 1: another layer's";
    EXPECT_EQ(Pending(), -1);
    EXPECT_TRUE(Midi(kMidiSourceKeyboard, 0xB3, 7, 1));
    EXPECT_EQ(Pending(), 130);
    // Status 0xE5 carries channel number 5, which matches neither the layer's 3 nor the global
    // channel, yet a local message is learned.
    EXPECT_TRUE(Midi(kMidiSourceLocal, 0xE5, 0, 1)) << "the panel's own messages always pass";
    EXPECT_EQ(Pending(), 243);
}

TEST_F(ModPageLearnTest, SnapshotTakesOnlyWhatTheLearnTakes)
{
    // Nothing learned: the router plays everything.
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0xB0, 7, 1));
    AddNew();
    Move(kCutoff, 0.3f);
    // Only the router's immediate answer matters here, so nothing is drained between the messages.
    // Both kinds of aftertouch are withheld from playing, while the note-off and controller 66
    // below go through.
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xD0, 40, 0));
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xA0, 60, 40));
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0x80, 60, 0));
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0xB0, 66, 0));
    ModPage()->HidePopups();
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0xB0, 7, 1)) << "published again when the popup goes";
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0xE0, 0, 1));
}

TEST_F(ModPageLearnTest, WheelsAndModKnobsChooseSources)
{
    AddNew();
    Move(kCutoff, 0.3f);
    // No drain is needed for panel controls, as the pending source changes within the move itself.
    Move(53, 0.7f);
    EXPECT_EQ(Popup().pendingSource, 5);
    Move(52, 0.2f);
    EXPECT_EQ(Popup().pendingSource, 243);
    Move(91, 0.5f);
    EXPECT_EQ(Popup().pendingSource, 243) << "the joystick's middle chooses nothing";
    // Close to its end position the stick does choose a source: 140 is controller 17 in bipolar
    // form, 17 + 123.
    Move(92, 0.01f);
    EXPECT_EQ(Popup().pendingSource, 140);
    // Knob 3 in layer mode: the layer's knob; in performance mode the
    // performance's.
    panel->GetModKnobsSection()->SetPerformanceKnobMode(false);
    Move(85, 0.4f);
    // The layer's knobs start at id 277, so the third is 277 + 2 = 279. The performance's start at
    // 259, which makes the same knob 261 below.
    EXPECT_EQ(Popup().pendingSource, 279);
    panel->GetModKnobsSection()->SetPerformanceKnobMode(true);
    Move(85, 0.5f);
    EXPECT_EQ(Popup().pendingSource, 261);
    // Envelope and LFO buttons.
    Tap(74);
    EXPECT_EQ(Popup().pendingSource, 831);
    Tap(79);
    EXPECT_EQ(Popup().pendingSource, 727);
    // Choosing a source never closes the dialogue here, so the player can keep changing it until
    // Enter.
    EXPECT_TRUE(ModPage()->IsSelectSourceShown());
}

TEST_F(ModPageLearnTest, TargetKinds)
{
    // A performance macro knob, a layer knob, an intensity, a layer volume.
    Object* performanceKnob = At(performance.get(), "Macro Modifiers|5|Value");
    Object* layerKnob = At(Track(0), "Program|Macro Modifiers|Assignable|2|Value");
    Object* lfoIntensity = At(Voice(), "Filter|Object|Frequency LFO Modulation|Intensity");
    Object* volume = At(Track(1), "Output|Volume");
    // ClassifyTarget is called directly instead of through a panel input, so the test holds the
    // object-tree lock itself. Each call also refills the popup's target fields, which is why they
    // are checked before the next call.
    ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
    EXPECT_EQ(ModPage()->ClassifyTarget(dynamic_cast<ServerObject*>(performanceKnob)), Mod::kPerformanceKnob);
    EXPECT_EQ(ModPage()->ClassifyTarget(dynamic_cast<ServerObject*>(layerKnob)), Mod::kLayerKnob);
    EXPECT_EQ(ModPage()->ClassifyTarget(dynamic_cast<ServerObject*>(Cutoff())), Mod::kOrdinary);
    EXPECT_EQ(ModPage()->ClassifyTarget(dynamic_cast<ServerObject*>(lfoIntensity)), Mod::kFixedSource);
    EXPECT_EQ(Popup().targetName, "Filter LFO Int");
    EXPECT_EQ(Popup().fixedSource, 719);
    EXPECT_EQ(Popup().GetServerObject(), Cutoff()) << "redirected to the frequency";
    EXPECT_EQ(ModPage()->ClassifyTarget(dynamic_cast<ServerObject*>(volume)), Mod::kLayerVolume);
    EXPECT_EQ(Popup().targetName, "Layer B Volume");
    EXPECT_EQ(Popup().targetLayer, 1);
    EXPECT_EQ(ModPage()->ClassifyTarget(dynamic_cast<ServerObject*>(At(Track(0), "Output|Volume"))), Mod::kLayerVolume);
    EXPECT_EQ(Popup().targetName, "Layer A Volume");
}

TEST_F(ModPageLearnTest, IntensityTargetGetsItsFixedSourceAndTheLearnedOneScalesIt)
{
    // The focused field's parameter: the Filter LFO intensity.
    Object* intensity = At(Voice(), "Filter|Object|Frequency LFO Modulation|Intensity");
    {
        // The lock covers only the start of the dialogue and is released before the MIDI message
        // and the edits run.
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ModPage()->BeginSelectSource(dynamic_cast<ServerObject*>(intensity));
    }
    EXPECT_EQ(Popup().targetKind, Mod::kFixedSource);
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xB0, 7, 1));
    DrainEdits();
    Enter();
    ASSERT_EQ(Cutoff()->GetNumChildren(), 1);
    // The intensity belongs to a fixed source, so 719, the filter LFO, becomes the modulation's
    // source. The learned controller 7 goes to the intensity's own source instead: 7 + 123 = 130.
    EXPECT_EQ(IntAt(Cutoff(), "0|Source"), 719);
    EXPECT_EQ(IntAt(Cutoff(), "0|Intensity Mod Source"), 130);
}

TEST_F(ModPageLearnTest, NoLearnedSourceOpensTheSourcePage)
{
    AddNew();
    Move(kCutoff, 0.3f);
    Enter();
    ASSERT_EQ(Cutoff()->GetNumChildren(), 1);
    // With nothing learned the modulation is still created, but with source 0, and the page that
    // opens is already bound to that new source field.
    EXPECT_EQ(IntAt(Cutoff(), "0|Source"), 0);
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kModSourceSelectPage);
    EXPECT_EQ(SourcePage()->GetServerObject(), At(Cutoff(), "0|Source"));
}

TEST_F(ModPageLearnTest, RefusedTargetsShowTheMessage)
{
    struct Case {
        int input;
        bool shifted;
    };
    for (const Case& c : std::vector<Case>{{31, false}, {30, false}, {18, false}, {71, false}, {76, true}}) {
        // A refusal ends the dialogue, so every case has to start it again.
        AddNew();
        if (c.shifted)
            Press(kShift);
        Tap(c.input);
        if (c.shifted)
            Release(kShift);
        EXPECT_FALSE(ModPage()->IsAddNewModulationShown()) << c.input;
        EXPECT_FALSE(ModPage()->IsSelectSourceShown()) << c.input;
        ASSERT_TRUE(ModPage()->GetMessagePopup().IsShown()) << c.input;
        EXPECT_EQ(ModPage()->GetMessagePopup().GetLines(),
                  (std::vector<std::string>{"Sorry - this parameter", "can't be modulated."}));
        // The message goes by the test clock. Advancing it also clears the popup before the next
        // case.
        Advance(1500);
        EXPECT_FALSE(ModPage()->GetMessagePopup().IsShown()) << "hidden after 1.5 s";
    }
    // Tap Tempo targets the performance's tempo.
    AddNew();
    Tap(33);
    ASSERT_TRUE(ModPage()->IsSelectSourceShown());
    EXPECT_EQ(Popup().GetServerObject(), performance->FindChildByName("Tempo"));
    EXPECT_EQ(Popup().targetName, "Tempo");
}

TEST_F(ModPageLearnTest, ModAloneNavigatesAndShiftEnterCancels)
{
    ShowPage(CommonPanel::kPitchPage, 0);
    Tap(kModInput);
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kModPage);
    EXPECT_EQ(ModPage()->GetSubPage(), 0);
    // Mod with another switch does not navigate.
    ShowPage(CommonPanel::kPitchPage, 0);
    Press(kModInput);
    // Another switch tapped while Mod is down cancels the navigation that would follow its
    // release.
    Tap(3);
    Release(kModInput);
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kPitchPage);
    AddNew();
    Press(kShift);
    Tap(kEnter);
    Release(kShift);
    EXPECT_FALSE(ModPage()->IsAddNewModulationShown()) << "Shift + Enter cancels";
}

} // namespace ModPageLearnTests
} // namespace Quorvane::Testing::FrontPanelTesting
