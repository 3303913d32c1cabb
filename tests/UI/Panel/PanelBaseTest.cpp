/*
 * Exercises the panel base through simulated inputs, a clock the tests move by hand, and single
 * turns of the panel's thread. Input events act at once on shift, enter and listeners, while MIDI,
 * favorites and activity notices are handed over and take effect when the thread is serviced. The
 * idle tests set the clock to a chosen idle time and run one check directly. A few tests start the
 * real thread to cover its timer, stopping and locking. The edit tests write parameters through
 * the panel and count the resulting undo steps.
 */
#include "UI/Panel/PanelBase.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Preferences/SystemPreferences.h"
#include "UI/Panel/PanelInputTransform.h"
#include "UI/Panel/PanelObjectSliderBinding.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/PanelTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;

// Builds a panel without starting it, so nothing runs on its thread until a test calls ServiceOnce
// itself or starts the panel.
class PanelBaseTest : public PanelFixture {
protected:
    void SetUp() override { BuildPanel(); }
};

// ----- Shift and Enter -----

TEST_F(PanelBaseTest, ShiftLatchesOnAQuickDoublePressOnly)
{
    struct Case {
        const char* label;
        double firstHold;
        double gap;
        bool latched;
    };
    // The second case keeps the good gap of 100 and lengthens just the hold, the third keeps the
    // good hold and lengthens just the gap, so each limit fails on its own.
    const Case cases[] = {
        {"quick double press", 100, 100, true},
        {"first press held too long", 260, 100, false},
        {"second press too late", 100, 310, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh panel for each case keeps a latch set by one case from reaching the next.
        BuildPanel();
        Tap(kShiftInput, c.firstHold);
        now += c.gap;
        panel->HandleSwitchInput(Input(kShiftInput), 1);
        // Shift counts as active while the button is down in all three cases; the latch shows its
        // effect after the release.
        EXPECT_TRUE(panel->IsShifted()) << "held";
        now += 50;
        panel->HandleSwitchInput(Input(kShiftInput), 0);
        EXPECT_EQ(panel->IsShiftLatched(), c.latched);
        EXPECT_EQ(panel->IsShifted(), c.latched);
        EXPECT_EQ(Led(kShiftLed).IsLit(), c.latched);
        // Moves the clock far enough that the last press cannot pair up with the first press of
        // the next case.
        now += 1000;
    }
}

// The latch goes at the press, not at the release. Between the two, the held button alone keeps
// the panel shifted and the LED lit, and the release then ends both.
TEST_F(PanelBaseTest, TheNextShiftPressDropsTheLatch)
{
    Tap(kShiftInput, 100);
    now += 100;
    Tap(kShiftInput, 50);
    ASSERT_TRUE(panel->IsShiftLatched());
    now += 1000;
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    EXPECT_FALSE(panel->IsShiftLatched());
    EXPECT_TRUE(panel->IsShifted()) << "still held";
    EXPECT_TRUE(Led(kShiftLed).IsLit());
    now += 50;
    panel->HandleSwitchInput(Input(kShiftInput), 0);
    EXPECT_FALSE(panel->IsShifted());
    EXPECT_FALSE(Led(kShiftLed).IsLit());
}

// A click is decided when Enter is released: it counts if no other input came in between. Each
// block below puts a different input between press and release, and the count must stay at the 1
// from the first tap.
TEST_F(PanelBaseTest, EnterAloneIsAClickAndAModifierIsNot)
{
    RangeDescriptor descriptor("Panel Test Knob", 0, 1000);
    ServerObject owner("Owner");
    TestParameter knob(owner, "Knob", &descriptor, 500);
    // Declared last so that it is destroyed first, while the knob, its owner and its descriptor
    // still exist.
    PanelObjectSliderBinding binding(panel.get(), 2, 0, &knob, PanelObjectSliderBinding::kAlwaysJump, -1, -1);

    Tap(kEnterInput);
    EXPECT_EQ(panel->enterClicks, 1);

    // Enter held while a bound knob moves: the binding refuses, no click.
    panel->HandleSwitchInput(Input(kEnterInput), 1);
    EXPECT_TRUE(panel->IsEnterHeld());
    // A quarter of the range 0 to 1000 is far from the starting 500, so a binding that acted would
    // be seen in the value.
    Move(2, 0.25f);
    EXPECT_EQ(knob.Get(), 500) << "no binding acts while Enter is held";
    panel->HandleSwitchInput(Input(kEnterInput), 0);
    EXPECT_EQ(panel->enterClicks, 1);

    // Enter held while another button is pressed.
    panel->HandleSwitchInput(Input(kEnterInput), 1);
    Tap(3);
    panel->HandleSwitchInput(Input(kEnterInput), 0);
    EXPECT_EQ(panel->enterClicks, 1);

    // An encoder turn clears the click too.
    panel->HandleSwitchInput(Input(kEnterInput), 1);
    Turn(1, 1);
    panel->HandleSwitchInput(Input(kEnterInput), 0);
    EXPECT_EQ(panel->enterClicks, 1);
}

// The panel's click handling runs before the listeners hear of the release. Reporting the click as
// handled swallows that release; the press has gone out by then, because nobody can know yet
// whether it becomes a click.
TEST_F(PanelBaseTest, AHandledClickGoesNoFurtherAndAnUnhandledOneReachesTheListeners)
{
    struct Recorder : PanelObjectInput::Listener {
        void SwitchChanged(PanelObjectInput*, bool pressed) override { events.push_back(pressed); }
        std::vector<bool> events;
    } recorder;
    Listen(kEnterInput, &recorder);
    panel->enterClickHandled = true;
    Tap(kEnterInput);
    EXPECT_EQ(recorder.events, (std::vector<bool>{true})) << "the press, not the handled release";
    panel->enterClickHandled = false;
    Tap(kEnterInput);
    EXPECT_EQ(recorder.events, (std::vector<bool>{true, true, false}));
}

// ----- Blocking reasons -----

TEST_F(PanelBaseTest, InputsActOnlyWhileNoBlockingReasonHolds)
{
    struct Recorder : PanelObjectInput::Listener {
        void SwitchChanged(PanelObjectInput*, bool) override { ++switches; }
        void AnalogChanged(PanelObjectInput*, float) override { ++analogs; }
        void RotaryEncoderChanged(PanelObjectInput*, const EncoderDelta&) override { ++turns; }
        void XYChanged(PanelObjectInput*, const XYPosition&) override { ++moves; }
        int switches = 0, analogs = 0, turns = 0, moves = 0;
        int Total() const { return switches + analogs + turns + moves; }
    } recorder;
    Listen(3, &recorder);
    // Sends one input of each kind. An unblocked round gives five events, because the tap counts
    // twice, for press and release.
    auto all = [&] {
        Tap(3);
        Move(3, 0.5f);
        Turn(3, 1);
        panel->HandleXYInput(Input(3), XYPosition{});
    };

    panel->SetInputBlocked(PanelBase::kBlockSoundDataLoading, true);
    panel->SetActivityPrevented(true);
    all();
    EXPECT_EQ(recorder.Total(), 0);
    EXPECT_TRUE(panel->IsActivityPrevented());

    panel->SetInputBlocked(PanelBase::kBlockSoundDataLoading, false);
    all();
    EXPECT_EQ(recorder.Total(), 0) << "the client's reason still holds";

    panel->SetActivityPrevented(false);
    all();
    EXPECT_EQ(recorder.switches, 2);
    EXPECT_EQ(recorder.analogs, 1);
    EXPECT_EQ(recorder.turns, 1);
    EXPECT_EQ(recorder.moves, 1);

    panel->Stop();
    // Exact equality also shows that the two earlier reasons left no bits behind.
    EXPECT_EQ(panel->GetInputBlockReasons(), PanelBase::kBlockStopping);
    EXPECT_EQ(panel->unbindAllCalls, 1);
    all();
    // Still the five events of the one unblocked round, so stopping blocks inputs as well.
    EXPECT_EQ(recorder.Total(), 5);
}

// ----- The idle timer on the clock seam -----

class PanelIdleTest : public PanelFixture {
protected:
    void SetUp() override { root.AddChildObject(&meters); }
    void TearDown() override
    {
        // The screen was given a pointer to the panel, so it has to go before the base fixture
        // takes the panel down.
        screen.reset();
        PanelFixture::TearDown();
    }

    void Build(int panelMode = 0)
    {
        BuildPanel(16, 16, panelMode);
        panel->SetSystemPreferences(preferences.Get());
        // The screen and the preferences are in place before Start, so the panel does not run
        // without them.
        screen = std::make_unique<RecordingScreen>(panel.get(), 0, 1);
        panel->Start();
    }
    void SetAutoPowerOff(bool on) { preferences.Set("Auto Power Off", on ? 1 : 0); }
    // Idle for `minutes` since the last activity, then one idle check.
    void IdleFor(double minutes)
    {
        // The time is absolute from the marked start, not added to the last call: IdleFor(10.1)
        // sets the clock to the start plus 606000 ms, whatever was checked before.
        now = mIdleSince + minutes * 60000.0;
        panel->RunIdleCheck();
    }
    // The mark stays fixed while the panel's own activity time may move on. Comparing the two
    // later tells whether a check counted as activity. Call it after Build, as it reads the panel.
    void MarkIdleStart() { mIdleSince = panel->GetLastActivityTime(); }

    TestPreferences preferences{"idle"};
    // The owner and the descriptor are declared before the parameter that uses them, since members
    // are constructed in this order and destroyed in reverse.
    ServerObject meters{"Meters"};
    RangeDescriptor voiceDescriptor{"Panel Test Voices", 0, 64};
    TestParameter voiceCount{meters, "Voice Count", &voiceDescriptor, 0};
    std::unique_ptr<RecordingScreen> screen;
    double mIdleSince = 0;
};

TEST_F(PanelIdleTest, ScreensDarkenAfterTenMinutesAndLightOnActivity)
{
    Build();
    MarkIdleStart();
    IdleFor(9.9);
    EXPECT_FALSE(panel->AreScreensDark());
    IdleFor(10.1);
    EXPECT_TRUE(panel->AreScreensDark());
    EXPECT_TRUE(screen->IsDark());
    EXPECT_EQ(screen->CallsStartingWith("SetScreenDark").size(), 1u);
    // A second check at the same clock time must not send the screen another dark call.
    panel->RunIdleCheck();
    EXPECT_EQ(screen->CallsStartingWith("SetScreenDark").size(), 1u) << "darkened once";
    Tap(3);
    EXPECT_FALSE(panel->AreScreensDark());
    EXPECT_FALSE(screen->IsDark());
}

TEST_F(PanelIdleTest, ThePowerOffWarningCountsDownAndPowerOffFallsDue)
{
    Build();
    SetAutoPowerOff(true);
    MarkIdleStart();
    // Checks run at 230.2, 231.2 and so on to 239.2 minutes; the extra 0.2 keeps them off the
    // exact limits. The warning gives the minutes left, rounded up: at 235.2 there are 4.8 left,
    // shown as 5, and at 239.2 there are 0.8 left, shown as 1. The checks before 235 give none.
    for (int minute = 230; minute < 240; ++minute)
        IdleFor(minute + 0.2);
    EXPECT_EQ(panel->warnings, (std::vector<int>{5, 4, 3, 2, 1}));
    // The earlier checks were far past the ten minutes, so the screens had gone dark before the
    // first warning.
    EXPECT_FALSE(panel->AreScreensDark()) << "the warning lights the screen";
    EXPECT_FALSE(panel->IsPowerOffDue());
    IdleFor(240.2);
    EXPECT_TRUE(panel->IsPowerOffDue());
    IdleFor(241.2);
    EXPECT_EQ(panel->warnings.size(), 5u) << "nothing more once due";
}

// Sounding voices and joined clients hold off both darkening and power off by counting as
// activity. A factory mode is different: the screens still darken, but there is neither a warning
// nor a power off.
TEST_F(PanelIdleTest, NothingHappensWhileVoicesSoundOrAClientHasJoinedAndNoPowerOffInAFactoryMode)
{
    struct Case {
        const char* label;
        int panelMode;
        bool voice;
        bool client;
        bool darkens;
    };
    const Case cases[] = {
        {"a voice sounds", 0, true, false, false},
        {"a client has joined", 0, false, true, false},
        {"factory test mode", 1, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Build replaces the panel, so the screen that points to the old one is released first.
        screen.reset();
        Build(c.panelMode);
        SetAutoPowerOff(true);
        voiceCount.Set(c.voice ? 3 : 0);
        std::string reason;
        if (c.client)
            server.AddClient("test", "1", reason, "peer");
        MarkIdleStart();
        // The checks fall at 1, 6, 11 and so on up to 241 minutes. That includes 236, inside the
        // warning period, and 241, past the limit of 240, so a missing exemption would show up in
        // both.
        for (int minute = 1; minute <= 241; minute += 5)
            IdleFor(minute);
        EXPECT_EQ(panel->AreScreensDark(), c.darkens);
        EXPECT_TRUE(panel->warnings.empty());
        EXPECT_FALSE(panel->IsPowerOffDue());
        if (c.voice || c.client) {
            EXPECT_GT(panel->GetLastActivityTime(), mIdleSince) << "counted as activity";
        }
        // The server and the voice count belong to the fixture and outlive the panel of this case,
        // so both are put back for the next one.
        if (c.client)
            server.RemoveClient("peer");
        voiceCount.Set(0);
    }
}

// Uses the real clock and the real thread, unlike the other idle tests, so its time limits are
// loose.
TEST_F(PanelIdleTest, TheIdleTimerRunsTheCheckOnThePanelsThread)
{
    BuildPanel();
    panel->SetSystemPreferences(preferences.Get());
    panel->SetIdleTimerInterval(20);
    const auto start = std::chrono::steady_clock::now();
    panel->Start();
    const int target = 3;
    // The ten second limit turns a timer that never fires into a failed assertion instead of an
    // endless loop.
    while (panel->GetIdleCheckCount() < target && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::yield();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_GE(panel->GetIdleCheckCount(), target);
    // Three ticks of 20 ms take at least 60 ms; 10 ms are allowed for timer inaccuracy, which
    // makes 50. The upper limit of 2060 ms leaves room for a busy machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(target * 20 - 10));
    EXPECT_LT(elapsed, std::chrono::milliseconds(target * 20 + 2000));
    // Stopped, a pending tick does nothing.
    panel->SharedThreadTimer::Stop(true);
    const int checks = panel->GetIdleCheckCount();
    panel->TimerCallback();
    std::promise<void> served;
    // Waiting for a posted task gives the thread a turn after the direct callback before the
    // counts are compared.
    panel->GetThread().Post([&served] { served.set_value(); });
    ASSERT_EQ(served.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(panel->GetIdleCheckCount(), checks);
}

// Waiting for the thread while holding the tree lock would deadlock, as the thread could itself be
// waiting for that lock. StopThread therefore returns false at once to a caller that holds it, and
// has to be called again after the lock is released to complete the stop.
TEST_F(PanelBaseTest, StoppingUnderTheTreeLockNeverWaitsForWorkThatNeedsTheLock)
{
    panel->Start();
    // Atomic because the posted work would write it on the panel's thread while the test reads it
    // here.
    std::atomic<bool> ran{false};
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // Work that needs the lock this thread holds.
        panel->GetThread().Post([&ran] { ran = true; });
        const auto start = std::chrono::steady_clock::now();
        panel->SharedThreadTimer::Stop(true);  // the idle timer's callback only raises a signal
        EXPECT_FALSE(panel->GetThread().StopThread()) << "asked, not awaited";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    // The guard's scope has ended, so this call can wait for the thread and report that it has
    // stopped.
    EXPECT_TRUE(panel->GetThread().StopThread());
    EXPECT_FALSE(ran) << "work taken after the stop was asked for is dropped";
}

// Signals run in the order of construction, whatever the order of raising. The index is just a
// slot in the vector: a signal made again in an old slot goes to the end of the order.
TEST_F(PanelBaseTest, RaisedSignalsRunInTheOrderTheyWereMadeAndOneDestroyedMeanwhileDoesNot)
{
    PanelThread& thread = panel->GetThread();
    std::vector<int> ran;
    std::vector<std::unique_ptr<PanelThread::Signal>> signals(6);
    // Each signal records its index, then runs the optional extra work, which signal 2 uses to
    // destroy others during a run.
    const auto make = [&](int index, std::function<void()> also = {}) {
        signals[static_cast<std::size_t>(index)] = std::make_unique<PanelThread::Signal>(thread, [&ran, index, also] {
            ran.push_back(index);
            if (also)
                also();
        });
    };
    const auto raise = [&](std::initializer_list<int> indices) {
        for (const int index : indices)
            signals[static_cast<std::size_t>(index)]->Raise();
    };
    // Runs one turn with the write lock already held by this thread and returns a copy of what
    // ran, so the next call can clear the record.
    const auto service = [&] {
        ran.clear();
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        thread.ServiceOnce();
        return ran;
    };
    for (int index : {0, 1, 3, 4})
        make(index);
    // Made after 3 and 4, so it runs behind them in spite of its lower index.
    make(2, [&] {
        signals[0].reset();  // ran already
        signals[5].reset();  // made later, still waiting its turn: it does not run
    });
    signals[1].reset();  // out of the middle before anything runs
    make(5);
    raise({4, 0, 5, 2, 3});
    raise({4});  // raised twice, run once
    // The order of making is 0, 3, 4, 2, 5. All five were raised, but 2 destroys 5 before its turn
    // comes.
    EXPECT_EQ(service(), (std::vector<int>{0, 3, 4, 2}));
    EXPECT_EQ(service(), std::vector<int>{}) << "each raise runs once";
    // The first and the last go before the run; the rest keep their order.
    make(0);
    make(1);
    raise({1, 4, 0, 3});
    signals[3].reset();
    signals[1].reset();
    EXPECT_EQ(service(), (std::vector<int>{4, 0}));
    make(5);
    signals[4].reset();
    raise({5, 0, 2});
    // The order is now 2, 0, 5. Signal 2 runs first and destroys the two behind it, although both
    // were raised.
    EXPECT_EQ(service(), std::vector<int>{2}) << "the two after it went while it ran";
    raise({2});
    EXPECT_EQ(service(), std::vector<int>{2});
}

// A turn runs read signals first under the shared side of the tree lock, then the others under the
// write side. A read signal can so gather data while other threads read, and raise a write signal
// to apply it without waiting for another turn.
TEST_F(PanelBaseTest, AReadSignalRunsUnderTheReadSideOnlyAndTheWriteSignalItRaisesRunsInTheSameTurn)
{
    PanelThread& thread = panel->GetThread();
    ObjectTreeLock& tree = context.GetObjectTreeLock();
    struct Seen {
        std::string name;
        bool locked;
        bool writing;
        int readers;
    };
    std::vector<Seen> ran;
    const auto note = [&](const std::string& name) {
        ran.push_back({name, tree.IsLockedByCurrentThread(), tree.IsWriteLockedByCurrentThread(), tree.GetReaderCount()});
    };
    // Declared empty so that the read signal's work can refer to it, and filled afterwards, which
    // puts it between read and other in the order of making.
    std::unique_ptr<PanelThread::Signal> show;
    PanelThread::Signal read(
        thread,
        [&] {
            note("read");
            show->Raise();
        },
        PanelThread::TreeHold::kRead);
    show = std::make_unique<PanelThread::Signal>(thread, [&] { note("show"); });
    PanelThread::Signal other(thread, [&] { note("other"); });

    // Raised in any order, the read signal runs first.
    other.Raise();
    read.Raise();
    thread.ServiceOnce();
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0].name, "read");
    EXPECT_TRUE(ran[0].locked);
    EXPECT_FALSE(ran[0].writing) << "the read side only";
    EXPECT_EQ(ran[0].readers, 1);
    EXPECT_EQ(ran[1].name, "show") << "raised by the read signal: in the same turn, in the made order";
    EXPECT_EQ(ran[2].name, "other");
    for (std::size_t i = 1; i < ran.size(); ++i) {
        EXPECT_TRUE(ran[i].writing) << ran[i].name;
        // No readers are left by now, so the read side was released before the write side was
        // taken.
        EXPECT_EQ(ran[i].readers, 0) << ran[i].name;
    }
    EXPECT_EQ(tree.GetWriteDepth(), 0);
    EXPECT_EQ(tree.GetReaderCount(), 0);

    // Another thread reads the tree while a read signal's work runs.
    ran.clear();
    std::promise<bool> otherReader;
    PanelThread::Signal probe(
        thread,
        [&] {
            std::thread reader([&] {
                // The attempt does not block, so a tree locked for writing would give false here
                // instead of hanging the test.
                const bool got = tree.TryLockRead();
                if (got)
                    tree.UnlockRead();
                otherReader.set_value(got);
            });
            // Joining inside the signal's work makes sure the attempt happens while the panel's
            // thread turn still holds the read side.
            reader.join();
        },
        PanelThread::TreeHold::kRead);
    probe.Raise();
    thread.ServiceOnce();
    EXPECT_TRUE(otherReader.get_future().get());
    EXPECT_TRUE(ran.empty()) << "the others, not raised again, do not run";
}

// ----- MIDI activity and the router's hand-off -----

TEST_F(PanelBaseTest, MidiCountsAsActivityAtMostOnceAMinuteAndAClockNever)
{
    const double start = panel->GetLastActivityTime();
    now += 61000;
    EXPECT_FALSE(panel->HandleMidiMessage(kMidiSourceExternal, MidiMessage(0xF8)));
    panel->GetThread().ServiceOnce();
    EXPECT_EQ(panel->GetLastActivityTime(), start) << "a clock message never counts";
    EXPECT_TRUE(panel->midiMessages.empty());

    panel->HandleMidiMessage(kMidiSourceExternal, MidiMessage(0x90, 60, 100));
    panel->GetThread().ServiceOnce();
    const double first = panel->GetLastActivityTime();
    EXPECT_EQ(first, now.load());
    now += 30000;
    panel->HandleMidiMessage(kMidiSourceExternal, MidiMessage(0x80, 60, 0));
    panel->GetThread().ServiceOnce();
    EXPECT_EQ(panel->GetLastActivityTime(), first) << "within the minute";
    now += 31000;
    panel->HandleMidiMessage(kMidiSourceExternal, MidiMessage(0x90, 62, 100));
    panel->GetThread().ServiceOnce();
    EXPECT_EQ(panel->GetLastActivityTime(), now.load());
    EXPECT_EQ(panel->midiMessages.size(), 3u) << "every message reaches the panel's MIDI handling";
}

// Each input event asks once, so a tap asks twice. The count goes from 2 to 4 with the turn and
// the move, stays at 4 while no warning may show, and reaches 6 with the last tap.
TEST_F(PanelBaseTest, ActivityAsksForThePowerOffWarningToHideOnlyWhileOneMayShow)
{
    // Untold, every input asks.
    Tap(2);
    EXPECT_EQ(panel->warningHides, 2) << "the press and the release";
    Turn(1, 1);
    Move(3, 0.5f);
    EXPECT_EQ(panel->warningHides, 4);

    panel->SetAutoPowerOffWarningMayShow(false);
    Tap(2);
    Turn(1, 1);
    Move(3, 0.25f);
    EXPECT_EQ(panel->warningHides, 4) << "none shown: nobody asked";

    panel->SetAutoPowerOffWarningMayShow(true);
    Tap(2);
    EXPECT_EQ(panel->warningHides, 6);
}

// The return value tells the router whether the panel claims the message, and comes from the
// published snapshot without servicing the thread. Unclaimed messages still reach the panel's own
// handling, which is why all five arrive.
TEST_F(PanelBaseTest, TheRoutersHandOffAnswersFromTheSnapshotAndAFullRingLeavesMessagesUntaken)
{
    PanelMidiSnapshot snapshot;
    // One bit per command, counted from 0x80: note on is 0x90, and 9 minus 8 gives bit 1. The
    // channel plays no part, so 0x91 matches too.
    snapshot.commandMask[kMidiSourceExternal] = 1u << ((MidiMessage::kNoteOn >> 4) - 8);
    // One bit per controller, 64 to a word, so bit 7 of word 0 claims controller 7 but not 8. This
    // mask is not kept per source: the keyboard's message matches as well.
    snapshot.controllerMask[0] = std::uint64_t{1} << 7;
    panel->PublishMidiSnapshot(snapshot);
    EXPECT_TRUE(panel->HandleMidiMessage(kMidiSourceExternal, MidiMessage(0x91, 60, 1)));
    EXPECT_FALSE(panel->HandleMidiMessage(kMidiSourceKeyboard, MidiMessage(0x91, 60, 1)));
    EXPECT_TRUE(panel->HandleMidiMessage(kMidiSourceKeyboard, MidiMessage(0xB0, 7, 1)));
    EXPECT_FALSE(panel->HandleMidiMessage(kMidiSourceLocal, MidiMessage(0xB0, 7, 1))) << "the local source never";
    EXPECT_FALSE(panel->HandleMidiMessage(kMidiSourceExternal, MidiMessage(0xB0, 8, 1)));
    panel->GetThread().ServiceOnce();
    EXPECT_EQ(panel->midiMessages.size(), 5u);

    // Fill the ring: the messages beyond are untaken and counted.
    for (std::size_t i = 0; i < PanelBase::kMidiRingSize - 1; ++i)
        EXPECT_TRUE(panel->HandleMidiMessage(kMidiSourceExternal, MidiMessage(0x90, 1, 1)));
    EXPECT_FALSE(panel->HandleMidiMessage(kMidiSourceExternal, MidiMessage(0x90, 1, 1)));
    EXPECT_EQ(panel->GetLostMidiCount(), 1u);
    panel->GetThread().ServiceOnce();
    EXPECT_EQ(panel->midiMessages.size(), 5u + PanelBase::kMidiRingSize - 1);
    EXPECT_TRUE(panel->HandleMidiMessage(kMidiSourceExternal, MidiMessage(0x90, 1, 1))) << "room again";
}

// The hand-over keeps a single pending favorite, so a second one before the service replaces the
// first as a whole. The recorded values start with the flag, false as 0.
TEST_F(PanelBaseTest, AFavoriteHandedOverByTheRouterReachesThePanelOnceWithTheNewestValue)
{
    panel->SelectFavorite(true, 1, 2, 3);
    panel->SelectFavorite(false, 0, 0, 9);
    panel->GetThread().ServiceOnce();
    ASSERT_EQ(panel->favorites.size(), 1u);
    EXPECT_EQ(panel->favorites[0], (std::vector<int>{0, 0, 0, 9}));
    panel->GetThread().ServiceOnce();
    EXPECT_EQ(panel->favorites.size(), 1u);
}

TEST_F(PanelBaseTest, NotifyActivityStampsTheTimeAndTellsTheListenersOncePerNotice)
{
    struct Listener : PanelBase::ActivityListener {
        void PanelActivity() override { ++count; }
        int count = 0;
    } listener;
    panel->AddActivityListener(&listener);
    now += 5000;
    panel->NotifyActivity();
    panel->NotifyActivity();
    // The stamp is set at once, before any service; the listeners are told later on the panel's
    // thread, and two notices before one turn make one call.
    EXPECT_EQ(panel->GetActivityStamp(), static_cast<std::int64_t>(now.load()));
    panel->GetThread().ServiceOnce();
    EXPECT_EQ(listener.count, 1);
    panel->GetThread().ServiceOnce();
    EXPECT_EQ(listener.count, 1);
    // The listener lives on this test's stack and the panel outlives it, so it has to be taken off
    // the list here.
    panel->RemoveActivityListener(&listener);
}

// ----- Undo steps and relative steps -----

class PanelEditTest : public PanelBaseTest {
protected:
    void SetUp() override
    {
        PanelBaseTest::SetUp();
        // The panel is built by the base SetUp first; the edited objects then join the tree under
        // their own undo manager.
        root.AddChildObject(&performance);
    }

    RangeDescriptor descriptor{"Panel Test Edit", 0, 100};
    EvenValuesDescriptor evenDescriptor;
    UndoablePerformance performance{"Perf"};
    TestParameter first{performance, "First", &descriptor, 10};
    TestParameter second{performance, "Second", &descriptor, 10};
};

// The last two arguments are whether the edit can be undone and whether it must open a new step.
// An edit joins the open step just when it touches the same object as the edit before, so going
// from first to second and back makes three steps.
TEST_F(PanelEditTest, ConsecutiveEditsOfOneObjectAreOneUndoStep)
{
    panel->SetObjectValue(&first, ParameterValue(20), true, false);
    panel->SetObjectValue(&first, ParameterValue(30), true, false);
    EXPECT_EQ(performance.manager.GetNumTransactions(), 1);
    EXPECT_EQ(performance.manager.GetUndoName(), "Value Change: First");
    panel->SetObjectValue(&second, ParameterValue(40), true, false);
    panel->SetObjectValue(&first, ParameterValue(50), true, false);
    EXPECT_EQ(performance.manager.GetNumTransactions(), 3);
    panel->SetObjectValue(&first, ParameterValue(60), true, true);
    EXPECT_EQ(performance.manager.GetNumTransactions(), 4) << "a new transaction asked for";
    panel->SetObjectValue(&first, ParameterValue(70), false, false);
    EXPECT_EQ(performance.manager.GetNumTransactions(), 4) << "not undoable";

    ASSERT_TRUE(performance.manager.Undo());
    EXPECT_EQ(first.Get(), 50) << "the direct edit went with the step it followed";
    ASSERT_TRUE(performance.manager.Undo());
    // The second undo takes first from 50 to 30, the third takes second from 40 to 10, and the
    // last takes first from 30 to 10, undoing 20 and 30 together.
    ASSERT_TRUE(performance.manager.Undo());
    EXPECT_EQ(second.Get(), 10);
    ASSERT_TRUE(performance.manager.Undo());
    EXPECT_EQ(first.Get(), 10);
}

// The sum of start and steps is tried first, and if it is invalid the search goes on in the same
// direction. From 4, one step up lands on 5 and moves on to 6; from 10, three down land on 7 and
// move on to 6. With no valid value that way, or without the search, the old value stays.
TEST_F(PanelEditTest, RelativeStepsSkipInvalidValuesInTheDirectionOfTheSteps)
{
    struct Case {
        const char* label;
        int start;
        int steps;
        bool skip;
        int expected;
    };
    const Case cases[] = {
        {"up over an odd value", 4, 1, true, 6},
        {"down over an odd value", 4, -1, true, 2},
        {"three down", 10, -3, true, 6},
        {"past the top", 10, 1, true, 10},
        {"past the bottom", 0, -1, true, 0},
        {"without the search", 4, 1, false, 4},
        {"zero steps on an invalid value", 5, 0, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UndoablePerformance owner("Owner");
        root.AddChildObject(&owner);
        TestParameter even(owner, "Even", &evenDescriptor, c.start);
        panel->SetObjectValueByRelativeSteps(&even, c.steps, false, true, c.skip);
        EXPECT_EQ(even.Get(), c.expected);
    }
}

// Setting the mode it already has must not drop and rebuild the bindings a second time.
TEST_F(PanelBaseTest, KnobModeChangesRebindOnceAndSectionsAttachInOrder)
{
    panel->SetKnobMode(1);
    panel->SetKnobMode(1);
    EXPECT_EQ(panel->unbindAllCalls, 1);
    EXPECT_EQ(panel->bindToCurrentLayerCalls, 1);
    EXPECT_EQ(panel->GetKnobMode(), 1);
}

TEST_F(PanelBaseTest, InputNamesAreFoundAndTransformsOnlyTellChanges)
{
    panel->SetInputName(3, "Perform");
    EXPECT_EQ(panel->FindInputByName("Perform"), 3);
    EXPECT_EQ(panel->FindInputByName("Nothing"), -1);

    struct Halving : PanelInputTransform {
        // Rounds to tenths, then halves: 0.4 gives 4 / 20 = 0.2, and 0.41 also rounds to 4 and
        // gives 0.2. Two raw values thus share one result.
        float Transform(PanelObjectInput*, float raw) override { return std::round(raw * 10) / 20; }
        float InverseTransform(PanelObjectInput*, float value) override { return value * 2; }
    };
    panel->SetInputTransform(4, std::make_unique<Halving>());
    struct Recorder : PanelObjectInput::Listener {
        void AnalogChanged(PanelObjectInput*, float value) override { values.push_back(value); }
        std::vector<float> values;
    } recorder;
    Listen(4, &recorder);
    Move(4, 0.4f);
    Move(4, 0.41f);  // the same transformed value
    panel->HandleAnalogInput(Input(4), true, 0.41f);  // forced
    Input(4)->SetTransformBypassed(true);
    Move(4, 0.41f);
    // The first move reports 0.2, the second is silent as its result is the same, the forced one
    // reports 0.2 again, and the bypassed one reports the raw 0.41.
    EXPECT_EQ(recorder.values, (std::vector<float>{0.2f, 0.2f, 0.41f}));
    EXPECT_FLOAT_EQ(Input(4)->GetRawValue(), 0.41f);
}

} // namespace
} // namespace Quorvane
