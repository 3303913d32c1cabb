/*
 * Tests the free functions that turn a request message into a call on a sound library and the
 * outcome into a response message. The fixture tests run against a library over a temporary folder
 * and check rows and files besides the response, while the conversion tests use
 * RecordingSoundLibrary, which stores its arguments and returns chosen results. Sets of row ids
 * travel as flat lists of half-open pairs. Failed imports, exports and info updates are expected
 * to answer RESULT_FILE_IO_ERROR, whereas edits and tasks answer RESULT_OK whatever the library
 * said. Within a fixture test the database carries over from step to step, so the expected row
 * counts depend on the order of the calls.
 */
#include "rpcz/Server/SoundLibraryChanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Database/ImportResult.h"
#include "Database/SoundLibrary.h"
#include "tests/core/Database/FailingSoundLibrary.h"
#include "tests/core/Database/ImportTestFiles.h"
#include "tests/core/Database/StoredRecordFixture.h"

namespace Quorvane {

namespace {

namespace fs = std::filesystem;
namespace Msg = ZarnProtocolMessage;
namespace Db = ZarnProtocolMessage::SoundDatabase;
using namespace ImportTestFiles;
using namespace SoundLibraryChanges;

// Copies a repeated integer field into a vector, so that a test can compare the whole list, with
// its length and order, in one EXPECT_EQ. The values stay as they are on the wire: pairs are
// neither merged nor expanded.
std::vector<std::int64_t> Wire(const google::protobuf::RepeatedField<std::int64_t>& field)
{
    return std::vector<std::int64_t>(field.begin(), field.end());
}

// The same for repeated strings and messages, which protobuf keeps in a different container type.
template <class T>
std::vector<T> List(const google::protobuf::RepeatedPtrField<T>& field)
{
    return std::vector<T>(field.begin(), field.end());
}

class SoundLibraryChangesTest : public StoredRecordFixture {
protected:
    // The import and export folders of the tests lie below the library's root, because the hostile
    // path tests expect paths that lead out of it to be refused.
    fs::path External() const { return fs::path(mFolder.File("root")) / "External"; }
    fs::path Source() const { return External() / "src"; }

    // Asks the database itself instead of a response, so that a dry run that wrote a row, or a
    // failed call that kept one, shows up here.
    std::int64_t CountRows()
    {
        SparseSet<long> ids;
        Database().SelectRowIdsWhereLike(ids, Db::COLUMN_UUID, "");
        return ids.GetCount();
    }

    // Lists the regular files at any depth, as paths relative to the folder. Subfolders appear
    // only through the files in them, so an empty folder leaves no trace in the result.
    static std::vector<std::string> FilesBelow(const fs::path& folder)
    {
        std::vector<std::string> files;
        std::error_code error;
        // The error_code forms keep a missing folder from throwing: the loop then ends at once and
        // the list is empty, which the caller's comparison reports as an ordinary test failure. An
        // error while advancing also ends the walk, with the files found so far.
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file())
                files.push_back(fs::relative(it->path(), folder).string());
        }
        // Directory iteration has no defined order, so without the sort the comparisons with fixed
        // lists would depend on the file system.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Writes each id as the half-open pair id, id + 1, so that 7 becomes 7, 8. Neighbouring ids
    // are not joined and the order is kept; sorting and merging is left to the code under test.
    static void AddIds(google::protobuf::RepeatedField<std::int64_t>* field, std::initializer_list<long> ids)
    {
        for (const long id : ids) {
            field->Add(id);
            field->Add(id + 1);
        }
    }
};

// ----- Imports -----

TEST_F(SoundLibraryChangesTest, ImportFileReportsItsCountersAndRecordsAndNeverSoundListCounts)
{
    const Uuid program = TestUuid(1);
    const Uuid list = TestUuid(2);
    WriteFile(Source() / "p.program", MakeObject("Program", MakeInfo(program, "Piano")));
    WriteFile(Source() / "gig.soundlist", MakeSoundList(MakeInfo(list, "Gig")));
    struct Case {
        const char* file;
        bool dryRun;
        Uuid uuid;
        const char* name;
        // Rows in the database after this case, counting those left by the cases before it.
        std::int64_t rowsAfter;
    };
    // The order matters. The dry run comes first and must leave 0 rows, so that the real import of
    // the same file still finds a new record and reports it as imported, not as existing. The
    // sound list then adds the second row.
    const Case cases[] = {
        {"p.program", true, program, "Piano", 0},
        {"p.program", false, program, "Piano", 1},
        {"gig.soundlist", false, list, "Gig", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.dryRun ? " dry" : ""));
        Msg::ImportFileRequest request;
        request.set_path((Source() / c.file).string());
        request.set_dry_run(c.dryRun);
        // Set in every case to show that it has no effect on a single file import: no further
        // record is reported and no further row appears.
        request.set_sound_list_name_to_create("Ignored");
        Msg::ImportFileResponse response;
        ImportFile(Library(), request, response);
        EXPECT_EQ(response.result(), Msg::RESULT_OK);
        EXPECT_EQ(response.num_records_imported(), 1);
        EXPECT_EQ(response.num_records_updated(), 0);
        // Stays 0 even for gig.soundlist, whose record is counted under num_records_imported like
        // a program's.
        EXPECT_EQ(response.num_sound_lists_imported(), 0);
        EXPECT_EQ(response.num_sound_lists_updated(), 0);
        EXPECT_EQ(response.num_object_infos_updated(), 0);
        EXPECT_EQ(response.num_pcm_bank_files_imported(), 0);
        ASSERT_EQ(response.imported_record_size(), 1);
        const Msg::ImportedRecord& record = response.imported_record(0);
        EXPECT_EQ(record.uuid(), c.uuid.ToBuffer());
        // A row id exists only once the record is stored, so it must be 0 in the dry run and
        // nonzero otherwise. One comparison covers both directions.
        EXPECT_EQ(record.row_id() == 0, c.dryRun);
        EXPECT_EQ(record.name(), c.name);
        // The two lists are parallel: entry i of file_difference describes entry i of file, so
        // their lengths must agree.
        EXPECT_EQ(record.file_size(), record.file_difference_size());
        EXPECT_FALSE(record.already_existed());
        EXPECT_EQ(CountRows(), c.rowsAfter);
    }
}

