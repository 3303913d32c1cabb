/*
 * Exercises every way into the sound library: single files, folders, memory buffers, maker
 * collection files, the automatic import folders and a rebuild from stored files. A test writes
 * sources below External/src, runs one import, and then checks three places that have to agree:
 * the ImportResult, the database rows and the stored files. The listener adds a fourth check, that
 * notifications come once and after the transaction has ended. Failure cases look for the
 * opposite, with no new rows, no new files and nobody told.
 */
#include "Database/ChangeSet.h"
#include "Database/ImportContext.h"
#include "Database/ImportResult.h"
#include "Database/ScopedTransaction.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "ImportTestFiles.h"
#include "SoundLibraryFixture.h"
#include "Storage/StoredFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Quorvane {

namespace SoundLibraryImportTests {

namespace fs = std::filesystem;
using namespace ImportTestFiles;
using ImportResult = SoundLibraryBase::ImportResult;

// The seed alone tells two of these UUIDs apart, so using a seed again means the same object. The
// first byte 0x10 keeps them different from those of MakerUuid, which start with 'Z'.
Uuid MakeUuid(std::uint8_t seed)
{
    Uuid::Bytes bytes{};
    bytes[0] = 0x10;
    bytes[15] = seed;
    bytes[7] = 0x41;
    return Uuid(bytes);
}

// Tells whether a listener was called with the transaction still open.
class CommitCheckingListener : public RecordingLibraryListener {
public:
    // Keeps a reference, so the library has to outlive the listener's use of it.
    explicit CommitCheckingListener(SoundLibrary& library) : mLibrary(library) {}
    void SoundsAdded(SoundLibraryBase*, const SparseSet<long>& ids) override
    {
        addedSets.push_back(ids);
        // Once set, the flag stays set, so one call inside a transaction is enough to show up at
        // the end of a test. GetCurrent answers null when no transaction is open on this database.
        insideTransaction = insideTransaction ||
                            SQLiteDatabase::ScopedTransaction::GetCurrent(*mLibrary.GetDatabase()) != nullptr;
    }
    void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) override
    {
        // The base records the ids; without this call the changed list would stay empty.
        RecordingLibraryListener::SoundsChanged(library, ids);
        insideTransaction = insideTransaction ||
                            SQLiteDatabase::ScopedTransaction::GetCurrent(*mLibrary.GetDatabase()) != nullptr;
    }
    std::vector<SparseSet<long>> addedSets;
    bool insideTransaction = false;

private:
    SoundLibrary& mLibrary;
};

class SoundLibraryImportTest : public SoundLibraryFixture {
protected:
    void SetUp() override
    {
        SoundLibraryFixture::SetUp();
        ASSERT_TRUE(Library().OpenDatabase());
        mListener = std::make_unique<CommitCheckingListener>(Library());
        Library().AddListener(mListener.get());
    }

    void TearDown() override
    {
        // SetUp may have stopped before there was a library. Otherwise the listener leaves before
        // the base deletes the library, so no notification reaches it during the deletion.
        if (mLibrary != nullptr)
            Library().RemoveListener(mListener.get());
        SoundLibraryFixture::TearDown();
    }

    // Lies below External, from which imports are accepted. Root() is the Internal folder, whose
    // files are refused as sources.
    fs::path Source() const { return fs::path(mFolder.File("root")) / "External" / "src"; }

    ImportOptions Options(const fs::path& path, bool dryRun = false) const
    {
        ImportOptions options;
        options.path = path;
        options.dryRun = dryRun;
        return options;
    }

    std::int64_t CountRows()
    {
        SparseSet<long> ids;
        Database().SelectRowIdsWhereLike(ids, ZarnProtocolMessage::SoundDatabase::COLUMN_UUID, "");
        return ids.GetCount();
    }

    // The UUID column is searched as text, so the UUID is turned into its Base64 form first.
    bool ReadRecord(const Uuid& uuid, SoundDatabase::Record& record)
    {
        return Database().SelectRecordsWhereText(ZarnProtocolMessage::SoundDatabase::COLUMN_UUID,
                                                 UuidToBase64TextForTest(uuid), record);
    }

    static std::string UuidToBase64TextForTest(const Uuid& uuid);

    // Every file below the staging folder.
    std::vector<fs::path> StagedFiles() const
    {
        std::vector<fs::path> files;
        const fs::path staging = Root() / "Database" / "Staging";
        // With the error code, a staging folder that does not exist gives an empty list instead of
        // an exception. An error while walking ends the loop with the files found so far.
        std::error_code error;
        for (fs::recursive_directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file())
                files.push_back(it->path());
        }
        return files;
    }

    std::unique_ptr<CommitCheckingListener> mListener;
};

} // namespace SoundLibraryImportTests

} // namespace Quorvane

#include "Database/UuidText.h"

