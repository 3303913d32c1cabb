/*
 * Tests the SystemPreferences object tree from parameter changes through to the stored file and
 * back, along with its host name, test signal and MIDI clock helpers. Parameters are set and read
 * by path, and the results are checked in the tree, in the protobuf message, in the file and its
 * backup, or through callbacks given in the options. The fixture redirects system paths into a
 * folder of its own and installs a Context whose object tree lock most tests hold while they touch
 * the tree. Background writes and announcements are delayed so long by default that they stay out
 * of the way; tests that want one pass a short delay and release the lock before they wait for it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Database/DatabaseUuidSelectorParameterDescriptor.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/HostName.h"
#include "Engine/Preferences/ServicePublisher.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Engine/SystemPreferences.pb.h"
#include "Engine/SystemPreferencesSeam.h"
#include "MIDI/MidiMessage.h"
#include "Storage/CodedStream.h"
#include "Storage/JoinedClientsOnly.h"
#include "System/SystemUtil.h"
#include "Storage/StoredFile.h"
#include "System/SystemPaths.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;

// Gives an empty string when the file does not exist, because nothing is inserted from a stream
// that failed to open. The polling loop in ServerNameChangeIsAnnouncedOnce relies on this while
// the host name file has yet to appear.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders, so tests can write to mapped system paths that have no folder
// yet. The stream is a temporary, so it is flushed and closed at the end of the statement and the
// next line sees the full content.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Keeps the names it is given, in order, so that a test can wait for an announcement made by the
// timer. The mutex guards the list because the announcement may arrive while the test thread is
// waiting or reading.
class RecordingPublisher : public ServicePublisher {
public:
    void PublishService(const std::string& name) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mNames.push_back(name);
        mChanged.notify_all();
    }
    // Returns as soon as the count is reached, including when the names arrived before the call.
    // After five seconds it returns the predicate's last result, so false means too few names came
    // in.
    bool WaitForCount(size_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(5), [&] { return mNames.size() >= count; });
    }
    // Returns a copy, so the caller can compare it without holding the mutex while further names
    // may be added.
    std::vector<std::string> Names()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mNames;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mNames;
};

// Gives each test its own root folder, system path prefix and installed Context. The prefix is
// shared by the whole process, so it is saved in SetUp and put back in TearDown; otherwise the
// next test would inherit a path into a deleted folder.
class SystemPreferencesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name together separate both parallel processes and tests
        // within one process. The name of a parameterized test contains a slash, which makes the
        // root a nested folder; create_directories below creates the levels in between.
        mRoot = fs::temp_directory_path() / ("prefs-test-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot / "Internal");
        // Must be read before SetPrefix replaces it, and SetPrefix must come before the script is
        // written, since Map depends on the prefix.
        mPreviousPrefix = SystemPaths::GetPrefix();
        SystemPaths::SetPrefix((mRoot / "system").string());
        // With the rndis line commented out and the ncm line active, "USB Gadget Mode" reads as 1,
        // the value ChildrenAndDefaults expects. The opposite arrangement reads as 0.
        WriteText(SystemPaths::Map(SystemPaths::kUsbGadgetScript), "start\n#./network-rndis\n./network-ncm\n");
    }

    void TearDown() override
    {
        SystemPaths::SetPrefix(mPreviousPrefix);
        fs::remove_all(mRoot);
    }

    // With the default delays of a minute, no timed write or announcement is expected during a
    // test. IsWritePending then shows purely whether a change scheduled a write, and tests that
    // need a file call WriteFileNow. Tests of the timer itself pass short delays.
    SystemPreferences::Options MakeOptions(int writeDelayMs = 60000, int announceDelayMs = 60000)
    {
        SystemPreferences::Options options;
        options.file = mRoot / "Internal" / SystemPreferences::kFileName;
        options.writeDelayMs = writeDelayMs;
        options.announceDelayMs = announceDelayMs;
        return options;
    }

    // Sets a parameter by its path, whose levels are separated by "|". ASSERT_NE leaves this
    // helper alone, not the test that called it, so after a wrong path the test records a failure
    // and goes on without the change.
    static void Set(SystemPreferences& preferences, const char* path, const ParameterValue& value)
    {
        Object* object = preferences.FindObjectByPath(path);
        ASSERT_NE(object, nullptr) << path;
        object->SetValue(value, Object::DIRECT);
    }

    // ASSERT macros need a void function, so a missing object is reported with EXPECT and answered
    // with a default value. The null check keeps the failed lookup from being dereferenced.
    static ParameterValue Get(SystemPreferences& preferences, const char* path)
    {
        Object* object = preferences.FindObjectByPath(path);
        EXPECT_NE(object, nullptr) << path;
        return object ? object->GetValue() : ParameterValue();
    }

    static int GetInt(SystemPreferences& preferences, const char* path) { return Get(preferences, path).GetAsInt(); }

    // The lock belongs to the fixture's own Context. Tests that wait for a timed write or
    // announcement put their guard in an inner scope, so that it is released before the wait
    // begins.
    ObjectTreeLock& Lock() { return mContext.GetObjectTreeLock(); }

    fs::path mRoot;
    std::string mPreviousPrefix;
    Context mContext;
    // Has to be declared after mContext: members are built in order and destroyed in reverse, so
    // the installation ends before the Context it points to goes away.
    Context::ScopedInstall mInstall{&mContext};
};

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

TEST_F(SystemPreferencesTest, ChildrenAndDefaults)
{
    SystemPreferences preferences(MakeOptions());
    EXPECT_STREQ(preferences.GetName(), "System Preferences");
    const char* const names[] = {"Master Tune", "Transpose", "Octave Shift", "Velocity Curve", "Aftertouch Curve",
                                 "Midi Clock Source", "Convert Position", "Patch/Prog/Perf Transpose",
                                 "USB Gadget Mode", "SST Hold Time", "Auto Power Off", "Network IP Node",
                                 "Global Channel", "Local Control", "Server Name", "Ad-hoc SSID", "Scale",
                                 "Use Global Scale", "Scale List", "Version", "Debug Settings",
                                 "Test Signal Generator"};
    for (const char* name : names)
        EXPECT_NE(preferences.FindChildByName(name), nullptr) << name;
    // Several of these numbers are positions in a list rather than the value shown to the user:
    // velocity curve 3 is "4 (Normal)", aftertouch curve 2 is "3 (Normal)", clock source 3 is
    // "Auto" and auto power off 1 is "4 Hours".
    EXPECT_EQ(GetInt(preferences, "Velocity Curve"), 3);
    EXPECT_EQ(GetInt(preferences, "Aftertouch Curve"), 2);
    EXPECT_EQ(GetInt(preferences, "Midi Clock Source"), 3);
    EXPECT_EQ(GetInt(preferences, "USB Gadget Mode"), 1);
    EXPECT_EQ(GetInt(preferences, "SST Hold Time"), 10);
    EXPECT_EQ(GetInt(preferences, "Auto Power Off"), 1);
    EXPECT_EQ(GetInt(preferences, "Network IP Node"), 1);
    EXPECT_EQ(GetInt(preferences, "Local Control"), 1);
    EXPECT_EQ(GetInt(preferences, "Debug Settings|Enable Progress"), 1);
    // 5 s in the 64-frame blocks that tick a holding sound: 750 a second.
    EXPECT_EQ(preferences.GetSstHoldTimeBlocks(), 5 * 750);

    // Without aftertouch the parameter is left out of the tree altogether, not just disabled, so
    // code that looks it up must be ready for null.
    SystemPreferences::Options withoutAftertouch = MakeOptions();
    withoutAftertouch.hasAftertouch = false;
    SystemPreferences plain(withoutAftertouch);
    EXPECT_EQ(plain.FindChildByName("Aftertouch Curve"), nullptr);
}

TEST_F(SystemPreferencesTest, SstHoldTimeCountsSixtyFourFrameBlocks)
{
    SystemPreferences preferences(MakeOptions());
    // "SST Hold Time" counts half seconds; a block is 64 frames at 48 kHz.
    const struct {
        int halfSeconds;
        int blocks;
    } cases[] = {{0, 0}, {1, 375}, {3, 1125}, {10, 3750}, {60, 22500}};
    // 48000 / 64 gives 750 blocks a second and so 375 for each half second: 3 half seconds are 3 *
    // 375 = 1125 blocks, and 60 are 22500. Zero must stay zero.
    for (const auto& c : cases) {
        Set(preferences, "SST Hold Time", Int(c.halfSeconds));
        EXPECT_EQ(preferences.GetSstHoldTimeBlocks(), c.blocks) << c.halfSeconds;
    }
}

// The writing object is destroyed at the end of the inner scope and a second one does the reading,
// so the values can reach it only through the files on disk. Nearly every value set here differs
// from its default, which a failed read would leave in place.
TEST_F(SystemPreferencesTest, RoundTripThroughTheFile)
{
    {
        SystemPreferences preferences(MakeOptions());
        // Declared after the preferences, so the lock is released before they are destroyed at the
        // end of the scope.
        ObjectTreeLock::WriteGuard guard(Lock());
        Set(preferences, "Master Tune", Int(-7));
        Set(preferences, "Transpose", Int(5));
        Set(preferences, "Octave Shift", Int(-2));
        Set(preferences, "Velocity Curve", Int(8));
        Set(preferences, "Aftertouch Curve", Int(6));
        Set(preferences, "Midi Clock Source", Int(2));
        Set(preferences, "Convert Position", Int(1));
        Set(preferences, "Patch/Prog/Perf Transpose", Int(1));
        Set(preferences, "SST Hold Time", Int(3));
        Set(preferences, "Auto Power Off", Int(0));
        Set(preferences, "Global Channel", Int(9));
        Set(preferences, "Local Control", Int(0));
        Set(preferences, "Ad-hoc SSID", ParameterValue("studio"));
        Set(preferences, "Use Global Scale", Int(1));
        // The entries must exist before "Scale" is set, because the selection is clipped to the
        // list. With two entries, 1 selects the second one; with an empty list the value would not
        // survive.
        ASSERT_EQ(preferences.GetScaleListObject().CreateChildObject(-1, 2, Object::DIRECT), 2);
        Set(preferences, "Scale", Int(1));
        Set(preferences, "Debug Settings|Keyboard Type", Int(2));
        Set(preferences, "Debug Settings|Always Load Original Program", Int(1));
        // The server name is not set separately: the number is turned into "Zarn tessaloom 42",
        // which is then stored and read back as the name.
        Set(preferences, "Network IP Node", Int(42));  // also names the server
        Set(preferences, "USB Gadget Mode", Int(0));
        ASSERT_TRUE(preferences.WriteFileNow());
    }
    // The gadget mode went to the system's script, not into the message.
    EXPECT_NE(ReadText(SystemPaths::Map(SystemPaths::kUsbGadgetScript)).find("\n./network-rndis\n"),
              std::string::npos);

    SystemPreferences read(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    ASSERT_TRUE(read.LoadAtStart());
    EXPECT_EQ(GetInt(read, "Master Tune"), -7);
    EXPECT_EQ(GetInt(read, "Transpose"), 5);
    EXPECT_EQ(GetInt(read, "Octave Shift"), -2);
    EXPECT_EQ(GetInt(read, "Velocity Curve"), 8);
    EXPECT_EQ(GetInt(read, "Aftertouch Curve"), 6);
    EXPECT_EQ(GetInt(read, "Midi Clock Source"), 2);
    EXPECT_EQ(GetInt(read, "Convert Position"), 1);
    EXPECT_EQ(GetInt(read, "Patch/Prog/Perf Transpose"), 1);
    EXPECT_EQ(GetInt(read, "SST Hold Time"), 3);
    EXPECT_EQ(GetInt(read, "Auto Power Off"), 0);
    EXPECT_EQ(GetInt(read, "Global Channel"), 9);
    EXPECT_EQ(GetInt(read, "Local Control"), 0);
    EXPECT_EQ(GetInt(read, "Network IP Node"), 42);
    EXPECT_EQ(GetInt(read, "USB Gadget Mode"), 0);
    EXPECT_EQ(GetInt(read, "Use Global Scale"), 1);
    EXPECT_EQ(GetInt(read, "Scale"), 1);
    EXPECT_EQ(GetInt(read, "Debug Settings|Keyboard Type"), 2);
    EXPECT_EQ(GetInt(read, "Debug Settings|Always Load Original Program"), 1);
    EXPECT_EQ(std::string(Get(read, "Server Name").GetString()), "Zarn tessaloom 42");
    EXPECT_EQ(std::string(Get(read, "Ad-hoc SSID").GetString()), "studio");
    // Reading does not schedule a write of what was just read.
    EXPECT_FALSE(read.IsWritePending());
}

TEST_F(SystemPreferencesTest, StoredFormOfTheFile)
{
    SystemPreferences preferences(MakeOptions());
    {
        ObjectTreeLock::WriteGuard guard(Lock());
        Set(preferences, "Auto Power Off", Int(1));
        Set(preferences, "SST Hold Time", Int(3));
        ASSERT_TRUE(preferences.WriteFileNow());
    }
    ZarnProtocolMessage::SystemPreferences message;
    ASSERT_TRUE(StoredFile::Read(preferences.GetFile().GetPath(), {"SystemPreferences", 0},
                                 [&](std::string_view bytes) {
                                     return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
                                 },
                                 nullptr));
    EXPECT_EQ(message.auto_power_off_minutes().value(), 240);
    EXPECT_FLOAT_EQ(message.sst_hold_time_seconds().value(), 1.5f);
    // The debug settings are written as a submessage even though none of them was changed, while
    // the two fields checked below stay absent.
    EXPECT_TRUE(message.has_debug_settings());
    EXPECT_FALSE(message.has_enable_vermatil_controller());
    // No performance selected: no UUID written.
    EXPECT_FALSE(message.has_last_selected_performance_uuid());
}

// Each write turns the previous main file into the backup, so after writing 3 and then 4 the main
// file holds 4 and the backup 3. Once the main file is damaged, 3 is the value that must come
// back, which also tells the backup apart from a main file that was somehow still read.
TEST_F(SystemPreferencesTest, CorruptFileFallsBackToTheBackup)
{
    {
        SystemPreferences preferences(MakeOptions());
        ObjectTreeLock::WriteGuard guard(Lock());
        Set(preferences, "Transpose", Int(3));
        ASSERT_TRUE(preferences.WriteFileNow());
        Set(preferences, "Transpose", Int(4));
        ASSERT_TRUE(preferences.WriteFileNow());  // the backup now holds 3
    }
    const fs::path file = mRoot / "Internal" / SystemPreferences::kFileName;
    ASSERT_TRUE(fs::exists(fs::path(file.string() + ".bak")));
    WriteText(file, "Zarn garbage that is no stored file");

    SystemPreferences read(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    ASSERT_TRUE(read.LoadAtStart());
    EXPECT_EQ(GetInt(read, "Transpose"), 3);
    // The backup was copied back over the damaged file.
    ZarnProtocolMessage::SystemPreferences message;
    // kMain shows that the main file itself reads again; without the repair the result would be
    // kBackup.
    EXPECT_EQ(read.GetFile().Read(message), PreferencesFile::ReadResult::kMain);
    EXPECT_EQ(message.transpose_semitones().value(), 3);
}

// The engine's start: changes made while the product's objects are built
// schedule a write, and the file is read only later. Held, that write waits
// for the read, so the damaged file is still restored from its backup.
TEST_F(SystemPreferencesTest, HeldScheduledWritesWaitForTheLoad)
{
    const fs::path file = mRoot / "Internal" / SystemPreferences::kFileName;
    {
        SystemPreferences preferences(MakeOptions());
        ObjectTreeLock::WriteGuard guard(Lock());
        Set(preferences, "Transpose", Int(3));
        ASSERT_TRUE(preferences.WriteFileNow());
        // The first write finds no earlier file to keep, so a second one is needed before a backup
        // exists.
        ASSERT_TRUE(preferences.WriteFileNow());  // the backup holds 3
    }
    WriteText(file, "damaged");

    // A delay of 20 ms would normally let the write happen well within the 300 ms waited below, so
    // its absence there is the work of the hold. The hold has to be in place before the first
    // change, or the timer could write defaults over the damaged file.
    SystemPreferences read(MakeOptions(20));
    read.HoldScheduledWritesUntilLoaded();
    {
        ObjectTreeLock::WriteGuard guard(Lock());
        // Changes a different parameter from the one in the backup, so the transpose of 3 found
        // after the load can have come from the backup alone.
        Set(read, "Master Tune", Int(5));
    }
    EXPECT_TRUE(read.IsWritePending());
    // Well past the delay: nothing was written.
    EXPECT_FALSE(read.WaitForWriteCount(1, 300));
    EXPECT_TRUE(read.IsWritePending());
    {
        // The guard covers the load and is gone again before WaitForWriteCount, which waits for
        // the timer to write.
        ObjectTreeLock::WriteGuard guard(Lock());
        testing::internal::CaptureStderr();
        ASSERT_TRUE(read.LoadAtStart());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("using its backup"), std::string::npos);
    }
    EXPECT_EQ(GetInt(read, "Transpose"), 3);
    // The pending write follows the load, with what was read.
    ASSERT_TRUE(read.WaitForWriteCount(1, 5000));
    ZarnProtocolMessage::SystemPreferences message;
    ASSERT_EQ(read.GetFile().Read(message), PreferencesFile::ReadResult::kMain);
    EXPECT_EQ(message.transpose_semitones().value(), 3);
}

// A write keeps the old main file as the backup only if that file can be read. Here both files
// hold 2, the main file is damaged, and the write of 6 must leave the 2 in the backup; moving the
// damaged file over it would lose the last good copy.
TEST_F(SystemPreferencesTest, DamagedFileNeverReplacesAGoodBackup)
{
    const fs::path file = mRoot / "Internal" / SystemPreferences::kFileName;
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    Set(preferences, "Transpose", Int(2));
    ASSERT_TRUE(preferences.WriteFileNow());
    ASSERT_TRUE(preferences.WriteFileNow());
    WriteText(file, "damaged");
    Set(preferences, "Transpose", Int(6));
    ASSERT_TRUE(preferences.WriteFileNow());
    ZarnProtocolMessage::SystemPreferences backup;
    // Opens the backup under its own path as if it were a main file, so kMain here means that the
    // backup itself is readable.
    PreferencesFile backupFile(file.string() + ".bak", "SystemPreferences");
    ASSERT_EQ(backupFile.Read(backup), PreferencesFile::ReadResult::kMain);
    EXPECT_EQ(backup.transpose_semitones().value(), 2);
}

TEST_F(SystemPreferencesTest, NeitherFileReadsKeepsDefaults)
{
    const fs::path file = mRoot / "Internal" / SystemPreferences::kFileName;
    WriteText(file, "bad");
    WriteText(file.string() + ".bak", "worse");
    // The reverse of the script made in SetUp, so a mode of 0 below must have been read from the
    // script and cannot be left over from the usual starting state.
    const std::string rndis = "start\n./network-rndis\n#./network-ncm\n";
    WriteText(SystemPaths::Map(SystemPaths::kUsbGadgetScript), rndis);
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    // A false result means that neither file could be used; the object stays usable with its
    // defaults and schedules nothing.
    EXPECT_FALSE(preferences.LoadAtStart());
    EXPECT_EQ(GetInt(preferences, "Velocity Curve"), 3);
    EXPECT_EQ(GetInt(preferences, "Debug Settings|Enable Progress"), 1);
    // The gadget mode is the system's, and writing keeps the system's script.
    EXPECT_EQ(GetInt(preferences, "USB Gadget Mode"), 0);
    EXPECT_FALSE(preferences.IsWritePending());
    ASSERT_TRUE(preferences.WriteFileNow());
    EXPECT_EQ(ReadText(SystemPaths::Map(SystemPaths::kUsbGadgetScript)), rndis);
}

// Seven changes to two parameters fall within one 40 ms delay. The file must then hold the final
// state, a tuning of 6 cents and keyboard type 1, and not the value that first started the timer.
TEST_F(SystemPreferencesTest, BurstOfChangesGivesOneWrite)
{
    SystemPreferences preferences(MakeOptions(40));
    {
        ObjectTreeLock::WriteGuard guard(Lock());
        for (int cents = 1; cents <= 6; ++cents)
            Set(preferences, "Master Tune", Int(cents));
        Set(preferences, "Debug Settings|Keyboard Type", Int(1));
    }
    ASSERT_TRUE(preferences.WaitForWriteCount(1, 5000));
    // Nothing is left to write, so no second write can follow.
    EXPECT_FALSE(preferences.IsWritePending());
    EXPECT_EQ(preferences.GetWriteCount(), 1);
    ZarnProtocolMessage::SystemPreferences message;
    ASSERT_EQ(preferences.GetFile().Read(message), PreferencesFile::ReadResult::kMain);
    EXPECT_FLOAT_EQ(message.master_tune_cents().value(), 6.0f);
    EXPECT_EQ(message.debug_settings().keyboard_type(), 1);
}

// The two unstored parameters are changed first, because a pending write would stay pending and
// hide their effect. The stored parameter at the end proves that the check can turn true at all.
TEST_F(SystemPreferencesTest, UnstoredChangesScheduleNoWrite)
{
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    Set(preferences, "Test Signal Generator|Frequency", Int(440));
    Set(preferences, "Debug Settings|Force Synthesis Thread", Int(1));
    EXPECT_FALSE(preferences.IsWritePending());
    Set(preferences, "Debug Settings|Enable Progress", Int(0));
    EXPECT_TRUE(preferences.IsWritePending());
}

TEST_F(SystemPreferencesTest, ServerNameChangeIsAnnouncedOnce)
{
    // Declared before the preferences, which are given its address, so it outlives them and a late
    // timer call still finds it.
    RecordingPublisher publisher;
    // A delay long enough that the three changes fall inside it even on a
    // busy machine.
    SystemPreferences preferences(MakeOptions(60000, 300));
    preferences.SetServicePublisher(&publisher);
    {
        // All three changes are made under one guard that ends before the wait, so the
        // announcement finds the last name in place.
        ObjectTreeLock::WriteGuard guard(Lock());
        Set(preferences, "Server Name", ParameterValue("First"));
        Set(preferences, "Server Name", ParameterValue("Second"));
        Set(preferences, "Server Name", ParameterValue("Studio Keys! #2"));
    }
    ASSERT_TRUE(publisher.WaitForCount(1));
    // The host name is written right after the announcement, by the same
    // timer call; once it is there the call has ended, and a later one
    // finds the name announced already.
    const fs::path hostName = SystemPaths::Map(SystemPaths::kHostnameFile);
    // The deadline keeps a host name that never appears from hanging the test; the check after the
    // loop then fails and shows what the file held. "Studio Keys! #2" loses its spaces and
    // punctuation on the way to "StudioKeys2", and the file ends with a newline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadText(hostName) != "StudioKeys2\n" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(ReadText(hostName), "StudioKeys2\n");
    // One entry, and the last of the three names: the earlier two were replaced before the delay
    // ran out.
    EXPECT_EQ(publisher.Names(), std::vector<std::string>{"Studio Keys! #2"});
}

// Covers options without a setDeviceNumber function, where the preferences build the server name
// from the number themselves. NetworkNodeGoesToTheProductWhenThereIsOne covers the other branch.
TEST_F(SystemPreferencesTest, NetworkNodeNamesTheServer)
{
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    Set(preferences, "Network IP Node", Int(7));
    EXPECT_EQ(std::string(Get(preferences, "Server Name").GetString()), "Zarn tessaloom 7");
}

// What a reader does with each field when the message lacks it.
TEST_F(SystemPreferencesTest, AbsentFields)
{
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    struct Case {
        const char* path;
        int changed;
        int afterEmptyRead;  // the changed value: unchanged; else the value of the default instance
    };
    // The rows form two groups: some parameters keep the changed value when their field is absent,
    // while the others take the message's zero. Local control, auto power off and the velocity
    // curve are changed to 0 because their defaults are 1, 1 and 3; still finding 0 shows that an
    // absent field does not bring the default back.
    const Case cases[] = {
        {"Midi Clock Source", 1, 1},        {"SST Hold Time", 30, 30},
        {"Master Tune", 12, 0},             {"Global Channel", 5, 0},
        {"Local Control", 0, 0},            {"Auto Power Off", 0, 0},
        {"Use Global Scale", 1, 0},         {"Scale", 2, 0},
        {"Transpose", -3, 0},               {"Octave Shift", 2, 0},
        {"Network IP Node", 9, 1},          // 0 applied, clipped to the range 1..254
        {"Convert Position", 1, 1},         {"Patch/Prog/Perf Transpose", 1, 1},
        {"Velocity Curve", 0, 0},           {"Aftertouch Curve", 4, 4},
        {"Debug Settings|Keyboard Type", 3, 0},
    };
    for (const Case& c : cases)
        Set(preferences, c.path, Int(c.changed));
    Set(preferences, "Ad-hoc SSID", ParameterValue("net"));
    // Writes out the changes made above, so a write pending at the end of the test could only have
    // been scheduled by ReadFrom.
    ASSERT_TRUE(preferences.WriteFileNow());
    preferences.ReadFrom(ZarnProtocolMessage::SystemPreferences());
    for (const Case& c : cases)
        EXPECT_EQ(GetInt(preferences, c.path), c.afterEmptyRead) << c.path;
    // The read moves the network node from 9 to 1, yet no name built from that number remains: the
    // name in the message, empty here, is the one that counts.
    EXPECT_EQ(std::string(Get(preferences, "Server Name").GetString()), "");
    EXPECT_EQ(std::string(Get(preferences, "Ad-hoc SSID").GetString()), "");
    EXPECT_FALSE(preferences.IsWritePending());
}

// Feeds in values that the parameters cannot hold as they are. Curves out of range fall back to
// their normal curve rather than to the nearest end, so 99 gives 3 and 42 gives 2, whereas the
// node number is clipped from 255 to 254. Tuning is rounded, not cut off: -6.6 becomes -7.
TEST_F(SystemPreferencesTest, StoredValuesAndFallbacks)
{
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    ZarnProtocolMessage::SystemPreferences message;
    // The parameter knows just off and "4 Hours", so 5 minutes reads as on. The -1 tried at the
    // end of the test reads as off.
    message.mutable_auto_power_off_minutes()->set_value(5);
    message.mutable_velocity_curve_index()->set_value(99);
    message.mutable_midi_clock_source()->set_value(-4);
    message.mutable_aftertouch_curve()->set_value(42);
    // Seconds become half seconds: 2.5 * 2 = 5.
    message.mutable_sst_hold_time_seconds()->set_value(2.5f);
    message.mutable_master_tune_cents()->set_value(-6.6f);
    message.mutable_network_node()->set_value(255);
    message.add_scale_and_key()->mutable_base_key()->set_value(4);
    message.add_scale_and_key()->mutable_base_key()->set_value(9);
    preferences.ReadFrom(message);
    EXPECT_EQ(GetInt(preferences, "Auto Power Off"), 1);
    EXPECT_EQ(GetInt(preferences, "Velocity Curve"), 3);      // "4 (Normal)"
    EXPECT_EQ(GetInt(preferences, "Midi Clock Source"), 0);   // "Off"
    EXPECT_EQ(GetInt(preferences, "Aftertouch Curve"), 2);    // "3 (Normal)"
    EXPECT_EQ(GetInt(preferences, "SST Hold Time"), 5);
    EXPECT_EQ(GetInt(preferences, "Master Tune"), -7);
    EXPECT_EQ(GetInt(preferences, "Network IP Node"), 254);
    ASSERT_EQ(preferences.GetScaleList().size(), 2u);
    EXPECT_EQ(preferences.GetScaleList()[1].base_key().value(), 9);

    message.mutable_auto_power_off_minutes()->set_value(-1);
    preferences.ReadFrom(message);
    EXPECT_EQ(GetInt(preferences, "Auto Power Off"), 0);
}

struct ScaleEntryCase {
    const char* uuid;
    int baseKey;
};

// One list to be stored and read back. The label becomes part of the test's name, so it has to be
// unique and limited to characters that GoogleTest accepts there.
struct ScaleListCase {
    const char* label;
    std::vector<ScaleEntryCase> entries;
};

// Adds the parameter to the ordinary fixture, so the paths, the Context and the helpers work as in
// the other tests.
class SystemPreferencesScaleListTest : public SystemPreferencesTest,
                                       public testing::WithParamInterface<ScaleListCase> {};

TEST_P(SystemPreferencesScaleListTest, RoundTripThroughTheFile)
{
    const ScaleListCase& c = GetParam();
    int writerRefreshes = 0;
    {
        SystemPreferences::Options options = MakeOptions();
        options.refreshScaleSettings = [&] { ++writerRefreshes; };
        SystemPreferences preferences(options);
        ObjectTreeLock::WriteGuard guard(Lock());
        // Leftovers of an earlier list must not survive the read below.
        GlobalScaleList& list = preferences.GetScaleListObject();
        // Creates all entries in one call and checks the number reported back; for the empty list
        // that is zero.
        ASSERT_EQ(list.CreateChildObject(-1, static_cast<int>(c.entries.size()), Object::DIRECT),
                  static_cast<int>(c.entries.size()));
        for (size_t i = 0; i < c.entries.size(); ++i) {
            // Entries are addressed by their position, as in "Scale List|0|Base Key".
            const std::string entry = "Scale List|" + std::to_string(i);
            Set(preferences, (entry + "|Scale Id").c_str(), ParameterValue(Uuid::Parse(c.entries[i].uuid)));
            Set(preferences, (entry + "|Base Key").c_str(), Int(c.entries[i].baseKey));
        }
        // Creating no entries is no change, so the empty list must not schedule a write.
        EXPECT_EQ(preferences.IsWritePending(), !c.entries.empty());
        ASSERT_TRUE(preferences.WriteFileNow());
    }
    // Every change of an entry, and the creation, refreshed the scale settings.
    EXPECT_GE(writerRefreshes, static_cast<int>(c.entries.size()));

    int readerRefreshes = 0;
    SystemPreferences::Options options = MakeOptions();
    options.refreshScaleSettings = [&] { ++readerRefreshes; };
    SystemPreferences read(options);
    ObjectTreeLock::WriteGuard guard(Lock());
    // Four entries are more than any of the parameter lists has, so the load has to remove
    // entries, and for the empty list all of them, instead of just overwriting the first ones.
    ZarnProtocolMessage::SystemPreferences earlier;
    for (int i = 0; i < 4; ++i)
        earlier.add_scale_and_key()->mutable_base_key()->set_value(i);
    read.ReadFrom(earlier);
    ASSERT_EQ(read.GetScaleListObject().GetNumChildren(), 4);
    // Reading the earlier message already refreshed the settings; the count starts again so that
    // it covers the load alone.
    readerRefreshes = 0;
    ASSERT_TRUE(read.LoadAtStart());
    ASSERT_EQ(read.GetScaleListObject().GetNumChildren(), static_cast<int>(c.entries.size()));
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const std::string entry = "Scale List|" + std::to_string(i);
        EXPECT_EQ(Get(read, (entry + "|Scale Id").c_str()).GetUuid(), Uuid::Parse(c.entries[i].uuid)) << i;
        EXPECT_EQ(GetInt(read, (entry + "|Base Key").c_str()), c.entries[i].baseKey) << i;
    }
    // A read refreshes once, whatever it changed, and schedules no write.
    EXPECT_EQ(readerRefreshes, 1);
    EXPECT_FALSE(read.IsWritePending());
    // The stored entries carry each id in its 16-byte binary form, not as the 36-character text
    // used in the test cases.
    const std::vector<ZarnProtocolMessage::ScaleAndKey> stored = read.GetScaleList();
    ASSERT_EQ(stored.size(), c.entries.size());
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(stored[i].scale_uuid().size(), 16u);
}

// An empty list, a single entry and several entries cover the boundaries of the loop over the
// list. The function at the end names each test after its label instead of its number.
INSTANTIATE_TEST_SUITE_P(
    Lists, SystemPreferencesScaleListTest,
    testing::Values(ScaleListCase{"Empty", {}},
                    ScaleListCase{"One", {{"5a61726e-0000-0000-000a-000000000000", 0}}},
                    ScaleListCase{"Three",
                                  {{"5a61726e-0000-0000-000a-000000000000", 11},
                                   {"00000000-0000-0000-0000-000000000000", 5},
                                   {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", 2}}}),
    [](const testing::TestParamInfo<ScaleListCase>& info) { return info.param.label; });

// The list is disabled while "Use Global Scale" is off, its state in a new object, and switching
// that on enables the list and "Scale" without any other call. The first check also makes sure
// that the child found by name is the same object that the accessor returns.
TEST_F(SystemPreferencesTest, ScaleListFollowsUseGlobalScale)
{
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    Object* list = preferences.FindChildByName("Scale List");
    ASSERT_EQ(list, &preferences.GetScaleListObject());
    EXPECT_FALSE(list->IsEnabled());
    Set(preferences, "Use Global Scale", Int(1));
    EXPECT_TRUE(list->IsEnabled());
    EXPECT_TRUE(preferences.FindChildByName("Scale")->IsEnabled());
}

// "Scale" selects an entry of the list and keeps selecting it while
// entries come and go before it; it never points past the end.
TEST_F(SystemPreferencesTest, ScaleFollowsItsEntry)
{
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    GlobalScaleList& list = preferences.GetScaleListObject();
    ASSERT_EQ(list.CreateChildObject(-1, 3, Object::DIRECT), 3);
    Set(preferences, "Scale", Int(2));
    EXPECT_EQ(GetInt(preferences, "Scale"), 2);
    // Deleting the first of three entries moves the selected one from position 2 to 1, and "Scale"
    // must move with it; staying at 2 would point past the end of the two that remain.
    ASSERT_EQ(list.DeleteChildObject(0, 1, Object::DIRECT), 1);
    EXPECT_EQ(GetInt(preferences, "Scale"), 1);
    // With two entries left the highest position is 1, so 7 is clipped to 1.
    Set(preferences, "Scale", Int(7));
    EXPECT_EQ(GetInt(preferences, "Scale"), 1);
}

// Follows a performance's UUID from the parameter into the file and back. A UUID that cannot be
// looked up still has to be kept and stored: its text is "None" here, but the value is intact.
TEST_F(SystemPreferencesTest, LastSelectedPerformanceRoundTrip)
{
    const Uuid performance = Uuid::Parse("5a61726e-0005-0000-0000-00000000002a");
    {
        SystemPreferences preferences(MakeOptions());
        ObjectTreeLock::WriteGuard guard(Lock());
        Object* parameter = preferences.FindChildByName("Last Selected Performance");
        ASSERT_NE(parameter, nullptr);
        // The performance selector names a UUID from the sound database: no
        // library is attached here.
        EXPECT_EQ(parameter->GetValueAsText(ParameterValue(performance)), "None");
        // Compares pointers: the parameter must use the very descriptor that is shared for the
        // performance data type, not one of its own that merely looks alike.
        EXPECT_EQ(parameter->GetParameterDescriptor(), DatabaseUuidSelectorParameterDescriptor::GetForDataType(
                                                           ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE));
        parameter->SetValue(ParameterValue(performance), Object::DIRECT);
        EXPECT_EQ(parameter->GetValue().GetUuid(), performance);
        EXPECT_TRUE(preferences.IsWritePending());
        ASSERT_TRUE(preferences.WriteFileNow());
    }
    ZarnProtocolMessage::SystemPreferences message;
    PreferencesFile file(mRoot / "Internal" / SystemPreferences::kFileName, "SystemPreferences");
    ASSERT_EQ(file.Read(message), PreferencesFile::ReadResult::kMain);
    ASSERT_TRUE(message.has_last_selected_performance_uuid());
    EXPECT_EQ(Uuid::FromBuffer(message.last_selected_performance_uuid().value()), performance);

    SystemPreferences read(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    ASSERT_TRUE(read.LoadAtStart());
    EXPECT_EQ(Get(read, "Last Selected Performance").GetUuid(), performance);
    // A file without the field leaves it as it was.
    read.ReadFrom(ZarnProtocolMessage::SystemPreferences());
    // Unlike the server name in AbsentFields, which an empty message clears, this value survives a
    // message that lacks it.
    EXPECT_EQ(Get(read, "Last Selected Performance").GetUuid(), performance);
}

// Compares the serialized message before and after changing parameters that must not be stored.
// Identical bytes show that none of them reached the message, even as a default or an empty
// submessage.
TEST_F(SystemPreferencesTest, UnstoredValuesAreAbsentFromTheFile)
{
    SystemPreferences::Options options = MakeOptions();
    // Stands in for the real update and puts a recognizable text in the response, so the file can
    // be searched for it at the end.
    options.triggerSoftwareUpdate = [](const std::string&, std::string& response) {
        response = "refused by the test";
        return false;
    };
    SystemPreferences preferences(options);
    ObjectTreeLock::WriteGuard guard(Lock());
    std::string before;
    ASSERT_TRUE(preferences.WriteToBuffer(before));

    struct Case {
        const char* path;
        ParameterValue value;
    };
    // The order matters for the first two rows: the trigger needs the source path to be set
    // already, otherwise the response would be about the missing path. The word "marker" in the
    // text values can be searched for in the raw file.
    const Case cases[] = {
        {"Software Update Source Path", ParameterValue("/Updater/CurrentUpdater-marker")},
        {"Trigger Software Update", Int(1)},
        {"Update Network IP Address", Int(1)},
        {"Using Ext Clock", Int(1)},
        {"Auto LCD Dark State", Int(1)},
        {"Version|Version", ParameterValue("9.9.9-marker")},
        {"Test Signal Generator|Enable", Int(1)},
        {"Test Signal Generator|Frequency", Int(440)},
        {"Test Signal Generator|Level", Int(-120)},
        {"Debug Settings|Max Number of Voices to Start", Int(3)},
        {"Debug Settings|CPU Temp Steal Threshold", Int(45000)},
    };
    for (const Case& c : cases)
        Set(preferences, c.path, c.value);
    EXPECT_FALSE(preferences.IsWritePending());
    EXPECT_EQ(std::string(Get(preferences, "Software Update Response").GetString()), "refused by the test");
    // Shows that the changes did take effect, since the comparison below would also succeed if
    // they had been ignored.
    EXPECT_EQ(GetInt(preferences, "Using Ext Clock"), 1);

    std::string after;
    ASSERT_TRUE(preferences.WriteToBuffer(after));
    EXPECT_EQ(after, before);
    ASSERT_TRUE(preferences.WriteFileNow());
    const std::string file = ReadText(preferences.GetFile().GetPath());
    EXPECT_EQ(file.find("marker"), std::string::npos);
    EXPECT_EQ(file.find("refused by the test"), std::string::npos);
}

// A trigger acts when it is set to 1 and then returns to 0 by itself, whether or not the action
// could start. A client can therefore set it to 1 again, and a trigger never counts as a change to
// be stored.
TEST_F(SystemPreferencesTest, TriggersActOnceAndFallBackOff)
{
    std::vector<std::string> paths;
    SystemPreferences::Options options = MakeOptions();
    // Records each path it receives, so the test can tell a call that was made once from one that
    // was skipped or repeated.
    options.triggerSoftwareUpdate = [&](const std::string& path, std::string& response) {
        paths.push_back(path);
        response = "Update 2.1.0 started";
        return true;
    };
    SystemPreferences preferences(options);
    ObjectTreeLock::WriteGuard guard(Lock());
    // Without a path nothing is started.
    Set(preferences, "Trigger Software Update", Int(1));
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(std::string(Get(preferences, "Software Update Response").GetString()),
              "No software update source path");
    EXPECT_EQ(GetInt(preferences, "Trigger Software Update"), 0);

    Set(preferences, "Software Update Source Path", ParameterValue("/Updater/CurrentUpdater"));
    Set(preferences, "Trigger Software Update", Int(1));
    EXPECT_EQ(paths, std::vector<std::string>{"/Updater/CurrentUpdater"});
    EXPECT_EQ(std::string(Get(preferences, "Software Update Response").GetString()), "Update 2.1.0 started");
    EXPECT_EQ(GetInt(preferences, "Trigger Software Update"), 0);

    Set(preferences, "Update Network IP Address", Int(1));
    EXPECT_EQ(GetInt(preferences, "Update Network IP Address"), 0);
    EXPECT_FALSE(preferences.IsWritePending());
}

// The preference's road to the trigger meets the same folder check as the
// network's: a staged folder missing a listed file installs nothing.
TEST_F(SystemPreferencesTest, TheTriggerRefusesAPartialFolderAndChangesNothing)
{
    std::vector<SystemUtil::MachineRequest> requests;
    // The handler and the boot lines belong to the process, not to this test. The handler refers
    // to the local list of requests, so it must be removed before that list goes out of scope,
    // which the last lines of the test take care of.
    SystemUtil::SetMachineRequestHandler([&](SystemUtil::MachineRequest request) { requests.push_back(request); });
    SystemUtil::SetBootLines("initramfs scriptexecute.img", "kernel=\"kernel.img\"");
    // Both boot lines are present but commented out. An update that started would have to change
    // this text, so finding it unchanged later shows that nothing was installed.
    const std::string config = "#initramfs scriptexecute.img\n#kernel=\"kernel.img\"\n";
    WriteText(SystemPaths::Map(SystemPaths::kBootConfig), config);
    // Staged where an updater stages it, inside the file system's roots.
    const fs::path staged = fs::path(SystemPaths::Map(SystemPaths::kUpdaterFolder)) / "CurrentUpdater";
    fs::create_directories(staged);
    // The last line lists rootfs.tgz, and the test never creates that file, which makes the staged
    // folder incomplete.
    WriteText(staged / "install.info",
              "VERSION 2.1.0\nTIME_EST 75 Seconds\nrootfs.tgz 307cfa551ed600e2db40b7885ce3ceda\n");

    // No triggerSoftwareUpdate function is given, so setting the trigger goes through the
    // preferences' own update path instead of a test function.
    SystemPreferences preferences(MakeOptions());
    {
        ObjectTreeLock::WriteGuard guard(Lock());
        Set(preferences, "Software Update Source Path", ParameterValue(staged.string()));
        testing::internal::CaptureStderr();
        Set(preferences, "Trigger Software Update", Int(1));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::string(Get(preferences, "Software Update Response").GetString()),
                  "the update file rootfs.tgz is missing");
    }
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(ReadText(SystemPaths::Map(SystemPaths::kBootConfig)), config);
    SystemUtil::SetMachineRequestHandler(nullptr);
    SystemUtil::SetBootLines("", "");
}

// The source path is resolved inside the file system's roots, as the
// file-system service resolves a client's: a path that leaves them is
// refused with a clear text before anything is read, and nothing changes.
TEST_F(SystemPreferencesTest, TheSourcePathIsResolvedInsideTheRoots)
{
    // As in the test before, the requests, the handler and the boot lines watch for an update that
    // gets started, and they are reset at the end because they outlast the test.
    std::vector<SystemUtil::MachineRequest> requests;
    SystemUtil::SetMachineRequestHandler([&](SystemUtil::MachineRequest request) { requests.push_back(request); });
    SystemUtil::SetBootLines("initramfs scriptexecute.img", "kernel=\"kernel.img\"");
    const std::string config = "#initramfs scriptexecute.img\n#kernel=\"kernel.img\"\n";
    WriteText(SystemPaths::Map(SystemPaths::kBootConfig), config);
    const fs::path updater = SystemPaths::Map(SystemPaths::kUpdaterFolder);
    fs::create_directories(updater);
    // A complete-looking folder outside the roots, and a partial one inside.
    const std::string listing = "VERSION 2.1.0\nTIME_EST 75 Seconds\nrootfs.tgz 307cfa551ed600e2db40b7885ce3ceda\n";
    // This folder lacks rootfs.tgz as well. If it were opened, the answer would be the text about
    // the missing file, so the text about the path proves that the refusal came before the listing
    // was read.
    const fs::path outside = mRoot / "outside";
    WriteText(outside / "install.info", listing);
    WriteText(updater / "CurrentUpdater" / "install.info", listing);
    // The link's own path lies inside the roots while its target does not, so comparing the text
    // of the path would not be enough: the link has to be followed first.
    fs::create_symlink(outside, updater / "LinkOut");

    const std::string refused = "The update path is outside the file system";
    const std::string missing = "the update file rootfs.tgz is missing";
    // The refused paths climb out with "..", name an outside folder outright, lack the leading
    // slash, or pass through the link. The last two rows are accepted as paths and so get as far
    // as the missing file.
    const struct {
        std::string path;
        std::string response;
    } cases[] = {
        {"/Updater/../../outside", refused},
        {"/Updater/CurrentUpdater/../../../outside", refused},
        {(updater / ".." / ".." / "outside").string(), refused},
        {outside.string(), refused},
        {"outside", refused},
        {"Updater/CurrentUpdater", refused},
        {"/Updater/LinkOut", refused},
        {"/etc", refused},
        // Inside: as the network names it, and as the sandbox holds it.
        {"/Updater/CurrentUpdater", missing},
        {(updater / "CurrentUpdater").string(), missing},
    };
    SystemPreferences preferences(MakeOptions());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh guard for each row; the response and the trigger of the row before are simply
        // overwritten, so one preferences object serves all of them.
        ObjectTreeLock::WriteGuard guard(Lock());
        Set(preferences, "Software Update Source Path", ParameterValue(c.path));
        testing::internal::CaptureStderr();
        Set(preferences, "Trigger Software Update", Int(1));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::string(Get(preferences, "Software Update Response").GetString()), c.response);
        // The error line has to name both the path and the reason, since the response parameter
        // keeps just the latest answer.
        EXPECT_NE(errors.find("ERROR: SystemPreferences: software update from " + c.path + " not started: " + c.response),
                  std::string::npos)
            << errors;
        EXPECT_EQ(GetInt(preferences, "Trigger Software Update"), 0);
    }
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(ReadText(SystemPaths::Map(SystemPaths::kBootConfig)), config);
    SystemUtil::SetMachineRequestHandler(nullptr);
    SystemUtil::SetBootLines("", "");
}

// Over the network, the update's source and its trigger are for joined
// clients only; the other preferences are anyone's.
TEST_F(SystemPreferencesTest, TheUpdateParametersAreForJoinedClientsOnly)
{
    SystemPreferences preferences(MakeOptions());
    for (const char* path : {"Software Update Source Path", "Trigger Software Update"}) {
        Object* object = preferences.FindObjectByPath(path);
        ASSERT_NE(object, nullptr) << path;
        EXPECT_TRUE(JoinedClientsOnly::IsMarked(*object)) << path;
    }
    // The response is not marked even though it belongs to the same update: any client may read
    // how it went.
    for (const char* path : {"Software Update Response", "Server Name", "Update Network IP Address", "Master Tune"}) {
        Object* object = preferences.FindObjectByPath(path);
        ASSERT_NE(object, nullptr) << path;
        EXPECT_FALSE(JoinedClientsOnly::IsMarked(*object)) << path;
    }
}

// HandleSysEx returns false for every message here, accepted or not, so the count of refused
// messages is the one sign that separates them. The settings are serialized before and after to
// show that no message altered them.
TEST_F(SystemPreferencesTest, SystemExclusiveIsCheckedAndNeverChangesTheSettings)
{
    SystemPreferences preferences(MakeOptions());
    SystemPreferencesSeam seam(preferences);
    std::string before;
    {
        ObjectTreeLock::WriteGuard guard(Lock());
        ASSERT_TRUE(preferences.WriteToBuffer(before));
    }
    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
        bool refused;
    };
    // A message that starts with F0 is refused when it does not end with F7 or has a byte above
    // 0x7F in between. The note-on is not exclusive at all, so it is ignored without being
    // counted.
    const Case cases[] = {
        {"preferences-like request", {0xF0, 0x7D, 0x22, 0x00, 0x00, 0x01, 0x10, 0xF7}, false},
        {"identity request", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, false},
        {"empty exclusive", {0xF0, 0xF7}, false},
        {"data byte above 0x7F", {0xF0, 0x7D, 0x22, 0x85, 0xF7}, true},
        {"second F0 inside", {0xF0, 0x7D, 0xF0, 0x01, 0xF7}, true},
        {"no F7", {0xF0, 0x7D, 0x22, 0x01}, true},
        {"F0 alone", {0xF0}, true},
        {"note-on", {0x90, 0x40, 0x7F}, false},
    };
    int refused = 0;
    for (const Case& c : cases) {
        const MidiMessage message(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
        EXPECT_FALSE(preferences.HandleSysEx(message)) << c.label;
        // The counter is never reset, so the expected value is a running total; checking it after
        // each row pins a wrong count to that row.
        refused += c.refused ? 1 : 0;
        EXPECT_EQ(preferences.GetRefusedSysExCount(), refused) << c.label;
    }
    // The engine's seam hands messages on to the preferences.
    const std::uint8_t bad[] = {0xF0, 0xFF, 0xF7};
    seam.HandleSysEx(MidiMessage(bad, sizeof bad));
    EXPECT_EQ(preferences.GetRefusedSysExCount(), refused + 1);

    ObjectTreeLock::WriteGuard guard(Lock());
    std::string after;
    ASSERT_TRUE(preferences.WriteToBuffer(after));
    EXPECT_EQ(after, before);
    EXPECT_FALSE(preferences.IsWritePending());
}

// Parameters that alter how incoming MIDI is interpreted must reset the channel values, but only
// when the value really changes. The rows with 0 are a repeated value and parameters that do not
// have this effect.
TEST_F(SystemPreferencesTest, MidiInterpretationChangesResetTheChannelValues)
{
    int resets = 0;
    SystemPreferences::Options options = MakeOptions();
    options.resetChannelValues = [&] { ++resets; };
    SystemPreferences preferences(options);
    ObjectTreeLock::WriteGuard guard(Lock());
    struct Case {
        const char* path;
        int value;
        int resets;
    };
    const Case cases[] = {
        {"Global Channel", 3, 1},
        {"Global Channel", 3, 0},  // unchanged
        {"Local Control", 0, 1},
        {"Convert Position", 1, 1},
        {"Velocity Curve", 5, 1},
        {"Aftertouch Curve", 4, 1},
        {"Debug Settings|Keyboard Type", 2, 1},
        {"Transpose", 3, 0},
        {"Master Tune", 5, 0},
        {"Midi Clock Source", 1, 0},
        {"Debug Settings|Always Load Original Program", 1, 0},
        {"Test Signal Generator|Enable", 1, 0},
    };
    for (const Case& c : cases) {
        resets = 0;
        Set(preferences, c.path, Int(c.value));
        EXPECT_EQ(resets, c.resets) << c.path;
    }

    // A read that changes several of them resets once; one that changes
    // none of them does not reset.
    ZarnProtocolMessage::SystemPreferences message;
    // Starts from the current state, so the message differs from the preferences in exactly the
    // three fields set below: channel 3 to 7, velocity curve 5 to 1, and keyboard type 2 to the
    // default.
    preferences.WriteTo(message);
    message.mutable_global_midi_channel()->set_value(7);
    message.mutable_velocity_curve_index()->set_value(1);
    message.mutable_debug_settings()->set_keyboard_type(ZarnProtocolMessage::DebugSettings::KEYBOARD_TYPE_DEFAULT);
    resets = 0;
    preferences.ReadFrom(message);
    EXPECT_EQ(resets, 1);
    resets = 0;
    // The same message again finds every value in place already, so there is nothing to reset for.
    preferences.ReadFrom(message);
    EXPECT_EQ(resets, 0);
}

TEST_F(SystemPreferencesTest, NetworkNodeGoesToTheProductWhenThereIsOne)
{
    std::vector<int> numbers;
    SystemPreferences::Options options = MakeOptions();
    // Once this function is supplied, the number goes to it and the preferences stop building a
    // server name of their own.
    options.setDeviceNumber = [&](int number) { numbers.push_back(number); };
    SystemPreferences preferences(options);
    ObjectTreeLock::WriteGuard guard(Lock());
    Set(preferences, "Network IP Node", Int(12));
    EXPECT_EQ(numbers, std::vector<int>{12});
    // The product names the server; the preferences leave the name alone.
    EXPECT_EQ(std::string(Get(preferences, "Server Name").GetString()), "");
}

// Writes two messages one after the other into the same bytes. Protobuf data does not mark its own
// end, so the length before each message is what lets the first read stop where the second message
// begins.
TEST_F(SystemPreferencesTest, StreamFormsCarryTheMessageWithItsLength)
{
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    Set(preferences, "Transpose", Int(-4));
    Set(preferences, "Debug Settings|Keyboard Type", Int(3));
    std::string bytes;
    CodedStreamOutput out(bytes);
    preferences.WriteToStream(out);
    preferences.GetDebugSettings().WriteToStream(out);

    SystemPreferences other(MakeOptions());
    CodedStreamInput in(bytes);
    ASSERT_TRUE(other.ReadFromStream(in));
    EXPECT_EQ(GetInt(other, "Transpose"), -4);
    EXPECT_EQ(GetInt(other, "Debug Settings|Keyboard Type"), 3);
    // Overwrites the 3 that arrived with the first message, so that finding 3 again shows the
    // second message was read.
    Set(other, "Debug Settings|Keyboard Type", Int(0));
    ASSERT_TRUE(other.GetDebugSettings().ReadFromStream(in));
    EXPECT_EQ(GetInt(other, "Debug Settings|Keyboard Type"), 3);
    // Both reads together used up the stream exactly, so neither length was too short or too long.
    EXPECT_EQ(in.BytesLeft(), 0u);
    EXPECT_STREQ(other.GetStorageTypeName(), "SystemPreferences");
    EXPECT_STREQ(other.GetDebugSettings().GetStorageTypeName(), "DebugSettings");
}

// A buffer has to be parsed completely before any of it is applied. The good message carries -5
// where the preferences hold 2, so a partial read of the damaged buffers would show up in the
// transpose.
TEST_F(SystemPreferencesTest, BuffersThatDoNotParseChangeNothing)
{
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    Set(preferences, "Transpose", Int(2));
    ZarnProtocolMessage::SystemPreferences good;
    preferences.WriteTo(good);
    good.mutable_transpose_semitones()->set_value(-5);
    std::string goodBytes;
    ASSERT_TRUE(good.SerializeToString(&goodBytes));

    // server_name (field 5) holding bytes that are not UTF-8.
    const std::string badName = std::string("\x2a\x02\xff\xfe", 4);
    // Two of the cases start with valid content and go wrong at the very end, which is where code
    // that applies fields as it goes would already have changed something.
    const std::string cases[] = {
        "\xff\xff\xff",                             // no message
        goodBytes.substr(0, goodBytes.size() - 1),  // cut short
        goodBytes + badName,
    };
    for (const std::string& bytes : cases) {
        EXPECT_FALSE(preferences.ReadFromBuffer(bytes)) << bytes.size();
        EXPECT_EQ(GetInt(preferences, "Transpose"), 2) << bytes.size();
    }
    // The same bytes without the damage are accepted, so the refusals above were due to the damage
    // and not to the message itself.
    ASSERT_TRUE(preferences.ReadFromBuffer(goodBytes));
    EXPECT_EQ(GetInt(preferences, "Transpose"), -5);
}

// Characters other than ASCII letters, digits and dashes are dropped, not replaced, which can
// leave an empty name that callers have to expect. The result is cut at 63 characters, the limit
// for one label of a host name. An accented letter in UTF-8 is two bytes, and both are dropped.
TEST(HostNameTest, KeepsLettersDigitsAndDashesUpToALabel)
{
    struct Case {
        std::string name;
        std::string host;
    };
    const Case cases[] = {
        {"Zarn tessaloom 12", "Zarntessaloom12"},
        {"a-b_c.d/e;rm -rf", "a-bcderm-rf"},
        {"$(reboot)", "reboot"},
        {"!!!", ""},
        {std::string(80, 'x'), std::string(63, 'x')},
        {"\xc3\xa9t\xc3\xa9", "t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeHostName(c.name), c.host) << c.name;
}

// The generator needs an installed Context but no files, so this fixture leaves out the folders
// and the path prefix. As above, the installation is declared after the Context it points to.
class TestSignalGeneratorTest : public testing::Test {
protected:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
};

TEST_F(TestSignalGeneratorTest, ApplyAndGetSettings)
{
    TestSignalGenerator generator;
    TestSignalGenerator::Settings initial = generator.GetSettings();
    EXPECT_FALSE(initial.enable);
    EXPECT_EQ(initial.frequencyHz, 1000);

    // The values are given in the order enable, frequency in Hz, level in dB, channel.
    generator.Apply({true, 440, -12.5f, TestSignalGenerator::kRight});
    TestSignalGenerator::Settings settings = generator.GetSettings();
    EXPECT_TRUE(settings.enable);
    EXPECT_EQ(settings.frequencyHz, 440);
    EXPECT_FLOAT_EQ(settings.levelDb, -12.5f);
    EXPECT_EQ(settings.channelSelect, TestSignalGenerator::kRight);

    // Out-of-range settings are clipped to the parameters' ranges.
    generator.Apply({false, 5, -200.0f, 7});
    settings = generator.GetSettings();
    EXPECT_FALSE(settings.enable);
    EXPECT_EQ(settings.frequencyHz, 10);
    EXPECT_FLOAT_EQ(settings.levelDb, -85.0f);
    EXPECT_EQ(settings.channelSelect, TestSignalGenerator::kRight);
    // Tries the upper ends, after the lower ones above: 30000 Hz becomes 24000 and 6 dB becomes 0,
    // so the level can never amplify.
    generator.Apply({true, 30000, 6.0f, 0});
    settings = generator.GetSettings();
    EXPECT_EQ(settings.frequencyHz, 24000);
    EXPECT_FLOAT_EQ(settings.levelDb, 0.0f);
}

TEST_F(SystemPreferencesTest, VersionTextComesFromTheOptions)
{
    SystemPreferences::Options options = MakeOptions();
    options.versionText = "2.1.0";
    SystemPreferences preferences(options);
    EXPECT_EQ(std::string(Get(preferences, "Version|Version").GetString()), "2.1.0");
    EXPECT_EQ(preferences.GetVersionText(), "2.1.0");
    // Not stored: it is the running program's, whatever the file says.
    ASSERT_TRUE(preferences.WriteFileNow());
    // A second version reads the file written by the first; if the text were stored, the load
    // would bring back "2.1.0".
    options.versionText = "2.2.0";
    SystemPreferences next(options);
    ASSERT_TRUE(next.LoadAtStart());
    EXPECT_EQ(std::string(Get(next, "Version|Version").GetString()), "2.2.0");
}

// The parameter holds a list position while the accessor returns minutes, with 0 standing for off.
// Switching off and on again has to lead back to 240.
TEST_F(SystemPreferencesTest, AutoPowerOffMinutes)
{
    SystemPreferences preferences(MakeOptions());
    EXPECT_EQ(preferences.GetAutoPowerOffMinutes(), 240);  // "4 Hours" by default
    Set(preferences, "Auto Power Off", Int(0));
    EXPECT_EQ(preferences.GetAutoPowerOffMinutes(), 0);
    Set(preferences, "Auto Power Off", Int(1));
    EXPECT_EQ(preferences.GetAutoPowerOffMinutes(), 240);
}

TEST_F(SystemPreferencesTest, MidiClockSourceIsToldAtConstructionChangeAndStart)
{
    std::vector<int> told;
    SystemPreferences::Options options = MakeOptions();
    // Declared with a reference to a list that lives longer than both preferences objects, so
    // every call they make can be recorded.
    options.midiClockSourceChanged = [&told](int source) { told.push_back(source); };
    {
        SystemPreferences preferences(options);
        Set(preferences, "Midi Clock Source", Int(ZarnProtocolMessage::SystemPreferences::MIDI_CLOCK_EXTERNAL));
        ASSERT_TRUE(preferences.WriteFileNow());
    }
    EXPECT_EQ(told, (std::vector<int>{3, 2}));  // "Auto" at first, then "External"

    told.clear();
    SystemPreferences read(options);
    ASSERT_TRUE(read.LoadAtStart());
    ASSERT_FALSE(told.empty());
    // The new object first reports its default during construction and the stored value once it is
    // loaded. Checking the first and the last call leaves open whether there are others in
    // between.
    EXPECT_EQ(told.front(), 3);
    EXPECT_EQ(told.back(), 2);  // the value read at start
    EXPECT_EQ(read.GetMidiClockSource(), 2);

    std::vector<int> replaced;
    // Installing a function tells it the current source, 2, straight away, so a newcomer does not
    // have to wait for the next change; the change to off then adds the 0.
    read.SetMidiClockSourceFunction([&replaced](int source) { replaced.push_back(source); });
    Set(read, "Midi Clock Source", Int(ZarnProtocolMessage::SystemPreferences::MIDI_CLOCK_OFF));
    EXPECT_EQ(replaced, (std::vector<int>{2, 0}));
    // The list is declared after the preferences and is destroyed before them, so the function
    // that refers to it is taken out first.
    read.SetMidiClockSourceFunction({});
}

} // namespace
} // namespace Quorvane
