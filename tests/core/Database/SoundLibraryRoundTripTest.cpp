/*
 * Takes a small library through import, export, import into an emptied library and a rebuild of
 * the database, and expects the same rows and the same file bytes after each way back. A snapshot
 * is taken after the first import, and the later ones are compared with it by UUID, since row ids
 * and import names may change. The external folder carries the exported files across the point
 * where the library's own folder is wiped, so the export has to come before that step.
 */
#include "Database/ImportOptions.h"
#include "Database/ImportResult.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "ImportTestFiles.h"
#include "SoundLibraryFixture.h"
#include "System/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Quorvane {

namespace SoundLibraryRoundTripTests {

namespace fs = std::filesystem;
using namespace ImportTestFiles;
using ImportResult = SoundLibraryBase::ImportResult;

// The results differ only in the last byte, so different seeds give different map keys.
Uuid MakeUuid(std::uint8_t seed)
{
    Uuid::Bytes bytes{};
    bytes[0] = 0x20;
    bytes[6] = 0x33;
    bytes[15] = seed;
    return Uuid(bytes);
}

// A fixed time, so that nothing the export takes from its clock varies between runs. The tm fields
// count from 1900 and from month 0, so 125 and 5 mean June 2025.
std::tm ExportMorning()
{
    std::tm time{};
    time.tm_year = 2025 - 1900;
    time.tm_mon = 5;
    time.tm_mday = 2;
    time.tm_hour = 7;
    return time;
}

// The library's state as the round trip compares it: every row without its
// row id (a fresh table numbers its rows anew) and without the name of the
// file it was imported from (an exported file carries its export name, a
// rebuilt row its stored file's), every such name, and every stored file's
// bytes, all by UUID.
struct LibraryContents {
    // Each value is the serialized record, after the id and the import name have been taken out.
    std::map<std::string, std::string> rows;
    // Not part of the comparison; the test looks up single entries, because these names are meant
    // to differ between the steps.
    std::map<std::string, std::string> importedFrom;
    std::map<std::string, std::string> files;
};

// Gives the round trip its steps: wiping the library, taking a snapshot and comparing two
// snapshots.
class SoundLibraryRoundTripTest : public SoundLibraryFixture {
protected:
    void SetUp() override
    {
        SoundLibraryFixture::SetUp();
        ASSERT_TRUE(Library().OpenDatabase());
        Library().SetExportClock(&ExportMorning);
    }

    fs::path External() const { return fs::path(FileSystem::GetInstance()->GetExternalPath()); }

    // A new library on the same data root whose internal folder (database
    // and stored files) is gone.
    void OpenFreshLibrary()
    {
        // The instance is dropped before its folder is removed, so no live library works on files
        // that vanish. The new instance knows nothing of the old one's setup, so the pointer, the
        // open database and the export clock are all set again. A failed ASSERT leaves only this
        // helper, not the test that called it.
        SoundLibrary::DeleteInstance();
        fs::remove_all(Root());
        fs::create_directories(Root());
        mLibrary = SoundLibrary::GetInstance();
        ASSERT_NE(mLibrary, nullptr);
        ASSERT_TRUE(Library().OpenDatabase());
        Library().SetExportClock(&ExportMorning);
    }

    LibraryContents Contents()
    {
        LibraryContents contents;
        std::vector<SoundDatabase::Record> records;
        // The upper bound is 2^30, far above the ids that a handful of inserts produce, so the
        // range takes in the whole table.
        Database().ReadRecordsInRange({1, 1L << 30}, records);
        for (SoundDatabase::Record& record : records) {
            const Uuid uuid = Uuid::FromBuffer(record.info().uuid());
            record.set_id(0);
            // The name is saved first, then cleared, and only then is the record serialized; in
            // another order it would be lost or would end up in the compared row.
            contents.importedFrom.emplace(uuid.ToString(), record.info().original_file_path());
            record.mutable_info()->clear_original_file_path();
            // The insert reports false if the UUID is already there, so two rows for one object
            // are caught here instead of being merged.
            EXPECT_TRUE(contents.rows.emplace(uuid.ToString(), record.SerializeAsString()).second) << uuid.ToString();
            const fs::path stored = Library().FindStoredObject(uuid);
            EXPECT_TRUE(fs::exists(stored)) << stored;
            contents.files.emplace(uuid.ToString(), ReadFile(stored));
        }
        return contents;
    }

