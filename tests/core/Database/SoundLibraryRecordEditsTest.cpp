/*
 * Exercises edits to stored sounds, where a record lives twice: as a row in the database and as a
 * file found by its UUID. The tests add records through the fixture, make one library call and
 * then read back row, file header and, in places, the message inside the file. A listener
 * registered after the setup collects the ids announced for changes, additions and removals, and
 * counts the calls that came inside a transaction. Partial failure is covered too: a missing file
 * or a refused insert must leave row and file in agreement.
 */
#include "Database/SoundLibrary.h"

#include "Database/SoundList.pb.h"
#include "Database/SQLiteSession.h"
#include "Database/SqlStatement.h"
#include "StoredRecordFixture.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"

#include <filesystem>

namespace Quorvane {

namespace SoundLibraryRecordEditsTests {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// The result of Read is not checked here. If the parse callback is never reached, the name stays
// empty and the caller's comparison with a non-empty name fails.
std::string StoredProgramName(const std::filesystem::path& path, int version)
{
    ZarnProtocolMessage::Program program;
    StoredFile::Read(path, {"Program", version},
        [&](std::string_view bytes) { return program.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())); },
        nullptr);
    return program.name();
}

class SoundLibraryRecordEditsTest : public StoredRecordFixture {};

TEST_F(SoundLibraryRecordEditsTest, ExampleRecordKeepsTheColumnsTheSelectionShares)
{
    ObjectInfo author;
    author.set_author("Ada");
    // The second argument is the seed that TestUuid and ReadInfo take later, so the file of this
    // record is found with TestUuid(1). The third is the version of the stored program.
    const long a = AddProgram("One", 1, 2, author);
    const long b = AddProgram("Two", 2, 2, author);
    const SoundLibraryBase::ColumnSet asked{Db::COLUMN_NAME, Db::COLUMN_AUTHOR};

    SoundLibraryBase::ColumnSet shared;
    Record record;
    ASSERT_TRUE(Library().GetExampleRecord(Ids({a}), asked, shared, record));
    EXPECT_EQ(shared, asked);
    EXPECT_EQ(record.info().name(), "One");

    // The names differ ("One" and "Two") while both authors are "Ada", so of the two columns asked
    // for only the author is left.
    ASSERT_TRUE(Library().GetExampleRecord(Ids({a, b}), asked, shared, record));
    EXPECT_EQ(shared, SoundLibraryBase::ColumnSet{Db::COLUMN_AUTHOR});

    // The set still holds the author column from the call before, so finding it empty proves that
    // the failing call clears it.
    EXPECT_FALSE(Library().GetExampleRecord(SparseSet<long>(), asked, shared, record));
    EXPECT_TRUE(shared.empty());
    // Fills the set again; without this the check after the unknown ids would pass on a set that
    // was already empty.
    ASSERT_TRUE(Library().GetExampleRecord(Ids({a}), asked, shared, record));
    EXPECT_FALSE(Library().GetExampleRecord(Ids({b + 10, b + 11}), asked, shared, record));
    EXPECT_TRUE(shared.empty());
}

TEST_F(SoundLibraryRecordEditsTest, StorageSizeSumsTheFilesAndFailsOnAMissingOne)
{
    const long a = AddProgram("One", 1);
    const long b = AddProgram("Two", 2);
    // Looks the file up on each call, so it gives the size on disk at that moment.
    const auto size = [&](std::uint8_t n) { return std::filesystem::file_size(Library().FindStoredObject(TestUuid(n))); };
    std::uint64_t total = 0;
    ASSERT_TRUE(Library().GetStorageSize(Ids({a, b}), total));
    EXPECT_EQ(total, size(1) + size(2));

    // Only the file goes and the row stays, so the failure comes from the missing file and not
    // from an unknown id.
    std::filesystem::remove(Library().FindStoredObject(TestUuid(2)));
    EXPECT_FALSE(Library().GetStorageSize(Ids({a, b}), total));
}

