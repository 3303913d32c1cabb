/*
 * Checks how incoming MIDI is transposed, handed to the front panel, or kept by the router for
 * selecting favourites. Performance events take the performance and a source context; the source
 * decides whether a note is shifted and whether controllers 0 and 32 are captured as a bank
 * select. The captured bank stays in the router until a program change hands it to the panel and
 * clears the pending flag. A recording panel stands at the end of the path, and its vectors are
 * what the tests read. The last test sends the same messages through the real block schedule to
 * check their order.
 */
#include "Products/Common/MainLib/MidiRouter.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "Bank/Performance.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "Engine/EngineStages.h"
#include "TestSupport/AllocationCounter.h"
#include "tests/Products/Common/MainLib/RecordingFrontPanel.h"

namespace Quorvane::CommonProduct {
namespace {

constexpr int kFamilyCode = 219;

// The transpose flag has an effect for external sources alone; local notes are shifted without it
// and keyboard notes are not shifted even with it.
MidiMessageContext Source(MidiMessageSource kind, bool transpose = false)
{
    MidiMessageContext context;
    context.kind = kind;
    context.transpose = transpose;
    return context;
}

// The router is given a bare pointer to the panel, so the panel is declared before it and is
// destroyed after it.
class MidiRouterTest : public ::testing::Test {
protected:
    MidiRouterTest() : mInstall(&mContext), mPerformance("Performance"), mRouter(kFamilyCode)
    {
        mRouter.SetFrontPanel(&mPanel);
    }

    // The assertion at the end returns from this helper only; a test that calls it carries on
    // after a failure.
    void SetTranspose(int semitones)
    {
        // "Transpose" within an octave, the rest in "Octave Shift".
        const int octaves = semitones / 12;
        // Integer division truncates toward zero, so the remainder keeps the sign: -5 gives 0
        // octaves and -5 semitones, -24 gives -2 octaves and 0, and 24 gives 2 octaves and 0.
        mPerformance.GetTranspose().SetValue(ParameterValue(std::int32_t{semitones - 12 * octaves}), Object::DIRECT);
        mPerformance.GetOctaveShift().SetValue(ParameterValue(std::int32_t{octaves}), Object::DIRECT);
        // Runs after both parts are set, so that the total checked next includes the two of them.
        mPerformance.UpdateTranspose();
        ASSERT_EQ(mPerformance.GetTotalTranspose(), semitones);
    }

