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
using Testing::RunAndKillAtSystemCalls;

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

    // Each run has a folder of its own, where `reset` lays out the old state
    // before the run, `prepare` and `write` run in the run's child, and
    // `check` looks at what the kill left (stop -1: the whole write).
    using Step = std::function<void(const fs::path& folder)>;
    using Write = std::function<int(const fs::path& folder)>;
    using Check = std::function<void(const fs::path& folder, int stop)>;

    // Stops whose runs go side by side: the stops of a write are some
    // hundred, and each run's cost is mostly waiting for the hand-overs
    // between the child and the tracer, which a loaded machine stretches.
    static constexpr int kRunsAtOnce = 8;

    // Runs the write once to count its system-call stops, then once per
    // stop, killed there, and checks every kill in the order of the stops.
    // Returns the number of kills.
    int KillAtEveryStop(const Step& reset, const Step& prepare, const Write& write, const Check& check)
    {
        std::vector<fs::path> folders;
        for (int i = 0; i < kRunsAtOnce; ++i) {
            folders.push_back(mFolder / ("run-" + std::to_string(i)));
            fs::create_directories(folders.back());
        }
        reset(folders[0]);
        const Testing::SystemCallKillRun whole = Run(folders, prepare, write, {0}).front();
        EXPECT_EQ(whole.exitStatus, 0) << "the write did not succeed without a kill";
        EXPECT_GT(whole.stops, 0);
        check(folders[0], -1);
        int kills = 0;
        for (int first = 1; first <= whole.stops; first += kRunsAtOnce) {
            std::vector<int> stops;
            for (int stop = first; stop <= whole.stops && stop < first + kRunsAtOnce; ++stop) {
                reset(folders[stops.size()]);
                stops.push_back(stop);
            }
            const std::vector<Testing::SystemCallKillRun> runs = Run(folders, prepare, write, stops);
            for (std::size_t i = 0; i < runs.size(); ++i) {
                EXPECT_FALSE(runs[i].timedOut) << stops[i];
                if (!runs[i].killed)
                    return Kills(kills);  // the write made fewer calls this time and ended
                ++kills;
                check(folders[i], stops[i]);
                if (HasFatalFailure() || testing::Test::HasFailure())
                    return Kills(kills);
            }
        }
        return Kills(kills);
    }

    int Kills(int kills)
    {
        RecordProperty("kill_points", kills);
        return kills;
    }

    // The children are forked without the timer thread that an engine
    // context of this process starts: a lock that thread held at the fork
    // would be held for ever in a child. A child starts a thread of its own.
    static std::vector<Testing::SystemCallKillRun> Run(const std::vector<fs::path>& folders, const Step& prepare,
                                                       const Write& write, const std::vector<int>& stops)
    {
        SharedThreadTimer::StopTimerThread();
        return RunAndKillAtSystemCalls([&](int i) { prepare(folders[static_cast<std::size_t>(i)]); },
                                       [&](int i) { return write(folders[static_cast<std::size_t>(i)]); }, stops);
    }

    fs::path mFolder;
};

// Makes `root` hold what `pristine` holds again: what a run added goes and
// the files are copied anew, while the folders both have stay. A library's
// folder holds hundreds of folders (its stored objects' buckets): made
// again for every one of some hundred runs, and removed again with a
// discard of their blocks each, they cost most of the test's time, and far
// more on a loaded machine.
void LayOutAgain(const fs::path& pristine, const fs::path& root)
{
    if (!fs::is_directory(fs::symlink_status(root))) {
        fs::remove_all(root);
        fs::copy(pristine, root, fs::copy_options::recursive);
        return;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        const fs::path original = pristine / entry.path().filename();
        if (fs::is_directory(entry.symlink_status()) && fs::is_directory(fs::symlink_status(original)))
            LayOutAgain(original, entry.path());
        else
            fs::remove_all(entry.path());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(pristine)) {
        const fs::path copy = root / entry.path().filename();
        if (!fs::exists(fs::symlink_status(copy)))
            fs::copy(entry.path(), copy, fs::copy_options::recursive);
    }
}

ZarnProtocolMessage::ObjectInfo Info(const std::string& name)
{
    ZarnProtocolMessage::ObjectInfo info;
    info.set_name(name);
    info.set_uuid(std::string(16, '\x22'));
    return info;
}