TEST_F(SoundLibraryRecordEditsTest, TagsChangeRowAndFileTogetherAndAreToldAfterTheCommit)
{
    // The list holds "warm" twice on purpose: adding must leave existing duplicates alone, and
    // removing must take both.
    ObjectInfo twice;
    twice.add_tag("warm");
    twice.add_tag("dark");
    twice.add_tag("warm");
    const long a = AddProgram("One", 1, 2, twice);
    const long b = AddProgram("Two", 2);
    CommitCheckingListener listener(Library());

    // "dark" is already on the first record and is not added again, and "new" is asked for twice
    // but added once. So warm, dark, warm becomes warm, dark, warm, new, while the second record,
    // which had no tags, ends with two.
    ASSERT_TRUE(Library().AddTag(Ids({a, b}), {"dark", "new", "new"}));
    const std::vector<std::string> added{"warm", "dark", "warm", "new"};
    const Record row = ReadRow(a);
    const ObjectInfo header = ReadInfo(1);
    EXPECT_EQ(std::vector<std::string>(row.info().tag().begin(), row.info().tag().end()), added);
    EXPECT_EQ(std::vector<std::string>(header.tag().begin(), header.tag().end()), added);
    EXPECT_EQ(ReadInfo(2).tag_size(), 2);
    // One call gives one notification that holds both ids, not one for each record.
    ASSERT_EQ(listener.changed.size(), 1u);
    EXPECT_EQ(listener.changed[0], Ids({a, b}));

    // Both "warm" entries go, so four tags become two and "dark" moves to the front.
    ASSERT_TRUE(Library().RemoveTag(Ids({a}), {"warm"}));
    EXPECT_EQ(ReadRow(a).info().tag_size(), 2);
    EXPECT_EQ(ReadInfo(1).tag_size(), 2);
    EXPECT_EQ(ReadInfo(1).tag(0), "dark");
    EXPECT_EQ(listener.insideTransaction, 0);
}

TEST_F(SoundLibraryRecordEditsTest, AFailedFileRewriteLeavesThatRecordAsItWasAndFails)
{
    const long a = AddProgram("One", 1);
    const long b = AddProgram("Two", 2);
    // With its file gone, the second record cannot be rewritten, though its row is still there.
    std::filesystem::remove(Library().FindStoredObject(TestUuid(2)));
    CommitCheckingListener listener(Library());

    // The call does not stop at all-or-nothing: the first record gets its tag in row and file, the
    // second keeps its old row, and the unknown id adds nothing. The result is false, yet the
    // listener still hears of the one record that changed.
    EXPECT_FALSE(Library().AddTag(Ids({a, b, b + 100}), {"x"}));
    EXPECT_EQ(ReadRow(a).info().tag_size(), 1);
    EXPECT_EQ(ReadRow(b).info().tag_size(), 0);
    ASSERT_EQ(listener.changed.size(), 1u);
    EXPECT_EQ(listener.changed[0], Ids({a}));

    Record example;
    example.mutable_info()->set_name("Renamed");
    // The same rule holds for metadata: the name of the first record changes although the call as
    // a whole reports failure.
    EXPECT_FALSE(Library().UpdateMetadata(Ids({a, b}), {Db::COLUMN_NAME}, example));
    EXPECT_EQ(ReadRow(a).info().name(), "Renamed");
    EXPECT_EQ(ReadRow(b).info().name(), "Two");
}

TEST_F(SoundLibraryRecordEditsTest, RenamesFollowTheNameRewriteTable)
{
    ZarnProtocolMessage::SoundList list;
    list.set_name("List");
    ZarnProtocolMessage::Program multisample;
    multisample.set_name("Inner");
    const long program = AddProgram("Prog", 1);
    // Stored as version 1, unlike the program above. Its header is renamed, but the name inside
    // its message is expected to stay "Old".
    const long oldProgram = AddProgram("Old", 2, 1);
    const long soundList = AddStored(16, "List", 3, list, "SoundList", 0);
    // A multisample's file carries no name of its own: its message stays.
    const long sample = AddStored(2, "Sample", 4, multisample, "MultiSample", 0);
    CommitCheckingListener listener(Library());
    RecordingPools pools;
    SoundLibraryServices services;
    services.pools = &pools;
    Library().InstallServices(services);

    Record example;
    example.mutable_info()->set_name("Renamed");
    ASSERT_TRUE(Library().UpdateMetadata(Ids({program, oldProgram, soundList, sample}), {Db::COLUMN_NAME}, example));
    // The pools object is local to this test, so the library must let go of its pointer before the
    // body ends and the fixture is torn down.
    Library().InstallServices({});
    // Only the two programs are reloaded, each once and in id order. The old one is included even
    // though its message kept its name; the sound list and the multisample cause no reload.
    EXPECT_EQ(pools.reloads, (std::vector<std::pair<long, std::string>>{{program, "Program"}, {oldProgram, "Program"}}));
    for (const std::uint8_t n : {1, 2, 3, 4})
        EXPECT_EQ(ReadInfo(n).name(), "Renamed");
    for (const long id : {program, oldProgram, soundList, sample})
        EXPECT_EQ(ReadRow(id).info().name(), "Renamed");
    // Three names are in play here: the row, the file's header and the message. The first two
    // follow the rename for all four records; the message follows it for the newer program and the
    // sound list only.
    EXPECT_EQ(StoredProgramName(Library().FindStoredObject(TestUuid(1)), 2), "Renamed");
    EXPECT_EQ(StoredProgramName(Library().FindStoredObject(TestUuid(2)), 1), "Old");
    ZarnProtocolMessage::SoundList stored;
    ASSERT_TRUE(StoredFile::Read(Library().FindStoredObject(TestUuid(3)), {"SoundList", 0},
        [&](std::string_view bytes) { return stored.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())); },
        nullptr));
    EXPECT_EQ(stored.name(), "Renamed");
    ZarnProtocolMessage::Program inner;
    ASSERT_TRUE(StoredFile::Read(Library().FindStoredObject(TestUuid(4)), {"MultiSample", 0},
        [&](std::string_view bytes) { return inner.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())); },
        nullptr));
    EXPECT_EQ(inner.name(), "Inner");
    ASSERT_EQ(listener.changed.size(), 1u);
    EXPECT_EQ(listener.insideTransaction, 0);
}

