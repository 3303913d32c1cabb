/*
 * Exercises the sound library singleton on a real folder tree under the fixture's Root(). The
 * tests follow an object from its uuid to a file path, the database from opening to reopening, and
 * the preload flags from memory to the preferences file and back, with recording listeners
 * counting what is announced along the way. Library state is shared through the singleton, so a
 * test that deletes the instance has to fetch the new one and open its database again. Other tests
 * cover the MD5 digest of files and the check whether a path lies inside the internal root.
 */
#include "Database/SoundLibrary.h"

#include "Engine/Context/Context.h"
#include "SoundLibraryFixture.h"

#include <cstdio>
#include <unistd.h>

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Positions that are not named stay zero, so {{0, 1}} gives a first byte of 1 followed by zeros.
// The index is used without a range check and must lie inside the byte array.
Uuid BytesUuid(std::initializer_list<std::pair<int, std::uint8_t>> bytes)
{
    Uuid::Bytes b{};
    for (const auto& [index, value] : bytes)
        b[static_cast<std::size_t>(index)] = value;
    return Uuid(b);
}

// Gets an independent digest from the md5sum command, whose output starts with 32 hex digits
// followed by the file name. The quotes keep a path with spaces in one shell argument, so the path
// itself must contain no single quote.
std::string Md5SumOf(const std::filesystem::path& path)
{
    std::string command = "md5sum '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // One byte more than the 32 digits, all zero, so the text is terminated even after a short
    // read.
    char text[33] = {};
    // The null test comes first, so fread never gets a null pipe. A failure is only recorded here;
    // the function still returns what it has read, and the caller's comparison runs on.
    if (pipe == nullptr || std::fread(text, 1, 32, pipe) != 32)
        ADD_FAILURE() << "md5sum did not run";
    if (pipe != nullptr)
        ::pclose(pipe);
    return text;
}

// Writes the high half of each byte first and in lower case, to match md5sum: 0xAB becomes "ab".
std::string Hex(const SoundLibrary::Digest& digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

} // namespace

class SoundLibraryTest : public SoundLibraryFixture {};

TEST_F(SoundLibraryTest, StoredFilePathsOfUserAndMakerUuids)
{
    // The bytes add up to 255 + 255 + 1 = 511, or 0x1FF, whose low byte is FF, the folder name
    // expected below.
    const Uuid userFF = BytesUuid({{0, 0xFF}, {1, 0xFF}, {2, 0x01}});          // 0x1FF
    const Uuid user00 = Uuid();
    const Uuid program = MakerUuid(0x0A, 0x1234, 6, 0xFFFFFFFF);
    // Starts with the letters Zarn and is still expected in the data folder, so the leading
    // letters alone do not lead to a collection path.
    const Uuid vendorButByte6 = BytesUuid({{0, 'Z'}, {1, 'a'}, {2, 'r'}, {3, 'n'}, {6, 1}, {9, 4}, {12, 0xFF}});
    // With 3 as the third argument the file belongs in the data folder, while 6 and 4 lead to the
    // Program and Sample collections.
    const Uuid vendorOtherKind = MakerUuid(0, 1, 3, 7);
    const Uuid sampleFile = MakerUuid(2, 0x001A, 4, 3);
    // A collection folder is named after the first two MakerUuid arguments, as two and four
    // upper-case hex digits: 0x0A and 0x1234 give 0A-1234, and 2 and 0x001A give 02-001A.
    struct Case {
        Uuid uuid;
        std::filesystem::path expected;
    } cases[] = {
        {userFF, Library().GetDataFolder() / "FF" / userFF.ToString()},
        {user00, Library().GetDataFolder() / "00" / user00.ToString()},
        {program, Library().GetCollectionsFolder() / "Program" / "0A-1234" / program.ToString()},
        {vendorButByte6, GetDataFilePathForUuid(Library().GetDataFolder(), vendorButByte6)},
        {vendorOtherKind, GetDataFilePathForUuid(Library().GetDataFolder(), vendorOtherKind)},
        {sampleFile, Library().GetCollectionsFolder() / "Sample" / "02-001A" / sampleFile.ToString()},
    };
    // The test body writes no file at any of these paths, so the expected path has to follow from
    // the uuid.
    for (const Case& c : cases)
        EXPECT_EQ(Library().FindStoredObject(c.uuid), c.expected) << c.uuid.ToString();
    EXPECT_EQ(Library().GetDataFolder(), Root() / "Database" / "Data");
}

