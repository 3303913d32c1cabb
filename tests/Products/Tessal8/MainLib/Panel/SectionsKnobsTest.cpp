#include <gtest/gtest.h>

#include "UI/Panel/PanelObjectBindingBase.h"
#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using namespace CommonPanel;
using PanelTesting::MidiCollector;

class SectionsKnobsTest : public Tessal8PanelRig {
protected:
    void SetUp() override
    {
        Tessal8PanelRig::SetUp();
        BuildPanel({kUtilityPage, kPerformPage, kModPage, kLfoPage, kEnvelopePage, kAmpPage, kPitchPage,
                    kVectorEnvelopePage, kModSourceSelectPage});
        Start();
        panel->AddListener(&midi);
    }
    void TearDown() override
    {
        panel->RemoveListener(&midi);
        Tessal8PanelRig::TearDown();
    }
    static std::string BoundPath(PanelServerObjectListener& listener, int input, int mode)
    {
        for (const auto& binding : listener.GetBindings()) {
            if (binding->GetInputIndex() == input && binding->GetMode() == mode)
                return StandInPage::Path(binding->GetServerObject());
        }
        return "(none)";
    }
    static int CountBindings(PanelServerObjectListener& listener, int input)
    {
        int count = 0;
        for (const auto& binding : listener.GetBindings())
            count += binding->GetInputIndex() == input ? 1 : 0;
        return count;
    }
    const PageButtonTarget* Target(int input) { return screen->GetPageManager().GetPageButtonTarget(input); }
    std::string Voice(int layer) { return std::to_string(layer) + "|Object|Program|Patches|0|Object|Voice"; }

    MidiCollector midi;
};

TEST_F(SectionsKnobsTest, TheLfoKnobsFollowTheSelectedLfoAndItsTempoSync)
{
    auto& lfos = panel->GetTessal8Lfo();
    auto& listener = *lfos.GetLfoListener();
    EXPECT_EQ(lfos.GetSelected(), 0);
    const std::string lfo0 = Voice(0) + "|Modulators|4|Object";
    EXPECT_EQ(BoundPath(listener, 28, 2), lfo0 + "|Frequency");
    EXPECT_EQ(BoundPath(listener, 28, 1), lfo0 + "|Waveform");
    EXPECT_EQ(BoundPath(listener, 29, 1), lfo0 + "|Shape");
    EXPECT_EQ(BoundPath(listener, 29, 2), Voice(0) + "|Filter|Object|Frequency LFO Modulation|Intensity");
    EXPECT_EQ(BoundPath(listener, 81, 0), lfo0 + "|MIDI Sync|Tempo Sync");
    EXPECT_EQ(Target(29)->location, (PageLocation{kFilterPage, 2, 0, -1}));
    // Tempo sync on: the frequency knob edits the note length, nothing else
    // changes.
    const std::string waveform = BoundPath(listener, 28, 1);
    Tap(81);
    EXPECT_EQ(BoundPath(listener, 28, 2), lfo0 + "|MIDI Sync|Note Length");
    EXPECT_EQ(BoundPath(listener, 28, 1), waveform);
    EXPECT_TRUE(Led(78).IsLit());

    struct Case {
        int input;
        std::string intensity;
    };
    const Case cases[] = {
        {78, Voice(0) + "|Amp|Level LFO Modulation|Intensity"},
        {79, Voice(0) + "|Pitch|Tune LFO Modulation|Intensity"},
        {80, Voice(0) + "|Output|Pan|0|Intensity"},
    };
    for (const Case& c : cases) {
        Tap(c.input);
        EXPECT_TRUE(Led(74 + c.input - 77).IsLit()) << c.input;
        EXPECT_EQ(lfos.GetSelected(), c.input - 77);
        EXPECT_EQ(BoundPath(listener, 29, 2), c.intensity) << c.input;
    }
    // The pan LFO's knob opens the Amp page at field 5; the pitch LFO's the
    // Pitch page decides.
    EXPECT_EQ(Target(29)->location, (PageLocation{kAmpPage, 0, 5, -1}));
    log.clear();
    Tap(79);
    EXPECT_FALSE(Logged("15 ShowPitchLfoTarget").empty());
    EXPECT_EQ(Logged("13 Bind").back(), "13 Bind Pitch LFO");
}

