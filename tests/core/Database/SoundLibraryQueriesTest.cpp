/*
 * Exercises the sound library against a real opened database, with fakes in place of banks,
 * selection and product. The first tests add records and check naming, import identity, UUID
 * lookup and plain queries. A second group removes the multisamples of a collection and checks
 * which rows the listener hears about. The last group runs reports and conversions while the
 * current performance is parked at row 0, including two reports at once, and reads the selection
 * history to see when it was parked and restored.
 */
#include "Database/SoundLibrary.h"

#include "Database/UuidText.h"
#include "SoundLibraryFixture.h"

#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Builds a UUID from one repeated byte, so different arguments give UUIDs that cannot collide.
Uuid Filled(std::uint8_t byte)
{
    Uuid::Bytes bytes;
    bytes.fill(byte);
    return Uuid(bytes);
}

class FakeBanks : public SoundLibraryBanks {
public:
    bool FindBank(const Uuid&, Bank& found) override
    {
        // The bank is copied out even when present is false; only the return value says whether it
        // was found.
        found = bank;
        return present;
    }
    std::uint64_t GetPreloadSize(const Uuid&) override { return 0; }
    bool PreloadSampleCache(const Uuid&, LoadProgressItem*, std::atomic<bool>*) override { return false; }

    bool present = false;
    Bank bank;
};

// Keeps the order of selections as well as the last one, so a test can tell one park and restore
// from two.
class FakeSelection : public SoundLibraryCurrentPerformance {
public:
    long GetSelectedRowId() override { return selected; }
    void SelectRowId(long rowId) override
    {
        selected = rowId;
        history.push_back(rowId);
    }
    long selected = 7;
    std::vector<long> history;
};

} // namespace

class SoundLibraryQueriesTest : public SoundLibraryFixture {
protected:
    void SetUp() override
    {
        SoundLibraryFixture::SetUp();
        ASSERT_TRUE(Library().OpenDatabase());
    }
};

// The result takes the first free number after the name's own suffix, or from 2 when it has none.
// Piano_5 tries 6 and 7, both taken, and becomes Piano_8, while plain Piano becomes Piano_2
// because that number is free. A number is added even though no record is called just Piano.
TEST_F(SoundLibraryQueriesTest, MakeNameUnique)
{
    AddRecord(Db::DATA_TYPE_PROGRAM, "Piano_6", Filled(1));
    AddRecord(Db::DATA_TYPE_PROGRAM, "Piano_7", Filled(2));
    AddRecord(Db::DATA_TYPE_PROGRAM, "Co$t_2", Filled(3));
    // Differs from the Co$t row only at the dollar sign. If that sign matched any character,
    // number 3 would look taken and Co$t would become Co$t_4 instead of Co$t_3.
    AddRecord(Db::DATA_TYPE_PROGRAM, "CoXt_3", Filled(4));
    AddRecord(Db::DATA_TYPE_PROGRAM, "Organ_1,000", Filled(5));
    // Has another data type, so it does not stop the program Bass from becoming Bass_2.
    AddRecord(Db::DATA_TYPE_PERFORMANCE, "Bass_2", Filled(6));
    // The odd cases: Lead_3x does not end in a plain number, so it counts as having no suffix. An
    // all-digit name serves as both stem and number, giving 123_124. A suffix too large to count
    // with stays part of the name and gets _2 appended.
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Piano", "Piano_2"},         {"Piano_5", "Piano_8"},   {"Piano_12", "Piano_13"},
        {"Lead_3x", "Lead_3x_2"},     {"Co$t", "Co$t_3"},       {"CoXt", "CoXt_2"},
        {"Organ", "Organ_2"},         {"Organ_1000", "Organ_1001"}, {"Bass", "Bass_2"},
        {"", "_2"},                   {"123", "123_124"},
        {"Big_99999999999999999999", "Big_99999999999999999999_2"},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::ObjectInfo info;
        info.set_name(c.name);
        Library().MakeNameUnique(Db::DATA_TYPE_PROGRAM, info);
        EXPECT_EQ(info.name(), c.expected) << c.name;
    }
}