TEST_F(StoredWritersKillTest, AStoredFileIsTheOldOrTheNewOne)
{
    const auto fileIn = [](const fs::path& folder) { return folder / "sound.program"; };
    const auto write = [&](const fs::path& folder, const std::string& name) {
        return StoredFile::Write(fileIn(folder), "ObjectInfo", 0, Info(name + " body"), nullptr);
    };
    const int kills = KillAtEveryStop(
        [&](const fs::path& folder) { ASSERT_TRUE(write(folder, "Old")); }, [](const fs::path&) {},
        [&](const fs::path& folder) { return write(folder, "New") ? 0 : 1; },
        [&](const fs::path& folder, int stop) {
            std::string name;
            ASSERT_TRUE(StoredFile::Read(
                fileIn(folder), StoredFile::Expected{"ObjectInfo", 0},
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
    const auto preferencesIn = [](const fs::path& folder) {
        return PreferencesFile(folder / "Quorvane.preferences", "SystemPreferences");
    };
    const auto write = [](const PreferencesFile& preferences, const std::string& name) {
        ZarnProtocolMessage::SystemPreferences message;
        message.set_server_name(name);
        return preferences.Write(message);
    };
    const int kills = KillAtEveryStop(
        [&](const fs::path& folder) {
            const PreferencesFile preferences = preferencesIn(folder);
            fs::remove(preferences.GetPath());
            fs::remove(preferences.GetBackupPath());
            ASSERT_TRUE(write(preferences, "Oldest"));
            ASSERT_TRUE(write(preferences, "Old"));
        },
        [](const fs::path&) {}, [&](const fs::path& folder) { return write(preferencesIn(folder), "New") ? 0 : 1; },
        [&](const fs::path& folder, int stop) {
            const PreferencesFile preferences = preferencesIn(folder);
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
            ASSERT_TRUE(write(preferences, "After"));
            ZarnProtocolMessage::SystemPreferences backup;
            ASSERT_TRUE(PreferencesFile(preferences.GetBackupPath(), "SystemPreferences").Read(backup) ==
                        PreferencesFile::ReadResult::kMain);
            EXPECT_EQ(backup.server_name(), read.server_name()) << "at stop " << stop;
        });
    EXPECT_GT(kills, 8);
}

TEST_F(StoredWritersKillTest, AStoredPerformanceIsTheOldOrTheNewOne)
{
    const auto fileIn = [](const fs::path& folder) { return folder / "Set.performance"; };
    // Written by a performance in an engine context of the child's own.
    const auto write = [&](const fs::path& folder, const std::string& name) {
        const fs::path file = fileIn(folder);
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
        [&](const fs::path& folder) { ASSERT_TRUE(write(folder, "Old")); }, [](const fs::path&) {},
        [&](const fs::path& folder) { return write(folder, "New") ? 0 : 1; },
        [&](const fs::path& folder, int stop) {
            Context context;
            Context::ScopedInstall install(&context);
            Mixer::Install(context);
            Performance performance("");
            ZarnProtocolMessage::ObjectInfo info;
            ASSERT_TRUE(performance.ReadFromFile(fileIn(folder).string(), &info)) << "killed at stop " << stop;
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
    const auto open = [](const fs::path& folder) {
        FileSystem::GetInstance()->SetRootPath((folder / "root").string());
        return SoundLibrary::GetInstance()->OpenDatabase();
    };
    const int kills = KillAtEveryStop(
        [&](const fs::path& folder) { LayOutAgain(pristine, folder / "root"); },
        [&](const fs::path& folder) {
            if (!open(folder))
                std::_Exit(3);
        },
        [&](const fs::path&) {
            SoundDatabase::Record example;
            example.mutable_info()->set_name("New");
            const bool updated =
                SoundLibrary::GetInstance()->UpdateMetadata(rowId, {ZarnProtocolMessage::SoundDatabase::COLUMN_NAME},
                                                            example);
            return updated ? 0 : 1;
        },
        [&](const fs::path& folder, int stop) {
            // The program's start opens the library (completing or undoing
            // what the kill left staged).
            ASSERT_TRUE(open(folder)) << "killed at stop " << stop;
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
