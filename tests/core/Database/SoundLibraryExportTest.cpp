/*
 * Exercises the export side of the sound library: how file and folder names are formed, which
 * target folders are accepted, and what is written there. Tests add rows with stored files, export
 * them by row id or all at once, and compare the resulting file list and bytes with the stored
 * originals. A fixed clock makes dated folder names predictable. ExportLibrary and ExportAll
 * report through a count that the caller owns, so a test that calls twice must decide whether to
 * reset it.
 */
#include "Database/SoundLibrary.h"

#include "StoredRecordFixture.h"
#include "System/FileSystem.h"

#include <filesystem>

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

std::tm JanuaryMorning()
{
    // tm_year counts from 1900 and tm_mon from 0, so these fields mean 31 January 2024, 09:30:00,
    // and the folder name becomes 20240131_093000.
    std::tm time{};
    time.tm_year = 2024 - 1900;
    time.tm_mon = 0;
    time.tm_mday = 31;
    time.tm_hour = 9;
    time.tm_min = 30;
    time.tm_sec = 0;
    return time;
}

} // namespace

class SoundLibraryExportTest : public StoredRecordFixture {
protected:
    void SetUp() override
    {
        StoredRecordFixture::SetUp();
        Library().SetExportClock(&JanuaryMorning);
        std::filesystem::create_directories(External());
    }
    void TearDown() override
    {
        Library().SetExportClock({});
        StoredRecordFixture::TearDown();
    }

    std::filesystem::path External() const { return FileSystem::GetInstance()->GetExternalPath(); }

    // Every file below the folder, by path relative to it.
    static std::vector<std::string> Files(const std::filesystem::path& folder)
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(std::filesystem::relative(entry.path(), folder).string());
        // Directory iteration has no fixed order, so the list is sorted before anyone compares it.
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(SoundLibraryExportTest, BaseNamesAndFolders)
{
    struct Case {
        std::string name;
        std::uint32_t index;
        std::string additionalType;
        std::string expected;
    };
    // The index is padded to three digits, while 1234 keeps its four. All characters of the third
    // name are dropped, which leaves 007_. In the fourth, the dot and the colon go but the space
    // in the name stays, whereas the additional type loses its space: 000_Ab c_SplitType.
    const Case cases[] = {
        {"Piano", 7, "", "007_Piano"},
        {"Piano", 1234, "", "1234_Piano"},
        {"\"#@,;:<>*^|?\\/.", 7, "", "007_"},
        {"A.b: c", 0, "Split Type", "000_Ab c_SplitType"},
    };
    for (const Case& c : cases) {
        ObjectInfo info;
        info.set_name(c.name);
        info.set_index_in_collection(c.index);
        if (!c.additionalType.empty())
            info.add_additional_type(c.additionalType);
        EXPECT_EQ(SoundLibrary::GetExportBaseName(info), c.expected) << c.name;
    }
    // Without a collection name the folder comes back unchanged. With one, a sub-folder is added
    // whose name loses the same kind of characters, here the colon.
    ObjectInfo info;
    EXPECT_EQ(SoundLibrary::GetExportSubfolder("/x", info), std::filesystem::path("/x"));
    info.set_collection_name("My: Bank");
    EXPECT_EQ(SoundLibrary::GetExportSubfolder("/x", info), std::filesystem::path("/x/My Bank"));
}

TEST_F(SoundLibraryExportTest, DatedFolderFromTheClock)
{
    const std::filesystem::path dated = External() / "Export" / "20240131_093000";
    EXPECT_EQ(Library().GetDatedExportFolder(JanuaryMorning()), dated);
    // A path of one name, with or without a leading slash, leads to the dated folder.
    // /media/usb/Library has more parts and is kept as given.
    for (const char* folder : {"", "usb", "/usb", "Library", "/Library"})
        EXPECT_EQ(Library().GetExportFolder(folder), dated) << folder;
    EXPECT_EQ(Library().GetExportFolder(std::filesystem::path("") / "Library"), dated);
    EXPECT_EQ(Library().GetExportFolder(std::filesystem::path("/media/usb") / "Library"),
              std::filesystem::path("/media/usb/Library"));
}

TEST_F(SoundLibraryExportTest, ExportCopiesWholeFilesUnderReadableNames)
{
    ObjectInfo bank;
    bank.set_collection_name("Bank A");
    bank.set_index_in_collection(3);
    const long a = AddProgram("Piano", 1, 2, bank);
    // The same collection, index and name: the later copy replaces the
    // earlier one and both count.
    const long b = AddProgram("Piano", 2, 2, bank);
    const long c = AddProgram("Organ", 3);
    const long missing = AddProgram("Gone", 4);
    // The row stays while its file is gone. Such an object is passed over without failing the
    // export, so 3 of the 4 ids are counted.
    std::filesystem::remove(Library().FindStoredObject(TestUuid(4)));

    SoundLibrary::ExportOptions options;
    options.folder = External() / "out" / "here";
    int count = 0;
    ASSERT_TRUE(Library().ExportLibrary(Ids({a, b, c, missing}), options, count, true));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Files(options.folder), (std::vector<std::string>{"000_Organ.program", "Bank A/003_Piano.program"}));
    // Both Piano programs map to 003_Piano.program. The bytes must be those of UUID 2, the one
    // written last.
    EXPECT_EQ(ReadFile(options.folder / "Bank A" / "003_Piano.program"),
              ReadFile(Library().FindStoredObject(TestUuid(2))));
    EXPECT_EQ(ReadFile(options.folder / "000_Organ.program"), ReadFile(Library().FindStoredObject(TestUuid(3))));
}

