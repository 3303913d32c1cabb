/*
 * Checks the record lookup that program changes use against a real sound library: rows are found
 * by id, stored files by UUID. The fixture supplies the library, and the object under test is
 * given no reference to it, so deleting the singleton is enough to test the case without one.
 */
#include "Bank/ProgramChangeLibraryRecords.h"

#include <gtest/gtest.h>

#include <string>

#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "core/Database/SoundLibraryFixture.h"

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

Uuid MakeUuid(std::uint8_t seed)
{
    Uuid::Bytes bytes{};
    // Consecutive bytes from the seed, wrapping past 255: seed 7 gives 7, 8, 9 and so on, seed 40
    // a different UUID.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i);
    return Uuid(bytes);
}

class ProgramChangeLibraryRecordsTest : public SoundLibraryFixture {
protected:
    ProgramChangeLibraryRecords records;
};

TEST_F(ProgramChangeLibraryRecordsTest, ReadsARecordByRowIdAndAStoredFileByUuid)
{
    ASSERT_TRUE(Library().OpenDatabase());
    const Uuid uuid = MakeUuid(7);
    const long rowId = AddRecord(Db::DATA_TYPE_PROGRAM, "Lead", uuid);
    ASSERT_GT(rowId, 0);
    // The explicit length, 14 + 1 + 11 = 26, keeps the text after the zero byte, which a plain
    // literal would lose.
    const std::string image("stored program\0with a zero", 26);
    WriteFile(Library().FindStoredObject(uuid), image);

    ProgramChangeRecords::Record record;
    ASSERT_TRUE(records.SelectRecord(rowId, record));
    EXPECT_EQ(record.id(), rowId);
    EXPECT_EQ(record.info().name(), "Lead");
    EXPECT_EQ(record.data_type(), Db::DATA_TYPE_PROGRAM);
    std::string read;
    ASSERT_TRUE(records.ReadStoredObject(uuid, read));
    EXPECT_EQ(read, image);

    // Nothing is found for what the library does not hold; the outputs stay.
    record.Clear();
    // A marker that shows whether a failed read touches its output.
    read = "unchanged";
    EXPECT_FALSE(records.SelectRecord(rowId + 1, record));
    EXPECT_FALSE(records.SelectRecord(0, record));
    EXPECT_FALSE(records.ReadStoredObject(MakeUuid(40), read));
    EXPECT_FALSE(records.ReadStoredObject(Uuid(), read));
    EXPECT_EQ(read, "unchanged");
}

TEST_F(ProgramChangeLibraryRecordsTest, WithoutALibraryNothingIsFound)
{
    SoundLibrary::DeleteInstance();
    ProgramChangeRecords::Record record;
    std::string read;
    EXPECT_FALSE(records.SelectRecord(1, record));
    EXPECT_FALSE(records.ReadStoredObject(MakeUuid(7), read));
}

} // namespace
} // namespace Quorvane
