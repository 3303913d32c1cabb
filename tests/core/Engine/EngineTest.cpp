/*
 * Drives a real Engine through start, settings storage, MIDI input, background tasks and stop,
 * with test doubles as its services. The doubles append an entry to one shared Log when called, so
 * a test can compare the exact order of calls, and RecordingPreferences also keeps its value in a
 * file. EngineTest owns the context, a temporary folder, the log and the doubles; UseAllServices()
 * connects them and has to come before Start(). Tests that send MIDI to a started engine first
 * wait for the sound data load to end, then look at the queue, the log or the recorded stages.
 */
#include "Engine/Engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineContext.h"
#include "Engine/EngineDriver.h"
#include "Engine/Meters/SystemMeters.h"
#include "MIDI/EventManager.h"
#include "MIDI/MidiDevice.h"
#include "Storage/ServerObject.h"
#include "System/SharedThreadTimer.h"
#include "core/Engine/RecordingStages.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "engine-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in the buffer it is given, so on success pattern
        // itself holds the name of the new folder. On failure it returns null and the path stays
        // empty.
        mPath = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TemporaryFolder()
    {
        // The error_code overload reports a filesystem error here instead of throwing it out of
        // the destructor.
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    const std::string& GetPath() const { return mPath; }

private:
    std::string mPath;
};

// Add() locks because services are also called off the test thread: the scheduled settings write,
// for example, arrives while its test is still polling for the file.
struct Log {
    std::mutex mutex;
    std::vector<std::string> entries;
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }
};

// Keeps its value in a file of its own, as the real preferences do.
class RecordingPreferences : public EngineSystemPreferences {
public:
    explicit RecordingPreferences(Log& log) : mLog(log) {}
    ServerObject* GetObject() override { return &object; }
    LoadResult LoadSettings() override
    {
        mLog.Add("preferences.LoadSettings");
        std::ifstream file(path);
        if (!file)
            return LoadResult::MISSING;
        std::string text;
        std::getline(file, text);
        // With position 0, rfind can match only at the very start, so this is a prefix test.
        // "prefs:stored" passes and substr(6) leaves "stored"; "corrupt" or an empty file gives
        // UNREADABLE and leaves value as it was.
        if (text.rfind("prefs:", 0) != 0)
            return LoadResult::UNREADABLE;
        value = text.substr(6);
        return LoadResult::LOADED;
    }
    bool WriteSettings() override
    {
        mLog.Add("preferences.WriteSettings");
        std::ofstream file(path);
        file << "prefs:" << value;
        // A stream that could not open its file is already in the failed state, for example when
        // the folder does not exist, so the caller gets false.
        return static_cast<bool>(file);
    }
    // The engine hands this name to the RPC server, which is how it ends up in the expected entry
    // "server.Start 50123 Test Synth publish".
    std::string GetServerName() override { return "Test Synth"; }
    int GetGlobalChannel() override { return 3; }
    void HandleSysEx(const MidiMessage&) override { mLog.Add("preferences.HandleSysEx"); }

    ServerObject object{"System Preferences"};
    std::string value = "default";
    std::string path;

private:
    Log& mLog;
};

class RecordingServer : public EngineRpcServer {
public:
    explicit RecordingServer(Log& log) : mLog(log) {}
    bool Start(int port, const std::string& name, bool publish) override
    {
        mLog.Add("server.Start " + std::to_string(port) + " " + name + (publish ? " publish" : ""));
        return true;
    }
    void Stop() override { mLog.Add("server.Stop"); }

private:
    Log& mLog;
};

class RecordingSoundingTracks : public EngineSoundingTracks {
public:
    explicit RecordingSoundingTracks(Log& log) : mLog(log) {}
    void ShutdownPerformances() override { mLog.Add("tracks.ShutdownPerformances"); }
    void StopTimer() override { mLog.Add("tracks.StopTimer"); }

private:
    Log& mLog;
};