TEST_F(SoundLibraryChangesTest, ImportFolderReportsFilesRecordsFlagsAndSkippedFiles)
{
    // Both programs share this UUID but differ in content. They must therefore come back as one
    // record with two files and a variation, and make one row.
    const Uuid lead = TestUuid(3);
    const fs::path folder = Source() / "folder";
    WriteFile(folder / "a.program", MakeObject("Program", MakeInfo(lead, "Lead"), "one"));
    WriteFile(folder / "s" / "b.program", MakeObject("Program", MakeInfo(lead, "Lead"), "two"));
    WriteFile(folder / "s" / "broken.program", "not a stored file");
    WriteFile(folder / "bank.pcm", MakeObject("PCM", MakeInfo(TestUuid(4), "Samples")));

    // The dry run has to come first: it expects an empty database afterwards, and the real import
    // then starts from the same state.
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "import");
        Msg::ImportFolderRequest request;
        request.set_path(folder.string());
        request.set_dry_run(dryRun);
        Msg::ImportFolderResponse response;
        ImportFolder(Library(), request, response);

        // What the library itself reports for the same folder in a dry run.
        SoundLibraryBase::ImportResult expected;
        // Only the dry run can be compared this way. It leaves nothing behind, so a second run
        // over the same folder sees the same state, while a second real import would meet the
        // record stored by the first.
        if (dryRun) {
            ImportOptions options;
            options.path = folder;
            options.dryRun = true;
            ASSERT_TRUE(Library().ImportFolder(options, expected));
        }

        EXPECT_EQ(response.result(), Msg::RESULT_OK);
        // The two programs and the PCM bank make 3. The broken file is not counted but listed as
        // skipped, and one unreadable file does not fail the whole folder.
        EXPECT_EQ(response.num_files_imported(), 3);
        EXPECT_EQ(response.num_pcm_bank_files_imported(), 1);
        EXPECT_EQ(response.num_sound_lists_imported(), 0);
        EXPECT_EQ(response.num_sound_lists_updated(), 0);
        // File names are reported relative to the imported folder, not as absolute paths.
        EXPECT_EQ(List(response.skipped_file()), std::vector<std::string>{"s/broken.program"});
        // The PCM bank is counted as a file but gives no record, so the shared program is the only
        // entry.
        ASSERT_EQ(response.imported_record_size(), 1);
        const Msg::ImportedRecord& record = response.imported_record(0);
        EXPECT_EQ(record.uuid(), lead.ToBuffer());
        EXPECT_EQ(record.name(), "Lead");
        EXPECT_EQ(List(record.file()), (std::vector<std::string>{"a.program", "s/b.program"}));
        ASSERT_EQ(record.file_difference_size(), 2);
        EXPECT_TRUE(record.has_variation());
        if (dryRun) {
            EXPECT_EQ(record.row_id(), 0);
            EXPECT_EQ(CountRows(), 0);
            // Found by position, which works because this folder gives a single record. The flags
            // and differences are compared with the library's own answer instead of fixed values,
            // so this test checks that they are passed on, not how they are worked out.
            const ImportedRecordInfo& info = expected.importedRecords.at(0);
            EXPECT_EQ(response.num_records_imported(), expected.numRecordsImported);
            EXPECT_EQ(response.num_records_updated(), expected.numRecordsUpdated);
            EXPECT_EQ(record.file_difference(0), info.fileDifference[0]);
            EXPECT_EQ(record.file_difference(1), info.fileDifference[1]);
            EXPECT_EQ(record.is_updated(), info.isUpdated);
            EXPECT_EQ(record.already_existed(), info.alreadyExisted);
        } else {
            EXPECT_NE(record.row_id(), 0);
            EXPECT_EQ(CountRows(), 1);
        }
    }
}

TEST_F(SoundLibraryChangesTest, ImportFromBufferTakesTheBuffersInOrderInOneCall)
{
    const std::string first = MakeObject("Program", MakeInfo(TestUuid(5), "First"));
    const std::string second = MakeObject("Program", MakeInfo(TestUuid(6), "Second"));

    Msg::ImportFromBufferRequest request;
    request.add_buffer(first);
    request.add_buffer(second);
    // The same request is sent again below with only this flag changed. If the dry run had kept
    // anything, the real call would no longer import 2 new records.
    request.set_dry_run(true);
    Msg::ImportFromBufferResponse dry;
    ImportFromBuffer(Library(), request, dry);
    EXPECT_EQ(dry.result(), Msg::RESULT_OK);
    EXPECT_EQ(dry.num_records_imported(), 2);
    ASSERT_EQ(dry.imported_record_size(), 2);
    EXPECT_EQ(dry.imported_record(0).name(), "First");
    EXPECT_EQ(dry.imported_record(1).name(), "Second");
    EXPECT_EQ(CountRows(), 0);

    request.set_dry_run(false);
    Msg::ImportFromBufferResponse real;
    ImportFromBuffer(Library(), request, real);
    EXPECT_EQ(real.result(), Msg::RESULT_OK);
    EXPECT_EQ(real.num_records_imported(), 2);
    // The second buffer must still be the second record, since a caller can match the answers to
    // its buffers only by position.
    EXPECT_EQ(real.imported_record(1).uuid(), TestUuid(6).ToBuffer());
    EXPECT_NE(real.imported_record(1).row_id(), 0);
    EXPECT_EQ(CountRows(), 2);

    // A broken buffer fails the whole call: nothing counted, nothing kept.
    Msg::ImportFromBufferRequest broken;
    // A good buffer comes before the broken one on purpose: it would have been imported by the
    // time the failure is met, so the row count staying at 2 shows that its import does not
    // survive.
    broken.add_buffer(MakeObject("Program", MakeInfo(TestUuid(7), "Third")));
    broken.add_buffer("not a stored file");
    Msg::ImportFromBufferResponse failed;
    ImportFromBuffer(Library(), broken, failed);
    EXPECT_EQ(failed.result(), Msg::RESULT_FILE_IO_ERROR);
    EXPECT_EQ(failed.num_records_imported(), 0);
    EXPECT_EQ(failed.imported_record_size(), 0);
    EXPECT_EQ(CountRows(), 2);
}

TEST_F(SoundLibraryChangesTest, AFailedImportAnswersAFileErrorWithEmptyCountersAndLists)
{
    Msg::ImportFileRequest file;
    // The path lies inside the root, so the error comes from the missing file and not from a
    // refused location.
    file.set_path((Source() / "missing.program").string());
    Msg::ImportFileResponse fileResponse;
    ImportFile(Library(), file, fileResponse);
    EXPECT_EQ(fileResponse.result(), Msg::RESULT_FILE_IO_ERROR);
    EXPECT_EQ(fileResponse.num_records_imported(), 0);
    EXPECT_EQ(fileResponse.imported_record_size(), 0);

    Msg::ImportFolderRequest folder;
    folder.set_path((Source() / "missing").string());
    Msg::ImportFolderResponse folderResponse;
    ImportFolder(Library(), folder, folderResponse);
    EXPECT_EQ(folderResponse.result(), Msg::RESULT_FILE_IO_ERROR);
    EXPECT_EQ(folderResponse.num_files_imported(), 0);
    EXPECT_EQ(folderResponse.skipped_file_size(), 0);
}