// A new UUID is given when the import has none, or when uniqueness is asked for and the object is
// not write-protected. The name changes only if uniqueness applies and the name is taken: Piano
// becomes Piano_2, but Organ stays. An import without a UUID keeps the name Piano when uniqueness
// is not requested.
TEST_F(SoundLibraryQueriesTest, AssignImportIdentity)
{
    AddRecord(Db::DATA_TYPE_PROGRAM, "Piano", Filled(1));
    // A fixed generator makes a generated UUID recognisable: 0x42 means new, 9 means the incoming
    // one was kept.
    Library().SetUuidGenerator([] { return Filled(0x42); });
    struct Case {
        bool hasUuid;
        bool makeUnique;
        bool writeProtected;
        const char* name;
        bool expectNew;
        const char* expectedName;
    } cases[] = {
        {true, false, false, "Piano", false, "Piano"},
        {true, true, true, "Piano", false, "Piano"},
        {true, true, false, "Piano", true, "Piano_2"},
        {true, true, false, "Organ", true, "Organ"},
        {false, false, false, "Piano", true, "Piano"},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::ObjectInfo info;
        info.set_name(c.name);
        if (c.hasUuid)
            info.set_uuid(Filled(9).ToBuffer());
        info.set_write_protected(c.writeProtected);
        // Starts at the opposite of the expected value, so the check passes only if the call
        // writes the flag.
        bool isNew = !c.expectNew;
        const Uuid uuid = Library().AssignImportIdentity(Db::DATA_TYPE_PROGRAM, info, c.makeUnique, isNew);
        EXPECT_EQ(isNew, c.expectNew) << c.name;
        EXPECT_EQ(uuid, c.expectNew ? Filled(0x42) : Filled(9));
        EXPECT_EQ(info.uuid(), uuid.ToBuffer());
        EXPECT_EQ(info.name(), c.expectedName);
    }
    // With an empty generator the library has to make UUIDs itself. The fixed one would return the
    // same value twice and fail the last check.
    Library().SetUuidGenerator({});
    const Uuid fresh = Library().CreateUuid();
    EXPECT_FALSE(fresh.IsNull());
    EXPECT_NE(fresh, Library().CreateUuid());
}

TEST_F(SoundLibraryQueriesTest, RowIdsForUuids)
{
    const long first = AddRecord(Db::DATA_TYPE_PROGRAM, "A", Filled(1));
    // A row with the null UUID must not answer for malformed UUIDs.
    AddRecord(Db::DATA_TYPE_PROGRAM, "Null", Uuid());
    // The UUID consists of quote characters, which would break a query that pasted the raw bytes
    // between quotes.
    const long quoted = AddRecord(Db::DATA_TYPE_PROGRAM, "Q", Filled('\''));
    std::vector<long> ids;
    ASSERT_TRUE(Library().GetRowIdsForUuids(
        std::vector<std::string>{Filled(1).ToBuffer(), std::string(15, '\0'), std::string(17, '\0'), "",
                                 Filled(2).ToBuffer(), Filled('\'').ToBuffer()},
        ids));
    // Answers line up with the inputs by position, with 0 for a malformed or unknown UUID.
    EXPECT_EQ(ids, (std::vector<long>{first, 0, 0, 0, 0, quoted}));
    // The vector still holds six answers here, so an empty request has to clear it.
    ASSERT_TRUE(Library().GetRowIdsForUuids(std::vector<Uuid>{}, ids));
    EXPECT_TRUE(ids.empty());
}

TEST_F(SoundLibraryQueriesTest, QueriesForwardToTheDatabase)
{
    const long a = AddRecord(Db::DATA_TYPE_PROGRAM, "A", Filled(1), "Keys");
    const long b = AddRecord(Db::DATA_TYPE_MULTISAMPLE, "B", Filled(2), "Pads");
    SparseSet<long> ids;
    // An empty type list means no filter, not an empty result.
    ASSERT_TRUE(Library().GetIdsMatchingDataTypes({}, ids));
    EXPECT_EQ(ids.Count(), 2);
    ASSERT_TRUE(Library().GetIdsMatchingDataTypes({Db::DATA_TYPE_MULTISAMPLE}, ids));
    EXPECT_TRUE(ids.Contains(b));
    EXPECT_FALSE(ids.Contains(a));
    std::set<std::string> values;
    ASSERT_TRUE(Library().GetUniqueStringValues(Db::COLUMN_COLLECTION_NAME, values, Db::DATA_TYPE_UNKNOWN));
    EXPECT_EQ(values, (std::set<std::string>{"Keys", "Pads"}));
    ASSERT_TRUE(Library().GetUniqueStringValues(Db::COLUMN_COLLECTION_NAME, values, Db::DATA_TYPE_PROGRAM));
    EXPECT_EQ(values, (std::set<std::string>{"Keys"}));
    ASSERT_TRUE(Library().GetUniqueStringValues(Db::COLUMN_DATA_TYPE, values, Db::DATA_TYPE_UNKNOWN));
    // Data types are stored as numbers, and the query hands them back as text.
    EXPECT_EQ(values, (std::set<std::string>{"2", "4"}));
    std::vector<std::string> names;
    ASSERT_TRUE(Library().GetCollectionNames({}, names));
    EXPECT_EQ(names, (std::vector<std::string>{"Keys", "Pads"}));
}