TEST_F(SoundLibraryRecordEditsTest, OpeningRepairsNegativeColoursInRowsAndFiles)
{
    ObjectInfo colour;
    colour.set_color_ahsv(0x80FF0000u);
    const long id = AddProgram("One", 1, 2, colour);
    // This is 0x80FF0000 read as a signed 32-bit number: 2164195328 - 4294967296 = -2130771968.
    // The statement goes straight to the table, so the file is not touched by it.
    SqlStatement statement("UPDATE SoundDatabase SET Color=-2130771968");
    Database().RequireConnection().Execute(statement);
    ASSERT_TRUE(Library().OpenDatabase());
    EXPECT_EQ(ReadRow(id).info().color_ahsv(), 0x80FF0000u);
    EXPECT_EQ(ReadInfo(1).color_ahsv(), 0x80FF0000u);
    // The column is read as 64-bit integers because there the negative and the positive form
    // differ; cut to 32 bits they would look the same.
    std::vector<std::int64_t> colours;
    Database().SelectDistinctIntegers(Db::COLUMN_COLOR, colours);
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0], 0x80FF0000LL);
}

TEST_F(SoundLibraryRecordEditsTest, DeletionRemovesRowsAndFiles)
{
    const long a = AddProgram("One", 1);
    const long b = AddStored(2, "Sample", 2, ZarnProtocolMessage::Program(), "MultiSample", 0);
    CommitCheckingListener listener(Library());

    // The second id has no record. That is no failure, and the listener is given the ids as asked
    // for, including the unknown one.
    ASSERT_TRUE(Library().DeleteSound(Ids({a, a + 50})));
    EXPECT_FALSE(std::filesystem::exists(Library().FindStoredObject(TestUuid(1))));
    Record record;
    EXPECT_FALSE(Database().SelectRecordsWhere(Db::COLUMN_ID, a, record));
    ASSERT_EQ(listener.removed.size(), 1u);
    EXPECT_EQ(listener.removed[0], Ids({a, a + 50}));

    // The empty argument does not limit the deletion to programs: the multisample, the only record
    // left, goes as well.
    ASSERT_TRUE(Library().DeleteAllSoundsForType({}));
    EXPECT_FALSE(Database().SelectRecordsWhere(Db::COLUMN_ID, b, record));
    EXPECT_FALSE(std::filesystem::exists(Library().FindStoredObject(TestUuid(2))));
    EXPECT_EQ(listener.insideTransaction, 0);
}