// A local input whose DeliverMessage() lets a test play notes as if from the panel. The engine
// receives it as the result of CreateFrontPanel().
class FrontPanel : public MidiInputDevice {
public:
    FrontPanel() : MidiInputDevice(kMidiSourceLocal, "Front Panel", true) {}
};

class RecordingProduct : public EngineProduct {
public:
    explicit RecordingProduct(Log& log) : mLog(log) {}
    void Initialize() override { mLog.Add("product.Initialize"); }
    void CreateMainOutput(ServerObject&) override { mLog.Add("product.CreateMainOutput"); }
    void CreateRootObject(ServerObject&) override { mLog.Add("product.CreateRootObject"); }
    void CreateMidiRouter() override { mLog.Add("product.CreateMidiRouter"); }
    MidiInputDevice* CreateFrontPanel(int startMode) override
    {
        mLog.Add("product.CreateFrontPanel " + std::to_string(startMode));
        return &panel;
    }
    void RestoreProductSettings(const std::string&) override { mLog.Add("product.RestoreProductSettings"); }
    void LoadCalibration() override
    {
        mLog.Add("product.LoadCalibration");
        // Start() calls LoadCalibration before the preferences are loaded, so this hook lets a
        // test act in the middle of a start, ahead of the settings restore.
        if (onLoadCalibration)
            onLoadCalibration();
    }
    bool HasAftertouch() override
    {
        mLog.Add("product.HasAftertouch");
        return true;
    }
    void OnServerStarted() override { mLog.Add("product.OnServerStarted"); }
    void AllocateEngineStorage(VoicePool&) override { mLog.Add("product.AllocateEngineStorage"); }
    void StartBackgroundLoader() override { mLog.Add("product.StartBackgroundLoader"); }
    void PreloadData() override { mLog.Add("product.PreloadData"); }
    void ShutdownPerformances() override { mLog.Add("product.ShutdownPerformances"); }
    void Shutdown() override { mLog.Add("product.Shutdown"); }
    bool WriteProductSettings(const std::string&) override
    {
        mLog.Add("product.WriteProductSettings");
        return true;
    }
    void StopBackgroundLoader() override { mLog.Add("product.StopBackgroundLoader"); }
    void Destroy() override { mLog.Add("product.Destroy"); }
    bool HandleSysEx(const MidiMessage& message) override
    {
        mLog.Add("product.HandleSysEx");
        // The result decides the routing: true ends it here, false lets the engine go on to the
        // identity check, the preferences and the main output. The size test comes first so that
        // byte 1 is read only from a message that has it.
        return message.GetSize() > 2 && message.GetByte(1) == 0x7D;  // the router takes the maker's own
    }
    // Each byte holds its own index, which makes a shift visible: once the engine has put 0xF0 in
    // front, reply[12] must be found at index 13 of the message sent.
    bool GetIdentityReply(std::uint8_t reply[13]) override
    {
        for (int i = 0; i < 13; ++i)
            reply[i] = static_cast<std::uint8_t>(i);
        return true;
    }
    void HandleMainOutputSysEx(const MidiMessage&) override { mLog.Add("product.HandleMainOutputSysEx"); }

    FrontPanel panel;
    std::function<void()> onLoadCalibration;

private:
    Log& mLog;
};

class EngineTest : public ::testing::Test {
protected:
    // A test that ends early (a failed assertion) still stops the engine
    // while the services it writes to at stop are alive.
    ~EngineTest() override { GetEngine().Stop(); }

    // Members are destroyed in reverse order, so the context outlives the doubles, and mLog has to
    // stay above them because they hold references to it.
    EngineContext mContext;
    Context::ScopedInstall mInstall{&mContext};
    TemporaryFolder mFolder;
    Log mLog;
    RecordingPreferences mPreferences{mLog};
    RecordingServer mServer{mLog};
    RecordingProduct mProduct{mLog};
    RecordingSoundingTracks mSoundingTracks{mLog};

