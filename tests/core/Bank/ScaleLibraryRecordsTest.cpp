/*
 * Checks how scale records are listed, found by UUID and read as serialized messages from a real
 * sound database. The records come from two sources: scales written one by one with their own
 * stored file, and an item inside a factory collection file. Listing and finding work on the
 * database records alone, while reading also needs a stored file that holds a scale. The records
 * object is given no library, so it follows whichever library instance exists at the time of a
 * call, and without an open database it finds nothing.
 */
#include "Bank/ScaleLibraryRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Bank/Scale.h"
#include "Bank/Scale.pb.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/StoredFile.h"
#include "System/FileSystem.h"
#include "TestScaleRecords.h"
#include "core/Database/SoundLibraryFixture.h"

namespace Quorvane {
namespace ScaleLibraryRecordsTests {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Bytes that matter to SQL text in the UUIDs: quotes, ";", "-", "%", "_",
// NUL.
const Uuid kQuoted = Uuid::Parse("27272227-3b2d-2d25-5f00-272727272727");
// Differs from the UUID above in its last byte only. A lookup that stopped at a quote or at the
// NUL byte would confuse the two.
const Uuid kQuotedToo = Uuid::Parse("27272227-3b2d-2d25-5f00-272727272728");
const Uuid kProgram = Uuid::Parse("00000000-1111-2222-3333-444444444444");
const Uuid kWithoutFile = Uuid::Parse("00000000-1111-2222-3333-555555555555");
const Uuid kProgramFile = Uuid::Parse("00000000-1111-2222-3333-666666666666");
const Uuid kUnknown = Uuid::Parse("00000000-1111-2222-3333-777777777777");

// A maker collection file of scales: the `Scale` payload and the metadata's.
std::string MakeScaleCollection(const std::vector<ZarnProtocolMessage::Scale>& scales)
{
    ZarnProtocolMessage::FileInfo header = NewFileInfo();
    // The header announces the payloads in the order in which their frames follow: all scales
    // first, then one info for each, with equal counts.
    AddPayload(header, "Scale", ZarnProtocolMessage::Scale::CURRENT_VERSION, static_cast<int>(scales.size()));
    AddPayload(header, StoredFile::kObjectInfoType, 0, static_cast<int>(scales.size()));
    std::string bytes(StoredFile::kMagic);
    // Each message is preceded by its length in four bytes, lowest byte first. A length of 300
    // (0x012C) is written as 2C 01 00 00.
    const auto frame = [&bytes](const std::string& message) {
        const auto size = static_cast<std::uint32_t>(message.size());
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
        bytes += message;
    };
    frame(header.SerializeAsString());
    for (const ZarnProtocolMessage::Scale& scale : scales)
        frame(scale.SerializeAsString());
    for (const ZarnProtocolMessage::Scale& scale : scales) {
        ZarnProtocolMessage::ObjectInfo info;
        info.set_name(scale.name());
        frame(info.SerializeAsString());
    }
    return bytes;
}

// Over a real sound database: scales written through the library's write
// path and a factory collection, beside records of other kinds.
class ScaleLibraryRecordsTest : public SoundLibraryFixture {
protected:
    void SetUp() override
    {
        SoundLibraryFixture::SetUp();
        ASSERT_TRUE(Library().OpenDatabase());
    }

    // Written as a scale writes itself: the record and its stored file.
    std::int64_t WriteScale(const Uuid& uuid, const ZarnProtocolMessage::Scale& message)
    {
        Scale scale;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(scale.ReadFromBuffer(message.SerializeAsString()));
        return scale.WriteToDatabase(0, &uuid);
    }

