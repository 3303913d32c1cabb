/*
 * Checks how the front panel answers incoming MIDI by two routes. HandleMidi decides and acts
 * within the call, while HandleMidiMessage answers at once from the takes last published and
 * leaves the edit to a later Service call. Tests that change an assignment or the learning flag
 * directly on a stand page therefore call PublishMidiTakes before they use the second route. The
 * tests look both at the returned answer and at the parameter values left behind.
 */
#include <gtest/gtest.h>

#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using namespace CommonPanel;

// The two numbers must differ, so that a message reaches either the scale select or the assigned
// parameter and a test can tell which one took it.
constexpr int kScaleSelect = 9;
constexpr int kAssigned = 30;

// The channel is ORed into the low four bits of the status byte, so it must be 0 to 15: channel 3
// gives 0xB3, while 16 would change the message type bits.
MidiMessage ControlChange(int channel, int controller, int value)
{
    return MidiMessage(static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(controller),
                       static_cast<std::uint8_t>(value));
}

class FrontPanelMidiTest : public Tessal8PanelRig {
protected:
    void SetUp() override
    {
        Tessal8PanelRig::SetUp();
        BuildPanel({kUtilityPage, kModPage, kPerformPage});
        // Set once BuildPanel has run and before Start, so the panel's thread begins with the
        // scale controller in place.
        stand[kUtilityPage]->scaleSelectController = kScaleSelect;
        Start();
    }
    // What the router hands over, then the panel's thread's turn.
    bool Route(MidiMessageSource source, const MidiMessage& message)
    {
        // The answer is taken before Service runs, so true means that the panel claimed the
        // message, not that the edit was already done at that moment.
        const bool taken = panel->HandleMidiMessage(source, message);
        Service();
        return taken;
    }
    // Two scales to choose from, in the global list and the performance's.
    void AddScales()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        for (Object* list : {preferences->FindChildByName("Scale List"), performance->FindChildByName("Scale List")}) {
            ASSERT_NE(list, nullptr);
            // Fills each list up to two entries, whatever it holds already, so that the indices 0
            // and 1 both exist. A failing ASSERT leaves this helper but not the test that called
            // it.
            while (list->GetNumChildren() < 2)
                ASSERT_EQ(list->CreateChildObject(-1, 1, Object::DIRECT), 1);
        }
    }
    Object* GlobalScale() { return preferences->FindChildByName("Scale"); }
    Object* UseGlobalScale() { return preferences->FindChildByName("Use Global Scale"); }
};

TEST_F(FrontPanelMidiTest, ScaleSelectSwitchesTheScaleInForceAroundTheMiddleValue)
{
    AddScales();
    Set(UseGlobalScale(), 1);
    struct Case {
        int value;
        int scale;
    };
    // Values from 64 up choose scale 1 and values up to 63 choose scale 0. The order makes each
    // case after the first flip the scale, so a message without effect cannot pass unnoticed.
    for (const Case c : {Case{64, 1}, Case{63, 0}, Case{127, 1}, Case{0, 0}}) {
        EXPECT_TRUE(panel->HandleMidi(kMidiSourceExternal, ControlChange(0, kScaleSelect, c.value)));
        EXPECT_EQ(IntAt(preferences.get(), "Scale"), c.scale) << c.value;
    }
    // The performance's scale while the global one is off.
    Set(UseGlobalScale(), 0);
    Set(performance->FindChildByName("Use Performance Scale"), 1);
    Object* scale = performance->FindChildByName("Scale");
    // Starts from 0 so that the value 100, above the middle, must visibly move this scale to 1.
    // The global scale stays at the 0 that the last case above left.
    Set(scale, 0);
    EXPECT_TRUE(panel->HandleMidi(kMidiSourceExternal, ControlChange(0, kScaleSelect, 100)));
    EXPECT_EQ(IntAt(performance.get(), "Scale"), 1);
    EXPECT_EQ(IntAt(preferences.get(), "Scale"), 0);
    // Only external MIDI switches the scale.
    EXPECT_FALSE(panel->HandleMidi(kMidiSourceLocal, ControlChange(0, kScaleSelect, 0)));
    EXPECT_EQ(IntAt(performance.get(), "Scale"), 1);
}

TEST_F(FrontPanelMidiTest, APerformanceWithoutItsScaleSwitchTakesTheControllerAndChangesNothing)
{
    Set(UseGlobalScale(), 0);
    // A current performance with no "Use Performance Scale".
    ServerObject bare("Object");
    // The performance has a scale but lacks the switch that would put it in force. The controller
    // is still taken, and the global scale, which is off, must not be changed in its place.
    ServerObject scale("Scale");
    bare.AddChildObject(&scale);
    DropCurrent();
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        currentPerformance.AddChildObject(&bare);
    }
    EXPECT_TRUE(panel->HandleMidi(kMidiSourceExternal, ControlChange(0, kScaleSelect, 127)));
    EXPECT_EQ(IntAt(preferences.get(), "Scale"), 0);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // Both objects live on the stack, so they are unlinked from the tree under the write lock
        // before the function ends and destroys them.
        currentPerformance.RemoveChildObjects(0, 1, false);
        bare.RemoveChildObjects(0, 1, false);
    }
}

