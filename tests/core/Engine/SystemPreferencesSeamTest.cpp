/*
 * Checks the seam between the engine and the stored preferences, using real files in a temporary
 * folder. The first test drives the seam alone through its load and write results. The second lets
 * an engine load and save through the seam as it starts and stops. The third ties a preference
 * value to the MIDI sync manager and feeds clock bytes by hand under a simulated time. The engine
 * reaches the preferences through the services it is given, so these are set before it starts.
 */
#include "Engine/SystemPreferencesSeam.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "MIDI/MidiClockBroadcaster.h"
#include "MIDI/MidiDevice.h"
#include "MIDI/MidiStreamParser.h"
#include "MIDI/MidiSyncManager.h"
#include "System/SystemPaths.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder and a system prefix inside it, so that mapped system paths stay
// within that folder.
class SystemPreferencesSeamTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side apart, and the removal that
        // follows clears what an earlier process with the same id may have left.
        mRoot = fs::temp_directory_path() / ("prefs-seam-test-" + std::to_string(::getpid()));
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
        // The prefix is static state that outlives the fixture, so the old value must be read
        // before it is replaced for TearDown to put it back.
        mPreviousPrefix = SystemPaths::GetPrefix();
        SystemPaths::SetPrefix((mRoot / "system").string());
        // Mapping has to come after the prefix is set, or the script would land under the previous
        // one.
        const std::string script = SystemPaths::Map(SystemPaths::kUsbGadgetScript);
        fs::create_directories(fs::path(script).parent_path());
        std::ofstream(script) << "start\n#./network-rndis\n./network-ncm\n";
    }
    void TearDown() override
    {
        SystemPaths::SetPrefix(mPreviousPrefix);
        fs::remove_all(mRoot);
    }

    fs::path mRoot;
    std::string mPreviousPrefix;
};

TEST_F(SystemPreferencesSeamTest, LoadsWritesAndTellsMissingFromUnreadable)
{
    Context context;
    Context::ScopedInstall install(&context);
    SystemPreferences::Options options;
    options.file = mRoot / "Quorvane.preferences";
    // One hour (3600 * 1000 = 3600000 ms) is far longer than the test runs, so no delayed write
    // should come between the steps.
    options.writeDelayMs = 3600 * 1000;
    SystemPreferences preferences(options);
    SystemPreferencesSeam seam(preferences);
    EXPECT_EQ(seam.GetObject(), &preferences);

    EXPECT_EQ(seam.LoadSettings(), EngineSystemPreferences::LoadResult::MISSING);
    preferences.FindChildByName("Server Name")->SetValue(ParameterValue("Studio Synth"), Object::DIRECT);
    EXPECT_EQ(seam.GetServerName(), "Studio Synth");
    EXPECT_TRUE(seam.WriteSettings());
    EXPECT_EQ(seam.LoadSettings(), EngineSystemPreferences::LoadResult::LOADED);
    EXPECT_EQ(seam.GetGlobalChannel(), preferences.GetGlobalMidiChannel());

    // Both the file and its backup are spoiled, so there is no intact copy to load from. Each
    // temporary stream closes at the end of its statement, which puts the bytes on disk before the
    // load.
    std::ofstream(preferences.GetFile().GetPath(), std::ios::trunc) << "garbage";
    std::ofstream(preferences.GetFile().GetBackupPath(), std::ios::trunc) << "garbage";
    EXPECT_EQ(seam.LoadSettings(), EngineSystemPreferences::LoadResult::UNREADABLE);
    EXPECT_EQ(seam.GetServerName(), "Studio Synth");  // kept
}

TEST_F(SystemPreferencesSeamTest, EngineRestoresAndWritesTheRealPreferences)
{
    EngineContext context;
    Context::ScopedInstall install(&context);
    SystemPreferences::Options options;
    options.file = mRoot / "Quorvane.preferences";
    options.writeDelayMs = 3600 * 1000;
    SystemPreferences preferences(options);
    SystemPreferencesSeam seam(preferences);
    Engine& engine = context.GetEngine();
    engine.SetServices(EngineServices{nullptr, &seam, nullptr});

    Engine::StartOptions start;
    start.settingsFolder = mRoot.string();
    ASSERT_TRUE(engine.Start(start));
    // Starting the engine makes the preferences reachable by path in the server root; stopping
    // takes them out again.
    EXPECT_EQ(context.GetServerRoot().FindObjectByPath("|System Preferences"), &preferences);
    preferences.FindChildByName("Server Name")->SetValue(ParameterValue("Stage Left"), Object::DIRECT);
    engine.Stop();
    EXPECT_EQ(context.GetServerRoot().FindObjectByPath("|System Preferences"), nullptr);
    // Nothing here calls WriteSettings and the delay is an hour, so the file shows that stopping
    // the engine saved it.
    ASSERT_TRUE(fs::exists(options.file));

    // This value exists only in memory, since the engine is stopped. The next start has to replace
    // it with the saved "Stage Left".
    preferences.FindChildByName("Server Name")->SetValue(ParameterValue("changed"), Object::DIRECT);
    ASSERT_TRUE(engine.Start(start));
    EXPECT_EQ(seam.GetServerName(), "Stage Left");  // restored at start
    engine.Stop();
}

// An external port whose received bytes are parsed into messages.
class ClockInputPort : public MidiDevice {
public:
    ClockInputPort() : MidiDevice("test:clock", "Clock In", true, false) {}
    bool SendMessage(const MidiMessage&) override { return false; }
    void Receive(const std::vector<std::uint8_t>& bytes) { mParser.Parse(bytes.data(), bytes.size()); }

private:
    // The callback captures this, so a port must stay at one address while it receives; the test
    // holds it through a shared pointer.
    MidiStreamParser mParser{[this](const MidiMessage& message) { DeliverMessage(message); }};
};

