/*
 * Checks that product settings survive a restart through one file in a folder, with a second file
 * keeping the previous write. A test changes parameters on one root object, or plants a file by
 * hand, then reads the folder into a fresh root object and compares values. Reading first tries
 * the main file, then the backup, and with neither usable it reports false and puts the parameters
 * at their defaults.
 */
#include "Products/Tessal8/Product/Tessal8RootObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Products/Common/MainLib/RootObjectSettingsFile.h"
#include "RootObjectFixture.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/StoredFile.h"

namespace Quorvane {
namespace {

using Tessal8::RootObject;
using Testing::CountingRootObject;

class Tessal8ProductSettingsTest : public Testing::RootObjectFixture {
protected:
    void SetUp() override
    {
        RootObjectFixture::SetUp();
        mFolder = (mRoot / "Settings").string();
        mFile = std::filesystem::path(mFolder) / "tessaloom.settings";
        mBackup = std::filesystem::path(mFolder) / "tessaloom.settings.bak";
    }

    // The explicit std::int32_t picks the integer form of ParameterValue, which these parameters
    // are set with.
    static void Set(Object& parameter, int value)
    {
        parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
    }

    std::string mFolder;
    // The product code receives only the folder and chooses the file names itself. Both names are
    // spelled out here, so they must change together with the product's.
    std::filesystem::path mFile;
    std::filesystem::path mBackup;
};

TEST_F(Tessal8ProductSettingsTest, WrittenSettingsAreAStoredProductFileThatTheNextStartReads)
{
    {
        // The inner block destroys this root object before the next one is made, so the values
        // read later can only have come from disk.
        CountingRootObject root;
        root.RecallDefaults();
        Set(root.GetDisplayBrightness(), 30);
        Set(root.GetMidiCCAssignObject().GetScaleSelect(), 21);
        ASSERT_TRUE(Tessal8::WriteProductSettings(root, mFolder));
    }
    EXPECT_EQ(RootObjectSettingsFile::GetPath(mFolder, "tessaloom"), mFile);
    ZarnProtocolMessage::FileInfo header;
    ASSERT_TRUE(StoredFile::ReadHeader(mFile, header));
    ASSERT_GE(header.payload_info_size(), 1);
    EXPECT_EQ(header.payload_info(0).type(), "Product");
    EXPECT_EQ(header.payload_info(0).version(), 0);
    ZarnProtocolMessage::Tessal8::Product stored;
    ASSERT_TRUE(ReadMessageFromFile(mFile, stored, "Product", 0, nullptr));
    EXPECT_FLOAT_EQ(stored.common().display_brightness_unsigned_percent().value(), 30.0f);
    // A first write has no earlier file to keep, so no backup may appear.
    EXPECT_FALSE(std::filesystem::exists(mBackup));

    CountingRootObject restarted;
    ASSERT_TRUE(Tessal8::ReadProductSettings(restarted, mFolder));
    EXPECT_EQ(restarted.GetDisplayBrightness().GetIntValue(), 30);
    EXPECT_EQ(restarted.GetMidiCCAssignObject().GetScaleSelect().GetIntValue(), 21);
    // Restoring values must not itself count as a write on the root object.
    EXPECT_EQ(restarted.writes, 0);
}

TEST_F(Tessal8ProductSettingsTest, TheBackupHoldsThePreviousFileAndStandsInForADamagedOne)
{
    CountingRootObject root;
    root.RecallDefaults();
    Set(root.GetDisplayBrightness(), 10);
    ASSERT_TRUE(Tessal8::WriteProductSettings(root, mFolder));
    // The first write stored 10. This one stores 20 in the main file and leaves the file with 10
    // as the backup.
    Set(root.GetDisplayBrightness(), 20);
    ASSERT_TRUE(Tessal8::WriteProductSettings(root, mFolder));
    ASSERT_TRUE(std::filesystem::exists(mBackup));
    ZarnProtocolMessage::Tessal8::Product backup;
    ASSERT_TRUE(ReadMessageFromFile(mBackup, backup, "Product", 0, nullptr));
    EXPECT_FLOAT_EQ(backup.common().display_brightness_unsigned_percent().value(), 10.0f);

    // Truncation destroys the copy holding 20, so the restart has to come up with 10 from the
    // backup.
    std::ofstream(mFile, std::ios::binary | std::ios::trunc) << "damaged";
    CountingRootObject restarted;
    ASSERT_TRUE(Tessal8::ReadProductSettings(restarted, mFolder));
    EXPECT_EQ(restarted.GetDisplayBrightness().GetIntValue(), 10);
    // The backup was copied back over the damaged file.
    ZarnProtocolMessage::Tessal8::Product restored;
    EXPECT_TRUE(ReadMessageFromFile(mFile, restored, "Product", 0, nullptr));
}

TEST_F(Tessal8ProductSettingsTest, UnreadableSettingsLeaveTheDefaults)
{
    struct Case {
        const char* label;
        void (*make)(const std::filesystem::path& file);
    };
    const Case cases[] = {
        {"no file", [](const std::filesystem::path&) {}},
        {"another payload type",
         [](const std::filesystem::path& file) {
             // The message itself is valid. Only its type label differs, so the label alone must
             // make the read fail.
             ASSERT_TRUE(WriteMessageToFile(file, ZarnProtocolMessage::Tessal8::Product(), "SystemPreferences", 0,
                                            nullptr, true));
         }},
        {"bytes that do not parse",
         [](const std::filesystem::path& file) {
             // The loop has just removed the folder, and an output stream does not create missing
             // directories.
             std::filesystem::create_directories(file.parent_path());
             std::ofstream(file, std::ios::binary) << "Zarn and nothing else";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removing the whole folder also removes any backup, which could otherwise stand in for
        // the bad file.
        std::filesystem::remove_all(mFolder);
        c.make(mFile);
        CountingRootObject root;
        // 45 differs from the default of 100, so finding 100 afterwards shows that the failed read
        // reset the value and did not just leave it alone.
        Set(root.GetDisplayBrightness(), 45);
        EXPECT_FALSE(Tessal8::ReadProductSettings(root, mFolder));
        EXPECT_EQ(root.GetDisplayBrightness().GetIntValue(), 100);
        EXPECT_EQ(root.GetMidiCCAssignObject().GetScaleSelect().GetIntValue(), 9);
    }
}

} // namespace
} // namespace Quorvane
