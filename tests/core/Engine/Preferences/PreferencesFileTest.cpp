/*
 * Exercises PreferencesFile on real files in a temporary folder: a message is written, read back
 * through both forms of Read, and then the main file and its backup are damaged one after the
 * other. The callback form takes a prototype and hands the parsed message to a function; the
 * result tells which of the two files supplied it. Each step builds on what the previous one left
 * on disk, so their order matters.
 */
#include "Engine/Preferences/PreferencesFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Engine/SystemPreferences.pb.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;

class PreferencesFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time in separate folders.
        mRoot = fs::temp_directory_path() / ("preferences-file-test-" + std::to_string(::getpid()));
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
    }
    void TearDown() override { fs::remove_all(mRoot); }

    fs::path mRoot;
};

TEST_F(PreferencesFileTest, ReadingParsesIntoAnArenaMessageAndAppliesOnlyWholeFiles)
{
    PreferencesFile file(mRoot / "Quorvane.preferences", "SystemPreferences");
    ZarnProtocolMessage::SystemPreferences written;
    written.set_server_name("Stage Left");
    written.mutable_auto_power_off_minutes()->set_value(240);
    ASSERT_TRUE(file.Write(written));

    int applied = 0;
    std::string name;
    const auto apply = [&](const google::protobuf::Message& parsed) {
        ++applied;
        EXPECT_NE(parsed.GetArena(), nullptr);
        // The message lives on an arena, so the name is copied out here instead of keeping a
        // reference to it.
        name = static_cast<const ZarnProtocolMessage::SystemPreferences&>(parsed).server_name();
    };
    const auto& prototype = ZarnProtocolMessage::SystemPreferences::default_instance();
    EXPECT_EQ(file.Read(prototype, apply), PreferencesFile::ReadResult::kMain);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(name, "Stage Left");

    // The plain form copies into the caller's message.
    ZarnProtocolMessage::SystemPreferences copy;
    EXPECT_EQ(file.Read(copy), PreferencesFile::ReadResult::kMain);
    EXPECT_EQ(copy.auto_power_off_minutes().value(), 240);

    // A second write keeps the first as the backup; a damaged file falls
    // back to it; with both damaged nothing is applied.
    ASSERT_TRUE(file.Write(written));
    // Writing around PreferencesFile damages the main file alone; going through Write would also
    // touch the backup.
    std::ofstream(file.GetPath(), std::ios::binary | std::ios::trunc) << "not a stored file";
    applied = 0;
    EXPECT_EQ(file.Read(prototype, apply), PreferencesFile::ReadResult::kBackup);
    EXPECT_EQ(applied, 1);
    std::ofstream(file.GetPath(), std::ios::binary | std::ios::trunc) << "damaged";
    std::ofstream(file.GetBackupPath(), std::ios::binary | std::ios::trunc) << "damaged";
    applied = 0;
    EXPECT_EQ(file.Read(prototype, apply), PreferencesFile::ReadResult::kNone);
    EXPECT_EQ(applied, 0);
}

} // namespace
} // namespace Quorvane