TEST_F(SectionsKnobsTest, TheEnvelopeKnobsAndTheIntensityKnobStayOneBindingThroughFilterChanges)
{
    auto& envelopes = panel->GetTessal8Envelope();
    auto& listener = *envelopes.GetEnvelopeListener();
    // The filter envelope's amount needs its first intensity modulation.
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Object* list = At(Track(0), "Program|Patches|0|Object|Voice|Filter|Object|Frequency EG Modulation|Intensity Modulations");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->CreateChildObject(-1, 1, Object::DIRECT), 1);
        envelopes.Refresh();
    }
    const std::string env0 = Voice(0) + "|Modulators|2|Object";
    EXPECT_EQ(BoundPath(listener, 22, 2), env0 + "|Attack Time");
    EXPECT_EQ(BoundPath(listener, 22, 1), env0 + "|Attack Curve");
    EXPECT_EQ(BoundPath(listener, 24, 0), env0 + "|Sustain Level");
    EXPECT_EQ(BoundPath(listener, 26, 2),
              Voice(0) + "|Filter|Object|Frequency EG Modulation|Intensity Modulations|0|Intensity");
    EXPECT_EQ(Target(26)->location, (PageLocation{kFilterPage, 2, 2, -1}));
    // Filter changes rebind knob 26 in its own mode: one binding stays.
    Object* type = At(Track(0), "Program|Patches|0|Object|Voice|Filter|Type");
    for (int i = 0; i < 4; ++i) {
        Set(type, i % 2 == 0 ? 5 : 6);
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        envelopes.FilterChanged();
    }
    EXPECT_EQ(CountBindings(listener, 26), 1);

    // The amp envelope: its sustain without the centre detent, its amount
    // the velocity intensity, the Amp page for knob 26.
    Tap(74);
    EXPECT_EQ(BoundPath(listener, 22, 2), Voice(0) + "|Amp EG|Attack Time");
    EXPECT_EQ(BoundPath(listener, 26, 2), Voice(0) + "|Amp|Velocity Intensity");
    EXPECT_EQ(Target(26)->location, (PageLocation{kAmpPage, 0, 2, -1}));
    EXPECT_EQ(Logged("12 SetEnvelope").back(), "12 SetEnvelope Amp Envelope amp");
    // The pitch envelope: the Pitch page for knob 26.
    Tap(75);
    EXPECT_EQ(Target(26)->location, (PageLocation{kPitchPage, 1, 2, -1}));
}

TEST_F(SectionsKnobsTest, TheVectorEnvelopeKnobsFollowItsTimeOrTempoMode)
{
    auto& envelopes = panel->GetTessal8Envelope();
    auto& listener = *envelopes.GetEnvelopeListener();
    Object* vector = performance->FindChildByName("Vector EG");
    ASSERT_NE(vector, nullptr);
    Set(vector->FindChildByName("Time/Tempo Mode"), 0);
    Tap(76);
    ASSERT_EQ(envelopes.GetSelected(), 3);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(BoundPath(listener, 22 + k, 0),
                  "|Current Performance|Object|Vector EG|Timing Lane|Step List|" + std::to_string(k) + "|Duration Time")
            << k;
    EXPECT_EQ(Target(22)->location, (PageLocation{kVectorEnvelopePage, 2, 0, 5}));
    EXPECT_EQ(Target(26)->location, (PageLocation{kVectorEnvelopePage, 2, 4, 13}));
    Set(vector->FindChildByName("Time/Tempo Mode"), 1);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(BoundPath(listener, 22 + k, 0),
                  "|Current Performance|Object|Vector EG|Timing Lane|Step List|" + std::to_string(k) + "|Duration Note")
            << k;
    // Shift + the switch toggles the volume control, not the selection.
    Object* volume = vector->FindChildByName("Volume Control");
    const int before = volume->GetValue().GetAsInt();
    Tap(73);
    Press(8);
    Tap(76);
    Release(8);
    EXPECT_NE(volume->GetValue().GetAsInt(), before);
    EXPECT_EQ(envelopes.GetSelected(), 0);
    EXPECT_EQ(Led(69).IsLit(), volume->GetValue().GetAsInt() != 0);
}