// Before the first opening there is no database object at all, so callers of GetDatabase must be
// ready for null.
TEST_F(SoundLibraryTest, OpenDatabaseMakesItsFoldersAndKeepsRows)
{
    EXPECT_EQ(Library().GetDatabase(), nullptr);
    ASSERT_TRUE(Library().OpenDatabase());
    EXPECT_TRUE(std::filesystem::is_regular_file(Root() / "Database" / "quorvane.db"));
    // Samples of the two-digit hex folder names, with both ends of the range 00 to FF.
    for (const char* name : {"00", "7F", "A0", "FF"})
        EXPECT_TRUE(std::filesystem::is_directory(Root() / "Database" / "Data" / name)) << name;
    const long id = AddRecord(Db::DATA_TYPE_PROGRAM, "Lead", BytesUuid({{0, 1}}));

    // The new instance starts without a database, so the record found below can only come from the
    // file on disk. Pointers to the old instance must not be used from here on.
    SoundLibrary::DeleteInstance();
    SoundLibrary* reopened = SoundLibrary::GetInstance();
    ASSERT_TRUE(reopened->OpenDatabase());
    ZarnProtocolMessage::SoundDatabase::Record record;
    ASSERT_TRUE(reopened->GetDatabase()->SelectRecordsWhere(Db::COLUMN_ID, id, record));
    EXPECT_EQ(record.info().name(), "Lead");
}

// Separates two kinds of trouble: missing data folders are tolerated and the database still opens,
// while a database file that cannot be opened makes OpenDatabase return false and leaves
// GetDatabase null.
TEST_F(SoundLibraryTest, OpenDatabaseGoesOnWithoutDataFoldersAndReportsAnUnopenableFile)
{
    // A file where the data folder should be: no subfolder can be made.
    WriteFile(Root() / "Database" / "Data", "x");
    EXPECT_TRUE(Library().OpenDatabase());
    EXPECT_NE(Library().GetDatabase(), nullptr);

    // The library goes first, because its database lies in the folder that is removed next. A
    // directory named quorvane.db then takes the place of the file, and a directory cannot be
    // opened as a database.
    SoundLibrary::DeleteInstance();
    std::filesystem::remove_all(Root() / "Database");
    std::filesystem::create_directories(Root() / "Database" / "quorvane.db");
    SoundLibrary* library = SoundLibrary::GetInstance();
    EXPECT_FALSE(library->OpenDatabase());
    EXPECT_EQ(library->GetDatabase(), nullptr);
    // A query without an open database has to report failure instead of using the null pointer.
    std::vector<long> ids;
    EXPECT_FALSE(library->GetRowIdsForUuids(std::vector<Uuid>{Uuid()}, ids));
}

// The recorder keeps one value for each notification. Opening an already open library succeeds and
// notifies again, so {true} grows to {true, true}.
TEST_F(SoundLibraryTest, EveryOpeningOfTheDatabaseIsToldOnceItIsUsable)
{
    RecordingLibraryListener listener;
    Library().AddListener(&listener);
    ASSERT_TRUE(Library().OpenDatabase());
    EXPECT_EQ(listener.opened, std::vector<bool>{true});
    ASSERT_TRUE(Library().OpenDatabase());
    EXPECT_EQ(listener.opened, (std::vector<bool>{true, true}));

    // An opening that fails tells nobody.
    SoundLibrary::DeleteInstance();
    std::filesystem::remove_all(Root() / "Database");
    std::filesystem::create_directories(Root() / "Database" / "quorvane.db");
    SoundLibrary* library = SoundLibrary::GetInstance();
    // The new instance needs the listener added afresh; without this, an unchanged record would
    // prove nothing about the failed opening.
    library->AddListener(&listener);
    EXPECT_FALSE(library->OpenDatabase());
    EXPECT_EQ(listener.opened, (std::vector<bool>{true, true}));
    // The listener is a local variable and the library outlives this function, so it has to leave
    // the list before it is destroyed.
    library->RemoveListener(&listener);
}