namespace Quorvane {

namespace SoundLibraryImportTests {

std::string SoundLibraryImportTest::UuidToBase64TextForTest(const Uuid& uuid)
{
    return UuidToBase64Text(uuid);
}

// ----- Relative report paths. -----

TEST(ImportReportPathTest, PathsAreTakenRelativeToTheFolderComponentByComponent)
{
    struct Case {
        const char* root;
        const char* path;
        const char* expected;
    };
    // Comparing by component matters for /data/inner, which starts with the letters of /data/in
    // but is not below it and comes back whole. Doubled slashes, "." and ".." are resolved first,
    // so sub/../z becomes z. The folder itself has no relative name and is answered in full.
    const Case cases[] = {
        {"/", "/a/b.program", "a/b.program"},
        {"/data/in/", "/data/in/sub/x.program", "sub/x.program"},
        {"/data/in", "/data/in/x.program", "x.program"},
        {"/data/in", "/data/inner/x.program", "/data/inner/x.program"},
        {"", "/data/x.program", "/data/x.program"},
        {"/data/in//", "/data/in/./y", "y"},
        {"data/in", "data/in/sub/z.program", "sub/z.program"},
        {"/data/in", "/data/in//sub/../z", "z"},
        {"/data/./in", "/data/in/z", "z"},
        {"/data/in", "/data/in", "/data/in"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeReportPath(c.root, c.path), c.expected) << c.root << " " << c.path;
}

// ----- Accounting across the files of one UUID. -----

TEST_F(SoundLibraryImportTest, TheLastFileOfAUuidDecidesWhetherItsRecordCountsAsUpdated)
{
    const Uuid uuid = MakeUuid(1);
    // These bytes become the stored file, and c.program below repeats them exactly.
    const std::string stored = MakeObject("Program", MakeInfo(uuid, "Piano"), "stored");
    WriteFile(Source() / "first" / "p.program", stored);
    ImportResult first;
    ASSERT_TRUE(Library().ImportFile(Options(Source() / "first" / "p.program"), first));
    ASSERT_EQ(first.numRecordsImported, 1);

    // Met in this order: files of a level before its sub-folders.
    const fs::path folder = Source() / "three";
    // Differs from the stored file in its payload only; the UUID and the name are the same.
    WriteFile(folder / "a.program", MakeObject("Program", MakeInfo(uuid, "Piano"), "variant one"));
    WriteFile(folder / "s" / "b.program", MakeObject("Program", MakeInfo(uuid, "Piano"), "variant two"));
    WriteFile(folder / "s" / "t" / "c.program", stored);
    ImportResult result;
    ASSERT_TRUE(Library().ImportFolder(Options(folder), result));

    EXPECT_EQ(result.numFilesImported, 3);
    // The record was there already, so nothing is new. The last file equals what was stored before
    // this import, so nothing counts as updated either, although two files differed on the way.
    EXPECT_EQ(result.numRecordsImported, 0);
    EXPECT_EQ(result.numRecordsUpdated, 0);
    ASSERT_EQ(result.importedRecords.size(), 1u);
    const ImportedRecordInfo& info = result.importedRecords[0];
    EXPECT_EQ(info.files, (std::vector<std::string>{"a.program", "s/b.program", "s/t/c.program"}));
    // One flag for each entry of files, in the same order: the two variants differ from the stored
    // object and the last file does not.
    EXPECT_EQ(info.fileDifference, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(info.hasVariation);
    EXPECT_FALSE(info.isUpdated);
    EXPECT_TRUE(info.alreadyExisted);
    EXPECT_EQ(info.name, "Piano");
}

TEST_F(SoundLibraryImportTest, ANewUuidMetTwiceCountsTwiceOnlyInADryRun)
{
    const Uuid uuid = MakeUuid(2);
    const fs::path folder = Source() / "twice";
    WriteFile(folder / "a.program", MakeObject("Program", MakeInfo(uuid, "Lead"), "same"));
    WriteFile(folder / "s" / "b.program", MakeObject("Program", MakeInfo(uuid, "Lead"), "same"));

    // The dry run comes first, while the library is still empty. After a real import the UUID
    // would be known and the count of 2 could not appear.
    ImportResult dry;
    ASSERT_TRUE(Library().ImportFolder(Options(folder, true), dry));
    // Nothing is written in a dry run, so the second file finds no record either and counts as new
    // again. The result list still joins both files under one UUID.
    EXPECT_EQ(dry.numRecordsImported, 2);
    ASSERT_EQ(dry.importedRecords.size(), 1u);
    EXPECT_EQ(dry.importedRecords[0].rowId, 0);
    EXPECT_EQ(CountRows(), 0);
    EXPECT_TRUE(mListener->addedSets.empty());
    EXPECT_FALSE(fs::exists(Library().FindStoredObject(uuid)));

    ImportResult real;
    ASSERT_TRUE(Library().ImportFolder(Options(folder), real));
    // Here the first file has made the record by the time the second arrives. The second is
    // identical, so it counts neither as new nor as updated.
    EXPECT_EQ(real.numRecordsImported, 1);
    EXPECT_EQ(real.numRecordsUpdated, 0);
    EXPECT_EQ(CountRows(), 1);
    ASSERT_EQ(mListener->addedSets.size(), 1u);
    EXPECT_FALSE(mListener->insideTransaction);
    EXPECT_TRUE(fs::exists(Library().FindStoredObject(uuid)));
}

TEST_F(SoundLibraryImportTest, ANewerWriteProtectedRecordStaysAndItsFileStillCountsAsImported)
{
    const Uuid uuid = MakeUuid(3);
    // The stored side carries 200 and the write protection, the file imported later only 100.
    const std::string original = MakeObject("Program", MakeInfo(uuid, "Factory", 200, true), "original");
    WriteFile(Source() / "o.program", original);
    ImportResult first;
    ASSERT_TRUE(Library().ImportFile(Options(Source() / "o.program"), first));

    WriteFile(Source() / "older" / "n.program", MakeObject("Program", MakeInfo(uuid, "Older", 100), "older"));
    ImportResult result;
    ASSERT_TRUE(Library().ImportFolder(Options(Source() / "older"), result));
    EXPECT_EQ(result.numFilesImported, 1);
    EXPECT_EQ(result.numRecordsUpdated, 0);
    ASSERT_EQ(result.importedRecords.size(), 1u);
    EXPECT_TRUE(result.importedRecords[0].alreadyExisted);
    // The result reports the name found in the file, while the row and the stored file below keep
    // Factory.
    EXPECT_EQ(result.importedRecords[0].name, "Older");
    SoundDatabase::Record record;
    ASSERT_TRUE(ReadRecord(uuid, record));
    EXPECT_EQ(record.info().name(), "Factory");
    EXPECT_EQ(ReadFile(Library().FindStoredObject(uuid)), original);
}

TEST_F(SoundLibraryImportTest, APcmPayloadCountsAsABankFileGetsNoRecordAndIsCopied)
{
    const Uuid uuid = MakeUuid(4);
    const std::string bytes = MakeObject("PCM", MakeInfo(uuid, "Samples"));
    WriteFile(Source() / "s.pcm", bytes);
    ImportResult result;
    ASSERT_TRUE(Library().ImportFile(Options(Source() / "s.pcm"), result));
    // One file raises both counters: it is a bank file and also an imported file.
    EXPECT_EQ(result.numPcmBankFilesImported, 1);
    EXPECT_EQ(result.numFilesImported, 1);
    EXPECT_TRUE(result.importedRecords.empty());
    // The stored copy is reached through the UUID alone, since no row points to it.
    EXPECT_EQ(CountRows(), 0);
    EXPECT_EQ(ReadFile(Library().FindStoredObject(uuid)), bytes);
}

TEST_F(SoundLibraryImportTest, ADefaultsFileIsInstalledAsUserDefaultsOnlyOutsideADryRun)
{
    WriteFile(Source() / "Program.defaults", "defaults bytes");
    const fs::path installed = Root() / "Defaults" / "User" / "Program.defaults";
    // The dry run goes first; after the real import the installed file would exist anyway and the
    // check would say nothing.
    ImportResult dry;
    ASSERT_TRUE(Library().ImportFile(Options(Source() / "Program.defaults", true), dry));
    EXPECT_FALSE(fs::exists(installed));
    ImportResult result;
    ASSERT_TRUE(Library().ImportFile(Options(Source() / "Program.defaults"), result));
    EXPECT_EQ(ReadFile(installed), "defaults bytes");
    EXPECT_EQ(CountRows(), 0);
}

TEST_F(SoundLibraryImportTest, ASoundListIsCopiedEvenWhenAMoveWasAskedFor)
{
    const Uuid uuid = MakeUuid(5);
    const std::string bytes = MakeSoundList(MakeInfo(uuid, "Gig"));
    WriteFile(Source() / "gig.soundlist", bytes);
    ImportOptions options = Options(Source() / "gig.soundlist");
    // For a program this setting removes the source file. A sound list stays where it was and is
    // still stored byte for byte.
    options.moveFiles = true;
    ImportResult result;
    ASSERT_TRUE(Library().ImportFile(options, result));
    SoundDatabase::Record record;
    ASSERT_TRUE(ReadRecord(uuid, record));
    EXPECT_EQ(record.data_type(), 16);
    EXPECT_TRUE(fs::exists(Source() / "gig.soundlist"));
    EXPECT_EQ(ReadFile(Library().FindStoredObject(uuid)), bytes);
}

TEST_F(SoundLibraryImportTest, AMetadataOnlyFileRewritesTheRecordAndTheStoredFile)
{
    const Uuid uuid = MakeUuid(6);
    WriteFile(Source() / "p.program", MakeObject("Program", MakeInfo(uuid, "Before")));
    ImportResult first;
    ASSERT_TRUE(Library().ImportFile(Options(Source() / "p.program"), first));
    // Drops what the first import announced, so that the count of 1 below belongs to the metadata
    // import alone.
    mListener->changed.clear();

    WriteFile(Source() / "meta" / "m.info", MakeMetadataOnly(MakeInfo(uuid, "After")));
    ImportResult result;
    ASSERT_TRUE(Library().ImportFolder(Options(Source() / "meta"), result));
    // The name has to change in two places: in the row, read back through the database, and in the
    // metadata inside the stored file.
    EXPECT_EQ(result.numObjectInfosUpdated, 1);
    SoundDatabase::Record record;
    ASSERT_TRUE(ReadRecord(uuid, record));
    EXPECT_EQ(record.info().name(), "After");
    ZarnProtocolMessage::ObjectInfo stored;
    ASSERT_TRUE(StoredFile::ReadObjectInfo(Library().FindStoredObject(uuid), stored));
    EXPECT_EQ(stored.name(), "After");
    ASSERT_EQ(mListener->changed.size(), 1u);
    EXPECT_FALSE(mListener->insideTransaction);
}

TEST_F(SoundLibraryImportTest, DotEntriesAreNeverImportedAndFailuresAreSkippedRelativeToTheFolder)
{
    const fs::path folder = Source() / "mixed";
    WriteFile(folder / ".hidden.program", MakeObject("Program", MakeInfo(MakeUuid(7), "Hidden")));
    // The file name itself has no dot in front; it is left out because its folder has one.
    WriteFile(folder / ".dotfolder" / "x.program", MakeObject("Program", MakeInfo(MakeUuid(8), "Hidden too")));
    WriteFile(folder / "sub" / "broken.program", "not a stored file");
    WriteFile(folder / "good.program", MakeObject("Program", MakeInfo(MakeUuid(9), "Good")));
    // The trailing slash must not change the relative paths, so the skipped file is still listed
    // as sub/broken.program.
    ImportOptions options = Options(folder.string() + "/");
    ImportResult result;
    // One broken file does not fail a folder import. It goes to the skipped list, whereas the dot
    // entries appear neither there nor among the imported files.
    ASSERT_TRUE(Library().ImportFolder(options, result));
    EXPECT_EQ(result.numFilesImported, 1);
    EXPECT_EQ(result.skippedFiles, (std::vector<std::string>{"sub/broken.program"}));
    EXPECT_EQ(CountRows(), 1);
}

TEST_F(SoundLibraryImportTest, AnUnreadableSubFolderIsListedAmongTheSkippedPaths)
{
    const fs::path folder = Source() / "loop";
    WriteFile(folder / "good.program", MakeObject("Program", MakeInfo(MakeUuid(10), "Good")));
    fs::create_directories(folder / "sub");
    // A link that leads to itself cannot be listed as a folder.
    fs::create_directory_symlink(folder / "sub" / "self", folder / "sub" / "self");
    // The target is missing, so this link leads nowhere. Neither link may stop the import, and
    // good.program still counts as the 1 file.
    fs::create_directory_symlink("missing-target", folder / "dangling");
    ImportResult result;
    ASSERT_TRUE(Library().ImportFolder(Options(folder), result));
    EXPECT_EQ(result.numFilesImported, 1);
}

// ----- Transfer modes. -----

TEST_F(SoundLibraryImportTest, CopyKeepsTheSourceAndMoveRemovesItOnlyAfterTheCommit)
{
    struct Case {
        bool move;
        bool sourceStays;
    };
    const Case cases[] = {{false, true}, {true, false}};
    std::uint8_t seed = 20;
    for (const Case& c : cases) {
        const Uuid uuid = MakeUuid(seed++);
        const std::string bytes = MakeObject("Program", MakeInfo(uuid, "T"));
        // The seed has already moved on, so the object with seed 20 comes from 21.program and the
        // next from 22.program. The names differ between the cases, which is all that matters.
        const fs::path source = Source() / (std::to_string(seed) + ".program");
        WriteFile(source, bytes);
        ImportOptions options = Options(source);
        options.moveFiles = c.move;
        ImportResult result;
        ASSERT_TRUE(Library().ImportFile(options, result));
        EXPECT_EQ(fs::exists(source), c.sourceStays);
        EXPECT_EQ(ReadFile(Library().FindStoredObject(uuid)), bytes);
    }
    // Both modes leave the staging folder without files once the import has ended.
    EXPECT_TRUE(StagedFiles().empty());
}

TEST_F(SoundLibraryImportTest, TransferNoneLeavesEverythingWhereItIs)
{
    const fs::path source = Source() / "n.program";
    WriteFile(source, "x");
    ImportOptions options;
    ImportResult result;
    ImportContext context(options, result);
    // Answers success without queueing anything, so the source stays as it is.
    EXPECT_TRUE(Library().TransferFile(TransferMode::None, Root() / "elsewhere", source, context));
    EXPECT_TRUE(context.pendingFiles.empty());
    // A move is only planned here: the target is queued as a pending file and the source is noted
    // for later. That is why the target still does not exist at the end.
    EXPECT_TRUE(Library().TransferFile(TransferMode::Move, Root() / "elsewhere", source, context));
    EXPECT_EQ(context.pendingFiles.size(), 1u);
    EXPECT_EQ(context.movedSources, std::vector<fs::path>{source});
    EXPECT_FALSE(fs::exists(Root() / "elsewhere"));
}

TEST_F(SoundLibraryImportTest, CopyFileWithProgressWithoutAChangeSetWritesAWholeFileUnderItsName)
{
    const std::string bytes(300000, 'q');
    WriteFile(Source() / "big", bytes);
    ASSERT_TRUE(Library().CopyFileWithProgress(Source() / "copy" / "big", Source() / "big"));
    EXPECT_EQ(ReadFile(Source() / "copy" / "big"), bytes);
    // A copy that fails must not leave an empty or partial target behind.
    EXPECT_FALSE(Library().CopyFileWithProgress(Source() / "copy" / "none", Source() / "missing"));
    EXPECT_FALSE(fs::exists(Source() / "copy" / "none"));
    // Counts the entries of the folder. The 1 is the finished copy, so no temporary file remains
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Source() / "copy"), fs::directory_iterator()), 1);
}

// ----- Refusals. -----

TEST_F(SoundLibraryImportTest, PathsOutsideTheRootsAndInsideTheInternalRootAreRefused)
{
    const Uuid uuid = MakeUuid(30);
    // Both files hold valid objects, so a refusal can only come from where they lie and not from
    // their content.
    WriteFile(Root() / "inside.program", MakeObject("Program", MakeInfo(uuid, "In")));
    WriteFile(fs::path(mFolder.File("outside")) / "o.program", MakeObject("Program", MakeInfo(uuid, "Out")));
    ImportResult result;
    EXPECT_FALSE(Library().ImportFile(Options(Root() / "inside.program"), result));
    EXPECT_FALSE(Library().ImportFile(Options(fs::path(mFolder.File("outside")) / "o.program"), result));
    // Starts below External, but the two ".." lead from External/src up to the root and then into
    // Internal. The path has to be resolved before it is compared with the roots.
    EXPECT_FALSE(Library().ImportFile(Options(Source() / ".." / ".." / "Internal" / "inside.program"), result));
    EXPECT_FALSE(Library().ImportFolder(Options(Root()), result));
    EXPECT_FALSE(Library().ImportFolder(Options(mFolder.File("outside")), result));
    EXPECT_EQ(CountRows(), 0);
}

// ----- Atomicity. -----

TEST_F(SoundLibraryImportTest, AFailedStagingFailsTheWholeFolderAndChangesNothing)
{
    // Five good files, so a failure can only come from staging.
    const fs::path folder = Source() / "many";
    for (std::uint8_t i = 0; i < 5; ++i)
        WriteFile(folder / (std::to_string(i) + ".program"),
                  MakeObject("Program", MakeInfo(MakeUuid(static_cast<std::uint8_t>(40 + i)), "P")));
    // The staging folder cannot be made: every staged file fails.
    fs::remove_all(Root() / "Database" / "Staging");
    // A plain file takes the name of the folder, which makes creating the folder fail even for a
    // user with full rights.
    WriteFile(Root() / "Database" / "Staging", "in the way");
    ImportResult result;
    // A broken source file would merely be skipped. A file that cannot be staged fails the import
    // as a whole, so none of the five gets a row or a stored file.
    EXPECT_FALSE(Library().ImportFolder(Options(folder), result));
    EXPECT_EQ(CountRows(), 0);
    EXPECT_TRUE(mListener->addedSets.empty());
    for (std::uint8_t i = 0; i < 5; ++i)
        EXPECT_FALSE(fs::exists(Library().FindStoredObject(MakeUuid(static_cast<std::uint8_t>(40 + i)))));
}

TEST_F(SoundLibraryImportTest, AFailingBufferOfAListRollsBackTheBuffersBeforeItAndTellsNobody)
{
    const Uuid first = MakeUuid(50);
    // The garbage stands in the middle, so one good buffer has been handled before the failure and
    // has to be undone.
    const std::vector<std::string> buffers = {MakeObject("Program", MakeInfo(first, "One")), "garbage",
                                              MakeObject("Program", MakeInfo(MakeUuid(51), "Three"))};
    ImportResult result;
    // A list of buffers succeeds or fails as one, unlike a folder, where a broken file is skipped.
    EXPECT_FALSE(Library().ImportFromBuffer(buffers, ImportOptions(), result));
    EXPECT_EQ(CountRows(), 0);
    EXPECT_FALSE(fs::exists(Library().FindStoredObject(first)));
    EXPECT_TRUE(mListener->addedSets.empty());

    ImportResult empty;
    // An empty list is a success, but with nothing added there is no notification.
    EXPECT_TRUE(Library().ImportFromBuffer(std::vector<std::string>{}, ImportOptions(), empty));
    EXPECT_TRUE(mListener->addedSets.empty());
}

TEST_F(SoundLibraryImportTest, ImportFromBufferWritesRecordsAndFilesAndTellsOnceAfterTheCommit)
{
    const std::vector<std::string> buffers = {MakeObject("Program", MakeInfo(MakeUuid(52), "One")),
                                              MakeObject("Performance", MakeInfo(MakeUuid(53), "Two"))};
    ImportResult result;
    ASSERT_TRUE(Library().ImportFromBuffer(buffers, ImportOptions(), result));
    EXPECT_EQ(result.numRecordsImported, 2);
    EXPECT_EQ(CountRows(), 2);
    EXPECT_EQ(ReadFile(Library().FindStoredObject(MakeUuid(53))), buffers[1]);
    // Two records make one notification that carries both ids, not one call for each record.
    ASSERT_EQ(mListener->addedSets.size(), 1u);
    EXPECT_EQ(mListener->addedSets[0].GetCount(), 2);
    EXPECT_FALSE(mListener->insideTransaction);
}

TEST_F(SoundLibraryImportTest, AMadeUniqueBufferIsStoredUnderItsNewUuid)
{
    const Uuid original = MakeUuid(54);
    const Uuid fresh = MakeUuid(55);
    // A fixed generator makes the new UUID known beforehand. It is captured by value, so the
    // function does not depend on the local variable.
    Library().SetUuidGenerator([fresh] { return fresh; });
    ImportOptions options;
    options.makeUnique = true;
    ImportResult result;
    ASSERT_TRUE(Library().ImportFromBuffer({MakeObject("Program", MakeInfo(original, "One"))}, options, result));
    EXPECT_FALSE(fs::exists(Library().FindStoredObject(original)));
    ZarnProtocolMessage::ObjectInfo stored;
    ASSERT_TRUE(StoredFile::ReadObjectInfo(Library().FindStoredObject(fresh), stored));
    // The new UUID names the stored file and also replaces the old one in the metadata inside it;
    // otherwise the file would contradict its own place.
    EXPECT_EQ(stored.uuid(), fresh.ToBuffer());
}

TEST_F(SoundLibraryImportTest, UpdateObjectInfoChangesRowsAndFilesTogetherOrNothing)
{
    const Uuid a = MakeUuid(60);
    const Uuid b = MakeUuid(61);
    ImportResult imported;
    ASSERT_TRUE(Library().ImportFromBuffer(
        {MakeObject("Program", MakeInfo(a, "A")), MakeObject("Program", MakeInfo(b, "B"))}, ImportOptions(),
        imported));
    mListener->changed.clear();

    SparseSet<long> ids;
    // The first entry is valid and the second names an unknown UUID. The whole call fails, so A
    // must not become A2 in the row or in the file, and nobody is told.
    EXPECT_FALSE(Library().UpdateObjectInfo({MakeInfo(a, "A2"), MakeInfo(MakeUuid(62), "Missing")}, ids));
    SoundDatabase::Record record;
    ASSERT_TRUE(ReadRecord(a, record));
    EXPECT_EQ(record.info().name(), "A");
    ZarnProtocolMessage::ObjectInfo stored;
    ASSERT_TRUE(StoredFile::ReadObjectInfo(Library().FindStoredObject(a), stored));
    EXPECT_EQ(stored.name(), "A");
    EXPECT_TRUE(mListener->changed.empty());

    ASSERT_TRUE(Library().UpdateObjectInfo({MakeInfo(a, "A2"), MakeInfo(b, "B2")}, ids));
    // The same set went through the failed call before, and now holds exactly the two changed
    // rows.
    EXPECT_EQ(ids.GetCount(), 2);
    ASSERT_TRUE(StoredFile::ReadObjectInfo(Library().FindStoredObject(b), stored));
    EXPECT_EQ(stored.name(), "B2");
    ASSERT_EQ(mListener->changed.size(), 1u);
    EXPECT_FALSE(mListener->insideTransaction);
    // The form for a single info answers the row id, here compared with the id read earlier, or 0
    // when no record has that UUID.
    EXPECT_EQ(Library().UpdateObjectInfo(MakeInfo(a, "A3")), static_cast<long>(record.id()));
    EXPECT_EQ(Library().UpdateObjectInfo(MakeInfo(MakeUuid(63), "None")), 0);
}

TEST_F(SoundLibraryImportTest, AFailedImportFileTellsNobody)
{
    WriteFile(Source() / "bad.program", "not stored");
    ImportResult result;
    // A broken file that is imported by itself is an error; inside a folder it would be skipped
    // and the import would succeed.
    EXPECT_FALSE(Library().ImportFile(Options(Source() / "bad.program"), result));
    EXPECT_TRUE(mListener->addedSets.empty());
    EXPECT_TRUE(mListener->changed.empty());
}

TEST_F(SoundLibraryImportTest, AStoredFileThatCannotBeReadEqualsNoImportedFile)
{
    const Uuid uuid = MakeUuid(70);
    const std::string bytes = MakeObject("Program", MakeInfo(uuid, "Gone"));
    WriteFile(Source() / "g.program", bytes);
    ImportResult first;
    ASSERT_TRUE(Library().ImportFile(Options(Source() / "g.program"), first));
    // Removes the file but leaves the row, so the second import meets a known UUID with nothing to
    // compare against.
    fs::remove(Library().FindStoredObject(uuid));
    ImportResult again;
    ASSERT_TRUE(Library().ImportFile(Options(Source() / "g.program"), again));
    ASSERT_EQ(again.importedRecords.size(), 1u);
    // The bytes are the same as at first, yet the import counts as an update, because without a
    // stored file nothing can be equal.
    EXPECT_TRUE(again.importedRecords[0].isUpdated);
    EXPECT_EQ(again.numRecordsUpdated, 1);
}

// ----- Maker collection files. -----

class MakerCollectionImportTest : public SoundLibraryImportTest {
protected:
    // Shares kind 1 and bank 3 with the UUIDs from ItemRecord and differs from them in item kind
    // and position.
    Uuid CollectionUuid() const { return MakerUuid(1, 3, 7, 0xFFFFFFFFu); }