TEST_F(SoundLibraryExportTest, MetadataOnlyAndReducedExports)
{
    ObjectInfo extra;
    extra.set_author("Ada");
    extra.set_index_in_collection(5);
    const long a = AddProgram("Piano", 1, 2, extra);
    SoundLibrary::ExportOptions options;
    options.folder = External() / "meta" / "data";
    // Writes the metadata alone, under the extension .ObjectInfo instead of .program.
    options.writeObjectInfoOnly = true;
    int count = 0;
    ASSERT_TRUE(Library().ExportLibrary(Ids({a}), options, count, false));
    ObjectInfo read;
    ASSERT_TRUE(StoredFile::Read(options.folder / "005_Piano.ObjectInfo", {"ObjectInfo", 0},
        [&](std::string_view bytes) { return read.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())); },
        nullptr));
    EXPECT_EQ(read.author(), "Ada");

    options.writeObjectInfoOnly = false;
    options.reducedObjectInfo = true;
    options.folder = External() / "reduced" / "data";
    ASSERT_TRUE(Library().ExportLibrary(Ids({a}), options, count, false));
    // The count was not reset after the metadata export, so the one file of this call is added to
    // the one before: 1 + 1 = 2.
    EXPECT_EQ(count, 2);
    ObjectInfo reduced;
    ASSERT_TRUE(StoredFile::ReadObjectInfo(options.folder / "005_Piano.program", reduced));
    // Reduced metadata keeps the name, the index and the UUID but loses the author.
    EXPECT_EQ(reduced.name(), "Piano");
    EXPECT_EQ(reduced.index_in_collection(), 5u);
    EXPECT_EQ(reduced.uuid(), TestUuid(1).ToBuffer());
    EXPECT_TRUE(reduced.author().empty());
    // Nothing half-written stays under a temporary name.
    EXPECT_EQ(Files(options.folder), std::vector<std::string>{"005_Piano.program"});
}

TEST_F(SoundLibraryExportTest, ExportRefusesTheInternalRootAndPlacesOutsideTheRoots)
{
    const long a = AddProgram("Piano", 1);
    const std::string before = ReadFile(Library().FindStoredObject(TestUuid(1)));
    // The second path steps out of Database and back in through "..", so it has to be resolved
    // before it is judged. The third lies below neither root.
    for (const std::filesystem::path& folder :
         {Library().GetDataFolder() / "10", Root() / "Database" / ".." / "Database" / "x",
          std::filesystem::path("/tmp/elsewhere/out")}) {
        SoundLibrary::ExportOptions options;
        options.folder = folder;
        int count = 0;
        EXPECT_FALSE(Library().ExportLibrary(Ids({a}), options, count, true)) << folder;
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(ReadFile(Library().FindStoredObject(TestUuid(1))), before);
    EXPECT_FALSE(std::filesystem::exists(Library().GetDataFolder() / "10" / "000_Piano.program"));
}

TEST_F(SoundLibraryExportTest, ExportAllLeavesSampleDataOut)
{
    AddProgram("Piano", 1);
    // Stored as a MultiSample, so ExportAll leaves it out and the count is 1.
    AddStored(2, "Sample", 2, ZarnProtocolMessage::Program(), "MultiSample", 0);
    SoundLibrary::ExportOptions options;
    options.folder = External() / "usb";
    int count = 0;
    ASSERT_TRUE(Library().ExportAll(options, count));
    EXPECT_EQ(count, 1);
    // With a folder given, the files go into a Library folder below it.
    EXPECT_EQ(Files(options.folder), std::vector<std::string>{"Library/000_Piano.program"});

    // No folder: the dated folder itself.
    options.folder.clear();
    count = 0;
    ASSERT_TRUE(Library().ExportAll(options, count));
    EXPECT_EQ(Files(External() / "Export" / "20240131_093000"), std::vector<std::string>{"000_Piano.program"});
}

TEST_F(SoundLibraryExportTest, ExportToBufferAnswersWholeFiles)
{
    const long a = AddProgram("Piano", 1);
    const long b = AddProgram("Gone", 2);
    std::filesystem::remove(Library().FindStoredObject(TestUuid(2)));
    std::string bytes;
    ASSERT_TRUE(Library().ExportToBuffer(a, bytes));
    EXPECT_EQ(bytes, ReadFile(Library().FindStoredObject(TestUuid(1))));
    // Two different failures: b has a row but no file, while b + 100 has no row at all.
    EXPECT_FALSE(Library().ExportToBuffer(b, bytes));
    EXPECT_FALSE(Library().ExportToBuffer(b + 100, bytes));

    // A file larger than a message can carry is refused, not cut short
    // (a sparse file: no room is taken).
    std::filesystem::resize_file(Library().FindStoredObject(TestUuid(1)), StoredFile::kMaxFileSize + 1);
    // Emptied first so that the check below speaks about this call alone and not about bytes left
    // from an earlier one.
    bytes.clear();
    EXPECT_FALSE(Library().ExportToBuffer(a, bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(SoundLibraryExportTest, RecordsInRangeReadOnlyTheRowsThatExist)
{
    const long a = AddProgram("One", 1);
    const long b = AddProgram("Two", 2);
    // Sized for three on purpose: the call must shrink the vector to the 2 rows found between a
    // and b + 50, leaving no blank record at the end.
    std::vector<SoundDatabase::Record> records(3);
    ASSERT_TRUE(Database().ReadRecordsInRange({a, b + 50}, records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].info().name(), "One");
    EXPECT_EQ(records[1].id(), b);
    // Row b exists, yet equal bounds make an empty range. The call fails and also clears the
    // records of the call before.
    EXPECT_FALSE(Database().ReadRecordsInRange({b, b}, records));
    EXPECT_TRUE(records.empty());
}

} // namespace Quorvane
