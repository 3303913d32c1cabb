/*
 * Checks how importing a sample bank turns its multisamples into database records. Each test
 * describes a small bank, has the bank writer produce its files and imports the index file, then
 * compares the records with the design and with the bank that the bank manager now holds. The
 * manager is a singleton that outlives a library instance, so the fixture remembers the key of
 * each bank it wrote and deletes those banks afterwards. The library must have its view of the
 * banks installed before the import.
 */
#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/ZarnUuid.h"
#include "Database/ImportOptions.h"
#include "Database/ImportResult.h"
#include "Database/SampleBankManagerLibraryBanks.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Database/SoundLibraryServices.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "SoundLibraryFixture.h"
#include "System/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace Quorvane {

namespace {

namespace fs = std::filesystem;
using ImportResult = SoundLibraryBase::ImportResult;

// A small bank: one sample that every multisample plays.
QuorvaneTools::BankContent SmallBank(std::uint8_t owner, std::uint16_t number, const std::string& name,
                                     const std::vector<std::string>& multisamples, bool ownerless = false)
{
    QuorvaneTools::BankContent design;
    design.owner = owner;
    design.ownerless = ownerless;
    design.bankNumber = number;
    design.name = name;
    design.samples.push_back(QuorvaneTools::SampleContent{});
    // The multisamples keep the order of the names given, so a name's position is the index that
    // its record is expected to carry. Each gets one key zone with default settings.
    for (const std::string& multisample : multisamples) {
        QuorvaneTools::MultiSampleContent content;
        content.name = multisample;
        content.zones.push_back(QuorvaneTools::KeyZoneContent{});
        design.multisamples.push_back(content);
    }
    return design;
}

// Adds the bank manager to the plain library fixture, together with helpers that write, import and
// read back banks.
class SoundLibrarySampleBankImportTest : public SoundLibraryFixture {
protected:
    void SetUp() override
    {
        SoundLibraryFixture::SetUp();
        OpenLibrary();
    }

    // The library with the bank manager's view of the banks, as the engine
    // installs it.
    void OpenLibrary()
    {
        // Starts from the services already installed and changes one entry, so the others are
        // kept. The installation comes before the database is opened, so the banks are reachable
        // from the start.
        SoundLibraryServices services = Library().GetServices();
        services.banks = &mBanks;
        Library().InstallServices(services);
        ASSERT_TRUE(Library().OpenDatabase());
    }

    void TearDown() override
    {
        // The manager is shared by the whole process; a bank left in it could be found by a later
        // test that uses the same owner and number.
        for (const std::int32_t key : mKeys)
            SampleBankManager::GetInstance()->DeleteBank(key, {});
        SoundLibraryFixture::TearDown();
    }

    // Writes the bank with the test-bank writer into the library's collection
    // folder (its PCM files are read from there) and moves the index file to
    // the external root, from where it is imported; the index file's path.
    fs::path WriteBankToImport(const QuorvaneTools::BankContent& design)
    {
        // Stays a plain EXPECT because the function returns a value, and the fatal ASSERT macros
        // compile only in functions returning void.
        QuorvaneTools::WrittenBank written;
        std::string error;
        EXPECT_TRUE(QuorvaneTools::WriteBank(mFolder.File("root"), design, QuorvaneTools::Damage::None, &written,
                                             &error))
            << error;
        // The counter gives each bank its own folder (0, 1, ...), so writing the same owner and
        // number twice does not overwrite the first index file.
        const fs::path target =
            fs::path(FileSystem::GetInstance()->GetExternalPath()) / "banks" / std::to_string(mWritten++);
        fs::create_directories(target);
        const fs::path index = target / fs::path(written.indexPath).filename();
        // A move and not a copy: the index is gone from the collection folder, so the library has
        // to put it in place during the import, while the PCM files are already there.
        fs::rename(written.indexPath, index);
        // The key is built from the effective owner, since an ownerless design need not be filed
        // under the owner it was given. It is noted before the import, so cleanup covers a failed
        // import too.
        mKeys.push_back(GetSampleBankKey(QuorvaneTools::EffectiveOwner(design), design.bankNumber));
        return index;
    }

    ImportResult Import(const fs::path& file)
    {
        ImportOptions options;
        options.path = file;
        ImportResult result;
        EXPECT_TRUE(Library().ImportFile(options, result)) << file;
        return result;
    }

    // The multisample records, by index in their collection.
    std::vector<SoundDatabase::Record> MultiSampleRecords()
    {
        // All rows are read and then filtered by type, because the sort and the counts in the
        // tests are about multisamples only.
        std::vector<SoundDatabase::Record> records;
        Database().ReadRecordsInRange({1, 1L << 30}, records);
        std::vector<SoundDatabase::Record> multisamples;
        for (const SoundDatabase::Record& record : records) {
            if (record.data_type() == ZarnProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE)
                multisamples.push_back(record);
        }
        std::sort(multisamples.begin(), multisamples.end(), [](const auto& a, const auto& b) {
            return a.info().index_in_collection() < b.info().index_in_collection();
        });
        return multisamples;
    }

    static std::string Bytes(const std::array<std::uint8_t, 16>& id)
    {
        // The length is passed explicitly; otherwise the string would end at the first zero byte
        // of the id.
        return std::string(reinterpret_cast<const char*>(id.data()), id.size());
    }