TEST_F(SectionsKnobsTest, EnterAndALayerSwitchPlaysTheLayerAlone)
{
    Press(9);
    Tap(57);
    Release(9);
    for (int layer = 0; layer < kLayers; ++layer)
        EXPECT_EQ(IntAt(Track(layer), "Enable"), layer == 2 ? 1 : 0) << layer;
    // Shift + a layer switch toggles it.
    Press(8);
    Tap(55);
    Release(8);
    EXPECT_EQ(IntAt(Track(0), "Enable"), 1);
    // The layer switch selected C too; with Shift it selects nothing.
    EXPECT_EQ(panel->GetSelectedLayer(), 2);
}

TEST_F(SectionsKnobsTest, TapTempoOverTheBlockCounter)
{
    auto& arpeggiator = panel->GetTessal8Arpeggiator();
    std::uint32_t block = 100;
    arpeggiator.SetBlockCounter([&] { return block; });
    Object* tempo = performance->FindChildByName("Tempo");
    Set(tempo, 12000);
    struct Tap {
        std::uint32_t at;
        int tempo;
    };
    // The first tap only records; 750 blocks later 60.00; a second tap in
    // the same period counts for nothing; 1600 blocks later a new series.
    const Tap taps[] = {{100, 12000}, {850, 6000}, {850, 6000}, {2450, 6000}, {3200, 6000}, {3950, 6000}};
    for (const Tap& t : taps) {
        block = t.at;
        this->Tap(33);
        EXPECT_EQ(tempo->GetValue().GetAsInt(), t.tempo) << t.at;
    }
    // The counter wraps: the interval is still 750.
    block = 0xFFFFFFFFu - 100;
    this->Tap(33);
    block = 0xFFFFFFFFu - 100 + 750;
    this->Tap(33);
    EXPECT_EQ(tempo->GetValue().GetAsInt(), 6000);
    // Very fast taps are clipped to the tempo's range.
    block += 10;
    this->Tap(33);
    const auto* descriptor = static_cast<const ParameterDescriptor*>(tempo->GetParameterDescriptor());
    block += 10;
    this->Tap(33);
    EXPECT_LE(tempo->GetValue().GetAsInt(), descriptor->GetMaximumValue().GetAsInt());
    // Enter + Tap Tempo opens the tempo field.
    Press(9);
    this->Tap(33);
    Release(9);
    EXPECT_EQ(panel->GetCurrentPageIndex(), kPerformPage);
    EXPECT_EQ(panel->GetPage(kPerformPage)->GetSubPage(), 7);
}

TEST_F(SectionsKnobsTest, TheArpeggiatorLedBlinksInHoldsRhythms)
{
    auto& arpeggiator = panel->GetTessal8Arpeggiator();
    // A slot without its arpeggiator: only the common part.
    EXPECT_EQ(arpeggiator.GetSwitchBinding(), nullptr);
    Set(At(Track(0), "Arpeggiator|Type"), 1);
    auto* binding = arpeggiator.GetSwitchBinding();
    ASSERT_NE(binding, nullptr);
    Object* enable = At(Track(0), "Arpeggiator|Object|Enable");
    Object* hold = performance->FindChildByName("Hold");
    Set(enable, 0);
    Tap(32);
    EXPECT_EQ(enable->GetValue().GetAsInt(), 1);
    EXPECT_TRUE(Led(17).IsLit());
    // Hold with the arpeggiator on: dark first, then three periods lit and
    // one dark, at 270 ms.
    Press(8);
    Tap(32);
    Release(8);
    EXPECT_EQ(hold->GetValue().GetAsInt(), 1);
    auto& blinker = binding->GetBlinker();
    EXPECT_TRUE(blinker.IsRunning());
    EXPECT_EQ(blinker.GetInterval(), 270);
    std::string pattern;
    for (int tick = 0; tick < 8; ++tick) {
        blinker.TimerCallback();
        Service();
        pattern += Led(17).IsLit() ? '#' : '.';
    }
    EXPECT_EQ(pattern, "###.###.");
    // "Enable" off while holding: even blinking at 541 ms, starting dark.
    Set(enable, 0);
    EXPECT_EQ(blinker.GetInterval(), 541);
    EXPECT_FALSE(Led(17).IsLit());
    pattern.clear();
    for (int tick = 0; tick < 4; ++tick) {
        blinker.TimerCallback();
        Service();
        pattern += Led(17).IsLit() ? '#' : '.';
    }
    EXPECT_EQ(pattern, "#.#.");
    // Hold off: the blinking stops and the LED shows "Enable".
    Set(hold, 0);
    EXPECT_FALSE(blinker.IsRunning());
    EXPECT_FALSE(Led(17).IsLit());
    Set(enable, 1);
    EXPECT_TRUE(Led(17).IsLit());
    // A tick raised before the stop does nothing after it.
    Set(hold, 1);
    blinker.SetCountdown(1);
    blinker.TimerCallback();
    Set(hold, 0);
    Service();
    EXPECT_TRUE(Led(17).IsLit());
}