// Runs each test with an open library and two collections known to it. The folders are in place
// before the database is opened, and the listener joins afterwards, so its counts hold only what
// the test itself causes.
class SoundLibraryPreferencesTest : public SoundLibraryFixture {
protected:
    void SetUp() override
    {
        SoundLibraryFixture::SetUp();
        std::filesystem::create_directories(Root() / "Collections" / "Sample" / "00-0001");
        std::filesystem::create_directories(Root() / "Collections" / "Sample" / "02-001A");
        ASSERT_TRUE(Library().OpenDatabase());
        Library().AddListener(&mListener);
    }
    // Asks for an existing instance only, so that cleaning up does not create a library. After a
    // test that replaced the instance, the new one never had this listener, and removing it must
    // do nothing. The removal comes before the base class cleans up, while the listener is still
    // alive.
    void TearDown() override
    {
        if (SoundLibrary* library = SoundLibrary::GetInstanceIfCreated())
            library->RemoveListener(&mListener);
        SoundLibraryFixture::TearDown();
    }

    // The uuids match the folders made in SetUp: 0 and 1 stand for 00-0001, 2 and 0x1A for
    // 02-001A. mFirst sorts before mSecond, which the round trip test relies on.
    const Uuid mFirst = MakerUuid(0, 1, 1, 0xFFFFFFFF);
    const Uuid mSecond = MakerUuid(2, 0x1A, 1, 0xFFFFFFFF);
    RecordingLibraryListener mListener;
};

// Only the second collection is flagged, yet the stored message lists both, with an explicit false
// for the first.
TEST_F(SoundLibraryPreferencesTest, RoundTripInUuidOrder)
{
    ASSERT_TRUE(Library().SetCollectionPreload(mSecond, true));
    ASSERT_TRUE(std::filesystem::is_regular_file(Library().GetPreferencesFile()));
    SoundLibrary::Preferences stored;
    Library().Store(stored);
    ASSERT_EQ(stored.preload_collection_size(), 2);
    EXPECT_EQ(stored.preload_collection(0).uuid(), mFirst.ToBuffer());
    EXPECT_FALSE(stored.preload_collection(0).preload());
    EXPECT_TRUE(stored.preload_collection(1).preload());

    // Deleting the library notifies its listeners, so this one leaves first and its records stay
    // limited to preload changes.
    Library().RemoveListener(&mListener);
    SoundLibrary::DeleteInstance();
    SoundLibrary* library = SoundLibrary::GetInstance();
    // ReadPreferences is not called here, so creating and opening the library has to bring the
    // flags back from the file.
    ASSERT_TRUE(library->OpenDatabase());
    SoundLibrary::CollectionEntry entry;
    ASSERT_TRUE(library->GetCollection(mSecond, entry));
    EXPECT_TRUE(entry.preload);
    ASSERT_TRUE(library->GetCollection(mFirst, entry));
    EXPECT_FALSE(entry.preload);
}

TEST_F(SoundLibraryPreferencesTest, RecallWritesNothingAndPassesOverUnknownCollections)
{
    ASSERT_TRUE(Library().SetCollectionPreload(mFirst, true));
    const auto path = Library().GetPreferencesFile();
    const std::string before = ReadFile(path);
    const auto time = std::filesystem::last_write_time(path);
    // Counts the direct entries of the root without descending, so an extra file left there by a
    // recall would change the number.
    const auto countEntries = [&] {
        return std::distance(std::filesystem::directory_iterator(Root()), std::filesystem::directory_iterator());
    };
    const auto entries = countEntries();

    SoundLibrary::Preferences preferences;
    auto* unknown = preferences.add_preload_collection();
    unknown->set_uuid(MakerUuid(1, 9, 1, 0xFFFFFFFF).ToBuffer());
    unknown->set_preload(true);
    // Five bytes are no complete uuid. The valid entry comes after both unusable ones, so a recall
    // that stopped at the first of them would miss it.
    auto* shortUuid = preferences.add_preload_collection();
    shortUuid->set_uuid("short");
    shortUuid->set_preload(true);
    auto* second = preferences.add_preload_collection();
    second->set_uuid(mSecond.ToBuffer());
    second->set_preload(true);
    Library().Recall(preferences);
    EXPECT_FALSE(Library().IsRecalling());
    // The file still says true for mFirst and false for mSecond. Reading it therefore changes only
    // mSecond, from the true just recalled back to false; mFirst keeps its value and causes no
    // notification.
    ASSERT_TRUE(Library().ReadPreferences());

    // A rewrite could produce the same bytes, so the modification time is compared as well.
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), time);
    EXPECT_EQ(countEntries(), entries);
    EXPECT_EQ(Library().GetCollections().size(), 2u);
    // The set flag, the recalled message's change, and the file's recall
    // setting it back.
    ASSERT_EQ(mListener.preloadChanges.size(), 3u);
    EXPECT_EQ(mListener.preloadChanges[1], std::make_pair(mSecond, true));
    EXPECT_EQ(mListener.preloadChanges[2], std::make_pair(mSecond, false));
}