    static void ExpectSameContents(const LibraryContents& expected, const LibraryContents& actual, const char* step)
    {
        // Equal counts together with a match for each expected UUID rule out extra rows as well as
        // missing ones.
        EXPECT_EQ(actual.rows.size(), expected.rows.size()) << step;
        for (const auto& [uuid, row] : expected.rows) {
            const auto found = actual.rows.find(uuid);
            ASSERT_NE(found, actual.rows.end()) << step << ": no row for " << uuid;
            // The rows are parsed again so that a mismatch prints readable fields instead of
            // serialized bytes.
            SoundDatabase::Record want;
            SoundDatabase::Record got;
            ASSERT_TRUE(want.ParseFromString(row));
            ASSERT_TRUE(got.ParseFromString(found->second));
            EXPECT_EQ(got.DebugString(), want.DebugString()) << step << ": row of " << uuid;
        }
        for (const auto& [uuid, bytes] : expected.files) {
            const auto found = actual.files.find(uuid);
            ASSERT_NE(found, actual.files.end()) << step << ": no file for " << uuid;
            // Compares the bytes inside a plain condition, so a failure names the UUID and does
            // not print the file's contents.
            EXPECT_TRUE(found->second == bytes) << step << ": the stored file of " << uuid << " differs";
        }
    }
};

TEST_F(SoundLibraryRoundTripTest, ImportExportReimportAndRebuildKeepTheSameRowsAndByteIdenticalFiles)
{
    // Programs and performances, some in a collection, a sound list, a
    // defaults file and a metadata-only file (met after the level above it,
    // it renames a program imported there), spread over sub-folders.
    const fs::path source = External() / "incoming";
    ZarnProtocolMessage::ObjectInfo inBank = MakeInfo(MakeUuid(3), "Strings", 1700000000);
    inBank.set_collection_name("Bank A");
    // This index comes back as the "004" prefix of the exported file name checked further down.
    inBank.set_index_in_collection(4);
    inBank.set_author("Ada");
    inBank.add_instrument_main_category("Strings");
    WriteFile(source / "a.program", MakeObject("Program", MakeInfo(MakeUuid(1), "Piano", 1600000000), "piano"));
    WriteFile(source / "b.program", MakeObject("Program", MakeInfo(MakeUuid(2), "Organ"), "organ"));
    WriteFile(source / "sub" / "c.program", MakeObject("Program", inBank, "strings"));
    WriteFile(source / "perf" / "d.performance",
              MakeObject("Performance", MakeInfo(MakeUuid(4), "Live Set", 1650000000, true), "live"));
    WriteFile(source / "perf" / "e.performance", MakeObject("Performance", MakeInfo(MakeUuid(5), "Duo"), "duo"));
    WriteFile(source / "gig.soundlist", MakeSoundList(MakeInfo(MakeUuid(6), "Gig")));
    WriteFile(source / "Program.defaults", "defaults bytes");
    WriteFile(source / "meta" / "organ.info", MakeMetadataOnly(MakeInfo(MakeUuid(2), "Church Organ")));

    ImportOptions options;
    options.path = source;
    ImportResult imported;
    ASSERT_TRUE(Library().ImportFolder(options, imported));
    // Eight files go in: three programs, two performances and a sound list make the six records.
    // The metadata-only file counts as an update, and the defaults file adds to neither number.
    EXPECT_EQ(imported.numRecordsImported, 6);
    EXPECT_EQ(imported.numObjectInfosUpdated, 1);
    EXPECT_EQ(imported.skippedFiles, std::vector<std::string>{});
    const LibraryContents first = Contents();
    ASSERT_EQ(first.rows.size(), 6u);
    EXPECT_TRUE(fs::exists(Root() / "Defaults" / "User" / "Program.defaults"));

    SoundLibrary::ExportOptions exportOptions;
    exportOptions.folder = External() / "usb";
    int exported = 0;
    ASSERT_TRUE(Library().ExportAll(exportOptions, exported));
    EXPECT_EQ(exported, 6);

    // From here on the exported copy is the only source of the six objects; the empty snapshot
    // shows that nothing was left behind in the library.
    OpenFreshLibrary();
    EXPECT_TRUE(Contents().rows.empty());
    options.path = External() / "usb" / "Library";
    ImportResult again;
    ASSERT_TRUE(Library().ImportFolder(options, again));
    EXPECT_EQ(again.numRecordsImported, 6);
    EXPECT_TRUE(again.skippedFiles.empty());
    const LibraryContents reimported = Contents();
    ExpectSameContents(first, reimported, "reimport");
    // The prefix is the index in the collection, padded to three digits, and 000 for these objects
    // that were given none. The second name is "Church Organ" and not "Organ", so the export used
    // the name set by the metadata-only file.
    EXPECT_EQ(reimported.importedFrom.at(MakeUuid(1).ToString()), "000_Piano.program");
    EXPECT_EQ(reimported.importedFrom.at(MakeUuid(2).ToString()), "000_Church Organ.program");
    EXPECT_EQ(reimported.importedFrom.at(MakeUuid(3).ToString()), "004_Strings.program");
    EXPECT_EQ(reimported.importedFrom.at(MakeUuid(6).ToString()), "000_Gig.soundlist");

    ImportResult rebuilt;
    ASSERT_TRUE(Library().RebuildDatabase(rebuilt));
    EXPECT_EQ(rebuilt.numRecordsImported, 6);
    const LibraryContents rebuiltContents = Contents();
    ExpectSameContents(first, rebuiltContents, "rebuild");
    // A rebuild reads the library's own files, which are named by UUID, so that is the import name
    // it records.
    EXPECT_EQ(rebuiltContents.importedFrom.at(MakeUuid(4).ToString()), MakeUuid(4).ToString());
}

} // namespace SoundLibraryRoundTripTests

} // namespace Quorvane