TEST_F(SystemPreferencesSeamTest, MidiClockSourceDrivesTheSyncManagerAndExternalClockShows)
{
    EngineContext context;
    Context::ScopedInstall install(&context);
    SystemPreferences::Options options;
    options.file = mRoot / "Quorvane.preferences";
    options.writeDelayMs = 3600 * 1000;
    SystemPreferences preferences(options);
    SystemPreferencesSeam seam(preferences);
    Engine& engine = context.GetEngine();
    MidiSyncManager& sync = context.GetMidiSyncManager();
    engine.SetServices(EngineServices{nullptr, &seam, nullptr});
    seam.ConnectMidiSync(engine, sync);
    EXPECT_EQ(sync.GetSyncState(), MidiSyncManager::kSyncAuto);  // the default, at once

    Object* source = preferences.FindChildByName("Midi Clock Source");
    Object* usingExternal = preferences.FindChildByName("Using Ext Clock");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(usingExternal, nullptr);
    source->SetValue(ParameterValue(std::int32_t{MidiSyncManager::kSyncExternal}), Object::DIRECT);
    EXPECT_EQ(sync.GetSyncState(), MidiSyncManager::kSyncExternal);
    // Saves "External". The change to "Off" that follows is not written, so the two differ when
    // the engine starts and the state afterwards tells which one won.
    ASSERT_TRUE(seam.WriteSettings());
    source->SetValue(ParameterValue(std::int32_t{MidiSyncManager::kSyncOff}), Object::DIRECT);
    EXPECT_EQ(sync.GetSyncState(), MidiSyncManager::kSyncOff);

    // The start-up read brings back "External": the engine follows the
    // incoming clock and "Using Ext Clock" shows it.
    std::int64_t now = 1000000000;
    // The follower reads the local variable by reference, so the test moves time by adding
    // nanoseconds to it.
    engine.GetMidiClockFollower().SetTimeSource([&now] { return now; });
    Engine::StartOptions start;
    start.settingsFolder = mRoot.string();
    // Without background threads the test itself calls UpdateMidiSync wherever a change of time or
    // source has to take effect.
    start.startBackgroundThreads = false;
    ASSERT_TRUE(engine.Start(start));
    EXPECT_EQ(sync.GetSyncState(), MidiSyncManager::kSyncExternal);
    EXPECT_TRUE(engine.IsFollowingExternalClock());
    EXPECT_EQ(usingExternal->GetValue().GetAsInt(), 1);
    EXPECT_FALSE(sync.IsClockSending());

    // Clock bytes at the input reach the follower and the tempo: a clock
    // every 25 ms is 100 BPM.
    auto port = std::make_shared<ClockInputPort>();
    ASSERT_TRUE(engine.GetExternalMidi().AddDevice(port));
    // MIDI clock has 24 pulses per quarter note, so 24 * 25 ms = 600 ms per beat, or 100 BPM. Time
    // moves on after each byte, so the loop ends 25 ms after the last one.
    for (int i = 0; i < 10; ++i, now += 25000000)
        port->Receive({0xF8});
    EXPECT_NEAR(engine.GetMidiClockFollower().GetTempo(), 100.0, 0.001);
    EXPECT_NEAR(sync.GetTempo(0), 100.0, 0.001);
    EXPECT_NEAR(sync.GetTempo(1), 100.0, 0.001);

    // "Auto" follows while the clock arrives and sends its own once it stops.
    source->SetValue(ParameterValue(std::int32_t{MidiSyncManager::kSyncAuto}), Object::DIRECT);
    engine.UpdateMidiSync();
    EXPECT_TRUE(engine.IsFollowingExternalClock());
    EXPECT_FALSE(sync.IsClockSending());
    // Two seconds more make the last clock 2.025 s old, which counts as stopped.
    now += 2000000000;
    engine.UpdateMidiSync();
    EXPECT_FALSE(engine.IsFollowingExternalClock());
    EXPECT_EQ(usingExternal->GetValue().GetAsInt(), 0);
    EXPECT_TRUE(sync.IsClockSending());
    // With the external clock gone, a slot takes its own tempo again instead of the followed 100
    // BPM.
    sync.SetSlotTempo(0, 90.0);
    EXPECT_DOUBLE_EQ(sync.GetTempo(0), 90.0);

    // "Internal" sends; "Off" neither sends nor follows.
    source->SetValue(ParameterValue(std::int32_t{MidiSyncManager::kSyncInternal}), Object::DIRECT);
    engine.UpdateMidiSync();
    EXPECT_TRUE(sync.IsClockSending());
    EXPECT_EQ(sync.GetClockSource(), nullptr);
    source->SetValue(ParameterValue(std::int32_t{MidiSyncManager::kSyncOff}), Object::DIRECT);
    engine.UpdateMidiSync();
    EXPECT_FALSE(sync.IsClockSending());
    EXPECT_FALSE(engine.IsFollowingExternalClock());
    ASSERT_NE(engine.GetMidiClockBroadcaster(), nullptr);
    // "Off" only stops the sending: the broadcaster itself runs until the engine stops.
    EXPECT_TRUE(engine.GetMidiClockBroadcaster()->IsRunning());

    engine.Stop();
    EXPECT_FALSE(engine.GetMidiClockBroadcaster()->IsRunning());
    seam.DisconnectMidiSync();
    source->SetValue(ParameterValue(std::int32_t{MidiSyncManager::kSyncExternal}), Object::DIRECT);
    EXPECT_EQ(sync.GetSyncState(), MidiSyncManager::kSyncOff);  // no longer connected
}

} // namespace
} // namespace Quorvane