TEST_F(SoundLibraryChangesTest, UpdateObjectInfoAnswersTheUpdatedRowsOrAFileError)
{
    const long a = AddProgram("Before", 1);
    const long b = AddProgram("Other", 2);
    Msg::UpdateObjectInfoRequest request;
    *request.add_object_info() = MakeInfo(TestUuid(1), "After");
    *request.add_object_info() = MakeInfo(TestUuid(2), "Other too");
    Msg::UpdateObjectInfoResponse response;
    UpdateObjectInfo(Library(), request, response);
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    // Two updated rows come back as one pair because b directly follows a. With a = 1 and b = 2
    // the rows 1 and 2 are the half-open range 1, 3, which is a, b + 1. Another record added
    // between the two AddProgram calls would break this expectation.
    EXPECT_EQ(Wire(response.updated_row_id_sparse_set()), (std::vector<std::int64_t>{a, b + 1}));
    EXPECT_EQ(ReadRow(a).info().name(), "After");

    *request.add_object_info() = MakeInfo(TestUuid(99), "Nobody");
    // The request still holds the two entries that succeeded before. One unknown UUID is enough to
    // turn the answer into an error, and the rows of the good entries are then not reported.
    Msg::UpdateObjectInfoResponse failed;
    UpdateObjectInfo(Library(), request, failed);
    EXPECT_EQ(failed.result(), Msg::RESULT_FILE_IO_ERROR);
    EXPECT_EQ(failed.updated_row_id_sparse_set_size(), 0);
}

// ----- Multisample remapping -----

class SoundLibraryRemapTest : public SoundLibraryChangesTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, because AddRecord writes into the library that
        // it provides.
        SoundLibraryChangesTest::SetUp();
        // The test bank: one Piano and one Strings in "BankB"; a Bass only
        // in another bank.
        AddRecord(Db::DATA_TYPE_MULTISAMPLE, "Piano", mPiano, "BankB");
        AddRecord(Db::DATA_TYPE_MULTISAMPLE, "Strings", mStrings, "BankB");
        // The requests below name only BankB as target, so a search for Bass must fail although a
        // multisample of that name exists.
        AddRecord(Db::DATA_TYPE_MULTISAMPLE, "Bass", TestUuid(103), "Other");
    }

    // Makes a UUID with 0xAA in front, n at the end and zeros between, to stand for a multisample
    // that is not in the test bank. Since the last byte is the only difference, Source(1) sorts
    // before Source(2). The name hides the inherited Source() folder, so tests of this fixture
    // cannot call that one unqualified.
    static Uuid Source(std::uint8_t n)
    {
        Uuid::Bytes bytes{};
        bytes[0] = 0xAA;
        bytes[15] = n;
        return Uuid(bytes);
    }

    // A template because both remap requests have the same repeated field but are unrelated
    // message types. The UUID is taken as raw bytes, so that a test can also pass one of the wrong
    // length.
    template <class Request>
    static void AddSource(Request& request, const std::string& uuidBytes, const std::string& name)
    {
        Msg::UuidName& entry = *request.add_source_uuid_name();
        entry.set_uuid(uuidBytes);
        entry.set_name(name);
    }

    // Members and not locals of SetUp, because the tests need these UUIDs to build the expected
    // log and table.
    const Uuid mPiano = TestUuid(101);
    const Uuid mStrings = TestUuid(102);
};

TEST_F(SoundLibraryRemapTest, TheLastNameOfARepeatedUuidWinsAndTheTableIsInSourceOrder)
{
    Msg::GetMultiSampleRemapTableRequest request;
    // Sent in the order 2, 1, 1 and then the short one, but answered in the order null, 1, 2: the
    // entries are keyed and sorted by UUID. The key also explains the repeated Source(1), where
    // the later Piano replaces the earlier Strings.
    AddSource(request, Source(2).ToBuffer(), "Strings");
    AddSource(request, Source(1).ToBuffer(), "Strings");
    AddSource(request, Source(1).ToBuffer(), "Piano");
    // Not 16 bytes: the null UUID.
    AddSource(request, "short", "Bass");
    // The bank is named twice on purpose. Searching it twice would find each multisample twice,
    // and the log could no longer say that the match is unique.
    request.add_target_bank_name("BankB");
    request.add_target_bank_name("BankB");
    Msg::GetMultiSampleRemapTableResponse response;
    GetMultiSampleRemapTable(Library(), request, response);

    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    EXPECT_EQ(response.result_log(),
              "No match found for 'Bass'\n"
              "Matched '" + Source(1).ToString() + "' ('Piano') at " + mPiano.ToString() + " uniquely\n" +
              "Matched '" + Source(2).ToString() + "' ('Strings') at " + mStrings.ToString() + " uniquely\n");
    // Three distinct UUIDs went in, but the one without a match gets a log line and no table
    // entry, so the table can be shorter than the log.
    ASSERT_EQ(response.remap_uuid_size(), 2);
    EXPECT_EQ(response.remap_uuid(0).from_uuid(), Source(1).ToBuffer());
    EXPECT_EQ(response.remap_uuid(0).to_uuid(), mPiano.ToBuffer());
    EXPECT_EQ(response.remap_uuid(1).from_uuid(), Source(2).ToBuffer());
    EXPECT_EQ(response.remap_uuid(1).to_uuid(), mStrings.ToBuffer());
}

TEST_F(SoundLibraryRemapTest, RemapReportsTheChangedReferencesWithTheLog)
{
    Msg::MultiSampleSet set;
    // Two zones refer to the same source UUID, so that the counter below tells references from
    // UUIDs: one UUID is remapped, yet 2 references change.
    set.add_velocity_zone()->mutable_multisample_reference()->set_uuid(Source(1).ToBuffer());
    set.add_velocity_zone()->mutable_multisample_reference()->set_uuid(Source(1).ToBuffer());
    AddStored(Db::DATA_TYPE_MULTISAMPLE_SET, "Twice", 1, set, "MultiSampleSet", 1);

    Msg::RemapMultiSampleReferencesRequest request;
    AddSource(request, Source(1).ToBuffer(), "Strings");
    AddSource(request, Source(1).ToBuffer(), "Piano");
    request.add_target_bank_name("BankB");
    Msg::RemapMultiSampleReferencesResponse response;
    RemapMultiSampleReferences(Library(), request, response);

    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    EXPECT_EQ(response.num_multi_sample_references_changed(), 2);
    EXPECT_NE(response.result_log().find("('Piano') at " + mPiano.ToString()), std::string::npos);
    // Strings was the first name given for this UUID and is also in the bank. Its absence from the
    // log shows that the overridden name was not even searched for.
    EXPECT_EQ(response.result_log().find("'Strings'"), std::string::npos);
    EXPECT_NE(response.result_log().find("Success: Rewrote MultiSampleSet 'Twice' with 2 remappings"),
              std::string::npos);
}

