/*
 * These tests run a SoundDatabaseView over a SQLite database in a test folder, filled through the
 * generated insert statement. The view pages records by position, and the tests check it in two
 * modes: over the table, where sort and search conditions make a row id query, and over the items
 * of a sound list, where the items' values are the row ids. The fixture logs the text of executed
 * statements, so a test can count row id queries and tell cached positions from reloaded ones.
 * Changes reach the view through library notifications and list events, and an update counter
 * listens at its other end. The last part puts awkward texts into each searchable field and checks
 * what is found and that the table survives.
 */
#include "Database/SoundDatabaseView.h"

#include "Database/SQLiteSession.h"
#include "Database/SoundDatabaseRecordTypeHandler.h"
#include "DatabaseTestFolder.h"
#include "FailingSoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Storage/ServerObject.h"

#include "Poco/Data/Binding.h"
#include "Poco/Data/Extraction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using Record = SoundDatabase::Record;
using Db::SearchCondition;
using Db::SortCondition;

// The failing library, with a notification of one row.
class TestSoundLibrary : public FailingSoundLibrary {
public:
    // Takes the slot as a member pointer, so one helper sends SoundsAdded, SoundsRemoved or
    // SoundsChanged. The set names row 1 whatever was written before: one test adds row 46 and
    // still expects to see it after this call, so the tests count on the notification itself and
    // not on its ids.
    void Tell(void (Listener::*slot)(SoundLibraryBase*, const SparseSet<long>&))
    {
        SparseSet<long> ids;
        ids.Add(1);
        NotifyListeners(slot, ids);
    }
};

// The view keeps a bare pointer to its listener and no test removes it, so the counter is declared
// before the view and is destroyed after it. It counts only what comes after AddListener, not the
// construction of the view.
class UpdateCounter : public SoundDatabaseViewBase::Listener {
public:
    void ViewUpdated(SoundDatabaseViewBase*) override { ++count; }
    int count = 0;
};

// An item of a sound list: its value is the row id.
class RowItem : public ServerObject {
public:
    explicit RowItem(ParameterValue value) : ServerObject("item"), mValue(std::move(value)) {}
    ParameterValue GetValue() override { return mValue; }
    void ApplyValue(const ParameterValue& value) override { mValue = value; }
    // Goes through the base class instead of writing mValue, so that the object's listeners hear
    // of the change. With DIRECT the tests expect that to have happened on return: they compare
    // the update count on the next line.
    void Set(std::int64_t rowId)
    {
        ParameterValue value(rowId);
        SetValueInternal(value, DIRECT);
    }

private:
    ParameterValue mValue;
};

// The rating is the id modulo 5, so id 7 gets 2 and the 45 standard rows share five ratings. The
// fixed author lets a test tell a whole record from one read with the name column alone.
Record MakeRecord(std::int64_t id, const std::string& name, Db::DataType type = Db::DATA_TYPE_PROGRAM)
{
    Record record;
    record.set_id(id);
    record.set_data_type(type);
    record.mutable_info()->set_name(name);
    record.mutable_info()->set_author("someone");
    record.mutable_info()->set_rating(static_cast<std::uint32_t>(id % 5));
    return record;
}

// A record without an id adds 0, the protobuf default, which is how an empty record shows in the
// expected lists.
std::vector<std::int64_t> IdsOf(const google::protobuf::RepeatedPtrField<Record>& records)
{
    std::vector<std::int64_t> ids;
    for (const Record& record : records)
        ids.push_back(record.id());
    return ids;
}

class SoundDatabaseViewTest : public testing::Test {
protected:
    SoundDatabaseViewTest()
    {
        mDatabase.Open(mFolder.File("quorvane.db"), false, true);
        // Set after Open, so the log starts with the statements that follow the opening.
        mDatabase.RequireConnection().SetStatementLog([this](const std::string& text) {
            // A reader thread and the test thread may both execute statements, so the log is
            // written under the mutex.
            std::lock_guard lock(mLogMutex);
            mLog.push_back(text);
        });
    }
    // The callback uses mLog and mLogMutex, which are declared after mDatabase and so are
    // destroyed before it. Taking the callback out here, while the members still exist, keeps a
    // late statement from reaching them.
    ~SoundDatabaseViewTest() override { mDatabase.RequireConnection().SetStatementLog({}); }