    Engine& GetEngine() { return mContext.GetEngine(); }
    Engine::StartOptions Options()
    {
        Engine::StartOptions options;
        options.settingsFolder = mFolder.GetPath();
        // The port and the start mode are recorded by the doubles, so changing either here changes
        // the entries StartsAndStopsInOrder expects.
        options.apiPort = 50123;
        options.startMode = 2;
        return options;
    }
    // Incoming MIDI is dropped while the sound data loads on "Engine BG
    // Task": waits for the load to end.
    void WaitForSoundData()
    {
        while (GetEngine().IsActivityPrevented())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A test that leaves this out runs the engine with no services at all, and the log then stays
    // empty.
    void UseAllServices()
    {
        mPreferences.path = mFolder.GetPath() + "/Quorvane.preferences";
        // The initialisation is positional, so the order here has to follow the members of
        // EngineServices.
        GetEngine().SetServices(EngineServices{&mProduct, &mPreferences, &mServer, &mSoundingTracks});
    }
    std::string ReadFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        // A missing file reads as an empty string, so a comparison with expected contents also
        // fails when the file was never written.
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    void WriteFile(const std::string& path, const std::string& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before the next step reads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

TEST_F(EngineTest, StartsAndStopsInOrder)
{
    UseAllServices();
    ASSERT_TRUE(GetEngine().Start(Options()));
    EXPECT_TRUE(GetEngine().IsStarted());
    EXPECT_EQ(mContext.GetServerRoot().FindChildByName("System Preferences"), &mPreferences.object);
    EXPECT_EQ(mPreferences.object.GetFullPath(), "|System Preferences");
    ASSERT_NE(GetEngine().GetEventManager(), nullptr);
    EXPECT_TRUE(GetEngine().GetEventManager()->IsRunning());
    EXPECT_TRUE(GetEngine().HasAftertouch());
    EXPECT_TRUE(mContext.GetSystemMeters().IsActive());
    const std::vector<std::string> started = mLog.entries;
    // The order is part of the test: calibration is loaded before the preferences, the preferences
    // before the server starts (it needs their name), and engine storage is allocated before the
    // background loader starts. A step added to or moved within Start() has to be matched here.
    EXPECT_EQ(started, (std::vector<std::string>{
                           "product.Initialize", "product.CreateMainOutput", "product.CreateRootObject",
                           "product.CreateMidiRouter", "product.CreateFrontPanel 2", "product.RestoreProductSettings",
                           "product.LoadCalibration", "product.HasAftertouch", "preferences.LoadSettings",
                           "server.Start 50123 Test Synth publish", "product.OnServerStarted",
                           "product.AllocateEngineStorage", "product.StartBackgroundLoader", "product.PreloadData"}));

    // Leaves only the entries made by the stop for the second comparison.
    mLog.entries.clear();
    GetEngine().Stop();
    EXPECT_FALSE(GetEngine().IsStarted());
    EXPECT_TRUE(mContext.IsShuttingDown());
    // Sounding performances are shut down first, and the settings are written while the product
    // still exists. The server stops after that, and Destroy comes last.
    EXPECT_EQ(mLog.entries,
              (std::vector<std::string>{"tracks.ShutdownPerformances", "tracks.StopTimer",
                                        "product.ShutdownPerformances", "product.Shutdown", "preferences.WriteSettings",
                                        "product.WriteProductSettings", "product.StopBackgroundLoader", "server.Stop",
                                        "product.Destroy"}));
    EXPECT_EQ(mContext.GetServerRoot().FindChildByName("System Preferences"), nullptr);
    EXPECT_FALSE(mContext.GetSystemMeters().IsActive());
    EXPECT_EQ(ReadFile(mPreferences.path), "prefs:default");  // written at stop
    // The folder given at the start can still be asked for after the stop.
    EXPECT_EQ(GetEngine().GetSettingsFolder(), mFolder.GetPath());
}

TEST_F(EngineTest, WithoutServicesEveryOptionalStepIsSkipped)
{
    ASSERT_TRUE(GetEngine().Start(Options()));
    EXPECT_EQ(mContext.GetServerRoot().GetNumChildren(), 2);  // "Progress" and "Meters" only
    // Without a preferences service there is nothing to write, which counts as success, while a
    // restore answers false because nothing was restored.
    EXPECT_TRUE(GetEngine().WriteGlobalSettings());
    EXPECT_FALSE(GetEngine().RestoreGlobalSettings());
    GetEngine().Stop();
    EXPECT_TRUE(mLog.entries.empty());
    // Start again after a stop.
    ASSERT_TRUE(GetEngine().Start(Options()));
    // Stop() leaves the context marked as shutting down, as StartsAndStopsInOrder checks, so a new
    // Start() has to clear that mark.
    EXPECT_FALSE(mContext.IsShuttingDown());
}

// A missing file is the normal first start and must stay silent; only a file that exists but
// cannot be parsed is reported. In both cases the default value is kept and Start() still
// succeeds.
TEST_F(EngineTest, SettingsRestoreReportsOnlyAnUnreadableFile)
{
    struct Case {
        const char* file;  // null: no file
        bool restored;
        bool reported;
        const char* value;
    };
    const Case cases[] = {
        {"prefs:from file", true, false, "from file"},
        {nullptr, false, false, "default"},  // first start
        {"corrupt", false, true, "default"},
    };
    UseAllServices();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(none)");
        // Stop() at the end of the previous case has written the file. Left in place, it would
        // give the case without a file "prefs:from file edited" to load.
        fs::remove(mPreferences.path);
        if (c.file)
            WriteFile(mPreferences.path, c.file);
        mPreferences.value = "default";
        // Start() does the first restore and prints the error, so the capture has to be opened
        // before it.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(GetEngine().Start(Options()));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mPreferences.value, c.value);
        EXPECT_EQ(errors.find("ERROR: Engine: the system preferences could not be read") != std::string::npos,
                  c.reported)
            << errors;
        EXPECT_EQ(GetEngine().RestoreGlobalSettings(), c.restored);
        // The edit comes after the explicit restore, which would otherwise replace it with the
        // stored value. Stop() then writes it: the first case ends with "prefs:from file edited",
        // and the corrupt file is replaced by "prefs:default edited".
        mPreferences.value = std::string(c.value) + " edited";
        GetEngine().Stop();
        EXPECT_EQ(ReadFile(mPreferences.path), std::string("prefs:") + c.value + " edited");
    }
}

TEST_F(EngineTest, ScheduledSettingsWriteHappensAfterTheDelay)
{
    UseAllServices();
    ASSERT_TRUE(GetEngine().Start(Options()));
    mPreferences.value = "changed";
    GetEngine().ScheduleGlobalSettingsWrite();
    const std::string path = mPreferences.path;
    // The call only starts the delay. A file found at this point would mean that the write was
    // made at once.
    EXPECT_FALSE(fs::exists(path));
    // The deadline only bounds a failing run; a passing one leaves the loop as soon as the file
    // appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadFile(path), "prefs:changed");
    GetEngine().Stop();
    // Once shutdown has begun nothing more is scheduled.
    fs::remove(path);
    GetEngine().ScheduleGlobalSettingsWrite();
    // The wait has to stay longer than Engine::kSettingsWriteDelayMs, or the check below would
    // pass before a write could have become due.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_FALSE(fs::exists(path));
}

// A write the product's objects schedule while they are built, and that is
// due before the settings restore (a slow start), is made after it: the
// stored settings are read, not replaced by the defaults.
TEST_F(EngineTest, ASettingsWriteDueBeforeTheRestoreWaitsForIt)
{
    UseAllServices();
    WriteFile(mPreferences.path, "prefs:stored");
    // The timers' test clock steps the write's delay: it runs out while the
    // product's objects are built, and again after the start.
    SharedThreadTimer::UseTestClock(true);
    // Puts the real clock back on every way out, including the early return of a failed ASSERT, so
    // that later tests in the same process do not run on the test clock. As a local it is
    // destroyed before the fixture's destructor stops the engine.
    struct ClockBack {
        ~ClockBack() { SharedThreadTimer::UseTestClock(false); }
    } clockBack;
    const auto countOf = [this](const char* entry) {
        std::lock_guard<std::mutex> lock(mLog.mutex);
        return std::count(mLog.entries.begin(), mLog.entries.end(), entry);
    };
    // Runs inside Start(), between the building of the product's objects and
    // preferences.LoadSettings, which is the window this test is about.
    mProduct.onLoadCalibration = [&] {
        GetEngine().ScheduleGlobalSettingsWrite();
        EXPECT_TRUE(SharedThreadTimer::AdvanceTestClock(Engine::kSettingsWriteDelayMs));
        // Due, and held: nothing is written before the restore.
        EXPECT_EQ(countOf("preferences.WriteSettings"), 0);
    };
    ASSERT_TRUE(GetEngine().Start(Options()));
    EXPECT_EQ(mPreferences.value, "stored");
    // Runs the delay out a second time; by the end of this step the write that was held must have
    // been made.
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(Engine::kSettingsWriteDelayMs));
    {
        std::lock_guard<std::mutex> lock(mLog.mutex);
        const auto load = std::find(mLog.entries.begin(), mLog.entries.end(), "preferences.LoadSettings");
        const auto write = std::find(mLog.entries.begin(), mLog.entries.end(), "preferences.WriteSettings");
        ASSERT_NE(write, mLog.entries.end());
        // Both iterators point to the first entry of their kind, so this proves that no write at
        // all came before the load.
        EXPECT_LT(load, write);
    }
    // Had the write come first, it would have stored "prefs:default", and the restore would then
    // have read that back as if it were the user's setting.
    EXPECT_EQ(ReadFile(mPreferences.path), "prefs:stored");
    GetEngine().Stop();
}

TEST_F(EngineTest, UnwritableSettingsAreReportedNotFatal)
{
    UseAllServices();
    // Replaces the path set by UseAllServices(). Nothing exists there, so the load in Start() is
    // an ordinary first start with no file, and only writing fails.
    mPreferences.path = mFolder.GetPath() + "/missing/folder/Quorvane.preferences";
    ASSERT_TRUE(GetEngine().Start(Options()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GetEngine().WriteGlobalSettings());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: "), std::string::npos);
    GetEngine().Stop();
}

struct IdentityCase {
    std::vector<std::uint8_t> bytes;
    bool isRequest;
};

TEST(EngineIdentityRequestTest, ExactlyTheSixByteRequestForAllOrTheGlobalChannel)
{
    const IdentityCase cases[] = {
        {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, true},
        {{0xF0, 0x7E, 0x03, 0x06, 0x01, 0xF7}, true},    // the global channel
        {{0xF0, 0x7E, 0x04, 0x06, 0x01, 0xF7}, false},   // another device
        {{0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7}, false},   // an identity reply
        {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x00, 0xF7}, false},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}, false},
    };
    // The global channel passed is 3, so the third byte may be 0x7F, meaning all devices, or 0x03,
    // but not 0x04. The length counts too: the seven-byte case starts like a valid request and is
    // still refused. The last case fails on its second byte, 0x7F in place of 0x7E.
    for (const IdentityCase& c : cases)
        EXPECT_EQ(Engine::IsIdentityRequest(MidiMessage(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), 3),
                  c.isRequest);
}