// ----- Exports -----

TEST_F(SoundLibraryChangesTest, ExportToBufferStopsAtTheFirstFailure)
{
    const long a = AddProgram("One", 1);
    const long b = AddProgram("Two", 2);
    const long c = AddProgram("Three", 3);
    // Removes only the file of the middle program. Its row stays, so the export finds the record
    // and fails when it needs the content.
    fs::remove(Library().FindStoredObject(TestUuid(2)));
    const std::string first = ReadFile(Library().FindStoredObject(TestUuid(1)));
    const std::string third = ReadFile(Library().FindStoredObject(TestUuid(3)));

    Msg::ExportToBufferRequest request;
    // Asked for in reverse, to show that the buffers follow the request and not the row ids.
    request.add_row_id(c);
    request.add_row_id(a);
    Msg::ExportToBufferResponse all;
    ExportToBuffer(Library(), request, all);
    EXPECT_EQ(all.result(), Msg::RESULT_OK);
    EXPECT_EQ(List(all.buffer()), (std::vector<std::string>{third, first}));

    request.Clear();
    request.add_row_id(a);
    request.add_row_id(b);
    request.add_row_id(c);
    Msg::ExportToBufferResponse stopped;
    ExportToBuffer(Library(), request, stopped);
    EXPECT_EQ(stopped.result(), Msg::RESULT_FILE_IO_ERROR);
    // The failing row leaves an empty buffer as its entry and the row after it is not tried, so
    // row a gives its content, row b gives an empty string and row c gives nothing. Nonempty
    // buffers received before the error are still valid.
    EXPECT_EQ(List(stopped.buffer()), (std::vector<std::string>{first, ""}));
}

TEST_F(SoundLibraryChangesTest, ExportToBufferStopsBeforeTheResponseWouldBeTooLarge)
{
    const long a = AddProgram("One", 1);
    const long b = AddProgram("Two", 2);
    const std::string first = ReadFile(Library().FindStoredObject(TestUuid(1)));
    Msg::ExportToBufferRequest request;
    request.add_row_id(a);
    request.add_row_id(b);
    request.add_row_id(a);

    // Room for exactly the first buffer and the result.
    Msg::ExportToBufferResponse one;
    // The limit is measured on a message built like the expected answer, with the error result
    // included, because the size check must leave room for the result as well. A limit from the
    // buffer alone would be too small for even the first one.
    one.add_buffer(first);
    one.set_result(Msg::RESULT_FILE_IO_ERROR);
    const std::size_t limit = one.ByteSizeLong();

    Msg::ExportToBufferResponse response;
    ExportToBuffer(Library(), request, response, limit);
    EXPECT_EQ(response.result(), Msg::RESULT_FILE_IO_ERROR);
    // Unlike a row that cannot be read, a row that does not fit leaves no empty entry, as that
    // would itself take bytes. The repeated row a at the end is not reached.
    EXPECT_EQ(List(response.buffer()), std::vector<std::string>{first});
    EXPECT_LE(response.ByteSizeLong(), limit);

    Msg::ExportToBufferResponse none;
    // Four bytes are too few for any of these buffers, so the answer is the error result alone.
    ExportToBuffer(Library(), request, none, 4);
    EXPECT_EQ(none.result(), Msg::RESULT_FILE_IO_ERROR);
    EXPECT_EQ(none.buffer_size(), 0);
}

TEST_F(SoundLibraryChangesTest, ExportFoldersLoseTheirTrailingBlanks)
{
    const long a = AddProgram("One", 1);
    AddProgram("Two", 2);
    const fs::path folder = External() / "out";

    Msg::ExportAllRequest all;
    // Mixes spaces, a tab, a carriage return and a newline, as all of them must go. Only the end
    // of the path is affected.
    all.set_folder_path(folder.string() + " \t \r\n");
    Msg::ExportAllResponse allResponse;
    ExportAll(Library(), all, allResponse);
    EXPECT_EQ(allResponse.result(), Msg::RESULT_OK);
    EXPECT_EQ(allResponse.num_files_exported(), 2);
    // The full export puts its files into a Library folder below the given one, while the export
    // of chosen rows further down writes directly into its folder.
    EXPECT_EQ(FilesBelow(folder / "Library"), (std::vector<std::string>{"000_One.program", "000_Two.program"}));

    Msg::ExportLibraryRequest library;
    AddIds(library.mutable_row_id_sparse_set(), {a});
    library.set_folder_path((folder / "infos").string() + "   ");
    library.set_write_object_info_only(true);
    Msg::ExportLibraryResponse libraryResponse;
    ExportLibrary(Library(), library, libraryResponse);
    EXPECT_EQ(libraryResponse.result(), Msg::RESULT_OK);
    EXPECT_EQ(libraryResponse.num_files_exported(), 1);
    EXPECT_EQ(FilesBelow(folder / "infos"), std::vector<std::string>{"000_One.ObjectInfo"});

    // No folder named with the blanks was made beside them.
    EXPECT_EQ(FilesBelow(External()).size(), 3u);

    // Nothing to export fails.
    Msg::ExportLibraryRequest empty;
    empty.set_folder_path(folder.string());
    Msg::ExportLibraryResponse emptyResponse;
    ExportLibrary(Library(), empty, emptyResponse);
    EXPECT_EQ(emptyResponse.result(), Msg::RESULT_FILE_IO_ERROR);
    EXPECT_EQ(emptyResponse.num_files_exported(), 0);
}

// ----- Edits -----