TEST_F(FrontPanelMidiTest, AssignedControllersSetTheirParameterOnBothHalvesButNotFromThePanelsOwnSource)
{
    struct Case {
        int value;
        float position;
    };
    // The two halves have different step sizes that meet at 64. Below it the position is value /
    // 128, so 32 gives 0.25; above it the position is 1 - (127 - value) / 126, so 65 gives about
    // 0.508 and 127 reaches exactly 1.
    const Case cases[] = {{0, 0.0f}, {32, 0.25f}, {64, 0.5f}, {65, 1.0f - 62.0f / 126.0f}, {127, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(FrontPanel::ControllerValueToPosition(c.value), c.position) << c.value;

    Object* level = At(Track(0), "Program|Patches|0|Object|Voice|Amp|Level");
    ASSERT_NE(level, nullptr);
    stand[kUtilityPage]->assigned[kAssigned] = level;
    // The Utility page publishes its assignments when they change.
    panel->PublishMidiTakes();
    const auto* descriptor = static_cast<const ParameterDescriptor*>(level->GetParameterDescriptor());
    for (const Case& c : cases) {
        EXPECT_TRUE(Route(kMidiSourceExternal, ControlChange(3, kAssigned, c.value)));
        // The expected value comes from the parameter's own descriptor, so the test doesn't depend
        // on the range of the level.
        const ParameterValue expected = descriptor->ConvertControlPositionToValue(true, c.position, 1.0f);
        EXPECT_EQ(level->GetValue(), expected) << c.value;
    }
    // The panel's own messages (source 0) never become edits.
    const ParameterValue before = level->GetValue();
    // The last case left the level at position 1, so a controller value of 0 would show at once if
    // it were applied.
    EXPECT_FALSE(panel->HandleMidi(kMidiSourceLocal, ControlChange(0, kAssigned, 0)));
    EXPECT_EQ(level->GetValue(), before);
}

TEST_F(FrontPanelMidiTest, EditsRunOnThePanelsThreadAndTheRoutersAnswerComesFromThePublishedTakes)
{
    Object* level = At(Track(0), "Program|Patches|0|Object|Voice|Amp|Level");
    stand[kUtilityPage]->assigned[kAssigned] = level;
    panel->PublishMidiTakes();
    const ParameterValue before = level->GetValue();
    // The router's call (audio thread) only hands the message over.
    EXPECT_TRUE(panel->HandleMidiMessage(kMidiSourceExternal, ControlChange(0, kAssigned, 0)));
    EXPECT_EQ(level->GetValue(), before);
    Service();
    EXPECT_NE(level->GetValue(), before);
    // What the panel does not take is left to the performance.
    EXPECT_FALSE(panel->HandleMidiMessage(kMidiSourceExternal, ControlChange(0, 74, 10)));
    EXPECT_TRUE(panel->HandleMidiMessage(kMidiSourceExternal, ControlChange(0, kScaleSelect, 10)));
    // The same controller that was taken from outside is refused from the local source, even
    // though it is assigned.
    EXPECT_FALSE(panel->HandleMidiMessage(kMidiSourceLocal, ControlChange(0, kAssigned, 10)));
    Service();
    // The Mod page's learning takes everything of the panel and of outside.
    stand[kModPage]->learning = true;
    // The learning flag was set directly on the page, so the takes must be published again before
    // HandleMidiMessage can answer by it.
    panel->PublishMidiTakes();
    EXPECT_TRUE(panel->HandleMidiMessage(kMidiSourceLocal, MidiMessage(0x90, 60, 100)));
    Service();
}

TEST_F(FrontPanelMidiTest, PagesSeeTheMessageFirst)
{
    log.clear();
    EXPECT_FALSE(panel->HandleMidi(kMidiSourceExternal, MidiMessage(0x90, 60, 100)));
    // Neither call claims the note, so both are logged, ProcessMidi ahead of HandleMidi, and the
    // answer is false.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"20 ProcessMidi 2", "10 HandleMidi 2"}));
    stand[kModPage]->processesMidi = true;
    EXPECT_TRUE(panel->HandleMidi(kMidiSourceExternal, ControlChange(0, kScaleSelect, 0)));
}

TEST_F(FrontPanelMidiTest, WhichMessagesConcernTheCurrentTrack)
{
    Object* track = Track(0);
    struct Case {
        int useGlobal;
        int inputChannel;
        MidiMessageSource source;
        int status;
        bool expected;
    };
    // With the global channel in use the source decides: local and external messages count, the
    // keyboard's do not. Otherwise the low four bits of the status must equal the input channel,
    // so 0x95 matches 5 and 0x94 does not. Local messages count even on another channel, and 0xF8
    // carries no channel, so it never matches.
    const Case cases[] = {
        {1, 0, kMidiSourceLocal, 0x95, true},    {1, 0, kMidiSourceExternal, 0x95, true},
        {1, 0, kMidiSourceKeyboard, 0x90, false}, {0, 5, kMidiSourceExternal, 0x95, true},
        {0, 5, kMidiSourceExternal, 0x94, false}, {0, 5, kMidiSourceKeyboard, 0x95, true},
        {0, 5, kMidiSourceLocal, 0x91, true},     {0, 0, kMidiSourceExternal, 0xF8, false},
        {0, 0, kMidiSourceExternal, 0x90, true},
    };
    for (const Case& c : cases) {
        // Both parameters are written for each case, because the track keeps the values of the
        // case before.
        Set(track->FindChildByName("Use Global MIDI Channel"), c.useGlobal);
        Set(track->FindChildByName("MIDI Input Channel"), c.inputChannel);
        EXPECT_EQ(panel->IsMidiForCurrentTrack(c.source, MidiMessage(static_cast<std::uint8_t>(c.status), 60, 1)),
                  c.expected)
            << c.useGlobal << " " << c.inputChannel << " " << c.source << " " << std::hex << c.status;
    }
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