// Stores each message the engine sends out, so that the identity reply can be checked byte by
// byte.
class OutputPort : public MidiDevice {
public:
    OutputPort() : MidiDevice("test:out", "Test Out", false, true) {}
    bool SendMessage(const MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        sent.push_back(message);
        return true;
    }
    std::vector<MidiMessage> sent;

private:
    std::mutex mMutex;
};

TEST_F(EngineTest, SystemExclusiveGoesToRouterPreferencesAndMainOutputOrAnswersIdentity)
{
    UseAllServices();
    ASSERT_TRUE(GetEngine().Start(Options()));
    WaitForSoundData();
    auto port = std::make_shared<OutputPort>();
    ASSERT_TRUE(GetEngine().GetExternalMidi().AddDevice(port));
    MidiInputDevice::Listener& input = GetEngine().GetMidiListener();
    // Drops the entries of the start, so that the list compared below holds only the routing of
    // the three messages.
    mLog.entries.clear();

    const std::uint8_t identity[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    input.HandleMidiMessage(MidiMessageContext{}, MidiMessage(identity, sizeof(identity)));
    ASSERT_EQ(port->sent.size(), 1u);
    // The 13 bytes of the product's reply are framed by 0xF0 and 0xF7, which makes 15. The reply
    // is already there when HandleMidiMessage() returns.
    EXPECT_EQ(port->sent[0].GetSize(), 15u);
    EXPECT_EQ(port->sent[0].GetByte(0), 0xF0);
    EXPECT_EQ(port->sent[0].GetByte(14), 0xF7);
    EXPECT_EQ(port->sent[0].GetByte(13), 12);

    const std::uint8_t masterVolume[] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7};
    input.HandleMidiMessage(MidiMessageContext{}, MidiMessage(masterVolume, sizeof(masterVolume)));
    const std::uint8_t own[] = {0xF0, 0x7D, 0x22, 0x00, 0xF7};
    input.HandleMidiMessage(MidiMessageContext{}, MidiMessage(own, sizeof(own)));
    // The first entry belongs to the identity request: the product declines it and the engine
    // answers, so neither the preferences nor the main output sees it. The next three belong to
    // the master volume message, which the product also declines. The last is the 0x7D message,
    // which the product takes, ending its route.
    EXPECT_EQ(mLog.entries,
              (std::vector<std::string>{"product.HandleSysEx", "product.HandleSysEx", "preferences.HandleSysEx",
                                        "product.HandleMainOutputSysEx", "product.HandleSysEx"}));
    // System exclusive messages are handled during the call, so none of them waits for the
    // sub-rate pass.
    EXPECT_EQ(mContext.GetBlockSchedule().GetMidiInput().GetQueuedCount(), 0u);
    GetEngine().Stop();
}