    // The records come by value because use() binds by reference and needs a named object that
    // lives until the statement has run. With a vector bound, Poco executes the insert once for
    // each element.
    void Write(std::vector<Record> records)
    {
        std::string insert;
        mDatabase.BuildInsertStatement(insert);
        mDatabase.RequireConnection().Execute(insert, Poco::Data::Keywords::use(records));
    }

    // 45 programs; the names run against the ids, so that by name the view
    // holds the ids 45, 44, ... 1.
    void WriteFortyFive()
    {
        std::vector<Record> records;
        for (int i = 0; i < 45; ++i) {
            char name[8];
            // Id 1 becomes n44 and id 45 becomes n00, so in name order position p holds id 45 - p
            // with the number p in its name. The two digits are padded because names sort as text,
            // where n9 would come after n10.
            std::snprintf(name, sizeof name, "n%02d", 44 - i);
            records.push_back(MakeRecord(i + 1, name));
        }
        Write(records);
    }

    // Counts the statements that start with head: rfind with position 0 can match at the start
    // only. The log is not cleared between steps, so the number covers the whole test so far.
    int CountLogged(const std::string& head)
    {
        std::lock_guard lock(mLogMutex);
        int count = 0;
        for (const std::string& line : mLog)
            count += line.rfind(head, 0) == 0 ? 1 : 0;
        return count;
    }

    // Also proves that the table still exists, since the statement fails without it.
    std::int64_t CountRows()
    {
        std::int64_t count = 0;
        mDatabase.RequireConnection().Execute("SELECT count(*) FROM SoundDatabase", Poco::Data::Keywords::into(count));
        return count;
    }

    // Sets the key and nothing else; the tests expect this to mean ascending order, n00 before
    // n01.
    static SortCondition ByName()
    {
        SortCondition sort;
        sort.add_sort_key_order()->set_key(SortCondition::KEY_NAME);
        return sort;
    }

    // The context and its installation come first, so they are in place before the database and
    // the library are built and go away after them.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    DatabaseTestFolder mFolder;
    SoundDatabase mDatabase{"SoundDatabase"};
    TestSoundLibrary mLibrary;
    std::mutex mLogMutex;
    std::vector<std::string> mLog;
    // Left empty on purpose: an empty column list makes the view read whole records.
    SoundDatabaseViewBase::ColumnList mAllColumns;
};