// Starts with four multisamples: two share the maker prefix 0, 5, one has 0, 6, and one has a UUID
// outside that scheme. Tests set up mBanks to choose between removal by prefix and removal by the
// bank's own list.
class RemoveCollectionRecordsTest : public SoundLibraryQueriesTest {
protected:
    void SetUp() override
    {
        SoundLibraryQueriesTest::SetUp();
        SoundLibraryServices services;
        services.banks = &mBanks;
        Library().InstallServices(services);
        Library().AddListener(&mListener);
        mMaker0 = AddRecord(Db::DATA_TYPE_MULTISAMPLE, "M0", MakerUuid(0, 5, 2, 0));
        mMaker1 = AddRecord(Db::DATA_TYPE_MULTISAMPLE, "M1", MakerUuid(0, 5, 2, 1));
        mOtherBank = AddRecord(Db::DATA_TYPE_MULTISAMPLE, "O", MakerUuid(0, 6, 2, 0));
        mUserSample = AddRecord(Db::DATA_TYPE_MULTISAMPLE, "U", Filled(3));
    }
    void TearDown() override
    {
        // The listener is a member of this fixture, so it is unregistered before it is destroyed.
        Library().RemoveListener(&mListener);
        SoundLibraryQueriesTest::TearDown();
    }
    std::int64_t RowCount()
    {
        SparseSet<long> ids;
        Library().GetIdsMatchingDataTypes({}, ids);
        return ids.Count();
    }

    FakeBanks mBanks;
    RecordingLibraryListener mListener;
    long mMaker0 = 0, mMaker1 = 0, mOtherBank = 0, mUserSample = 0;
};

// No bank is found, so the prefix of the given UUID decides. It matches M0 and M1 although its
// later parts differ from theirs, leaving two of four rows.
TEST_F(RemoveCollectionRecordsTest, WithoutABankTheMakerPrefixGoes)
{
    ASSERT_TRUE(Library().RemoveCollectionMultiSampleRecords(MakerUuid(0, 5, 1, 0xFFFFFFFF).ToBuffer()));
    EXPECT_EQ(RowCount(), 2);
    ASSERT_EQ(mListener.removed.size(), 1u);
    EXPECT_EQ(mListener.removed[0].Count(), 2);
    EXPECT_TRUE(mListener.removed[0].Contains(mMaker0));
    EXPECT_TRUE(mListener.removed[0].Contains(mMaker1));
}

TEST_F(RemoveCollectionRecordsTest, WithAUserBankItsMultisamplesGo)
{
    mBanks.present = true;
    mBanks.bank.makerContentOnly = false;
    // Two of these have rows; 0x77 has none and must not make the removal fail.
    mBanks.bank.multiSamples = {Filled(3), MakerUuid(0, 5, 2, 1), Filled(0x77)};
    // The prefix 2, 9 matches no stored row, so the two removals can only come from the bank's
    // list.
    ASSERT_TRUE(Library().RemoveCollectionMultiSampleRecords(MakerUuid(2, 9, 1, 0xFFFFFFFF).ToBuffer()));
    EXPECT_EQ(RowCount(), 2);
    ASSERT_EQ(mListener.removed.size(), 1u);
    EXPECT_TRUE(mListener.removed[0].Contains(mUserSample));
    EXPECT_TRUE(mListener.removed[0].Contains(mMaker1));
    EXPECT_FALSE(Library().RemoveCollectionMultiSampleRecords("short"));
}

TEST_F(RemoveCollectionRecordsTest, AMakerBankUsesThePrefix)
{
    mBanks.present = true;
    mBanks.bank.makerContentOnly = true;
    // Lists the user sample on purpose: for a maker bank the list is ignored, so that row survives
    // and only the 0, 6 row goes.
    mBanks.bank.multiSamples = {Filled(3)};
    ASSERT_TRUE(Library().RemoveCollectionMultiSampleRecords(MakerUuid(0, 6, 1, 0xFFFFFFFF).ToBuffer()));
    EXPECT_EQ(RowCount(), 3);
    ASSERT_EQ(mListener.removed.size(), 1u);
    EXPECT_TRUE(mListener.removed[0].Contains(mOtherBank));
}