TEST_F(EngineTest, MidiFromPortsEventManagerAndPanelIsQueuedForTheSubratePass)
{
    UseAllServices();
    ASSERT_TRUE(GetEngine().Start(Options()));
    WaitForSoundData();
    Testing::RecordingStages stages;
    EngineBlockSchedule& schedule = mContext.GetBlockSchedule();
    // The recording stages have to be in place before the driver runs, since they are what shows
    // the order in which messages are handled.
    schedule.SetStages(stages.GetStages());

    MidiMessageContext external;
    external.kind = kMidiSourceExternal;
    GetEngine().GetMidiListener().HandleMidiMessage(external, MidiMessage(0xC0, 5));
    GetEngine().GetEventManager()->NoteOn(1, 61, 100);  // returns once delivered
    mProduct.panel.DeliverMessage(MidiMessage(0x90, 62, 100));
    // One message from each source: program change 5 from the port, note 61 from the event manager
    // and note 62 from the panel. They share one queue, and nothing takes them out until the
    // driver below runs.
    EXPECT_EQ(schedule.GetMidiInput().GetQueuedCount(), 3u);

    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());
    // A single period is enough to empty the queue, and with the driver stopped the recorded
    // stages can be read without further changes.
    driver.RunPeriods(1);
    driver.Stop();
    // The external program change reaches the product's stage on the
    // sub-rate pass, right after the tracks had it.
    std::vector<std::string> data;
    for (std::size_t i = 0; i < stages.GetCount(); ++i) {
        if (stages.At(i).event == Testing::StageEvent::MIDI)
            data.push_back(std::to_string(stages.At(i).midiData1));
        if (stages.At(i).event == Testing::StageEvent::PRODUCT_PROGRAM_CHANGE)
            data.push_back("product " + std::to_string(stages.At(i).midiData1));
    }
    // Messages come out in the order they went in. "product 5" stands before "61", so the product
    // gets the program change before the next queued message is handled, not after the whole
    // queue.
    EXPECT_EQ(data, (std::vector<std::string>{"5", "product 5", "61", "62"}));
    GetEngine().Stop();
}