TEST_F(SoundDatabaseViewTest, PagesComeInViewOrder)
{
    WriteFortyFive();
    SoundDatabaseView view(&mDatabase, &mLibrary, nullptr, mAllColumns, ByName(), SearchCondition());
    EXPECT_EQ(view.CountResults(), 45);

    google::protobuf::RepeatedPtrField<Record> records;
    // A leftover record shows that ReadRecords replaces the contents of the list and does not
    // append to them.
    records.Add()->set_id(999);
    // Twenty are asked for from position 40, but the view ends at 44, so five come back: position
    // 40 is id 45 - 40 = 5, named n40.
    view.ReadRecords(&records, 20, 40);
    EXPECT_EQ(IdsOf(records), (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(records.Get(0).info().name(), "n40");
    EXPECT_EQ(records.Get(0).info().author(), "someone");
    EXPECT_EQ(records.Get(0).data_type(), Db::DATA_TYPE_PROGRAM);

    view.ReadRecords(&records, 3, 0);
    EXPECT_EQ(IdsOf(records), (std::vector<std::int64_t>{45, 44, 43}));

    struct Empty {
        int count;
        int start;
    };
    // A start at the end, a count of zero and negative values are not errors but give an empty
    // list. The first case also has to clear the three records of the read before.
    for (const Empty& c : {Empty{20, 45}, Empty{0, 0}, Empty{-1, 0}, Empty{5, -1}}) {
        view.ReadRecords(&records, c.count, c.start);
        EXPECT_TRUE(records.empty()) << c.count << " from " << c.start;
    }
    // The count and all the page reads share one load of the row ids.
    EXPECT_EQ(CountLogged("SELECT rowid FROM"), 1);
}

TEST_F(SoundDatabaseViewTest, PositionsAndRowIds)
{
    WriteFortyFive();
    SoundDatabaseView view(&mDatabase, &mLibrary, nullptr, mAllColumns, ByName(), SearchCondition());
    EXPECT_EQ(view.GetRowIDOfIndex(0), 45);
    EXPECT_EQ(view.GetRowIDOfIndex(44), 1);
    // Outside the view the answer is 0 for a row id, and -1 for the position of an unknown row.
    EXPECT_EQ(view.GetRowIDOfIndex(45), 0);
    EXPECT_EQ(view.GetRowIDOfIndex(-1), 0);
    EXPECT_EQ(view.GetIndexOfRowID(45), 0);
    EXPECT_EQ(view.GetIndexOfRowID(1), 44);
    EXPECT_EQ(view.GetIndexOfRowID(1000), -1);

    SparseSet<int> indexes;
    // The end of a range is not part of it: 0 to 2 means positions 0 and 1. Of 44 to 50 only 44
    // exists, and the positions past the end are left out instead of giving zeros.
    indexes.AddRange(0, 2);
    indexes.AddRange(44, 50);
    std::vector<std::int64_t> vector;
    view.GetRowIDOfIndex(indexes, vector);
    EXPECT_EQ(vector, (std::vector<std::int64_t>{45, 44, 1}));
    SparseSet<long> set;
    view.GetRowIDOfIndex(indexes, set);
    EXPECT_EQ(set.Count(), 3);
    EXPECT_TRUE(set.Contains(45) && set.Contains(44) && set.Contains(1));

    SparseSet<long> ids;
    // Rows 2 and 3 stand at 45 - 2 = 43 and 45 - 3 = 42; the unknown row 1000 adds nothing to the
    // result.
    ids.AddRange(2, 4);
    ids.Add(1000);
    SparseSet<int> found;
    view.GetIndexOfRowID(ids, found);
    EXPECT_EQ(found.Count(), 2);
    EXPECT_TRUE(found.Contains(42) && found.Contains(43));

    SparseSet<long> all;
    view.GetAllRowIDs(all);
    EXPECT_EQ(all.Count(), 45);
    EXPECT_EQ(CountLogged("SELECT rowid FROM"), 1);
}

TEST_F(SoundDatabaseViewTest, RowIdsReloadOnlyAfterAChange)
{
    WriteFortyFive();
    UpdateCounter updates;
    SoundDatabaseView view(&mDatabase, &mLibrary, nullptr, mAllColumns, ByName(), SearchCondition());
    view.AddListener(&updates);
    EXPECT_EQ(view.CountResults(), 45);

    // Written straight to the database, past the library, so nobody tells the view and it keeps
    // answering 45 from its loaded row ids.
    Write({MakeRecord(46, "a new one", Db::DATA_TYPE_SCALE)});
    EXPECT_EQ(view.CountResults(), 45);
    EXPECT_EQ(CountLogged("SELECT rowid FROM"), 1);

    mLibrary.Tell(&SoundLibraryBase::Listener::SoundsAdded);
    EXPECT_EQ(updates.count, 1);
    EXPECT_EQ(view.CountResults(), 46);
    EXPECT_EQ(view.GetRowIDOfIndex(0), 46); // sorts first by name
    // Each notification tells the listener at once but runs no query; the row ids are loaded when
    // somebody next asks for them.
    mLibrary.Tell(&SoundLibraryBase::Listener::SoundsRemoved);
    mLibrary.Tell(&SoundLibraryBase::Listener::SoundsChanged);
    EXPECT_EQ(updates.count, 3);

    SearchCondition scales;
    scales.add_data_type(Db::DATA_TYPE_SCALE);
    view.SetSearchCondition(scales);
    EXPECT_EQ(updates.count, 4);
    EXPECT_EQ(view.CountResults(), 1);
    EXPECT_EQ(view.GetSearchCondition().data_type_size(), 1);
    // One load for the first count, one after SoundsAdded and one after the new search condition.
    // SoundsRemoved and SoundsChanged cost none of their own, because nothing was read between
    // them and SetSearchCondition.
    EXPECT_EQ(CountLogged("SELECT rowid FROM"), 3);
}

TEST_F(SoundDatabaseViewTest, ASingleReadColumnFillsOnlyThatField)
{
    WriteFortyFive();
    UpdateCounter updates;
    SoundDatabaseView view(&mDatabase, &mLibrary, nullptr, mAllColumns, ByName(), SearchCondition());
    view.AddListener(&updates);
    EXPECT_EQ(view.CountResults(), 45);

    SoundDatabaseViewBase::ColumnList name;
    name.Add(Db::COLUMN_NAME);
    // New columns change what a record holds but not which rows there are or their order, so the
    // listener is told while the row ids stay loaded, as the single query counted below shows.
    view.SetReadColumns(name);
    EXPECT_EQ(updates.count, 1);
    EXPECT_EQ(view.GetQueries().recordQueryPrefix.GetText(), "SELECT Name FROM SoundDatabase WHERE rowid IN");

    google::protobuf::RepeatedPtrField<Record> records;
    view.ReadRecords(&records, 2, 0);
    ASSERT_EQ(records.size(), 2);
    Record expected;
    expected.mutable_info()->set_name("n00");
    // Comparing the serialized bytes catches any extra field, such as an id filled in along the
    // way.
    EXPECT_EQ(records.Get(0).SerializeAsString(), expected.SerializeAsString());
    EXPECT_EQ(CountLogged("SELECT rowid FROM"), 1);

    SoundDatabaseViewBase::ColumnList unknown;
    // A column number the database does not know selects no field, yet the page keeps one record
    // for each row, here without content.
    unknown.Add(99);
    view.SetReadColumns(unknown);
    view.ReadRecords(&records, 2, 0);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.Get(1).ByteSizeLong(), 0u);
}

// A list that held another page (records with every field, lists longer
// than the new ones, more records than the new page) comes back as if it had
// been empty, for every read-column choice; texts NULL in the table read as
// empty right after texts that are not.
TEST_F(SoundDatabaseViewTest, AListReadAgainHoldsTheSameRecordsAsAFreshOne)
{
    std::vector<Record> written;
    for (int i = 0; i < 6; ++i) {
        Record record = MakeRecord(i + 1, "name " + std::to_string(i));
        ZarnProtocolMessage::ObjectInfo& info = *record.mutable_info();
        info.set_uuid(std::string(16, static_cast<char>('a' + i)));
        // The lists get shorter from record to record, from six entries down to one. When a used
        // list moves to the page from 3, its record at position 1 goes from five tags to two, so
        // entries left behind would show.
        for (int n = 0; n < 6 - i; ++n) {
            info.add_tag("tag with a long text " + std::to_string(n));
            info.add_reference_uuid(std::string(16, static_cast<char>('A' + n)));
        }
        // The 38 bytes are 31 characters, the inner NUL, the word after it and the closing NUL of
        // the literal. Such a note comes back whole only if it is stored and read by length.
        info.set_note(i % 2 == 0 ? std::string("a note long enough for the heap\0after", 38) : "");
        info.set_collection_name("collection " + std::to_string(i));
        info.set_write_protected(i % 2 == 0);
        written.push_back(record);
    }
    Write(written);
    // Row 1 is the first by name. Reading from 0 after reading from 3 puts its NULL tags where the
    // three tags of row 4 stood.
    mDatabase.RequireConnection().Execute("UPDATE SoundDatabase SET Note=NULL, Tag=NULL WHERE ID=1");

    SoundDatabaseViewBase::ColumnList idOnly;
    idOnly.Add(Db::COLUMN_ID);
    SoundDatabaseViewBase::ColumnList texts;
    texts.Add(Db::COLUMN_NAME);
    texts.Add(Db::COLUMN_NOTE);
    texts.Add(Db::COLUMN_TAG);
    for (const SoundDatabaseViewBase::ColumnList& columns : {mAllColumns, idOnly, texts}) {
        // Each choice gets a view that starts with whole records, so that the used list is filled
        // in every field before the columns are narrowed.
        SoundDatabaseView view(&mDatabase, &mLibrary, nullptr, mAllColumns, ByName(), SearchCondition());
        google::protobuf::RepeatedPtrField<Record> used;
        view.ReadRecords(&used, 6, 0);
        ASSERT_EQ(used.size(), 6);
        view.SetReadColumns(columns);
        // From 3 and then from 0, so the used list first shrinks from six records to three and
        // then takes over a page with longer lists.
        for (int start : {3, 0}) {
            view.ReadRecords(&used, 3, start);
            google::protobuf::RepeatedPtrField<Record> fresh;
            view.ReadRecords(&fresh, 3, start);
            ASSERT_EQ(used.size(), fresh.size()) << columns.size() << " from " << start;
            for (int i = 0; i < fresh.size(); ++i)
                EXPECT_EQ(used.Get(i).SerializeAsString(), fresh.Get(i).SerializeAsString())
                    << columns.size() << " from " << start << ", record " << i;
        }
        // Only the empty column list reads whole records, which can be compared with what was
        // written. Row 1 must match except for the two columns set to NULL.
        if (columns.empty()) {
            google::protobuf::RepeatedPtrField<Record> first;
            view.ReadRecords(&first, 1, 0);
            Record expected = written[0];
            expected.mutable_info()->clear_note();
            expected.mutable_info()->clear_tag();
            EXPECT_EQ(first.Get(0).SerializeAsString(), expected.SerializeAsString());
            // Position 2 holds an even record, so this note contains the NUL bytes and must come
            // back unshortened.
            view.ReadRecords(&first, 1, 2);
            EXPECT_EQ(first.Get(0).info().note(), written[2].info().note());
        }
    }
}

// A sound list "SoundList" with its "Items", each item's value a row id.
class SoundListFixture {
public:
    explicit SoundListFixture(const std::vector<ParameterValue>& values)
        : mList(std::make_unique<ServerObject>("SoundList")), mItems(std::make_unique<ServerObject>("Items"))
    {
        // The parent gets a bare pointer; the fixture keeps the ownership.
        mList->AddChildObject(mItems.get());
        for (const ParameterValue& value : values)
            Append(value);
    }

    // The returned pointer stays valid when mOwned grows, since the vector moves the owning
    // pointers and not the items.
    RowItem* Append(const ParameterValue& value)
    {
        mOwned.push_back(std::make_unique<RowItem>(value));
        mItems->AddChildObject(mOwned.back().get());
        return mOwned.back().get();
    }

    ServerObject* List() { return mList.get(); }
    ServerObject* Items() { return mItems.get(); }
    // Destroys the Items object alone; the list and the row items live on.
    void DeleteItems() { mItems.reset(); }
    // Counts in the order of appending, which is no longer the order in the list once the children
    // were rearranged or removed.
    RowItem* Item(size_t i) { return mOwned[i].get(); }

private:
    // Members are destroyed from the last to the first, so the items go before their parent Items,
    // and Items before the list.
    std::unique_ptr<ServerObject> mList;
    std::unique_ptr<ServerObject> mItems;
    std::vector<std::unique_ptr<RowItem>> mOwned;
};

TEST_F(SoundDatabaseViewTest, ListModeReadsItemsInOrderWithDuplicates)
{
    WriteFortyFive();
    // Row 3 occurs twice and the last value is no number. All four count as results, a repeated
    // row is found at its first position, and the text stands for row id 0.
    SoundListFixture list({ParameterValue(std::int64_t{3}), ParameterValue(std::int64_t{7}),
        ParameterValue(std::int64_t{3}), ParameterValue("not a row id")});
    SearchCondition nothing;
    nothing.add_data_type(Db::DATA_TYPE_SCALE); // no scale in the table: the list ignores it
    SoundDatabaseViewBase::ColumnList name;
    name.Add(Db::COLUMN_NAME);
    SoundDatabaseView view(&mDatabase, &mLibrary, list.List(), name, ByName(), nothing);
    EXPECT_TRUE(view.IsListMode());
    EXPECT_EQ(view.GetSoundListObject(), list.List());
    EXPECT_EQ(view.CountResults(), 4);
    EXPECT_EQ(view.GetIndexOfRowID(3), 0);
    EXPECT_EQ(view.GetRowIDOfIndex(2), 3);
    EXPECT_EQ(view.GetRowIDOfIndex(3), 0);

    SparseSet<long> many;
    // The set holds a million ids against four items. Each id gives at most one position, so the
    // second 3 at position 2 is missing from the result.
    many.AddRange(0, 1'000'000);
    SparseSet<int> indexes;
    view.GetIndexOfRowID(many, indexes);
    EXPECT_EQ(indexes.Count(), 3); // 3 at 0 only, 7 at 1, 0 at 3
    EXPECT_FALSE(indexes.Contains(2));

    google::protobuf::RepeatedPtrField<Record> records;
    view.ReadRecords(&records, 10, 1);
    // No row has the id 0, so the last item gives an empty record. It keeps its place, and record
    // positions go on matching list positions.
    EXPECT_EQ(IdsOf(records), (std::vector<std::int64_t>{7, 3, 0}));
    EXPECT_EQ(records.Get(0).info().author(), "someone"); // whole records
    EXPECT_EQ(records.Get(2).ByteSizeLong(), 0u);
    // The items supply the row ids, so list mode never runs the row id query.
    EXPECT_EQ(CountLogged("SELECT rowid FROM"), 0);
}

TEST_F(SoundDatabaseViewTest, ListModeReactions)
{
    WriteFortyFive();
    SoundListFixture list({ParameterValue(std::int64_t{1}), ParameterValue(std::int64_t{2}),
        ParameterValue(std::int64_t{3})});
    UpdateCounter updates;
    SoundDatabaseView view(&mDatabase, &mLibrary, list.List(), mAllColumns, SortCondition(), SearchCondition());
    view.AddListener(&updates);

    // New sounds in the table cannot change which rows a list names, so this is ignored. Removed
    // or changed sounds may be among the items and are passed on.
    mLibrary.Tell(&SoundLibraryBase::Listener::SoundsAdded);
    EXPECT_EQ(updates.count, 0);
    mLibrary.Tell(&SoundLibraryBase::Listener::SoundsRemoved);
    mLibrary.Tell(&SoundLibraryBase::Listener::SoundsChanged);
    EXPECT_EQ(updates.count, 2);

    list.Item(1)->Set(20);
    EXPECT_EQ(updates.count, 3);
    EXPECT_EQ(view.GetRowIDOfIndex(1), 20);

    RowItem* added = list.Append(ParameterValue(std::int64_t{4}));
    EXPECT_EQ(updates.count, 4);
    EXPECT_EQ(view.CountResults(), 4);
    added->Set(40); // the view listens to an item added later
    EXPECT_EQ(updates.count, 5);
    EXPECT_EQ(view.GetRowIDOfIndex(3), 40);

    // The items stand at 1, 20, 3, 40 by now; the reversed order gives 40, 3, 20, 1.
    list.Items()->RearrangeChildObject({3, 2, 1, 0}, Object::DIRECT);
    EXPECT_EQ(updates.count, 6);
    std::vector<std::int64_t> rows;
    SparseSet<int> all;
    all.AddRange(0, 4);
    view.GetRowIDOfIndex(all, rows);
    EXPECT_EQ(rows, (std::vector<std::int64_t>{40, 3, 20, 1}));

    list.Items()->RemoveChildObjects(0, 1, false);
    EXPECT_EQ(updates.count, 7);
    EXPECT_EQ(view.CountResults(), 3);

    // Both events are sent by hand while the real list holds three items, so the view must check
    // the ranges it is given. Each still counts as an update, which takes the count from 7 to 9.
    view.ChildRemoved(list.Items(), 2, 10); // reaches past the end: no change, still told
    view.ChildAdded(list.Items(), 3, 1);    // nothing at 3 any more
    EXPECT_EQ(updates.count, 9);
    EXPECT_EQ(view.CountResults(), 3);
}

TEST_F(SoundDatabaseViewTest, DeletingItemsTurnsTheViewIntoATableView)
{
    WriteFortyFive();
    Write({MakeRecord(46, "a scale", Db::DATA_TYPE_SCALE), MakeRecord(47, "b scale", Db::DATA_TYPE_SCALE)});
    SoundListFixture list({ParameterValue(std::int64_t{1})});
    SearchCondition scales;
    scales.add_data_type(Db::DATA_TYPE_SCALE);
    UpdateCounter updates;
    // While the list has its items, the sort and search conditions are stored but without effect,
    // hence one result and not the two scales.
    SoundDatabaseView view(&mDatabase, &mLibrary, list.List(), mAllColumns, ByName(), scales);
    view.AddListener(&updates);
    EXPECT_EQ(view.CountResults(), 1);

    // Without Items the view falls back to its stored conditions: the two scales by name, row 46
    // first. The list object itself still exists and stays known, and the first row id query of
    // this test runs now.
    list.DeleteItems();
    EXPECT_FALSE(view.IsListMode());
    EXPECT_EQ(view.GetSoundListObject(), list.List());
    EXPECT_EQ(view.CountResults(), 2);
    EXPECT_EQ(view.GetRowIDOfIndex(0), 46);
    EXPECT_EQ(CountLogged("SELECT rowid FROM"), 1);
}

TEST_F(SoundDatabaseViewTest, TheViewForgetsADeletedLibrary)
{
    auto library = std::make_unique<TestSoundLibrary>();
    SoundDatabaseView view(&mDatabase, library.get(), nullptr, mAllColumns, SortCondition(), SearchCondition());
    EXPECT_EQ(view.GetSoundLibrary(), library.get());
    // The view outlives the library here, so it has to drop the pointer it was given.
    library.reset();
    EXPECT_EQ(view.GetSoundLibrary(), nullptr);
}

TEST_F(SoundDatabaseViewTest, ConditionsChangeWhileAnotherThreadPages)
{
    WriteFortyFive();
    SoundDatabaseView view(&mDatabase, &mLibrary, nullptr, mAllColumns, ByName(), SearchCondition());
    std::atomic<bool> failed{false};
    std::thread reader([&] {
        // An exception that leaves a thread function ends the process, so it is caught and
        // reported through the flag.
        try {
            google::protobuf::RepeatedPtrField<Record> records;
            for (int i = 0; i < 100; ++i) {
                view.ReadRecords(&records, 5, 0);
                // The other thread changes order and columns but never filters, so five records
                // and 45 results are right at every moment.
                if (records.size() != 5 || view.CountResults() != 45)
                    failed = true;
            }
        } catch (...) {
            failed = true;
        }
    });
    SortCondition byRating;
    byRating.add_sort_key_order()->set_key(SortCondition::KEY_RATING);
    SoundDatabaseViewBase::ColumnList name;
    name.Add(Db::COLUMN_NAME);
    // The last round has the odd i = 49 and leaves the name order and all columns in force, which
    // the check after the join relies on.
    for (int i = 0; i < 50; ++i) {
        view.SetSortCondition(i % 2 ? ByName() : byRating);
        view.SetReadColumns(i % 2 ? mAllColumns : name);
    }
    // The reader uses the view and the flag by reference, so it must have ended before the flag is
    // checked and the locals go away.
    reader.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(view.GetRowIDOfIndex(0), 45); // by name, the last order set
}

TEST_F(SoundDatabaseViewTest, ASoundListWithoutItemsIsForgottenWhenDeleted)
{
    auto list = std::make_unique<ServerObject>("SoundList");
    // A list without an Items child does not start list mode, yet the view must still notice its
    // deletion and forget the pointer.
    SoundDatabaseView view(&mDatabase, &mLibrary, list.get(), mAllColumns, SortCondition(), SearchCondition());
    EXPECT_FALSE(view.IsListMode());
    list.reset();
    EXPECT_EQ(view.GetSoundListObject(), nullptr);
}

// ----- Hostile texts in every text field of a search. -----

enum class Field { Genre, MainCategory, SubCategory, Tag, Keyword, Collection, Product, AdditionalType, Excluded };

void PutIntoRecord(Field field, const std::string& text, Record& record)
{
    ZarnProtocolMessage::ObjectInfo& info = *record.mutable_info();
    switch (field) {
    case Field::Genre: info.add_genre(text); break;
    case Field::MainCategory: info.add_instrument_main_category(text); break;
    case Field::SubCategory: info.add_instrument_sub_category(text); break;
    case Field::Tag: info.add_tag(text); break;
    case Field::Keyword: info.set_name(text); break;
    case Field::Collection: info.set_collection_name(text); break;
    case Field::Product: info.set_product(text); break;
    // Both cases fill the same record field; they differ in the search, where one asks for the
    // text and the other excludes it.
    case Field::AdditionalType:
    case Field::Excluded: info.add_additional_type(text); break;
    }
}

void PutIntoSearch(Field field, const std::string& text, SearchCondition& search)
{
    switch (field) {
    case Field::Genre: search.set_genre(text); break;
    case Field::MainCategory: search.add_instrument()->set_main_category(text); break;
    case Field::SubCategory: search.add_instrument()->set_sub_category(text); break;
    case Field::Tag: search.add_tag_group()->add_tag(text); break;
    case Field::Keyword: search.set_keyword(text); break;
    case Field::Collection: search.add_collection_name(text); break;
    case Field::Product: search.set_product(text); break;
    case Field::AdditionalType: search.add_additional_type(text); break;
    case Field::Excluded: search.add_exclude_additional_type(text); break;
    }
}

// Quotes and semicolons would change a statement they were pasted into, the explicit length keeps
// the inner NUL, and the last two are wildcards of LIKE. The position in this array becomes part
// of the test name.
const std::string kHostileTexts[] = {
    "Kim's",
    "x'); DROP TABLE SoundDatabase; --",
    "x' OR '1'='1",
    std::string("a\0b", 3),
    "\xff\xfe\xc3",
    "%",
    "_",
};

class HostileSearchTest : public SoundDatabaseViewTest, public testing::WithParamInterface<std::tuple<Field, std::string>> {};

TEST_P(HostileSearchTest, FoundAsWrittenAndNoSecondStatement)
{
    const auto& [field, text] = GetParam();
    Record target = MakeRecord(1, "target");
    Record plain = MakeRecord(2, "plain");
    // Both records have text in the tested field, so a hit depends on what the text is and not on
    // whether there is one.
    PutIntoRecord(field, text, target);
    PutIntoRecord(field, "plain", plain);
    if (field == Field::Keyword)
        plain.mutable_info()->clear_author(); // only the name holds text
    Write({target, plain});
    std::vector<std::string> indexesBefore;
    mDatabase.GetIndexNames(indexesBefore);

    SearchCondition search;
    PutIntoSearch(field, text, search);
    SoundDatabaseView view(&mDatabase, &mLibrary, nullptr, mAllColumns, SortCondition(), search);
    const SqlStatement query = view.GetQueries().rowIdQuery;
    // The text has to travel as a bound value, so the statement must not contain it. For the two
    // wildcards this means that neither character occurs in the statement at all.
    EXPECT_EQ(query.GetText().find(text), std::string::npos) << query.GetText();

    // Taken after the index names were read, so the one statement allowed below is the row id
    // query of CountResults.
    const int before = static_cast<int>(mLog.size());
    const int count = view.CountResults();
    EXPECT_EQ(static_cast<int>(mLog.size()), before + 1);

    // Wildcards keep their meaning except in collection and product, which are compared whole.
    // Searching tags for % finds both rows, searching products for it finds the target alone.
    // Excluding % leaves no row, and excluding Kim's leaves the plain one.
    const bool wildcard = text == "%" || text == "_";
    const bool exact = field == Field::Collection || field == Field::Product;
    const bool excluded = field == Field::Excluded;
    const bool targetFound = !excluded;
    const bool plainFound = excluded ? !wildcard : (wildcard && !exact);
    EXPECT_EQ(view.GetIndexOfRowID(1) >= 0, targetFound);
    EXPECT_EQ(view.GetIndexOfRowID(2) >= 0, plainFound);
    EXPECT_EQ(count, (targetFound ? 1 : 0) + (plainFound ? 1 : 0));

    EXPECT_EQ(CountRows(), 2);
    std::vector<std::string> indexesAfter;
    mDatabase.GetIndexNames(indexesAfter);
    EXPECT_EQ(indexesAfter, indexesBefore);
    // Comparing before with after would also hold for two empty lists; the fixed number rules that
    // out.
    EXPECT_EQ(indexesAfter.size(), 7u);
}

// GoogleTest allows only letters, digits and underscores in these names, so the text is replaced
// by its position: Tag with % becomes Tag_5. kFields is indexed by the enum value and must keep
// the order of Field.
std::string HostileName(const testing::TestParamInfo<std::tuple<Field, std::string>>& info)
{
    static const char* const kFields[] = {"Genre", "MainCategory", "SubCategory", "Tag", "Keyword", "Collection",
        "Product", "AdditionalType", "Excluded"};
    size_t text = 0;
    // The loop has no end check; it relies on each parameter coming from kHostileTexts.
    while (kHostileTexts[text] != std::get<1>(info.param))
        ++text;
    return std::string(kFields[static_cast<int>(std::get<0>(info.param))]) + "_" + std::to_string(text);
}

// Nine fields times seven texts make 63 tests. A new field also needs its case in both switches
// and its name in kFields.
INSTANTIATE_TEST_SUITE_P(SoundDatabaseView, HostileSearchTest,
    testing::Combine(testing::Values(Field::Genre, Field::MainCategory, Field::SubCategory, Field::Tag, Field::Keyword,
                         Field::Collection, Field::Product, Field::AdditionalType, Field::Excluded),
        testing::ValuesIn(kHostileTexts)),
    HostileName);

} // namespace
} // namespace Quorvane