TEST_F(SoundLibraryChangesTest, TagsReachTheRecordsOfTheWireSet)
{
    const long a = AddProgram("One", 1);
    const long b = AddProgram("Two", 2);
    const long c = AddProgram("Three", 3);

    // a and b as two touching pairs and an empty pair; c untouched.
    Msg::AddTagRequest add;
    // The pairs are sent out of order, b before a. The empty pair c, c covers no row, since the
    // end of a pair is not part of it; reading it as inclusive would tag the third program.
    add.add_id_range(b);
    add.add_id_range(b + 1);
    add.add_id_range(a);
    add.add_id_range(a + 1);
    add.add_id_range(c);
    add.add_id_range(c);
    add.add_tag("warm");
    add.add_tag("dark");
    Msg::AddTagResponse added;
    AddTag(Library(), add, added);
    EXPECT_EQ(added.result(), Msg::RESULT_OK);
    // Tags are kept in the order of the request.
    EXPECT_EQ(List(ReadRow(a).info().tag()), (std::vector<std::string>{"warm", "dark"}));
    EXPECT_EQ(List(ReadRow(b).info().tag()), (std::vector<std::string>{"warm", "dark"}));
    EXPECT_EQ(ReadRow(c).info().tag_size(), 0);

    Msg::RemoveTagRequest remove;
    AddIds(remove.mutable_id_range(), {a});
    remove.add_tag("warm");
    Msg::RemoveTagResponse removed;
    RemoveTag(Library(), remove, removed);
    EXPECT_EQ(removed.result(), Msg::RESULT_OK);
    EXPECT_EQ(List(ReadRow(a).info().tag()), std::vector<std::string>{"dark"});
    EXPECT_EQ(ReadInfo(1).tag_size(), 1);

    // A failing edit still answers RESULT_OK.
    Msg::AddTagRequest missing;
    // No record has this row id, so the library cannot carry out the edit. A client therefore
    // cannot learn from the result whether an edit took effect.
    AddIds(missing.mutable_id_range(), {c + 100});
    missing.add_tag("x");
    Msg::AddTagResponse missingResponse;
    AddTag(Library(), missing, missingResponse);
    EXPECT_EQ(missingResponse.result(), Msg::RESULT_OK);
}

TEST_F(SoundLibraryChangesTest, DeletionsRemoveRowsAndFiles)
{
    const long a = AddProgram("One", 1);
    const long b = AddProgram("Two", 2);
    AddRecord(Db::DATA_TYPE_MULTISAMPLE, "Piano", TestUuid(3), "BankB");
    // Made after the records are added and before the first deletion, so that its list of removals
    // starts with the first delete call and gets one entry for each call.
    CommitCheckingListener listener(Library());

    Msg::DeleteSoundRequest one;
    AddIds(one.mutable_id_range(), {a});
    Msg::DeleteSoundResponse oneResponse;
    DeleteSound(Library(), one, oneResponse);
    EXPECT_EQ(oneResponse.result(), Msg::RESULT_OK);
    EXPECT_FALSE(fs::exists(Library().FindStoredObject(TestUuid(1))));
    EXPECT_EQ(CountRows(), 2);
    ASSERT_EQ(listener.removed.size(), 1u);
    EXPECT_EQ(listener.removed[0], Ids({a}));

    Msg::DeleteAllSoundsForTypeRequest programs;
    // Only the second program is left of this type. The multisample has to survive, which is what
    // the row count of 1 shows.
    programs.add_data_type(Db::DATA_TYPE_PROGRAM);
    Msg::DeleteAllSoundsForTypeResponse programsResponse;
    DeleteAllSoundsForType(Library(), programs, programsResponse);
    EXPECT_EQ(programsResponse.result(), Msg::RESULT_OK);
    EXPECT_FALSE(fs::exists(Library().FindStoredObject(TestUuid(2))));
    EXPECT_EQ(CountRows(), 1);
    ASSERT_EQ(listener.removed.size(), 2u);
    EXPECT_EQ(listener.removed[1], Ids({b}));

    // An empty list deletes every sound.
    Msg::DeleteAllSoundsForTypeResponse everyResponse;
    DeleteAllSoundsForType(Library(), Msg::DeleteAllSoundsForTypeRequest(), everyResponse);
    EXPECT_EQ(everyResponse.result(), Msg::RESULT_OK);
    EXPECT_EQ(CountRows(), 0);
}

TEST_F(SoundLibraryChangesTest, DuplicationAnswersItsThreeListsInTheLibrarysOrder)
{
    const long a = AddProgram("Piano", 1);
    const long b = AddProgram("Organ", 2);
    // The library copies its generator for each UUID: the count lives
    // outside it, so that the two copies get two UUIDs.
    auto counter = std::make_shared<std::uint8_t>(0);
    Library().SetUuidGenerator([counter] {
        Uuid::Bytes bytes{};
        bytes[0] = 0x42;
        bytes[15] = ++*counter;
        return Uuid(bytes);
    });
    Msg::DuplicateSoundRequest request;
    // Mixes two real ids with 0 and an id that has no row, out of order. The literal is 0L because
    // all elements of the braced list need the same type, long, for the loop to compile.
    for (const long id : {b, 0L, a + 50, a})
        request.add_source_id(id);
    request.set_should_rename(true);
    Msg::DuplicateSoundResponse response;
    DuplicateSound(Library(), request, response);

    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    ASSERT_EQ(response.result_id_size(), 4);
    ASSERT_EQ(response.result_uuid_size(), 4);
    // The id 0 is passed over quietly, while the id without a row is listed as failed. Both still
    // take up a place in the other two lists, so entry i there answers source id i.
    EXPECT_EQ(Wire(response.failed_id()), std::vector<std::int64_t>{a + 50});
    EXPECT_EQ(ReadRow(response.result_id(0)).info().name(), "Organ_2");
    EXPECT_EQ(response.result_id(1), 0);
    EXPECT_EQ(response.result_id(2), 0);
    // The last source gives a copy although an earlier one failed, so a failure does not stop the
    // duplication.
    EXPECT_EQ(ReadRow(response.result_id(3)).info().name(), "Piano_2");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(response.result_uuid(i).size(), 16u);
    // A place without a copy holds the null UUID in full 16 byte form, not an empty string, so a
    // reader can convert every entry in the same way.
    EXPECT_EQ(response.result_uuid(1), Uuid().ToBuffer());
    EXPECT_EQ(response.result_uuid(3), ReadRow(response.result_id(3)).info().uuid());
}