TEST_F(SectionsKnobsTest, TheModKnobsModesAndTheirPage)
{
    auto& knobs = panel->GetTessal8ModKnobs();
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Object* assignable = At(Track(0), "Program|Macro Modifiers|Assignable");
        Object* macros = performance->FindChildByName("Macro Modifiers");
        while (assignable->GetNumChildren() < 8)
            ASSERT_EQ(assignable->CreateChildObject(-1, 1, Object::DIRECT), 1);
        while (macros->GetNumChildren() < 11)
            ASSERT_EQ(macros->CreateChildObject(-1, 1, Object::DIRECT), 1);
        panel->ApplyPanelState("");
    }
    // An empty panel state shows the performance knobs.
    EXPECT_TRUE(knobs.IsPerformanceKnobMode());
    EXPECT_TRUE(Led(79).IsLit());
    EXPECT_EQ(BoundPath(knobs, 83, 0), "|Current Performance|Object|Macro Modifiers|3|Value");
    EXPECT_EQ(BoundPath(knobs, 90, 0), "|Current Performance|Object|Macro Modifiers|10|Value");
    Tap(82);
    EXPECT_FALSE(knobs.IsPerformanceKnobMode());
    EXPECT_FALSE(Led(79).IsLit());
    EXPECT_EQ(BoundPath(knobs, 83, 0), "0|Object|Program|Macro Modifiers|Assignable|0|Value");
    EXPECT_EQ(panel->GetCurrentPageIndex(), kModPage);
    EXPECT_EQ(panel->GetPage(kModPage)->GetSubPage(), 4);
    // Enter + the switch: the mode stays, the page of the mode opens.
    panel->ShowPage(kPerformPage, 0, 0);
    Press(9);
    Tap(82);
    Release(9);
    EXPECT_FALSE(knobs.IsPerformanceKnobMode());
    EXPECT_EQ(panel->GetCurrentPageIndex(), kModPage);
    // On the Mod page's sub-page 0 the mode changes and the page stays.
    panel->GetPage(kModPage)->SetSubPage(0);
    Tap(82);
    EXPECT_TRUE(knobs.IsPerformanceKnobMode());
    EXPECT_EQ(panel->GetPage(kModPage)->GetSubPage(), 0);
    // The source selection page keeps its place.
    panel->ShowPage(kModSourceSelectPage, 0, -1);
    Tap(82);
    EXPECT_EQ(panel->GetCurrentPageIndex(), kModSourceSelectPage);

    // A change of the track's MIDI channel rebinds the program knobs with
    // the assigned controllers.
    ASSERT_FALSE(knobs.IsPerformanceKnobMode());
    stand[kUtilityPage]->controllerAssignments[83] = {20, 3};
    const PanelObjectBindingBase* before = knobs.FindBinding(83, false);
    Set(Track(0)->FindChildByName("MIDI Input Channel"), 4);
    const PanelObjectBindingBase* after = knobs.FindBinding(83, false);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    // The knob sends its controller on its channel as it moves.
    midi.Clear();
    Move(83, 0.0f);
    Move(83, 0.9f);
    bool sent = false;
    for (const MidiMessage& message : midi.Messages())
        sent = sent || (message.GetStatus() == 0xB3 && message.GetData1() == 20);
    EXPECT_TRUE(sent);
    // Without a performance the knobs bind nothing, the switch still works.
    DropCurrent();
    EXPECT_EQ(knobs.FindBinding(83, false), nullptr);
    Tap(82);
    EXPECT_TRUE(Led(79).IsLit() == knobs.IsPerformanceKnobMode());
}