    static std::string Read(ScaleLibraryRecords& records, std::int64_t rowId)
    {
        // The marker shows that a failed read leaves the output string alone. The helper then
        // reports the failure as an empty string, which the case tables use for "not readable".
        std::string message = "untouched";
        if (!records.ReadScaleRecord(rowId, message)) {
            EXPECT_EQ(message, "untouched");
            return {};
        }
        return message;
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    ScaleLibraryRecords records;
};

TEST_F(ScaleLibraryRecordsTest, FindsTheScaleRecordsAndReadsTheirMessages)
{
    const ZarnProtocolMessage::Scale half = OctaveWithSecondEntry("Half", 0.5f);
    const ZarnProtocolMessage::Scale quarter = OctaveWithSecondEntry("Quarter", 0.25f);
    const std::int64_t program = AddRecord(Db::DATA_TYPE_PROGRAM, "Lead", kProgram);
    const std::int64_t first = WriteScale(kQuoted, half);
    const std::int64_t second = WriteScale(kQuotedToo, quarter);
    // A scale record whose file is missing, one whose file is a program's.
    const std::int64_t withoutFile = AddRecord(Db::DATA_TYPE_SCALE, "Gone", kWithoutFile);
    const std::int64_t programFile = AddRecord(Db::DATA_TYPE_SCALE, "Not A Scale", kProgramFile);
    ZarnProtocolMessage::ObjectInfo body;
    std::string image;
    // A well-formed stored file, but of the type "Program", so the read has to refuse it for its
    // type and not for damage.
    ASSERT_TRUE(StoredFile::Serialize(image, "Program", 0, body, nullptr));
    WriteFile(Library().FindStoredObject(kProgramFile), image);
    // Item 1 of a factory collection of scales.
    const Uuid collection = MakerUuid(3, 7, 8, 0xFFFFFFFF);
    // Shares the first three numbers with the collection's UUID and differs in the last, which is
    // the item's place in the file. Places count from 0, so item 1 of {quarter, half} is the half
    // scale.
    const Uuid factoryItem = MakerUuid(3, 7, 8, 1);
    WriteFile(Library().FindStoredObject(collection), MakeScaleCollection({quarter, half}));
    const std::int64_t factory = AddRecord(Db::DATA_TYPE_SCALE, "Factory Half", factoryItem);
    AddRecord(Db::DATA_TYPE_PERFORMANCE, "Song", MakerUuid(3, 7, 5, 2));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);

    // The list goes by the kind of the record and does not look at files, so the two unreadable
    // scale records are in it. The program and the performance are not.
    EXPECT_EQ(records.GetScaleRowIds(), (std::vector<std::int64_t>{first, second, withoutFile, programFile, factory}));

    struct Case {
        const char* what;
        Uuid uuid;
        std::int64_t rowId;
        std::string message;
    };
    // Finding by UUID does not check the kind: the program's UUID gives the program's row, and
    // only the read turns it down. Row 0 stands for "not found", and reading it fails as well.
    const Case cases[] = {
        {"a written scale", kQuoted, first, half.SerializeAsString()},
        {"a written scale one byte away", kQuotedToo, second, quarter.SerializeAsString()},
        {"a factory item", factoryItem, factory, half.SerializeAsString()},
        {"a scale record without its file", kWithoutFile, withoutFile, ""},
        {"a scale record over another kind's file", kProgramFile, programFile, ""},
        {"another kind's record", kProgram, program, ""},
        {"a UUID that no record has", kUnknown, 0, ""},
        {"the null UUID", Uuid(), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(records.FindScaleRowId(c.uuid), c.rowId);
        EXPECT_EQ(Read(records, c.rowId), c.message);
    }
    // A row id beyond the last record that was added fails like the others.
    EXPECT_EQ(Read(records, factory + 100), "");
}

TEST_F(ScaleLibraryRecordsTest, WithoutAnOpenDatabaseNothingIsFound)
{
    const std::int64_t rowId = WriteScale(kQuoted, OctaveWithSecondEntry("Half", 0.5f));
    // Proves that the record exists, so the empty results below come from the missing library and
    // not from a failed write.
    ASSERT_GT(rowId, 0);
    SoundLibrary::DeleteInstance();
    EXPECT_TRUE(records.GetScaleRowIds().empty());
    EXPECT_EQ(records.FindScaleRowId(kQuoted), 0);
    EXPECT_EQ(Read(records, rowId), "");
    // A library that could not open its database (a folder where its file
    // belongs) holds none.
    FileSystem::GetInstance()->SetRootPath(mFolder.File("unopenable"));
    std::filesystem::create_directories(std::filesystem::path(mFolder.File("unopenable")) / "Internal" / "Database" /
                                        "quorvane.db");
    // Unlike the step above, a library instance exists here but has no database, which is a
    // separate path to the same empty results.
    ASSERT_FALSE(SoundLibrary::GetInstance()->OpenDatabase());
    EXPECT_TRUE(records.GetScaleRowIds().empty());
    EXPECT_EQ(records.FindScaleRowId(kQuoted), 0);
}

} // namespace ScaleLibraryRecordsTests
} // namespace Quorvane