TEST_F(SoundLibraryChangesTest, MetadataAndTheRebuildReachTheStoredRecords)
{
    const long a = AddProgram("One", 1);
    const long b = AddProgram("Two", 2);
    Msg::UpdateMetadataRequest metadata;
    // One pair spans both programs: it starts at a and ends at b + 1, which works because the two
    // row ids are adjacent.
    metadata.add_id_range(a);
    metadata.add_id_range(b + 1);
    metadata.add_column_to_update(Db::COLUMN_AUTHOR);
    metadata.mutable_example_record()->mutable_info()->set_author("Ada");
    // The example record carries a name too, but only the author column is listed for update.
    // Values outside the listed columns must be ignored, or both programs would get the same name.
    metadata.mutable_example_record()->mutable_info()->set_name("Not written");
    Msg::UpdateMetadataResponse metadataResponse;
    UpdateMetadata(Library(), metadata, metadataResponse);
    EXPECT_EQ(metadataResponse.result(), Msg::RESULT_OK);
    EXPECT_EQ(ReadRow(a).info().author(), "Ada");
    EXPECT_EQ(ReadRow(b).info().name(), "Two");
    EXPECT_EQ(ReadInfo(2).author(), "Ada");

    Msg::RebuildDatabaseResponse rebuilt;
    RebuildDatabase(Library(), Msg::RebuildDatabaseRequest(), rebuilt);
    EXPECT_EQ(rebuilt.result(), Msg::RESULT_OK);
    EXPECT_EQ(rebuilt.num_files_imported(), 2);
    EXPECT_EQ(rebuilt.num_records_imported(), 2);
    EXPECT_EQ(rebuilt.num_sound_lists_imported(), 0);
    // The rebuild reads both stored files again, and the count stays at 2, so it replaces the rows
    // instead of adding to them.
    EXPECT_EQ(CountRows(), 2);
}

TEST_F(SoundLibraryChangesTest, PreloadIsSetOnlyForA16ByteCollectionUuid)
{
    const Uuid collection = MakerUuid(2, 0x1A, 1, 0xFFFFFFFF);
    // The folder name is made from the first two arguments of the UUID: 2 gives 02 and 0x1A gives
    // 001A. The scan has to run after the file is written, or the collection would be unknown and
    // even the correct UUID would change nothing.
    WriteFile(Root() / "Collections" / "Sample" / "02-001A" / collection.ToString(), "bank");
    Library().ScanCollections();
    RecordingLibraryListener listener;
    Library().AddListener(&listener);

    const std::string bytes = collection.ToBuffer();
    // Lengths 15, 17 and 16, with the valid one last. All three answer RESULT_OK, so only the
    // listener can show that the first two were ignored: it must have seen exactly one change.
    for (const std::string& uuid : {bytes.substr(0, 15), bytes + "x", bytes}) {
        Msg::SetCollectionPreloadRequest request;
        request.set_collection_uuid(uuid);
        request.set_preload(true);
        Msg::SetCollectionPreloadResponse response;
        SetCollectionPreload(Library(), request, response);
        EXPECT_EQ(response.result(), Msg::RESULT_OK);
    }
    // The listener is a local object known to the library by pointer. It is removed before the
    // ASSERT below, which can leave the function early.
    Library().RemoveListener(&listener);
    EXPECT_TRUE(Library().GetCollections().at(collection).preload);
    ASSERT_EQ(listener.preloadChanges.size(), 1u);
    EXPECT_EQ(listener.preloadChanges[0], std::make_pair(collection, true));
}

// ----- Argument and result conversion, against a library of the tests' own -----

// Records what each operation was given and answers with chosen results;
// every operation answers false.
class RecordingSoundLibrary : public FailingSoundLibrary {
public:
    // The parameters have the same names as the members ids and columns, so the assignments need
    // this-> to reach the members.
    bool UpdateMetadata(const SparseSet<long>& ids, const ColumnSet& columns, const Record& example) override
    {
        this->ids = ids;
        this->columns = columns;
        exampleName = example.info().name();
        return false;
    }
    bool DeleteAllSoundsForType(const DataTypeList& dataTypes) override
    {
        types = dataTypes;
        return false;
    }
    bool RebuildDatabase(ImportResult& result) override
    {
        // Three different numbers, so that a counter copied into the wrong field is noticed.
        result.numFilesImported = 7;
        result.numRecordsImported = 5;
        result.numRecordsUpdated = 3;
        return false;
    }
    bool UpdateProgramInPerformance(const SparseSet<long>& performanceIds, bool makeBackup,
                                    std::vector<ProgramUpdate>& updates) override
    {
        ids = performanceIds;
        flag = makeBackup;
        // The first update has no backup, given as id 0, and two programs; the second has a backup
        // in row 40 and one program. Together they cover both forms and lists of different
        // lengths.
        updates.push_back({10, 0, {"Old A", "Old B"}, {"New A", "New B"}});
        updates.push_back({12, 40, {"Old C"}, {"New C"}});
        return false;
    }
    bool PerformSoundConversionTasks(SparseSet<long>& touched, bool createDerivedObjects) override
    {
        flag = createDerivedObjects;
        // Covers the rows 4, 5 and 9. The end of a range is not included, so the boundaries are 4,
        // 6, 9, 10.
        touched.AddRange(4, 6);
        touched.Add(9);
        return false;
    }
    bool GenerateReport(std::string& report, int reportType) override
    {
        report = "report " + std::to_string(reportType);
        return false;
    }
    bool ImportFile(const std::string& path, bool makeUnique, bool dryRun, ImportResult& result) override
    {
        // Writes the flags into the recorded text, so that one string comparison checks the path
        // and both booleans. This operation answers true.
        calls.push_back(path + (makeUnique ? " unique" : "") + (dryRun ? " dry" : ""));
        result.numRecordsImported = 1;
        return true;
    }
    bool ImportFromBuffer(const std::string& buffer, bool, bool, ImportResult& result) override
    {
        calls.push_back(buffer);
        // Counts the buffer even when it then answers false. The counter of 0 that the test
        // expects after a failure therefore has to come from the caller dropping what was counted
        // so far.
        ++result.numRecordsImported;
        return buffer != "bad";
    }
    long UpdateObjectInfo(const ZarnProtocolMessage::ObjectInfo& info) override
    {
        calls.push_back(info.name());
        // The row id is the number of calls recorded so far, this one included, so each successful
        // call gets a different id; 0 stands for a failure.
        return info.name() == "bad" ? 0 : static_cast<long>(calls.size());
    }

    SparseSet<long> ids;
    ColumnSet columns;
    // Starts with a value that no request sends, so that an example record with an empty name can
    // be told from an operation that was not called.
    std::string exampleName = "unset";
    DataTypeList types;
    bool flag = false;
    std::vector<std::string> calls;
};