TEST_F(SectionsKnobsTest, TheJoystickSendsItsControlChangesUnlessTheVectorPageEditsWithIt)
{
    Set(preferences->FindChildByName("Global Channel"), 2);
    midi.Clear();
    Move(92, 0.0f);
    Move(92, 1.0f);
    Move(92, 1.0f);
    Move(91, 0.0f);  // reversed: the axis's far end
    const std::vector<MidiMessage> sent = midi.Messages();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(PanelTesting::Bytes(sent[0]), (std::vector<int>{0xB2, 17, 0}));
    EXPECT_EQ(PanelTesting::Bytes(sent[1]), (std::vector<int>{0xB2, 17, 127}));
    EXPECT_EQ(PanelTesting::Bytes(sent[2]), (std::vector<int>{0xB2, 16, 127}));
    // The centre band gives 64.
    Move(92, (0.126f + 0.885f) / 2.0f);
    EXPECT_EQ(PanelTesting::Bytes(midi.Messages().back()), (std::vector<int>{0xB2, 17, 64}));
    midi.Clear();
    stand[kVectorEnvelopePage]->joystickEdit = true;
    Move(92, 0.0f);
    EXPECT_EQ(midi.Count(), 0u);
}

TEST_F(SectionsKnobsTest, ThePitchAmpAndWetDryLayers)
{
    EXPECT_EQ(BoundPath(panel->GetPitchSection(), 20, 1), Voice(0) + "|Pitch|Octave");
    EXPECT_EQ(BoundPath(panel->GetPitchSection(), 21, 1), Voice(0) + "|Pitch|Tune");
    EXPECT_EQ(BoundPath(panel->GetAmpSection(), 72, 2), Voice(0) + "|Amp|Level");
    EXPECT_EQ(BoundPath(panel->GetAmpSection(), 72, 1), Voice(0) + "|Output|Pan");
    EXPECT_EQ(BoundPath(*panel->GetFilterSection(), 20, 2), Voice(0) + "|Filter|Object|Resonance");
    EXPECT_EQ(BoundPath(panel->GetTessal8Effects().GetListener(), 17, 2),
              "0|Object|Program|Effect Rack|Insert Effects|0|Object|Wet/Dry");
    // The knob moves its parameter; with Shift the other one.
    Object* level = At(Track(0), "Program|Patches|0|Object|Voice|Amp|Level");
    panel->SetKnobMode(1);
    Move(72, 0.0f);
    EXPECT_EQ(level->GetValue().GetAsInt(), 0);
    Object* pan = At(Track(0), "Program|Patches|0|Object|Voice|Output|Pan");
    const ParameterValue panBefore = pan->GetValue();
    Press(8);
    Move(72, 1.0f);
    Release(8);
    EXPECT_EQ(level->GetValue().GetAsInt(), 0);
    EXPECT_NE(pan->GetValue(), panBefore);
    EXPECT_EQ(Target(72)->location, (PageLocation{kAmpPage, 0, 0, -1}));
    EXPECT_EQ(screen->GetPageManager().GetPageButtonAlternateTarget(72)->location, (PageLocation{kAmpPage, 0, 4, -1}));
}

TEST_F(SectionsKnobsTest, TheKnobModeFollowsTheRootObjectsSetting)
{
    EXPECT_EQ(panel->GetKnobMode(), 0);
    Set(&rootObject->GetPanelKnobMode(), 1);
    EXPECT_EQ(panel->GetKnobMode(), 1);
    // In "Jump" one move sets the value.
    Object* level = At(Track(0), "Program|Patches|0|Object|Voice|Amp|Level");
    Move(72, 0.0f);
    EXPECT_EQ(level->GetValue().GetAsInt(), 0);
    Set(&rootObject->GetPanelKnobMode(), 0);
    EXPECT_EQ(panel->GetKnobMode(), 0);
    // In "Scale" the first reading only records where the knob is.
    const ParameterValue before = level->GetValue();
    Move(72, 0.8f);
    EXPECT_EQ(level->GetValue(), before);
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