TEST_F(EngineTest, WhileActivityIsPreventedIncomingMidiIsDropped)
{
    UseAllServices();
    ASSERT_TRUE(GetEngine().Start(Options()));
    WaitForSoundData();
    EngineBlockSchedule& schedule = mContext.GetBlockSchedule();
    MidiInputDevice::Listener& input = GetEngine().GetMidiListener();
    const std::uint8_t identity[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    mLog.entries.clear();

    GetEngine().SetActivityPrevented(true);
    EXPECT_TRUE(GetEngine().IsActivityPrevented());
    input.HandleMidiMessage(MidiMessageContext{}, MidiMessage(0x90, 60, 100));
    input.HandleMidiMessage(MidiMessageContext{}, MidiMessage(identity, sizeof(identity)));
    mProduct.panel.DeliverMessage(MidiMessage(0x90, 62, 100));
    // All three inputs are dropped: the port's note, the identity request, which does not even
    // reach the product, and the panel's note.
    EXPECT_EQ(schedule.GetMidiInput().GetQueuedCount(), 0u);
    EXPECT_TRUE(mLog.entries.empty());

    GetEngine().SetActivityPrevented(false);
    input.HandleMidiMessage(MidiMessageContext{}, MidiMessage(0x90, 60, 100));
    input.HandleMidiMessage(MidiMessageContext{}, MidiMessage(identity, sizeof(identity)));
    // One and not three: the two notes sent during the prevention are lost, not kept for later.
    EXPECT_EQ(schedule.GetMidiInput().GetQueuedCount(), 1u);
    EXPECT_EQ(mLog.entries, (std::vector<std::string>{"product.HandleSysEx"}));
    GetEngine().Stop();
}

TEST_F(EngineTest, BackgroundTasksRunOnTheEngineThreadWhileStarted)
{
    std::thread::id ranOn;
    // Before the start there is no engine thread to post to, so the task runs inside the call and
    // ranOn is set when it returns.
    GetEngine().PostBackgroundTask([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());  // not started: at once

    ASSERT_TRUE(GetEngine().Start(Options()));
    std::atomic<bool> ran{false};
    std::atomic<Context*> context{nullptr};
    // The flag is set last. Because it is atomic, a test thread that has seen it true also sees
    // the plain ranOn written before it.
    GetEngine().PostBackgroundTask([&] {
        ranOn = std::this_thread::get_id();
        context = Context::sContext;
        ran = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ran && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ran);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    // A posted task can use Context::sContext: on the engine's thread it is the same context the
    // test has installed.
    EXPECT_EQ(context.load(), &mContext);
    GetEngine().Stop();
}

TEST_F(EngineTest, EditTransactionThreadRunsPostedTasks)
{
    ASSERT_TRUE(GetEngine().Start(Options()));
    std::atomic<bool> ran{false};
    // The test creates no driver and its own thread only polls, so a task that runs shows that the
    // started engine works off the sub-rate queue itself. No services are needed for that.
    ASSERT_TRUE(mContext.GetSubrateTaskQueue().Post(nullptr, [&] { ran = true; }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ran && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ran);
    GetEngine().Stop();
}

} // namespace
} // namespace Quorvane