TEST(SoundLibraryChangesConversionTest, EditsAndTasksAnswerOkWhateverTheLibraryAnswered)
{
    RecordingSoundLibrary library;

    Msg::UpdateMetadataRequest metadata;
    // The pairs 8, 10 and 2, 3 come unsorted, followed by a 9 without a partner. The library must
    // get the sorted boundaries 2, 3, 8, 10, with nothing added for the odd value at the end.
    metadata.add_id_range(8);
    metadata.add_id_range(10);
    metadata.add_id_range(2);
    metadata.add_id_range(3);
    metadata.add_id_range(9);
    metadata.add_column_to_update(Db::COLUMN_NAME);
    metadata.add_column_to_update(Db::COLUMN_AUTHOR);
    // A repeated column is harmless, as the columns are collected into a set.
    metadata.add_column_to_update(Db::COLUMN_NAME);
    Msg::UpdateMetadataResponse metadataResponse;
    UpdateMetadata(library, metadata, metadataResponse);
    EXPECT_EQ(metadataResponse.result(), Msg::RESULT_OK);
    EXPECT_EQ(library.ids.GetBoundaries(), (std::vector<long>{2, 3, 8, 10}));
    EXPECT_EQ(library.columns, (SoundLibraryBase::ColumnSet{Db::COLUMN_NAME, Db::COLUMN_AUTHOR}));
    // The request has no example record. The library still gets one, with default values, instead
    // of the call being skipped.
    EXPECT_EQ(library.exampleName, "");

    Msg::DeleteAllSoundsForTypeRequest types;
    types.add_data_type(Db::DATA_TYPE_PERFORMANCE);
    types.add_data_type(Db::DATA_TYPE_PROGRAM);
    Msg::DeleteAllSoundsForTypeResponse typesResponse;
    DeleteAllSoundsForType(library, types, typesResponse);
    EXPECT_EQ(typesResponse.result(), Msg::RESULT_OK);
    EXPECT_EQ(library.types, (SoundLibraryBase::DataTypeList{Db::DATA_TYPE_PERFORMANCE, Db::DATA_TYPE_PROGRAM}));

    Msg::RebuildDatabaseResponse rebuilt;
    RebuildDatabase(library, Msg::RebuildDatabaseRequest(), rebuilt);
    EXPECT_EQ(rebuilt.result(), Msg::RESULT_OK);
    // The counters are filled in although the library answered false: here the boolean affects
    // neither the result nor the numbers.
    EXPECT_EQ(rebuilt.num_files_imported(), 7);
    EXPECT_EQ(rebuilt.num_records_imported(), 5);
    EXPECT_EQ(rebuilt.num_sound_lists_imported(), 0);

    Msg::UpdateProgramInPerformanceRequest programs;
    // The pair 10, 13 stands for the rows 10, 11 and 12, and the stored boundaries must be the
    // same two numbers.
    programs.add_id_range(10);
    programs.add_id_range(13);
    programs.set_make_backup(true);
    Msg::UpdateProgramInPerformanceResponse programsResponse;
    UpdateProgramInPerformance(library, programs, programsResponse);
    EXPECT_EQ(programsResponse.result(), Msg::RESULT_OK);
    EXPECT_TRUE(library.flag);
    EXPECT_EQ(library.ids.GetBoundaries(), (std::vector<long>{10, 13}));
    ASSERT_EQ(programsResponse.record_size(), 2);
    EXPECT_EQ(programsResponse.record(0).performance_row_id(), 10);
    EXPECT_EQ(programsResponse.record(0).backup_row_id(), 0);
    EXPECT_EQ(List(programsResponse.record(0).old_program_name()), (std::vector<std::string>{"Old A", "Old B"}));
    EXPECT_EQ(List(programsResponse.record(0).new_program_name()), (std::vector<std::string>{"New A", "New B"}));
    EXPECT_EQ(programsResponse.record(1).performance_row_id(), 12);
    EXPECT_EQ(programsResponse.record(1).backup_row_id(), 40);

    Msg::GenerateReportRequest report;
    report.set_report_type(3);
    Msg::GenerateReportResponse reportResponse;
    GenerateReport(library, report, reportResponse);
    EXPECT_EQ(reportResponse.result(), Msg::RESULT_OK);
    EXPECT_EQ(reportResponse.generated_report(), "report 3");
}

TEST(SoundLibraryChangesConversionTest, ConversionTasksReadField1AsTheBoolean)
{
    // Field 1 as a varint of 0, 1 and 2 (the desktop client's enum values).
    const struct {
        // The byte 0x08 is the protobuf tag for field 1 with a varint value. The case with the
        // value 0 needs an explicit length of 2, because a string made from the bare literal would
        // end at the zero byte and hold only the tag. An empty message leaves the field at its
        // default, false.
        std::string bytes;
        bool expected;
    } cases[] = {{std::string("\x08\x00", 2), false}, {"\x08\x01", true}, {"\x08\x02", true}, {"", false}};
    for (const auto& c : cases) {
        RecordingSoundLibrary library;
        // Starts at the opposite of the expected value, so that the check fails if the operation
        // is not called or the flag is not passed on.
        library.flag = !c.expected;
        Msg::PerformSoundConversionTasksRequest request;
        ASSERT_TRUE(request.ParseFromString(c.bytes));
        Msg::PerformSoundConversionTasksResponse response;
        PerformSoundConversionTasks(library, request, response);
        EXPECT_EQ(library.flag, c.expected) << c.bytes.size();
        EXPECT_EQ(response.result(), Msg::RESULT_OK);
        EXPECT_EQ(Wire(response.id_range()), (std::vector<std::int64_t>{4, 6, 9, 10}));
    }
}

// RecordingSoundLibrary is not the library class that the fixture uses, so imports have to go
// through the virtual functions it overrides, and exports have nothing to call and must answer an
// error.
TEST(SoundLibraryChangesConversionTest, AnotherLibraryGetsTheInterfaceFormsAndNoExports)
{
    RecordingSoundLibrary library;

    Msg::ImportFileRequest file;
    file.set_path("/some/file.program");
    file.set_make_unique(true);
    file.set_dry_run(true);
    Msg::ImportFileResponse fileResponse;
    ImportFile(library, file, fileResponse);
    EXPECT_EQ(fileResponse.result(), Msg::RESULT_OK);
    EXPECT_EQ(fileResponse.num_records_imported(), 1);

    Msg::ImportFromBufferRequest buffers;
    for (const char* buffer : {"one", "bad", "three"})
        buffers.add_buffer(buffer);
    Msg::ImportFromBufferResponse buffersResponse;
    ImportFromBuffer(library, buffers, buffersResponse);
    EXPECT_EQ(buffersResponse.result(), Msg::RESULT_FILE_IO_ERROR);
    // The first buffer succeeded and was counted, but the failure of the second empties the whole
    // answer. The third is not tried, as the recorded calls below confirm.
    EXPECT_EQ(buffersResponse.num_records_imported(), 0);

    Msg::UpdateObjectInfoRequest infos;
    infos.add_object_info()->set_name("first");
    infos.add_object_info()->set_name("second");
    Msg::UpdateObjectInfoResponse infosResponse;
    UpdateObjectInfo(library, infos, infosResponse);
    EXPECT_EQ(infosResponse.result(), Msg::RESULT_OK);
    EXPECT_EQ(library.calls, (std::vector<std::string>{"/some/file.program unique dry", "one", "bad", "first",
                                                       "second"}));
    // Row ids 4 and 5, the call counts at the time.
    EXPECT_EQ(Wire(infosResponse.updated_row_id_sparse_set()), (std::vector<std::int64_t>{4, 6}));

    Msg::ExportAllResponse all;
    ExportAll(library, Msg::ExportAllRequest(), all);
    EXPECT_EQ(all.result(), Msg::RESULT_FILE_IO_ERROR);
    Msg::ExportLibraryResponse some;
    ExportLibrary(library, Msg::ExportLibraryRequest(), some);
    EXPECT_EQ(some.result(), Msg::RESULT_FILE_IO_ERROR);
}