// Of the three calls only the first changes anything: the second repeats the value, and the third
// names a collection that has no folder.
TEST_F(SoundLibraryPreferencesTest, RepeatedFlagNotifiesNobody)
{
    Library().SetCollectionPreloadFlag(mFirst, true);
    Library().SetCollectionPreloadFlag(mFirst, true);
    Library().SetCollectionPreloadFlag(MakerUuid(1, 9, 1, 0xFFFFFFFF), true);
    ASSERT_EQ(mListener.preloadChanges.size(), 1u);
    EXPECT_EQ(mListener.preloadChanges[0], std::make_pair(mFirst, true));
}

TEST_F(SoundLibraryPreferencesTest, FailedWriteIsReportedAndKeepsNoPartialFile)
{
    // A directory stands where the file should go. The folder inside keeps it from being empty,
    // because a plain remove would delete an empty directory and clear the way for the write.
    std::filesystem::create_directories(Library().GetPreferencesFile() / "blocker");
    EXPECT_FALSE(Library().SetCollectionPreload(mFirst, true));
    EXPECT_FALSE(Library().ReadPreferences());
    std::filesystem::remove_all(Library().GetPreferencesFile());
    WriteFile(Library().GetPreferencesFile(), "not a stored file");
    // Content that does not parse is refused, and the refusal must leave the flags in memory
    // alone.
    EXPECT_FALSE(Library().ReadPreferences());
    SoundLibrary::CollectionEntry entry;
    ASSERT_TRUE(Library().GetCollection(mFirst, entry));
    // The flag is set in memory even though writing it failed; SetCollectionPreload does not roll
    // it back.
    EXPECT_TRUE(entry.preload);
}

// A listener may leave the list from inside its own callback. The one added behind it must still
// be told, which fails if the notifying loop loses its place when an entry disappears.
TEST_F(SoundLibraryPreferencesTest, ListenerRemovingItselfDuringANotification)
{
    struct SelfRemoving : RecordingLibraryListener {
        void CollectionPreloadChanged(SoundLibraryBase* library, const Uuid& uuid, bool preload) override
        {
            // The change is recorded before leaving, so the count of 1 below shows that the first
            // notification arrived and the second did not.
            RecordingLibraryListener::CollectionPreloadChanged(library, uuid, preload);
            library->RemoveListener(this);
        }
    } selfRemoving;
    RecordingLibraryListener after;
    Library().AddListener(&selfRemoving);
    Library().AddListener(&after);
    Library().SetCollectionPreloadFlag(mFirst, true);
    Library().SetCollectionPreloadFlag(mFirst, false);
    EXPECT_EQ(selfRemoving.preloadChanges.size(), 1u);
    EXPECT_EQ(after.preloadChanges.size(), 2u);
    EXPECT_EQ(mListener.preloadChanges.size(), 2u);
    // Only this local listener is still registered: selfRemoving has already left, and TearDown
    // takes care of mListener.
    Library().RemoveListener(&after);
}

TEST_F(SoundLibraryTest, DigestEqualsMd5sumWithAndWithoutProgressItem)
{
    Context context;
    // An empty file, 100000 bytes, one byte more and three times as much: sizes at which code that
    // reads in blocks could mishandle an exact fit or a one-byte rest.
    for (const std::size_t size : {std::size_t{0}, std::size_t{100000}, std::size_t{100001}, std::size_t{300000}}) {
        std::string bytes(size, '\0');
        // The i / 131 term shifts the pattern, which would otherwise repeat every 256 bytes and
        // could hide blocks read twice or in the wrong order. At i = 131 the sum is 917 + 1 = 918,
        // and the cast keeps its low byte, 0x96.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 131);
        const auto path = Root() / ("file" + std::to_string(size));
        WriteFile(path, bytes);
        SoundLibrary::Digest plain{};
        ASSERT_TRUE(Library().ComputeFileDigest(path, plain));
        SoundLibrary::Digest withProgress{};
        {
            // The context is installed for this block only, so the first digest is computed
            // without it and the second with it; both must agree.
            Context::ScopedInstall install(&context);
            ASSERT_TRUE(Library().ComputeFileDigest(path, withProgress));
        }
        EXPECT_EQ(Hex(plain), Md5SumOf(path)) << size;
        EXPECT_EQ(withProgress, plain) << size;
    }
}