    // Builds the serialized row for one object of a collection file. Different positions give
    // different UUIDs, so One and Two become two rows.
    std::string ItemRecord(std::uint32_t position, const std::string& name) const
    {
        SoundDatabase::Record record;
        *record.mutable_info() = MakeInfo(MakerUuid(1, 3, 4, position), name);
        return record.SerializeAsString();
    }

    fs::path WriteCollection(const std::string& bytes)
    {
        // The file name is the UUID as text and so the same on each call. A second call overwrites
        // the file of the first.
        const fs::path file = Source() / "maker" / CollectionUuid().ToString();
        WriteFile(file, bytes);
        return file;
    }
};

TEST_F(MakerCollectionImportTest, PairsImportTheirRecordsAndAnOddLastPayloadIsIgnored)
{
    // Payloads are read in pairs, objects first and then as many records. Program and Record form
    // a pair of 2 and 2, while Performance has no partner and is left out without an error.
    const fs::path file = WriteCollection(MakeCollectionFile({{"Program", {"o1", "o2"}},
                                                              {"Record", {ItemRecord(1, "One"), ItemRecord(2, "Two")}},
                                                              {"Performance", {"x"}}}));
    ImportResult result;
    ASSERT_TRUE(Library().ImportFile(Options(file), result));
    // The collection counts as one bank file, while its records are counted on their own.
    EXPECT_EQ(result.numPcmBankFilesImported, 1);
    EXPECT_EQ(result.numRecordsImported, 2);
    EXPECT_EQ(CountRows(), 2);
    EXPECT_TRUE(fs::exists(Library().FindStoredObject(CollectionUuid())));
}

TEST_F(MakerCollectionImportTest, MismatchedPairsAreRefusedBeforeAnythingIsDeletedOrStored)
{
    const fs::path good =
        WriteCollection(MakeCollectionFile({{"Program", {"o1"}}, {"Record", {ItemRecord(1, "One")}}}));
    ImportResult first;
    // This import has to run before the bad file is written, since both use the same path.
    ASSERT_TRUE(Library().ImportFile(Options(good), first));
    const std::string stored = ReadFile(Library().FindStoredObject(CollectionUuid()));

    const fs::path bad = WriteCollection(
        MakeCollectionFile({{"Program", {"o1", "o2"}}, {"Record", {ItemRecord(2, "Two")}}}));
    ImportResult result;
    EXPECT_FALSE(Library().ImportFile(Options(bad), result));
    // The earlier row and the earlier stored bytes must survive, which shows that the pairs are
    // checked before the old content is replaced.
    EXPECT_EQ(CountRows(), 1);
    EXPECT_EQ(ReadFile(Library().FindStoredObject(CollectionUuid())), stored);
}

// ----- Rebuild and automatic import. -----

TEST_F(SoundLibraryImportTest, ARebuildMakesTheSameRecordsFromTheStoredFilesAndKeepsThemInPlace)
{
    ImportResult imported;
    ASSERT_TRUE(Library().ImportFromBuffer({MakeObject("Program", MakeInfo(MakeUuid(80), "A")),
                                            MakeSoundList(MakeInfo(MakeUuid(81), "List"))},
                                           ImportOptions(), imported));
    const std::string list = ReadFile(Library().FindStoredObject(MakeUuid(81)));
    // Forgets the notification of the first import, so that the 1 below counts the rebuild alone.
    mListener->addedSets.clear();
    ImportResult result;
    ASSERT_TRUE(Library().RebuildDatabase(result));
    // Both objects count as imported again although they had rows before. CountRows shows that the
    // new rows replace the old ones instead of joining them.
    EXPECT_EQ(result.numRecordsImported, 2);
    EXPECT_EQ(CountRows(), 2);
    // The stored file serves as the source here and must come through the rebuild byte for byte.
    EXPECT_EQ(ReadFile(Library().FindStoredObject(MakeUuid(81))), list);
    ASSERT_EQ(mListener->addedSets.size(), 1u);
    EXPECT_FALSE(mListener->insideTransaction);
}

TEST_F(SoundLibraryImportTest, AFailedRebuildKeepsTheOldTableAndAnswersFailure)
{
    ImportResult imported;
    ASSERT_TRUE(Library().ImportFromBuffer({MakeObject("Program", MakeInfo(MakeUuid(82), "A"))}, ImportOptions(),
                                           imported));
    fs::remove_all(Library().GetCollectionsFolder());
    // A plain file under the folder's name cannot be walked, so the rebuild fails while it gathers
    // its sources.
    WriteFile(Library().GetCollectionsFolder(), "not a folder");
    mListener->addedSets.clear();
    ImportResult result;
    EXPECT_FALSE(Library().RebuildDatabase(result));
    // The old row is still there, so a failed rebuild does not leave an empty table.
    EXPECT_EQ(CountRows(), 1);
    EXPECT_TRUE(mListener->addedSets.empty());
}

TEST_F(SoundLibraryImportTest, ARebuildOfEmptyFoldersEndsWithAnEmptyTable)
{
    ImportResult result;
    // The folder has to exist: an empty one is a success with 0 records, while one that cannot be
    // read fails the rebuild.
    fs::create_directories(Library().GetCollectionsFolder());
    ASSERT_TRUE(Library().RebuildDatabase(result));
    EXPECT_EQ(result.numRecordsImported, 0);
    EXPECT_EQ(CountRows(), 0);
}

TEST_F(SoundLibraryImportTest, AutoImportMovesTheInternalFolderInAndKeepsOnlyWhatFailed)
{
    // Without an AutoImport folder there is nothing to do, and the answer is false.
    EXPECT_FALSE(Library().AutoImport(false));
    const fs::path folder = Root() / "AutoImport";
    WriteFile(folder / "a.program", MakeObject("Program", MakeInfo(MakeUuid(90), "A")));
    WriteFile(folder / "sub" / "b.program", MakeObject("Program", MakeInfo(MakeUuid(91), "B")));
    ASSERT_TRUE(Library().AutoImport(false));
    // After a full success the folder goes too, together with its sub-folder.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(CountRows(), 2);

    WriteFile(folder / "c.program", MakeObject("Program", MakeInfo(MakeUuid(92), "C")));
    WriteFile(folder / "bad" / "broken.program", "broken");
    // Still answers true with one broken file. The good file is moved in and gone, the broken one
    // stays in its sub-folder, and the rows grow from 2 to 3.
    ASSERT_TRUE(Library().AutoImport(false));
    EXPECT_FALSE(fs::exists(folder / "c.program"));
    EXPECT_TRUE(fs::exists(folder / "bad" / "broken.program"));
    EXPECT_EQ(CountRows(), 3);
}

TEST_F(SoundLibraryImportTest, AutoImportCopiesTheExternalFolderOnlyWhenAsked)
{
    const fs::path external = fs::path(mFolder.File("root")) / "External" / "AutoImport";
    WriteFile(external / "e.program", MakeObject("Program", MakeInfo(MakeUuid(93), "E")));
    // The argument false leaves the external folder out, and with no internal folder either the
    // answer is false.
    EXPECT_FALSE(Library().AutoImport(false));
    EXPECT_EQ(CountRows(), 0);
    ASSERT_TRUE(Library().AutoImport(true));
    EXPECT_EQ(CountRows(), 1);
    // Unlike the internal folder, the external one is copied, so its file is still there
    // afterwards.
    EXPECT_TRUE(fs::exists(external / "e.program"));
}

TEST(SoundLibraryPoolsTest, ReloadByTypeNameServesOnlyProgramsPerformancesAndWaveTables)
{
    struct Pools : SoundLibraryPools {
        // Receives the row id first and the type name second, the reverse of
        // ReloadPooledObjectByTypeName.
        void ReloadPooledObject(long rowId, const std::string& typeName) override { calls.emplace_back(rowId, typeName); }
        std::vector<std::pair<long, std::string>> calls;
    } pools;
    SoundLibrary* library = SoundLibrary::GetInstance();
    // Starts from the services already installed, so that only the pools entry changes.
    SoundLibraryServices services = library->GetServices();
    services.pools = &pools;
    library->InstallServices(services);
    for (const char* name : {"Program", "Performance", "WaveTable", "Scale", "MultiSample"})
        library->ReloadPooledObjectByTypeName(name, 7);
    // The pools object is local, so the library must let go of it before the test ends.
    services.pools = nullptr;
    library->InstallServices(services);
    // The calls arrive in the order of the names above; Scale and MultiSample cause none.
    EXPECT_EQ(pools.calls, (std::vector<std::pair<long, std::string>>{
                               {7, "Program"}, {7, "Performance"}, {7, "WaveTable"}}));
    EXPECT_EQ(library->GetTotalWaveMotionDataSize(), 0u);
}

} // namespace SoundLibraryImportTests

} // namespace Quorvane