class ParkingTest : public SoundLibraryQueriesTest {
protected:
    // A product whose report waits until told to go on.
    class Product : public SoundLibraryProduct {
    public:
        std::string GenerateReport(int type) override
        {
            std::unique_lock lock(mutex);
            ++inside;
            changed.notify_all();
            // Waiting gives up the mutex, which lets a second report enter and raise inside to 2.
            // If release is already set, the call goes straight through.
            changed.wait(lock, [this] { return release; });
            if (type < 0)
                throw std::runtime_error("report failed");
            return "report " + std::to_string(type);
        }
        // Adds a row the caller did not pass, so a test can see that the set was changed by the
        // product.
        void PerformConversionTasks(SparseSet<long>& ids) override { ids.Add(5); }

        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;
        bool release = false;
    };

    void SetUp() override
    {
        SoundLibraryQueriesTest::SetUp();
        SoundLibraryServices services;
        services.currentPerformance = &mSelection;
        services.product = &mProduct;
        Library().InstallServices(services);
    }

    FakeSelection mSelection;
    Product mProduct;
};

// Two overlapping reports share one parking. The first to enter saves 7 and selects 0, the second
// only raises the depth to 2, and the last to leave restores 7. Had the second saved the selection
// as well, it would have saved 0.
TEST_F(ParkingTest, TwoReportsAtOnceRestoreTheSavedPerformance)
{
    std::string first, second;
    std::thread a([&] { Library().GenerateReport(first, 1); });
    std::thread b([&] { Library().GenerateReport(second, 2); });
    {
        std::unique_lock lock(mProduct.mutex);
        // Holds the checks back until both reports are inside, so the depth of 2 does not depend
        // on thread timing.
        mProduct.changed.wait(lock, [&] { return mProduct.inside == 2; });
        EXPECT_EQ(mSelection.selected, 0);
        EXPECT_EQ(Library().GetPerformanceParking().GetDepth(), 2);
        mProduct.release = true;
        mProduct.changed.notify_all();
    }
    a.join();
    b.join();
    EXPECT_EQ(first, "report 1");
    EXPECT_EQ(second, "report 2");
    // Exactly one park and one restore, although two reports ran.
    EXPECT_EQ(mSelection.history, (std::vector<long>{0, 7}));
    EXPECT_EQ(Library().GetPerformanceParking().GetDepth(), 0);
}

TEST_F(ParkingTest, AFailingReportStillRestores)
{
    // Set beforehand because the report runs on this thread and nobody else could wake it.
    mProduct.release = true;
    std::string report;
    EXPECT_THROW(Library().GenerateReport(report, -1), std::runtime_error);
    EXPECT_EQ(mSelection.selected, 7);
    EXPECT_EQ(Library().GetPerformanceParking().GetDepth(), 0);
}

TEST_F(ParkingTest, ConversionAnnouncesWhatItChanged)
{
    RecordingLibraryListener listener;
    Library().AddListener(&listener);
    SparseSet<long> ids;
    ASSERT_TRUE(Library().PerformSoundConversionTasks(ids, false));
    EXPECT_TRUE(ids.Contains(5));
    ASSERT_EQ(listener.changed.size(), 1u);
    // With true the set comes back empty and nothing further is announced, yet the performance is
    // still parked and restored, hence the second 0, 7 in the history.
    ASSERT_TRUE(Library().PerformSoundConversionTasks(ids, true));
    EXPECT_TRUE(ids.IsEmpty());
    EXPECT_EQ(listener.changed.size(), 1u);
    EXPECT_EQ(mSelection.history, (std::vector<long>{0, 7, 0, 7}));
    // The listener is local to this test, so it has to be removed before it goes out of scope.
    Library().RemoveListener(&listener);
}

TEST_F(ParkingTest, NoServicesGiveAnEmptyReport)
{
    Library().InstallServices({});
    // A non-empty start value shows that the call succeeds by clearing the report, not by leaving
    // it alone.
    std::string report = "old";
    ASSERT_TRUE(Library().GenerateReport(report, 1));
    EXPECT_EQ(report, "");
}

} // namespace Quorvane