TEST_F(SoundLibraryTest, DigestOfAFileThatDoesNotReadStaysUnwritten)
{
    SoundLibrary::Digest digest;
    // A recognisable fill, so that clearing or partly writing the result before the failure would
    // show.
    digest.fill(0xAB);
    const SoundLibrary::Digest untouched = digest;
    EXPECT_FALSE(Library().ComputeFileDigest(Root() / "missing", digest));
    // A directory fails later than a missing file: on Linux it can be opened for reading, but the
    // read itself returns an error.
    std::filesystem::create_directories(Root() / "folder");
    EXPECT_FALSE(Library().ComputeFileDigest(Root() / "folder", digest));
    EXPECT_EQ(digest, untouched);
}

TEST_F(SoundLibraryTest, InternalRootComparesResolvedComponents)
{
    std::filesystem::create_directories(Root() / "Database");
    std::filesystem::create_directories(Root().parent_path() / "InternalX");
    // The link lies inside the root but leads to a folder beside it, so Out/file counts as outside
    // once the link is resolved.
    std::filesystem::create_directory_symlink(Root().parent_path() / "InternalX", Root() / "Out");
    // The spelling of a path does not decide: Database/../Collections stays inside, while
    // ../External leaves the root. Nothing is created at InternalX/a or Out/file, so the check has
    // to work for missing files too. An empty path is outside.
    struct Case {
        std::filesystem::path path;
        bool inside;
    } cases[] = {
        {Root(), true},
        {Root() / "Database" / "quorvane.db", true},
        {Root() / "Database" / ".." / "Collections", true},
        {Root().parent_path() / "InternalX" / "a", false},
        {Root() / ".." / "External", false},
        {Root() / "Out" / "file", false},
        {Root().parent_path(), false},
        {std::filesystem::path(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Library().IsInInternalRoot(c.path), c.inside) << c.path;
    EXPECT_TRUE(SoundLibrary::IsDirectory(Root()));
    EXPECT_FALSE(SoundLibrary::IsDirectory(Root() / "missing"));
}

TEST_F(SoundLibraryTest, OperationsOfTheNextLayerFailCleanly)
{
    ASSERT_TRUE(Library().OpenDatabase());
    SparseSet<long> ids;
    ids.Add(1);
    // Edits of rows that do not exist change nothing and succeed.
    EXPECT_TRUE(Library().UpdateMetadata(ids, {}, {}));
    EXPECT_TRUE(Library().DeleteSound(ids));
    // Unlike the edits, an export needs the data of the row, so a missing row makes it fail. An
    // empty list of objects updates nothing and gives 0.
    std::string buffer;
    EXPECT_FALSE(Library().ExportToBuffer(1, buffer));
    EXPECT_EQ(Library().UpdateObjectInfo({}), 0);
}

// Registering ahead of time must not create the library, which the second null check shows. The
// listener is handed over when GetInstance builds it.
TEST_F(SoundLibraryTest, ListenersJoinedBeforeCreationHearTheLibrary)
{
    SoundLibrary::DeleteInstance();
    EXPECT_EQ(SoundLibrary::GetInstanceIfCreated(), nullptr);
    RecordingLibraryListener early;
    SoundLibrary::AddListenerWhenCreated(&early);
    EXPECT_EQ(SoundLibrary::GetInstanceIfCreated(), nullptr);
    SoundLibrary* library = SoundLibrary::GetInstance();
    std::filesystem::create_directories(Root() / "Collections" / "Sample" / "00-0001");
    ASSERT_TRUE(library->OpenDatabase());
    library->SetCollectionPreloadFlag(MakerUuid(0, 1, 1, 0xFFFFFFFF), true);
    EXPECT_EQ(early.preloadChanges.size(), 1u);
    SoundLibrary::RemoveListenerWhenCreated(&early);
    // A real change from true to false, so the unchanged count below shows that the removal took
    // effect.
    library->SetCollectionPreloadFlag(MakerUuid(0, 1, 1, 0xFFFFFFFF), false);
    EXPECT_EQ(early.preloadChanges.size(), 1u);
}

TEST_F(SoundLibraryTest, DeletionTellsTheListenersAndClearsTheSingleton)
{
    RecordingLibraryListener listener;
    Library().AddListener(&listener);
    // The listener is not removed afterwards, since the list it was in goes away with the library.
    SoundLibrary::DeleteInstance();
    EXPECT_EQ(listener.deleted, 1);
    EXPECT_EQ(SoundLibrary::GetInstanceIfCreated(), nullptr);
}

} // namespace Quorvane