TEST_F(SoundLibraryRecordEditsTest, DuplicationAlignsItsResultLists)
{
    ObjectInfo protectedInfo;
    protectedInfo.set_write_protected(true);
    const long a = AddProgram("Piano", 1, 2, protectedInfo);
    CommitCheckingListener listener(Library());

    std::vector<long> ids;
    std::vector<Uuid> uuids;
    std::vector<long> failed;
    // The three inputs cover the cases: 0 is a gap that yields an empty slot and is not reported
    // as failed, the real id yields a copy, and the unknown id yields an empty slot and an entry
    // in the failed list. The call still succeeds.
    ASSERT_TRUE(Library().DuplicateSound({0, a, a + 9}, true, true, ids, uuids, failed));
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_EQ(uuids.size(), 3u);
    EXPECT_EQ(ids[0], 0);
    EXPECT_NE(ids[1], 0);
    EXPECT_EQ(ids[2], 0);
    EXPECT_TRUE(uuids[0].IsNull());
    EXPECT_FALSE(uuids[1].IsNull());
    EXPECT_TRUE(uuids[2].IsNull());
    EXPECT_EQ(failed, std::vector<long>{a + 9});
    ASSERT_EQ(listener.added.size(), 1u);
    // Listeners get only the id of the real copy, without the zeros that keep the result lists
    // aligned.
    EXPECT_EQ(listener.added[0], Ids({ids[1]}));
    EXPECT_EQ(listener.insideTransaction, 0);

    const Record copy = ReadRow(ids[1]);
    EXPECT_EQ(copy.info().name(), "Piano_2");
    EXPECT_FALSE(copy.info().write_protected());
    EXPECT_TRUE(ReadRow(a).info().write_protected());
    ObjectInfo copyInfo;
    ASSERT_TRUE(StoredFile::ReadObjectInfo(Library().FindStoredObject(uuids[1]), copyInfo));
    // The copy's header must carry the new UUID; with the source's UUID, row and file would name
    // different objects.
    EXPECT_EQ(copyInfo.uuid(), uuids[1].ToBuffer());
    EXPECT_EQ(copyInfo.name(), "Piano_2");

    // With both flags off the copy keeps name and write protection. The result lists are reused,
    // so index 0 is right only because the call replaces their old contents.
    ASSERT_TRUE(Library().DuplicateSound({a}, false, false, ids, uuids, failed));
    EXPECT_EQ(ReadRow(ids[0]).info().name(), "Piano");
    EXPECT_TRUE(ReadRow(ids[0]).info().write_protected());
}

TEST_F(SoundLibraryRecordEditsTest, AFailedDuplicationLeavesNoCopyAndTellsNobody)
{
    const long a = AddProgram("Piano", 1);
    // The trigger makes inserts into the table fail, so it has to be created after the source
    // record has been added.
    Database().RequireConnection().Execute(SqlStatement(
        "CREATE TRIGGER refuse BEFORE INSERT ON SoundDatabase BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    CommitCheckingListener listener(Library());
    std::vector<long> ids;
    std::vector<Uuid> uuids;
    std::vector<long> failed;
    EXPECT_FALSE(Library().DuplicateSound({a}, false, false, ids, uuids, failed));
    EXPECT_TRUE(listener.added.empty());
    // One file, the source's own, must be left under the data folder; a second would be a copy
    // without a row.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Library().GetDataFolder()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST_F(SoundLibraryRecordEditsTest, TheToolsSeeRowsAndFilesInStep)
{
    const long id = AddProgram("Prog", 1);
    ASSERT_TRUE(Library().AddTag(Ids({id}), {"warm"}));
    Record example;
    example.mutable_info()->set_name("Renamed");
    ASSERT_TRUE(Library().UpdateMetadata(Ids({id}), {Db::COLUMN_NAME}, example));

    const std::string database = Library().GetDatabaseFile().string();
    const TestSupport::ToolRun check = TestSupport::RunSqliteTool(database, "PRAGMA integrity_check;");
    EXPECT_EQ(check.Lines(), std::vector<std::string>{"ok"});
    const TestSupport::ToolRun row =
        TestSupport::RunSqliteTool(database, "SELECT Name, Tag FROM SoundDatabase WHERE ID=" + std::to_string(id) + ";");
    // The tool puts "|" between columns, and the tag column ends its tag with a semicolon, so one
    // tag reads "warm;".
    EXPECT_EQ(row.Lines(), std::vector<std::string>{"Renamed|warm;"});

    // The stored file's frames, as protoc decodes them.
    const std::filesystem::path path = Library().FindStoredObject(TestUuid(1));
    std::string programBytes;
    ObjectInfo info;
    // The view is copied into a string because the bytes are needed after the callback has
    // returned. The same call fills the header, whose size is used next.
    ASSERT_TRUE(StoredFile::Read(path, {"Program", 2},
        [&](std::string_view bytes) { programBytes.assign(bytes); return true; }, &info));
    const std::string file = ReadFile(path);
    // The header is the last part of the file, so its serialized size counted back from the end
    // gives its start: in a file of 100 bytes with a 30 byte header, it begins at offset 70.
    const std::string infoBytes = file.substr(file.size() - info.ByteSizeLong());
    const std::string program = TestSupport::DecodeWithProtoc(programBytes, "ZarnProtocolMessage.Program", "Bank/Program.proto");
    EXPECT_NE(program.find("name: \"Renamed\""), std::string::npos) << program;
    const std::string header = TestSupport::DecodeWithProtoc(infoBytes, "ZarnProtocolMessage.ObjectInfo", "Storage/ObjectInfo.proto");
    EXPECT_NE(header.find("name: \"Renamed\""), std::string::npos) << header;
    EXPECT_NE(header.find("tag: \"warm\""), std::string::npos) << header;
}

} // namespace SoundLibraryRecordEditsTests
} // namespace Quorvane
