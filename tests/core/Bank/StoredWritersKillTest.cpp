// Kills each writer of the user's data (SIGKILL, in a child process) before
// and after every system call of one write: a stored-object file, the
// settings file with its backup, a stored performance and a record edit of
// the sound library. After every kill the file reads back as the old
// contents, the new contents or (for the settings) the backup, never
// anything else, and the reader that the program starts with takes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "Bank/Performance.h"
#include "Database/ImportResult.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/PreferencesFile.h"
#include "Engine/SystemPreferences.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "Storage/Uuid.h"
#include "SubRate/Mixer/Mixer.h"
#include "System/FileSystem.h"
#include "System/SharedThreadTimer.h"
#include "TestSupport/SystemCallKill.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;
using Testing::RunAndKillAtSystemCall;

class StoredWritersKillTest : public testing::Test {
protected:
    void SetUp() override
    {
        mFolder = fs::temp_directory_path() /
                  ("writer-kill-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    void TearDown() override { fs::remove_all(mFolder); }

    // Runs the write once to count its system-call stops, then once per
    // stop, killed there, after `reset` has laid out the old state; `check`
    // looks at what the kill left. Returns the number of kills.
    int KillAtEveryStop(const std::function<void()>& reset, const std::function<void()>& prepare,
                        const std::function<int()>& write, const std::function<void(int stop)>& check)
    {
        reset();
        const Testing::SystemCallKillRun whole = Run(prepare, write, 0);
        EXPECT_EQ(whole.exitStatus, 0) << "the write did not succeed without a kill";
        EXPECT_GT(whole.stops, 0);
        check(-1);
        int kills = 0;
        for (int stop = 1; stop <= whole.stops; ++stop) {
            reset();
            const Testing::SystemCallKillRun run = Run(prepare, write, stop);
            EXPECT_FALSE(run.timedOut) << stop;
            if (!run.killed)
                break;  // the write made fewer calls this time and ended
            ++kills;
            check(stop);
            if (HasFatalFailure() || testing::Test::HasFailure())
                break;
        }
        RecordProperty("kill_points", kills);
        return kills;
    }

    // The child is forked without the timer thread that an engine context
    // of this process starts: a lock that thread held at the fork would be
    // held for ever in the child. The child starts a thread of its own.
    static Testing::SystemCallKillRun Run(const std::function<void()>& prepare, const std::function<int()>& write,
                                          int killAt)
    {
        SharedThreadTimer::StopTimerThread();
        return RunAndKillAtSystemCall(prepare, write, killAt);
    }

    fs::path mFolder;
};

ZarnProtocolMessage::ObjectInfo Info(const std::string& name)
{
    ZarnProtocolMessage::ObjectInfo info;
    info.set_name(name);
    info.set_uuid(std::string(16, '\x22'));
    return info;
}

TEST_F(StoredWritersKillTest, AStoredFileIsTheOldOrTheNewOne)
{
    const fs::path file = mFolder / "sound.program";
    const auto write = [&file](const std::string& name) {
        return StoredFile::Write(file, "ObjectInfo", 0, Info(name + " body"), nullptr);
    };
    const int kills = KillAtEveryStop(
        [&] { ASSERT_TRUE(write("Old")); }, [] {}, [&] { return write("New") ? 0 : 1; },
        [&](int stop) {
            std::string name;
            ASSERT_TRUE(StoredFile::Read(
                file, StoredFile::Expected{"ObjectInfo", 0},
                [&](std::string_view bytes) {
                    ZarnProtocolMessage::ObjectInfo read;
                    if (!read.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
                        return false;
                    name = read.name();
                    return true;
                },
                nullptr))
                << "killed at stop " << stop;
            EXPECT_TRUE(name == "Old body" || name == "New body") << name << " at stop " << stop;
            if (stop < 0)
                EXPECT_EQ(name, "New body");
        });
    EXPECT_GT(kills, 4);
}

TEST_F(StoredWritersKillTest, TheSettingsAreTheOldTheNewOrTheBackup)
{
    const PreferencesFile preferences(mFolder / "Quorvane.preferences", "SystemPreferences");
    const auto write = [&preferences](const std::string& name) {
        ZarnProtocolMessage::SystemPreferences message;
        message.set_server_name(name);
        return preferences.Write(message);
    };
    const int kills = KillAtEveryStop(
        [&] {
            fs::remove(preferences.GetPath());
            fs::remove(preferences.GetBackupPath());
            ASSERT_TRUE(write("Oldest"));
            ASSERT_TRUE(write("Old"));
        },
        [] {}, [&] { return write("New") ? 0 : 1; },
        [&](int stop) {
            // The program's start: the file, else the backup.
            ZarnProtocolMessage::SystemPreferences read;
            const PreferencesFile::ReadResult result = preferences.Read(read);
            ASSERT_NE(result, PreferencesFile::ReadResult::kNone) << "killed at stop " << stop;
            const std::set<std::string> allowed = {"Oldest", "Old", "New"};
            EXPECT_EQ(allowed.count(read.server_name()), 1u) << read.server_name() << " at stop " << stop;
            if (result == PreferencesFile::ReadResult::kMain)
                EXPECT_NE(read.server_name(), "Oldest") << "at stop " << stop;
            if (stop < 0)
                EXPECT_EQ(read.server_name(), "New");
            // And the next write still keeps a good backup.
            ASSERT_TRUE(write("After"));
            ZarnProtocolMessage::SystemPreferences backup;
            ASSERT_TRUE(PreferencesFile(preferences.GetBackupPath(), "SystemPreferences").Read(backup) ==
                        PreferencesFile::ReadResult::kMain);
            EXPECT_EQ(backup.server_name(), read.server_name()) << "at stop " << stop;
        });
    EXPECT_GT(kills, 8);
}

TEST_F(StoredWritersKillTest, AStoredPerformanceIsTheOldOrTheNewOne)
{
    const fs::path file = mFolder / "Set.performance";
    // Written by a performance in an engine context of the child's own.
    const auto write = [&file](const std::string& name) {
        Context context;
        Context::ScopedInstall install(&context);
        Mixer::Install(context);
        Performance performance("");
        performance.GetNameParameter().SetValue(ParameterValue(name), Object::DIRECT);
        const ZarnProtocolMessage::ObjectInfo info = Info(name);
        const bool written = performance.WriteToFile(file.string(), &info);
        performance.SetActive(false);
        return written;
    };
    const int kills = KillAtEveryStop(
        [&] { ASSERT_TRUE(write("Old")); }, [] {}, [&] { return write("New") ? 0 : 1; },
        [&](int stop) {
            Context context;
            Context::ScopedInstall install(&context);
            Mixer::Install(context);
            Performance performance("");
            ZarnProtocolMessage::ObjectInfo info;
            ASSERT_TRUE(performance.ReadFromFile(file.string(), &info)) << "killed at stop " << stop;
            const std::string name = performance.GetNameParameter().GetRawValue();
            EXPECT_TRUE(name == "Old" || name == "New") << name << " at stop " << stop;
            EXPECT_EQ(info.name(), name) << "at stop " << stop;
            if (stop < 0)
                EXPECT_EQ(name, "New");
            performance.SetActive(false);
        });
    EXPECT_GT(kills, 4);
}

TEST_F(StoredWritersKillTest, ARenamedSoundIsTheOldOrTheNewRecordWithItsFile)
{
    const fs::path root = mFolder / "root";
    const fs::path pristine = mFolder / "pristine";
    // A library with one program, "Old".
    fs::create_directories(pristine / "Internal");
    FileSystem::GetInstance()->SetRootPath(pristine.string());
    long rowId = 0;
    {
        SoundLibrary* library = SoundLibrary::GetInstance();
        ASSERT_TRUE(library->OpenDatabase());
        std::string bytes;
        ZarnProtocolMessage::ObjectInfo body;
        const ZarnProtocolMessage::ObjectInfo info = Info("Old");
        ASSERT_TRUE(StoredFile::Serialize(bytes, "Program", 1, body, &info));
        SoundLibraryBase::ImportResult result;
        ASSERT_TRUE(library->ImportFromBuffer(bytes, false, false, result));
        std::vector<SoundDatabase::Record> records;
        ASSERT_TRUE(library->GetDatabase()->ReadRecordsInRange({0, 1 << 30}, records));
        ASSERT_EQ(records.size(), 1u);
        rowId = static_cast<long>(records[0].id());
        SoundLibrary::DeleteInstance();
    }
    const auto open = [&root] {
        FileSystem::GetInstance()->SetRootPath(root.string());
        return SoundLibrary::GetInstance()->OpenDatabase();
    };
    const int kills = KillAtEveryStop(
        [&] {
            fs::remove_all(root);
            fs::copy(pristine, root, fs::copy_options::recursive);
        },
        [&] {
            if (!open())
                std::_Exit(3);
        },
        [&] {
            SoundDatabase::Record example;
            example.mutable_info()->set_name("New");
            const bool updated =
                SoundLibrary::GetInstance()->UpdateMetadata(rowId, {ZarnProtocolMessage::SoundDatabase::COLUMN_NAME},
                                                            example);
            return updated ? 0 : 1;
        },
        [&](int stop) {
            // The program's start opens the library (completing or undoing
            // what the kill left staged).
            ASSERT_TRUE(open()) << "killed at stop " << stop;
            SoundLibrary* library = SoundLibrary::GetInstance();
            std::vector<SoundDatabase::Record> records;
            ASSERT_TRUE(library->GetDatabase()->ReadRecordsInRange({0, 1 << 30}, records));
            ASSERT_EQ(records.size(), 1u) << "at stop " << stop;
            const std::string name = records[0].info().name();
            EXPECT_TRUE(name == "Old" || name == "New") << name << " at stop " << stop;
            if (stop < 0)
                EXPECT_EQ(name, "New");
            ZarnProtocolMessage::ObjectInfo stored;
            ASSERT_TRUE(StoredFile::ReadObjectInfo(
                library->FindStoredObject(Uuid::FromBuffer(records[0].info().uuid())), stored))
                << "at stop " << stop;
            EXPECT_EQ(stored.name(), name) << "at stop " << stop;
            SoundLibrary::DeleteInstance();
        });
    EXPECT_GT(kills, 8);
}

} // namespace
} // namespace Quorvane