    Context mContext;
    Context::ScopedInstall mInstall;
    Performance mPerformance;
    RecordingFrontPanel mPanel;
    MidiRouter mRouter;
};

// The sum of transposition and note folds into 0..127 by whole octaves.
TEST_F(MidiRouterTest, NotesReachThePanelTransposedAndFoldedByOctaves)
{
    // 12 + 120 = 132 lies above 127 and drops one octave to 120; -5 + 2 = -3 rises one octave to
    // 9; 24 + 127 = 151 needs two octaves down and ends at 127. Folding keeps the pitch class,
    // which clamping would not: 10 + 127 = 137 becomes 125.
    const struct {
        int transpose;
        int note;
        int expected;
    } cases[] = {{12, 120, 120}, {-5, 2, 9}, {0, 64, 64}, {7, 60, 67}, {24, 127, 127}, {-12, 12, 0},
                 {-24, 0, 0}, {-1, 0, 11}, {10, 127, 125}};
    for (const auto& c : cases) {
        SetTranspose(c.transpose);
        // The panel accumulates messages across cases, so it is emptied to make the size check and
        // index 0 refer to this case.
        mPanel.midiMessages.clear();
        mRouter.HandleNoteOn(mPerformance, Source(kMidiSourceLocal), MidiMessage(0x93, c.note, 100));
        ASSERT_EQ(mPanel.midiMessages.size(), 1u);
        EXPECT_EQ(mPanel.midiMessages[0], MidiMessage(0x93, c.expected, 100)) << c.transpose << " " << c.note;
    }
}

// Local notes and external notes that ask for it are transposed; the
// keyboard's and other external notes reach the panel unchanged.
TEST_F(MidiRouterTest, OnlyLocalAndTransposingExternalSourcesAreShifted)
{
    SetTranspose(3);
    // The same note 60 goes in each time with a transposition of 3, so 63 means shifted and 60
    // means passed through. The keyboard row with the flag set shows that the source kind outranks
    // the flag.
    const struct {
        MidiMessageContext context;
        int note;
    } cases[] = {{Source(kMidiSourceLocal), 63},
                 {Source(kMidiSourceExternal, true), 63},
                 {Source(kMidiSourceExternal), 60},
                 {Source(kMidiSourceKeyboard, true), 60},
                 {Source(kMidiSourceKeyboard), 60}};
    for (const auto& c : cases) {
        mPanel.midiMessages.clear();
        mPanel.midiSources.clear();
        mRouter.HandleNoteOn(mPerformance, c.context, MidiMessage(0x90, 60, 90));
        ASSERT_EQ(mPanel.midiMessages.size(), 1u);
        EXPECT_EQ(mPanel.midiMessages[0].GetData1(), c.note) << c.context.kind;
        EXPECT_EQ(mPanel.midiSources[0], c.context.kind);
    }
}

TEST(MidiRouterNoteMessageTest, NoteOffVelocitiesAndTheNoteOnPathsStatuses)
{
    // Each row is shifted by 2 semitones. With noteOn false the status becomes a note off on the
    // same channel, and the velocity depends on what arrived: a real note off keeps its own, a
    // note on with velocity 0 gives 64, and another status gives 0. With noteOn true the status is
    // kept, and a message without a note number, such as a control change, is left alone.
    const struct {
        const char* what;
        MidiMessage received;
        bool noteOn;
        MidiMessage expected;
    } cases[] = {
        {"note on with velocity 0 becomes a note off at 64", MidiMessage(0x92, 60, 0), false, MidiMessage(0x82, 62, 64)},
        {"note off keeps its release velocity", MidiMessage(0x85, 60, 33), false, MidiMessage(0x85, 62, 33)},
        {"note off release velocity limited", MidiMessage(0x85, 60, 127), false, MidiMessage(0x85, 62, 127)},
        {"another status gives velocity 0", MidiMessage(0xA1, 60, 50), false, MidiMessage(0x81, 62, 0)},
        {"note on kept, channel kept", MidiMessage(0x9F, 60, 127), true, MidiMessage(0x9F, 62, 127)},
        {"poly pressure on the note-on path", MidiMessage(0xA4, 60, 77), true, MidiMessage(0xA4, 62, 77)},
        {"control change forwarded unchanged", MidiMessage(0xB0, 7, 10), true, MidiMessage(0xB0, 7, 10)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MidiRouter::MakeTransposedNoteMessage(c.received, 2, c.noteOn), c.expected) << c.what;
}

TEST_F(MidiRouterTest, TheKeyboardNoteOnWithVelocityZeroReachesThePanelAsANoteOffAt64)
{
    // The note-off path receives a note-on status here, as keyboards may send it. The performance
    // is fresh with no transposition, so the note stays 60 and only status and velocity change.
    mRouter.HandleNoteOff(mPerformance, Source(kMidiSourceLocal), MidiMessage(0x90, 60, 0));
    ASSERT_EQ(mPanel.midiMessages.size(), 1u);
    EXPECT_EQ(mPanel.midiMessages[0], MidiMessage(0x80, 60, 64));
}

TEST_F(MidiRouterTest, ForwardingAnswersWhatThePanelAnswers)
{
    // Both answers are tried so that a handler returning a fixed value would fail in one of the
    // two passes.
    for (bool consume : {false, true}) {
        mPanel.consumeMidi = consume;
        const MidiMessageContext context = Source(kMidiSourceExternal);
        EXPECT_EQ(mRouter.HandleNoteOn(mPerformance, context, MidiMessage(0x90, 60, 1)), consume);
        EXPECT_EQ(mRouter.HandleNoteOff(mPerformance, context, MidiMessage(0x80, 60, 1)), consume);
        EXPECT_EQ(mRouter.HandlePitchBend(mPerformance, context, MidiMessage(0xE0, 0, 64)), consume);
        EXPECT_EQ(mRouter.HandleChannelPressure(mPerformance, context, MidiMessage(0xD0, 9)), consume);
        EXPECT_EQ(mRouter.HandlePolyPressure(mPerformance, context, MidiMessage(0xA0, 60, 9)), consume);
        // Uses controller 1, because 0 and 32 from an external source are answered by the router
        // without asking the panel.
        EXPECT_EQ(mRouter.HandleControlChange(mPerformance, context, MidiMessage(0xB0, 1, 9)), consume);
    }
    // Six handlers in two passes make 12 messages; index 2 is the pitch bend of the first pass,
    // which must arrive with its bytes unchanged.
    EXPECT_EQ(mPanel.midiMessages.size(), 12u);
    EXPECT_EQ(mPanel.midiMessages[2], MidiMessage(0xE0, 0, 64));
}

// CC 0 = 1 and CC 32 = 5 from the external ports, then program change 3:
// the favourites get pending, 1, 5, 3; a second program change without a new
// bank select gets pending 0 and the same bank.
TEST_F(MidiRouterTest, BankSelectAndProgramChangeSelectAFavourite)
{
    const MidiMessageContext external = Source(kMidiSourceExternal);
    EXPECT_TRUE(mRouter.HandleControlChange(mPerformance, external, MidiMessage(0xB0, 0, 1)));
    EXPECT_TRUE(mRouter.HandleControlChange(mPerformance, external, MidiMessage(0xB0, 32, 5)));
    EXPECT_TRUE(mRouter.HandleProgramChange(external, MidiMessage(0xC0, 3)));
    // No bank select comes before this one. The bank values stay stored, but the pending flag was
    // used up by the previous program change.
    EXPECT_TRUE(mRouter.HandleProgramChange(external, MidiMessage(0xC0, 4)));
    ASSERT_EQ(mPanel.favorites.size(), 2u);
    EXPECT_TRUE(mPanel.favorites[0].bankPending);
    EXPECT_EQ(mPanel.favorites[0].msb, 1);
    EXPECT_EQ(mPanel.favorites[0].lsb, 5);
    EXPECT_EQ(mPanel.favorites[0].program, 3);
    EXPECT_FALSE(mPanel.favorites[1].bankPending);
    EXPECT_EQ(mPanel.favorites[1].msb, 1);
    EXPECT_EQ(mPanel.favorites[1].lsb, 5);
    EXPECT_EQ(mPanel.favorites[1].program, 4);
    EXPECT_TRUE(mPanel.midiMessages.empty());  // the bank select was consumed

    // From another source a bank select is an ordinary controller.
    EXPECT_FALSE(mRouter.HandleControlChange(mPerformance, Source(kMidiSourceLocal), MidiMessage(0xB0, 0, 9)));
    // The local controller 0 must not start a capture, or a later external program change would
    // report a bank that was never selected there.
    EXPECT_FALSE(mRouter.IsBankSelectPending());
    EXPECT_EQ(mPanel.midiMessages.size(), 1u);
}

TEST_F(MidiRouterTest, WithoutAPanelOnlyBankSelectAndProgramChangeAreConsumed)
{
    mRouter.SetFrontPanel(nullptr);
    const MidiMessageContext external = Source(kMidiSourceExternal);
    EXPECT_FALSE(mRouter.HandleNoteOn(mPerformance, external, MidiMessage(0x90, 60, 1)));
    // A local source takes the path that transposes first, which must also cope with having no
    // panel.
    EXPECT_FALSE(mRouter.HandleNoteOff(mPerformance, Source(kMidiSourceLocal), MidiMessage(0x90, 60, 0)));
    EXPECT_FALSE(mRouter.HandlePitchBend(mPerformance, external, MidiMessage(0xE0, 0, 64)));
    EXPECT_FALSE(mRouter.HandleChannelPressure(mPerformance, external, MidiMessage(0xD0, 9)));
    EXPECT_FALSE(mRouter.HandlePolyPressure(mPerformance, external, MidiMessage(0xA0, 60, 9)));
    EXPECT_FALSE(mRouter.HandleControlChange(mPerformance, external, MidiMessage(0xB0, 7, 9)));
    // These two return true with no panel because the router itself stores the bank.
    EXPECT_TRUE(mRouter.HandleControlChange(mPerformance, external, MidiMessage(0xB0, 0, 2)));
    EXPECT_TRUE(mRouter.HandleControlChange(mPerformance, external, MidiMessage(0xB0, 32, 3)));
    EXPECT_TRUE(mRouter.IsBankSelectPending());
    // The pending flag is cleared even though nobody receives the favourite, so a panel attached
    // later does not get an old bank select reported as new.
    EXPECT_TRUE(mRouter.HandleProgramChange(external, MidiMessage(0xC0, 1)));
    EXPECT_FALSE(mRouter.IsBankSelectPending());
    const std::uint8_t sysex[] = {0xF0, 0x7D, 0x01, 0xF7};
    EXPECT_FALSE(mRouter.HandleSysEx(MidiMessage(sysex, sizeof(sysex))));
    EXPECT_TRUE(mPanel.midiMessages.empty());
    EXPECT_TRUE(mPanel.favorites.empty());
}

TEST(MidiRouterSysExTest, StampsActivityAndFeedsTheFactoryTestPageInItsStartModes)
{
    const std::uint8_t bytes[] = {0xF0, 0x7D, 0x01, 0xF7};
    const MidiMessage sysex(bytes, sizeof(bytes));
    // In start modes 0 and 1 the factory test page is not asked, even if it would consume the
    // message. In modes 2 and 3 it is asked once, and its answer becomes the router's.
    const struct {
        int startMode;
        bool pageConsumes;
        bool consumed;
        std::size_t pageCalls;
    } cases[] = {{0, true, false, 0}, {1, true, false, 0}, {2, true, true, 1}, {3, false, false, 1}, {3, true, true, 1}};
    for (const auto& c : cases) {
        // The start mode is fixed at construction, so each case needs its own panel, which also
        // starts its counters at zero.
        RecordingFrontPanel panel(c.startMode);
        panel.consumeFactoryTest = c.pageConsumes;
        MidiRouter router(kFamilyCode);
        router.SetFrontPanel(&panel);
        EXPECT_EQ(router.HandleSysEx(sysex), c.consumed) << c.startMode;
        // Activity is reported once in each start mode, whether or not the message is consumed.
        EXPECT_EQ(panel.activityNotices, 1);
        // Stops the test on a wrong count before index 0 is read below.
        ASSERT_EQ(panel.factoryTestFamilyCodes.size(), c.pageCalls);
        if (c.pageCalls > 0) {
            EXPECT_EQ(panel.factoryTestFamilyCodes[0], kFamilyCode);
        }
    }
}

// A panel whose audio-thread operations only count (no allocation).
class CountingFrontPanel final : public RecordingFrontPanel {
public:
    // Replaces the recording version, whose growing vectors would allocate and spoil the count.
    bool HandleMidiMessage(int, const MidiMessage&) override
    {
        ++midiCount;
        return false;
    }
    void SelectFavorite(bool bankPending, int bankMsb, int bankLsb, int program) override
    {
        // Overwrites one member instead of appending, for the same reason.
        last = {bankPending, bankMsb, bankLsb, program};
        ++favoriteCount;
    }

    int midiCount = 0;
    int favoriteCount = 0;
    Favorite last;
};

// The router runs in the sub-rate pass: no allocation, with a panel or
// without.
TEST_F(MidiRouterTest, RoutingAllocatesNothing)
{
    CountingFrontPanel panel;
    SetTranspose(5);
    const MidiMessageContext external = Source(kMidiSourceExternal, true);
    // The messages are built outside the counted scope. Controllers 0 and 32 are included so that
    // the bank capture is measured as well.
    const MidiMessage messages[] = {MidiMessage(0x90, 60, 100), MidiMessage(0x80, 60, 10), MidiMessage(0xE0, 0, 64),
                                    MidiMessage(0xB0, 0, 1), MidiMessage(0xB0, 32, 2), MidiMessage(0xD0, 5),
                                    MidiMessage(0xA0, 60, 5)};
    // The casts give both list elements one type, which the braced list needs for deduction.
    for (FrontPanelInterface* target : {static_cast<FrontPanelInterface*>(&panel), static_cast<FrontPanelInterface*>(nullptr)}) {
        mRouter.SetFrontPanel(target);
        // Created anew for each target, so the count starts at zero both with the panel and
        // without it.
        Testing::AllocationCountingScope scope;
        for (int i = 0; i < 50; ++i) {
            mRouter.HandleNoteOn(mPerformance, external, messages[0]);
            mRouter.HandleNoteOff(mPerformance, external, messages[1]);
            mRouter.HandlePitchBend(mPerformance, external, messages[2]);
            mRouter.HandleControlChange(mPerformance, external, messages[3]);
            mRouter.HandleControlChange(mPerformance, external, messages[4]);
            mRouter.HandleChannelPressure(mPerformance, external, messages[5]);
            mRouter.HandlePolyPressure(mPerformance, external, messages[6]);
            mRouter.HandleProgramChange(external, MidiMessage(0xC0, 7));
        }
        EXPECT_EQ(scope.GetCount(), 0u);
    }
    // Of the seven performance messages in a round, the two controllers are kept as a bank select
    // and five reach the panel: 50 * 5 = 250. The rounds without a panel add nothing.
    EXPECT_EQ(panel.midiCount, 250);
    EXPECT_EQ(panel.favoriteCount, 50);
}

// The fault's case through the block schedule: the bank select is captured
// while the performances handle the queued messages, and the program change
// reaches the router after them in the same sub-rate pass, so a bank select
// followed by a program change selects a favourite of that bank.
class RouterStages final : public SoundingTrackStage, public ProductBlockHooks {
public:
    // Keeps references only, so the router and the performance must outlive the stages.
    RouterStages(MidiRouter& router, Performance& performance) : mRouter(router), mPerformance(performance) {}

    // The empty overrides satisfy the two interfaces; routing needs no sound to be rendered.
    void ProcessPreSubRate() override {}
    void ProcessPatchesBeforeEvents() override {}
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override
    {
        // Bank selects are control changes, so other performance messages are dropped here.
        if (message.GetCommand() == MidiMessage::kControlChange)
            mRouter.HandleControlChange(mPerformance, context, message);
    }
    void ProcessSubRate() override {}
    void ProcessPatchesAfterSubRate() override {}
    void DealTracks() override {}
    void ProcessSynthesisPhase(int, int) override {}
    void ProcessMixer() override {}
    void CheckSlotFlags() override {}
    void OnEnginePassEnd() override {}
    // Program changes arrive through the product hook instead of the performance handler, and the
    // schedule decides which of them come here.
    void HandleProgramChange(const MidiMessageContext& context, const MidiMessage& message) override
    {
        mRouter.HandleProgramChange(context, message);
    }

private:
    MidiRouter& mRouter;
    Performance& mPerformance;
};

TEST_F(MidiRouterTest, ABankSelectFollowedByAProgramChangeSelectsAFavouriteOfThatBank)
{
    EngineBlockSchedule schedule(mContext);
    RouterStages stages(mRouter, mPerformance);
    // The same object fills the first and the last role, so the controller handling and the
    // program change hook share one router.
    schedule.SetStages(EngineStages{&stages, nullptr, nullptr, &stages});
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());
    const MidiMessageContext external = Source(kMidiSourceExternal);
    // A second bank checks that each capture replaces the previous one and raises the pending flag
    // again.
    for (int bank : {2, 6}) {
        ASSERT_TRUE(schedule.GetMidiInput().Push(external, MidiMessage(0xB0, 0, static_cast<std::uint8_t>(bank))));
        ASSERT_TRUE(schedule.GetMidiInput().Push(external, MidiMessage(0xB0, 32, static_cast<std::uint8_t>(bank + 1))));
        ASSERT_TRUE(schedule.GetMidiInput().Push(external, MidiMessage(0xC0, 9)));
        // The three queued messages are handled within one period, which is where their relative
        // order could go wrong.
        driver.RunPeriods(1);
    }
    // A program change from another source is not the router's.
    ASSERT_TRUE(schedule.GetMidiInput().Push(Source(kMidiSourceLocal), MidiMessage(0xC0, 1)));
    driver.RunPeriods(1);
    driver.Stop();
    // Five controller or program events from outside and one local program change would leave a
    // different count if the local one had reached the router.
    ASSERT_EQ(mPanel.favorites.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const int bank = i == 0 ? 2 : 6;
        EXPECT_TRUE(mPanel.favorites[i].bankPending);
        EXPECT_EQ(mPanel.favorites[i].msb, bank);
        EXPECT_EQ(mPanel.favorites[i].lsb, bank + 1);
        EXPECT_EQ(mPanel.favorites[i].program, 9);
    }
}

} // namespace
} // namespace Quorvane::CommonProduct
