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

#include "Engine/Context/Context.h"
#include "Engine/Preferences/HostName.h"
#include "Engine/Preferences/ServicePublisher.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Engine/SystemPreferences.pb.h"
#include "Storage/StoredFile.h"
#include "System/SystemPaths.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class RecordingPublisher : public ServicePublisher {
public:
    void PublishService(const std::string& name) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mNames.push_back(name);
        mChanged.notify_all();
    }
    bool WaitForCount(size_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(5), [&] { return mNames.size() >= count; });
    }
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

class SystemPreferencesTest : public testing::Test {
protected:
    void SetUp() override
    {
        mRoot = fs::temp_directory_path() / ("prefs-test-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot / "Internal");
        mPreviousPrefix = SystemPaths::GetPrefix();
        SystemPaths::SetPrefix((mRoot / "system").string());
        WriteText(SystemPaths::Map(SystemPaths::kUsbGadgetScript), "start\n#./network-rndis\n./network-ncm\n");
    }

    void TearDown() override
    {
        SystemPaths::SetPrefix(mPreviousPrefix);
        fs::remove_all(mRoot);
    }

    SystemPreferences::Options MakeOptions(int writeDelayMs = 60000, int announceDelayMs = 60000)
    {
        SystemPreferences::Options options;
        options.file = mRoot / "Internal" / SystemPreferences::kFileName;
        options.writeDelayMs = writeDelayMs;
        options.announceDelayMs = announceDelayMs;
        return options;
    }

    static void Set(SystemPreferences& preferences, const char* path, const ParameterValue& value)
    {
        Object* object = preferences.FindObjectByPath(path);
        ASSERT_NE(object, nullptr) << path;
        object->SetValue(value, Object::DIRECT);
    }

    static ParameterValue Get(SystemPreferences& preferences, const char* path)
    {
        Object* object = preferences.FindObjectByPath(path);
        EXPECT_NE(object, nullptr) << path;
        return object ? object->GetValue() : ParameterValue();
    }

    static int GetInt(SystemPreferences& preferences, const char* path) { return Get(preferences, path).GetAsInt(); }

    ObjectTreeLock& Lock() { return mContext.GetObjectTreeLock(); }

    fs::path mRoot;
    std::string mPreviousPrefix;
    Context mContext;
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
    EXPECT_EQ(GetInt(preferences, "Velocity Curve"), 3);
    EXPECT_EQ(GetInt(preferences, "Aftertouch Curve"), 2);
    EXPECT_EQ(GetInt(preferences, "Midi Clock Source"), 3);
    EXPECT_EQ(GetInt(preferences, "USB Gadget Mode"), 1);
    EXPECT_EQ(GetInt(preferences, "SST Hold Time"), 10);
    EXPECT_EQ(GetInt(preferences, "Auto Power Off"), 1);
    EXPECT_EQ(GetInt(preferences, "Network IP Node"), 1);
    EXPECT_EQ(GetInt(preferences, "Local Control"), 1);
    EXPECT_EQ(GetInt(preferences, "Debug Settings|Enable Progress"), 1);
    // 5 s: (5 x 48000 + 127) / 128.
    EXPECT_EQ(preferences.GetSstHoldTimeBlocks(), (5 * 48000 + 127) / 128);

    SystemPreferences::Options withoutAftertouch = MakeOptions();
    withoutAftertouch.hasAftertouch = false;
    SystemPreferences plain(withoutAftertouch);
    EXPECT_EQ(plain.FindChildByName("Aftertouch Curve"), nullptr);
}

TEST_F(SystemPreferencesTest, RoundTripThroughTheFile)
{
    {
        SystemPreferences preferences(MakeOptions());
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
        Set(preferences, "Scale", Int(1));
        Set(preferences, "Debug Settings|Keyboard Type", Int(2));
        Set(preferences, "Debug Settings|Always Load Original Program", Int(1));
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
    EXPECT_TRUE(message.has_debug_settings());
    EXPECT_FALSE(message.has_enable_vermatil_controller());
    // No performance selected: no UUID written.
    EXPECT_FALSE(message.has_last_selected_performance_uuid());
}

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
    EXPECT_EQ(read.GetFile().Read(message), PreferencesFile::ReadResult::kMain);
    EXPECT_EQ(message.transpose_semitones().value(), 3);
}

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
    PreferencesFile backupFile(file.string() + ".bak", "SystemPreferences");
    ASSERT_EQ(backupFile.Read(backup), PreferencesFile::ReadResult::kMain);
    EXPECT_EQ(backup.transpose_semitones().value(), 2);
}

TEST_F(SystemPreferencesTest, NeitherFileReadsKeepsDefaults)
{
    const fs::path file = mRoot / "Internal" / SystemPreferences::kFileName;
    WriteText(file, "bad");
    WriteText(file.string() + ".bak", "worse");
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    EXPECT_FALSE(preferences.LoadAtStart());
    EXPECT_EQ(GetInt(preferences, "Velocity Curve"), 3);
    EXPECT_EQ(GetInt(preferences, "Debug Settings|Enable Progress"), 1);
}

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
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(preferences.GetWriteCount(), 1);
    ZarnProtocolMessage::SystemPreferences message;
    ASSERT_EQ(preferences.GetFile().Read(message), PreferencesFile::ReadResult::kMain);
    EXPECT_FLOAT_EQ(message.master_tune_cents().value(), 6.0f);
    EXPECT_EQ(message.debug_settings().keyboard_type(), 1);
}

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
    RecordingPublisher publisher;
    SystemPreferences preferences(MakeOptions(60000, 30));
    preferences.SetServicePublisher(&publisher);
    {
        ObjectTreeLock::WriteGuard guard(Lock());
        Set(preferences, "Server Name", ParameterValue("First"));
        Set(preferences, "Server Name", ParameterValue("Second"));
        Set(preferences, "Server Name", ParameterValue("Studio Keys! #2"));
    }
    ASSERT_TRUE(publisher.WaitForCount(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(publisher.Names(), std::vector<std::string>{"Studio Keys! #2"});
    EXPECT_EQ(ReadText(SystemPaths::Map(SystemPaths::kHostnameFile)), "StudioKeys2\n");
}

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
    ASSERT_TRUE(preferences.WriteFileNow());
    preferences.ReadFrom(ZarnProtocolMessage::SystemPreferences());
    for (const Case& c : cases)
        EXPECT_EQ(GetInt(preferences, c.path), c.afterEmptyRead) << c.path;
    EXPECT_EQ(std::string(Get(preferences, "Server Name").GetString()), "");
    EXPECT_EQ(std::string(Get(preferences, "Ad-hoc SSID").GetString()), "");
    EXPECT_FALSE(preferences.IsWritePending());
}

TEST_F(SystemPreferencesTest, StoredValuesAndFallbacks)
{
    SystemPreferences preferences(MakeOptions());
    ObjectTreeLock::WriteGuard guard(Lock());
    ZarnProtocolMessage::SystemPreferences message;
    message.mutable_auto_power_off_minutes()->set_value(5);
    message.mutable_velocity_curve_index()->set_value(99);
    message.mutable_midi_clock_source()->set_value(-4);
    message.mutable_aftertouch_curve()->set_value(42);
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
    generator.Apply({true, 30000, 6.0f, 0});
    settings = generator.GetSettings();
    EXPECT_EQ(settings.frequencyHz, 24000);
    EXPECT_FLOAT_EQ(settings.levelDb, 0.0f);
}

} // namespace
} // namespace Quorvane
