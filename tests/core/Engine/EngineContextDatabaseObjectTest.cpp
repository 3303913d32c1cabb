/*
 * Writes a set list through the sound library and checks it from several sides: the database row
 * as the sqlite3 tool prints it, the stored file read into a new object, and both again after the
 * context and library have been torn down and rebuilt. The fixture first puts a user bank and an
 * unreferenced stored file on disk, so the library meets them when the test calls Build. The row
 * id and uuid taken at the write tie the later checks together, and set lists are created only
 * while the context is installed.
 */
#include "Engine/EngineContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Database/FixedSizeSoundList.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Database/UuidText.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/ObjectInfo.pb.h"
#include "TestSupport/ToolRun.h"
#include "core/Engine/EngineContextSandbox.h"

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using SetList = FixedSizeSoundList<64>;
using Testing::ReadBytes;

// What the sqlite3 tool prints for a statement on the file (list mode, "|"
// between columns), with "(the tool failed)" after it when it fails.
std::string RunSqliteTool(const std::string& file, const std::string& sql)
{
    return TestSupport::RunSqliteTool(file, sql).Transcript();
}

// The sandbox holds a user bank, a stored file and the library's folders.
class EngineContextDatabaseObjectTest : public Testing::EngineContextSandbox {
protected:
    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        // An ASSERT in the base SetUp returns only from that function, so without this check the
        // bank would be written under an mRoot that may be empty.
        if (HasFatalFailure())
            return;

        QuorvaneTools::BankContent bank;
        bank.owner = 2;
        bank.bankNumber = 3;
        bank.samples.push_back(QuorvaneTools::SampleContent{});
        bank.multisamples.push_back({"Sine", {QuorvaneTools::KeyZoneContent{}}, 0});
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteBank(mRoot.string(), bank, QuorvaneTools::Damage::None, nullptr, &error))
            << error;
        // Built from the same owner 2 and number 3 as the bank above; if the two drift apart,
        // GetCollection in the test finds nothing.
        mCollection = Uuid(QuorvaneTools::BankIdentifier(2, 3, QuorvaneTools::kIdentifierKindIndex,
            QuorvaneTools::kIdentifierPositionBank));

        // A stored file that no row names yet.
        mLooseFile = mRoot / "Internal" / "Database" / "Data" / "loose.soundlist";
        std::filesystem::create_directories(mLooseFile.parent_path());
        std::ofstream(mLooseFile, std::ios::binary) << "kept as it is";
    }

    std::filesystem::path mLooseFile;
    Uuid mCollection;
};

TEST_F(EngineContextDatabaseObjectTest, AWrittenSoundListShowsInTheToolReadsBackAndSurvivesARestart)
{
    SoundLibrary* library = Build();
    ASSERT_NE(library, nullptr);
    SoundLibrary::CollectionEntry entry;
    ASSERT_TRUE(library->GetCollection(mCollection, entry));
    EXPECT_EQ(entry.vendorName, "User");
    // The flag is flipped rather than set to a fixed value, so the check after the restart cannot
    // pass on the value it began with. entry still holds the old value here, which makes preload
    // the new one.
    ASSERT_TRUE(library->SetCollectionPreload(mCollection, !entry.preload));
    const bool preload = !entry.preload;

    Db::Record program;
    program.set_data_type(Db::DATA_TYPE_PROGRAM);
    program.mutable_info()->set_name("Grand");
    program.mutable_info()->set_uuid(Uuid::Parse("6e1f8a52-0c1d-4b7e-9a55-3f2e1d0c9b8a").ToBuffer());
    const std::int64_t programRow = library->GetDatabase()->WriteRecordGetRowId(program);

    std::int64_t row = 0;
    Uuid uuid;
    {
        // The block destroys the list before the install, and both before Restart replaces the
        // installed context.
        Context::ScopedInstall install(mContext.get());
        SetList list("Set List");
        list.GetNameParameter().SetValue(ParameterValue("Tour"), Object::DIRECT);
        list.GetItem(0)->SetValue(ParameterValue(programRow), Object::DIRECT);
        row = list.WriteToDatabase(0, nullptr);
        ASSERT_NE(row, 0);
        uuid = list.GetCopiedFromDatabaseUuid();
        ASSERT_FALSE(uuid.IsNull());
    }

    // The creation time differs from run to run, so the query asks only whether it is above 0. For
    // row 2 the tool would print 2|16|Tour|m52730|, the uuid in base64, then |1.
    const std::string query = "SELECT ID, DataType, Name, Product, UUID, CreatedDateTime > 0 FROM SoundDatabase "
                              "WHERE ID = " + std::to_string(row);
    const std::string shown = RunSqliteTool(DatabaseFile(), query);
    EXPECT_EQ(shown, std::to_string(row) + "|16|Tour|m52730|" + UuidToBase64Text(uuid) + "|1\n");

    const std::filesystem::path stored = library->FindStoredObject(uuid);
    ASSERT_TRUE(std::filesystem::is_regular_file(stored));
    const std::string storedBytes = ReadBytes(stored);
    {
        Context::ScopedInstall install(mContext.get());
        SetList read("Read");
        ZarnProtocolMessage::ObjectInfo info;
        ASSERT_TRUE(read.ReadFromFile(stored.string(), &info));
        EXPECT_EQ(read.GetNameParameter().GetRawValue(), "Tour");
        EXPECT_EQ(read.GetItem(0)->GetRawValue(), programRow);
        // Item 1 was never set, and an untouched slot reads back as 0.
        EXPECT_EQ(read.GetItem(1)->GetRawValue(), 0);
        EXPECT_EQ(Uuid::FromBuffer(info.uuid()), uuid);
    }

    // A restart: the context and the library go, and come back.
    library = Restart();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(RunSqliteTool(DatabaseFile(), query), shown);
    // The two rows are the program and the set list: neither the bank's contents nor the loose
    // file gained a row on either start.
    EXPECT_EQ(RunSqliteTool(DatabaseFile(), "SELECT COUNT(*) FROM SoundDatabase"), "2\n");
    ASSERT_TRUE(library->GetCollection(mCollection, entry));
    EXPECT_EQ(entry.preload, preload);
    EXPECT_EQ(ReadBytes(stored), storedBytes);
    EXPECT_EQ(ReadBytes(mLooseFile), "kept as it is");
    {
        Context::ScopedInstall install(mContext.get());
        SetList loaded("Loaded");
        ASSERT_TRUE(loaded.CopyFromDatabase(row, Object::DIRECT));
        EXPECT_EQ(loaded.GetNameParameter().GetRawValue(), "Tour");
        EXPECT_EQ(loaded.GetItem(0)->GetRawValue(), programRow);
        EXPECT_EQ(loaded.GetCopiedFromDatabaseRowId(), row);
    }
}

} // namespace
} // namespace Quorvane