    // The library holds a pointer to this object, so it has to live as long as the library may use
    // it. As a fixture member it lasts until after TearDown.
    SampleBankManagerLibraryBanks mBanks;
    // Keys are only added, never taken out, so a key can occur more than once and may name a bank
    // that has already been deleted.
    std::vector<std::int32_t> mKeys;
    int mWritten = 0;
};

TEST_F(SoundLibrarySampleBankImportTest, MultiSampleRecordsCarryTheBankTheAuthorAndUserBankReferences)
{
    // One row for each kind of bank: with a user owner, with owner 0, and without an owner.
    struct Case {
        std::uint8_t owner;
        bool ownerless;
        std::uint16_t number;
        const char* author;
        bool referenced;
    };
    // Only the user bank names an author; the others get the default.
    const Case cases[] = {
        {2, false, 0x0102, "User", true},
        {0, false, 7, "Zarn", false},
        {0, true, 9, "Zarn", false},
    };
    for (const Case& c : cases) {
        // Puts the case into failure messages as one number: owner 2 with bank 0x0102, which is
        // 258, shows as 2258.
        SCOPED_TRACE(static_cast<int>(c.owner) * 1000 + c.number);
        // Each case starts with neither banks nor database. The banks go first, then the library
        // instance, then its folder, and only then is a new library opened, which needs the bank
        // service installed again.
        for (const auto& key : mKeys)
            SampleBankManager::GetInstance()->DeleteBank(key, {});
        SoundLibrary::DeleteInstance();
        fs::remove_all(Root());
        fs::create_directories(Root());
        mLibrary = SoundLibrary::GetInstance();
        OpenLibrary();

        const QuorvaneTools::BankContent design = SmallBank(c.owner, c.number, "Bank " + std::to_string(c.number),
                                                            {"Grand", "Upright", "Felt"}, c.ownerless);
        const std::uint8_t owner = QuorvaneTools::EffectiveOwner(design);
        const ImportResult result = Import(WriteBankToImport(design));
        // The index file counts once as a bank, while the three names in the design give three
        // records.
        EXPECT_EQ(result.numPcmBankFilesImported, 1);
        EXPECT_EQ(result.numRecordsImported, 3);

        // The bank manager holds the bank, opened from its stored place.
        const SampleBankBase* bank = SampleBankManager::GetInstance()->FindBank(GetSampleBankKey(owner, c.number));
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->GetName(), design.name);

        const std::vector<SoundDatabase::Record> records = MultiSampleRecords();
        ASSERT_EQ(records.size(), 3u);
        for (std::uint32_t h = 0; h < 3; ++h) {
            const ZarnProtocolMessage::ObjectInfo& info = records[h].info();
            EXPECT_EQ(info.index_in_collection(), h);
            EXPECT_EQ(info.name(), design.multisamples[h].name);
            EXPECT_EQ(info.collection_name(), design.name);
            EXPECT_EQ(info.author(), c.author);
            ASSERT_NE(bank->GetMultiSample(static_cast<int>(h)), nullptr);
            // The id in the record must be the one the loaded bank reports for the same index, so
            // that the record leads to the right multisample.
            EXPECT_EQ(info.uuid(), Bytes(bank->GetMultiSample(static_cast<int>(h))->GetUuid().GetBytes()));
            if (!c.referenced) {
                // Banks of the other two kinds must carry no reference at all.
                EXPECT_EQ(info.reference_uuid_size(), 0);
                continue;
            }
            // Vendor code, 2, four zeros, 2, the bank number and the index,
            // both least significant byte first.
            const std::string expected{'Z', 'a', 'r', 'n', 2, 0, 0, 0, 0, 2,
                                       static_cast<char>(c.number & 0xFF), static_cast<char>(c.number >> 8),
                                       static_cast<char>(h), 0, 0, 0};
            ASSERT_EQ(info.reference_uuid_size(), 1);
            // The string is built from a list of characters, so its zeros are kept and it is 16
            // bytes long. For bank 0x0102 the number appears as 2, 1, and for the third
            // multisample the index appears as 2, 0.
            EXPECT_EQ(info.reference_uuid(0), expected);
        }
    }
}

TEST_F(SoundLibrarySampleBankImportTest, AReimportedBankReplacesTheBankAndTheRecordsUnderItsId)
{
    // Both banks have owner 2 and number 5 and thus the same key; only their names and
    // multisamples differ.
    Import(WriteBankToImport(SmallBank(2, 5, "First", {"A", "B", "C"})));
    ASSERT_EQ(MultiSampleRecords().size(), 3u);

    const ImportResult result = Import(WriteBankToImport(SmallBank(2, 5, "Second", {"Only"})));
    // The second import brings one record and the three old ones are gone. Had they only been
    // overwritten by index, "B" and "C" would still be there.
    EXPECT_EQ(result.numRecordsImported, 1);
    const std::vector<SoundDatabase::Record> records = MultiSampleRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].info().name(), "Only");
    EXPECT_EQ(records[0].info().collection_name(), "Second");
    // The manager must have swapped its bank too; a record named "Only" beside the loaded bank
    // "First" would point to the wrong sound.
    const SampleBankBase* bank = SampleBankManager::GetInstance()->FindBank(GetSampleBankKey(2, 5));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Second");
}

} // namespace

} // namespace Quorvane