// ----- Hostile paths -----

struct HostilePath {
    // Becomes part of the test's name, so it has to be unique and may hold only characters that
    // GoogleTest allows there.
    const char* name;
    // A function and not a fixed string, because the temporary folders are known only when the
    // test runs. For DotDot, root/External/../../outside/secret goes up from External to root and
    // from there to its parent, and so ends at the secret file beside the root.
    std::function<std::string(const std::string& root, const std::string& outside)> make;
    // An empty export folder stands for the default export folder below the
    // roots, so the exports succeed there.
    bool exportsRefused = true;
};

class SoundLibraryChangesHostilePathTest : public SoundLibraryChangesTest,
                                           public ::testing::WithParamInterface<HostilePath> {
protected:
    void SetUp() override
    {
        SoundLibraryChangesTest::SetUp();
        mRoot = mFolder.File("root");
        mOutside = mFolder.File("outside");
        // A file that would import, in a folder that would import.
        WriteFile(fs::path(mOutside) / "secret", MakeObject("Program", MakeInfo(TestUuid(50), "Secret")));
        mSecret = ReadFile(fs::path(mOutside) / "secret");
        fs::create_directories(External());
        // The link itself lies inside the root and only its target is outside, so a check of the
        // path's text alone would accept it. External has to exist before the link can be made in
        // it.
        fs::create_directory_symlink(mOutside, External() / "escape");
        // Has to come after both folder names are set, as the function builds the path from them.
        mPath = GetParam().make(mRoot, mOutside);
        // Gives the exports something to write. An export without records fails anyway, and the
        // refusals would then prove nothing about the path.
        AddProgram("Exportable", 1);
    }

    // Checks the content of the secret file and also the folder's entries, so that both an
    // overwritten file and a new file or folder beside it are noticed.
    void ExpectOutsideUntouched()
    {
        EXPECT_EQ(ReadFile(fs::path(mOutside) / "secret"), mSecret);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(mOutside))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"secret"});
    }

    std::string mRoot;
    std::string mOutside;
    std::string mSecret;
    std::string mPath;
};

TEST_P(SoundLibraryChangesHostilePathTest, ImportsAndExportsRefuseThePath)
{
    Msg::ImportFileRequest file;
    file.set_path(mPath);
    Msg::ImportFileResponse fileResponse;
    ImportFile(Library(), file, fileResponse);
    EXPECT_EQ(fileResponse.result(), Msg::RESULT_FILE_IO_ERROR);

    Msg::ImportFolderRequest folder;
    folder.set_path(mPath);
    Msg::ImportFolderResponse folderResponse;
    ImportFolder(Library(), folder, folderResponse);
    EXPECT_EQ(folderResponse.result(), Msg::RESULT_FILE_IO_ERROR);
    // The folder holding the secret, too.
    folder.set_path(fs::path(mPath).parent_path().string());
    ImportFolder(Library(), folder, folderResponse);
    EXPECT_EQ(folderResponse.result(), Msg::RESULT_FILE_IO_ERROR);
    // Only the Exportable program is there, so neither the file nor its folder was imported.
    EXPECT_EQ(CountRows(), 1);

    const Msg::QueryResult exportResult = GetParam().exportsRefused ? Msg::RESULT_FILE_IO_ERROR : Msg::RESULT_OK;
    Msg::ExportAllRequest all;
    all.set_folder_path(mPath);
    Msg::ExportAllResponse allResponse;
    ExportAll(Library(), all, allResponse);
    EXPECT_EQ(allResponse.result(), exportResult);

    Msg::ExportLibraryRequest some;
    // The pair covers the row ids 1 to 99, wide enough to take in the one program without
    // depending on its exact id. Ids without a row do not make the export fail, as the empty path
    // expects it to succeed.
    some.add_row_id_sparse_set(1);
    some.add_row_id_sparse_set(100);
    some.set_folder_path(mPath);
    Msg::ExportLibraryResponse someResponse;
    ExportLibrary(Library(), some, someResponse);
    EXPECT_EQ(someResponse.result(), exportResult);

    ExpectOutsideUntouched();

    // The sentinel: a plain import inside the roots still works.
    WriteFile(Source() / "sentinel.program", MakeObject("Program", MakeInfo(TestUuid(51), "Sentinel")));
    Msg::ImportFileRequest sentinel;
    sentinel.set_path((Source() / "sentinel.program").string());
    Msg::ImportFileResponse sentinelResponse;
    ImportFile(Library(), sentinel, sentinelResponse);
    EXPECT_EQ(sentinelResponse.result(), Msg::RESULT_OK);
    // The program from SetUp and the sentinel. This shows that the refusals come from the paths
    // and that the library still works after them.
    EXPECT_EQ(CountRows(), 2);
}

// The NUL case passes the length 36 because the string would otherwise end at the zero byte: 11
// characters before it, the byte itself and 24 after it. The full string leads out of the root,
// while code that stops at the NUL sees only a harmless name in External. The last argument names
// each test after its path, so that a failure shows the case and not just an index.
INSTANTIATE_TEST_SUITE_P(
    Paths, SoundLibraryChangesHostilePathTest,
    ::testing::Values(
        HostilePath{"Empty", [](auto&, auto&) { return std::string(); }, false},
        HostilePath{"DotDot", [](auto& root, auto&) { return root + "/External/../../outside/secret"; }},
        HostilePath{"AbsoluteOutside", [](auto&, auto& outside) { return outside + "/secret"; }},
        HostilePath{"LinkLeadingOut", [](auto& root, auto&) { return root + "/External/escape/secret"; }},
        HostilePath{"NulByte",
                    [](auto& root, auto&) { return root + std::string("/External/x\0/../../../outside/secret", 36); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace Quorvane
