/*
 * Drives the sound-library RPC service over a small database of three records and checks result
 * codes, contents, order, locking and published messages. A test fills a request, hands it with a
 * method pointer to Call or CallFrom, and compares the response. SoundLibraryServiceTest adds the
 * records to what its base fixture supplies; the notification fixture swaps the directly held
 * service for the one inside a running server and collects its messages through a subscriber.
 * Row-id and index sets travel as boundary lists of half-open ranges: {4, 7, 9, 10} stands for 4,
 * 5, 6 and 9.
 */
#include "rpcz/Server/SoundLibraryServiceImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/Message/ServerMessages.pb.h"
#include "Database/SQLiteSession.h"
#include "Database/SoundDatabaseView.h"
#include "core/Database/ImportTestFiles.h"
#include "rpcz/Server/ServerTestSupport.h"
#include "rpcz/Server/SoundLibraryServiceTestSupport.h"
#include "rpcz/proto/rpcz.pb.h"

namespace Quorvane::Testing::SoundLibraryServiceTesting {
namespace {

using Service = SoundLibraryServiceImpl;

// Copies a repeated field into a vector, so that an expectation can compare it with a braced list
// in one step, length and order included. Row ids come as 64-bit values.
std::vector<std::int64_t> Values(const google::protobuf::RepeatedField<std::int64_t>& field)
{
    return {field.begin(), field.end()};
}

// The same for view indexes and enum columns, which come as 32-bit values.
std::vector<std::int32_t> Values(const google::protobuf::RepeatedField<std::int32_t>& field)
{
    return {field.begin(), field.end()};
}

// Reduces records to their names in answer order, keeping duplicates, so one comparison checks
// which records came, how many and in what order. A record without an info yields an empty string,
// since protobuf hands out the default message for an unset field.
std::vector<std::string> Names(const google::protobuf::RepeatedPtrField<Db::Record>& records)
{
    std::vector<std::string> names;
    for (const Db::Record& record : records)
        names.push_back(record.info().name());
    return names;
}

// Holds three known records and short wrappers for the view calls used again and again. The tests
// lean on the layout: name order equals insertion order, two records are programs and one is a
// performance, and two share a collection.
class SoundLibraryServiceTest : public SoundLibraryServiceFixture {
protected:
    void SetUp() override
    {
        // The base goes first: it sets up the library that AddRecord writes to.
        SoundLibraryServiceFixture::SetUp();
        mA = AddRecord(Db::DATA_TYPE_PROGRAM, "Alpha", NumberedUuid(1), "Keys");
        mB = AddRecord(Db::DATA_TYPE_PROGRAM, "Bravo", NumberedUuid(2), "Keys");
        // Charlie is added last, and later tests take mC + 1 for the id of the next record added.
        // It is the sole record of its type and collection, which is what the filter and query
        // tests rely on.
        mC = AddRecord(Db::DATA_TYPE_PERFORMANCE, "Charlie", NumberedUuid(3), "Pads");
    }

    // A view of the whole database sorted by name.
    std::int64_t NameView(const std::string& peer = {})
    {
        Msg::CreateViewRequest request;
        // No order is set on the key, and the tests expect ascending names from that.
        request.mutable_sort_condition()->add_sort_key_order()->set_key(Db::SortCondition::KEY_NAME);
        const Msg::CreateViewResponse response = CallFrom(peer, *mService, &Service::CreateView, request);
        // An EXPECT rather than an ASSERT, because a function that returns a value cannot use
        // ASSERT; after a failure the caller still gets whatever id the answer held.
        EXPECT_EQ(response.result(), Msg::RESULT_OK);
        return response.view_id();
    }

    // Returns the whole response rather than just the records, so callers can check the result
    // code and the page separately. The offset and limit go out unaltered, negative ones too.
    Msg::ReadRecordsResponse Read(std::int64_t view, std::int64_t offset, std::int64_t limit)
    {
        Msg::ReadRecordsRequest request;
        request.set_view_id(view);
        request.set_offset(offset);
        request.set_limit(limit);
        return Call(*mService, &Service::ReadRecords, request);
    }

    // Returns the result code and hands the number back through the optional pointer. The number
    // is written even when the call failed, so a caller must check the code before trusting it.
    Msg::QueryResult Count(std::int64_t view, std::int64_t* count = nullptr)
    {
        Msg::CountResultsRequest request;
        request.set_view_id(view);
        const Msg::CountResultsResponse response = Call(*mService, &Service::CountResults, request);
        if (count != nullptr)
            *count = response.count();
        return response.result();
    }

    // Row ids as AddRecord returned them. Tests compute ranges from them, such as mA to mA + 1 for
    // Alpha alone, instead of writing fixed ids.
    long mA = 0;
    long mB = 0;
    long mC = 0;
};

// ----- Views -----

TEST_F(SoundLibraryServiceTest, ViewsOfTheWholeDatabaseCountAndReadInViewOrder)
{
    const std::int64_t view = NameView();
    EXPECT_NE(view, 0);
    std::int64_t count = 0;
    EXPECT_EQ(Count(view, &count), Msg::RESULT_OK);
    EXPECT_EQ(count, 3);

    struct Case {
        std::int64_t offset;
        std::int64_t limit;
        std::vector<std::string> names;
    };
    // Out-of-range pages are answered RESULT_OK with fewer or no records, not with an error.
    // Offset 1 with limit 5 reaches past the three rows and gives the last two. Offset 2 with the
    // largest 64-bit limit would overflow if the two were simply added, and 2^40 cut to 32 bits
    // would become 0 and wrongly read from the start.
    const std::vector<Case> cases = {
        {0, 2, {"Alpha", "Bravo"}},
        {1, 5, {"Bravo", "Charlie"}},
        {2, std::numeric_limits<std::int64_t>::max(), {"Charlie"}},
        {3, 10, {}},                                      // past the end
        {std::int64_t{1} << 40, 10, {}},                  // far past the end
        {-1, 2, {}},                                      // negative offset
        {0, -5, {}},                                      // negative limit
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        const Msg::ReadRecordsResponse response = Read(view, c.offset, c.limit);
        EXPECT_EQ(response.result(), Msg::RESULT_OK) << c.offset << "/" << c.limit;
        // The offset and limit are printed with a failure because the cases share this one line.
        EXPECT_EQ(Names(response.record()), c.names) << c.offset << "/" << c.limit;
    }
}

// Two views with the same sort condition still get separate ids. One is then deleted and a third
// created, to show that a freed id is not handed out again, so a client holding a stale id cannot
// reach somebody else's view by it.
TEST_F(SoundLibraryServiceTest, ViewIdsAreTheViewsOwnNonZeroAndDistinct)
{
    const std::int64_t first = NameView();
    const std::int64_t second = NameView();
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    Msg::DeleteViewRequest remove;
    remove.set_view_id(first);
    EXPECT_EQ(Call(*mService, &Service::DeleteView, remove).result(), Msg::RESULT_OK);
    EXPECT_NE(NameView(), first) << "an id is never reused";
}

// Changes one view step by step, so each check depends on the settings left by the steps before
// it. A setter replaces its own part of the view and leaves the others as they were.
TEST_F(SoundLibraryServiceTest, ConditionsAndColumnsChangeWhatTheViewReads)
{
    const std::int64_t view = NameView();

    Msg::SetSearchConditionRequest search;
    search.set_view_id(view);
    // Filtering by program drops Charlie, the performance.
    search.mutable_search_condition()->add_data_type(Db::DATA_TYPE_PROGRAM);
    EXPECT_EQ(Call(*mService, &Service::SetSearchCondition, search).result(), Msg::RESULT_OK);
    EXPECT_EQ(Names(Read(view, 0, 10).record()), (std::vector<std::string>{"Alpha", "Bravo"}));

    Msg::SetSortConditionRequest sort;
    sort.set_view_id(view);
    Db::SortCondition::SortKeyOrder* key = sort.mutable_sort_condition()->add_sort_key_order();
    key->set_key(Db::SortCondition::KEY_NAME);
    key->set_order(Db::SortCondition::ORDER_DESCENDING);
    EXPECT_EQ(Call(*mService, &Service::SetSortCondition, sort).result(), Msg::RESULT_OK);
    // The order turns round while the earlier filter stays in force: Charlie is still missing, so
    // setting the sort condition did not reset the search condition.
    EXPECT_EQ(Names(Read(view, 0, 10).record()), (std::vector<std::string>{"Bravo", "Alpha"}));

    // Absent conditions are the empty ones: every record again.
    search.clear_search_condition();
    EXPECT_EQ(Call(*mService, &Service::SetSearchCondition, search).result(), Msg::RESULT_OK);
    // Clearing the field and sending the same request again lifts the filter, which brings the
    // count from two back to three.
    EXPECT_EQ(Read(view, 0, 10).record_size(), 3);

    Msg::SetReadColumnsRequest columns;
    columns.set_view_id(view);
    columns.add_read_column(Db::COLUMN_NAME);
    EXPECT_EQ(Call(*mService, &Service::SetReadColumns, columns).result(), Msg::RESULT_OK);
    const Msg::ReadRecordsResponse read = Read(view, 0, 1);
    // An ASSERT, since the lines below index record 0 and would be out of range on an empty
    // answer.
    ASSERT_EQ(read.record_size(), 1);
    EXPECT_FALSE(read.record(0).info().name().empty());
    EXPECT_TRUE(read.record(0).info().collection_name().empty()) << "only the name column is read";
}

// Pages read one after another on one thread: each carries its own records
// only, with infos exactly when its columns write them, and an ill-formed
// stored text goes out repaired.
TEST_F(SoundLibraryServiceTest, EachPageCarriesOnlyItsOwnRecords)
{
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28, an opening parenthesis, cannot continue it.
    // The lone lead byte is answered as EF BF BD, the replacement character U+FFFD, and the
    // parenthesis is kept.
    AddRecord(Db::DATA_TYPE_PROGRAM, "Delta \xC3\x28", NumberedUuid(4));
    const std::int64_t view = NameView();
    EXPECT_EQ(Names(Read(view, 0, 10).record()),
              (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta \xEF\xBF\xBD("}));
    // A page of one after a page of four: records left over from the longer page would show up
    // here.
    EXPECT_EQ(Names(Read(view, 1, 1).record()), (std::vector<std::string>{"Bravo"}));

    // The failing read comes right after successful ones on purpose: its answer must hold no
    // records from the pages before it.
    const Msg::ReadRecordsResponse unknown = Read(view + 1000, 0, 10);
    EXPECT_EQ(unknown.result(), Msg::RESULT_NO_OBJECT);
    EXPECT_EQ(unknown.record_size(), 0);

    Msg::SetReadColumnsRequest columns;
    columns.set_view_id(view);
    columns.add_read_column(Db::COLUMN_ID);
    EXPECT_EQ(Call(*mService, &Service::SetReadColumns, columns).result(), Msg::RESULT_OK);
    const Msg::ReadRecordsResponse ids = Read(view, 0, 2);
    ASSERT_EQ(ids.record_size(), 2);
    EXPECT_EQ(ids.record(0).id(), mA);
    // The id sits in the record itself and not in its info, so with just the id column the info
    // must be absent rather than present and empty. The earlier pages did have infos, so one
    // carried over would be caught here.
    EXPECT_FALSE(ids.record(0).has_info()) << "no info column is read";
    EXPECT_FALSE(ids.record(1).has_info());
}

// Checks the translation between row ids and view positions in both directions. Two of the calls
// answer with range boundaries, while GetRowIDVectorOfIndex answers with a plain list of ids in
// view order.
TEST_F(SoundLibraryServiceTest, RowIdsAndIndexesTranslateAsSets)
{
    const std::int64_t view = NameView();  // Alpha, Bravo, Charlie

    Msg::GetIndexOfRowIDRequest indexOf;
    indexOf.set_view_id(view);
    // The first pair of boundaries covers mB up to and including mC; the second covers a single id
    // that the view lacks. Bravo and Charlie stand at positions 1 and 2, so the answer is the one
    // range {1, 3}, and the unknown id is dropped without an error.
    indexOf.add_row_id(mB);
    indexOf.add_row_id(mC + 1);
    indexOf.add_row_id(mC + 100);  // not in the view
    indexOf.add_row_id(mC + 101);
    const Msg::GetIndexOfRowIDResponse indexes = Call(*mService, &Service::GetIndexOfRowID, indexOf);
    EXPECT_EQ(indexes.result(), Msg::RESULT_OK);
    EXPECT_EQ(Values(indexes.index()), (std::vector<std::int32_t>{1, 3}));

    Msg::GetRowIDOfIndexRequest rowOf;
    rowOf.set_view_id(view);
    // The pairs are out of order and one is empty: [2, 3), [0, 1) and [7, 7). They select
    // positions 0 and 2, which are Alpha and Charlie, and the empty pair adds nothing.
    for (std::int32_t v : {2, 3, 0, 1, 7, 7})
        rowOf.add_index(v);
    const Msg::GetRowIDOfIndexResponse rows = Call(*mService, &Service::GetRowIDOfIndex, rowOf);
    EXPECT_EQ(rows.result(), Msg::RESULT_OK);
    // The expected boundaries are built by SparseSet from the two ids, so the check states which
    // rows belong to the set and leaves the splitting into ranges to the set type.
    SparseSet<long> expected;
    expected.Add(mA);
    expected.Add(mC);
    EXPECT_EQ(Values(rows.row_id()), Values(google::protobuf::RepeatedField<std::int64_t>(
                                         expected.GetBoundaries().begin(), expected.GetBoundaries().end())));

    Msg::GetRowIDVectorOfIndexRequest vectorOf;
    vectorOf.set_view_id(view);
    vectorOf.add_index(0);
    vectorOf.add_index(3);
    const Msg::GetRowIDVectorOfIndexResponse vector = Call(*mService, &Service::GetRowIDVectorOfIndex, vectorOf);
    EXPECT_EQ(Values(vector.row_id()), (std::vector<std::int64_t>{mA, mB, mC}));
}

// Sends index ranges far larger than the view. They have to be clipped to the existing positions
// first; walking them as given would mean about two thousand million steps, and negative positions
// as well.
TEST_F(SoundLibraryServiceTest, IndexSetsAreCutToTheViewBeforeAnythingIsRead)
{
    const std::int64_t view = NameView();
    Msg::GetRowIDVectorOfIndexRequest vectorOf;
    vectorOf.set_view_id(view);
    // [-100, INT_MAX) clipped to a view of three rows is [0, 3), which selects the whole view.
    vectorOf.add_index(-100);
    vectorOf.add_index(INT_MAX);
    const Msg::GetRowIDVectorOfIndexResponse vector = Call(*mService, &Service::GetRowIDVectorOfIndex, vectorOf);
    EXPECT_EQ(vector.result(), Msg::RESULT_OK);
    EXPECT_EQ(Values(vector.row_id()), (std::vector<std::int64_t>{mA, mB, mC}));

    Msg::GetRowIDOfIndexRequest rowOf;
    rowOf.set_view_id(view);
    rowOf.add_index(1);
    rowOf.add_index(INT_MAX);
    const Msg::GetRowIDOfIndexResponse rows = Call(*mService, &Service::GetRowIDOfIndex, rowOf);
    // The two values are the boundaries of one range, so this holds because Bravo and Charlie have
    // neighbouring ids.
    EXPECT_EQ(Values(rows.row_id()).size(), 2u) << "B and C are one or two ranges, never more";
}

// A view over a sound list follows the list, not the database: the items keep their own order, a
// record listed twice is read twice, and Bravo, which is not listed, does not appear.
TEST_F(SoundLibraryServiceTest, ASoundListViewListsTheItemsInTheirOrder)
{
    SoundListObject list({mC, mA, mC});
    const Msg::CreateViewResponse created = CreateView({}, static_cast<std::int64_t>(list.List().GetID()));
    ASSERT_EQ(created.result(), Msg::RESULT_OK);
    std::int64_t count = 0;
    EXPECT_EQ(Count(created.view_id(), &count), Msg::RESULT_OK);
    // Three is also the number of records in the database, so this count alone cannot tell the two
    // kinds of view apart; the names checked next can.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Names(Read(created.view_id(), 0, 10).record()),
              (std::vector<std::string>{"Charlie", "Alpha", "Charlie"}));

    // An id that names no object gives a view of the whole database.
    const Msg::CreateViewResponse whole = CreateView({}, 987654321);
    ASSERT_EQ(whole.result(), Msg::RESULT_OK);
    EXPECT_EQ(Count(whole.view_id(), &count), Msg::RESULT_OK);
    EXPECT_EQ(count, 3);

    // The view goes while the list still lives, and the list stays intact.
    Msg::DeleteViewRequest remove;
    remove.set_view_id(created.view_id());
    EXPECT_EQ(Call(*mService, &Service::DeleteView, remove).result(), Msg::RESULT_OK);
}

// A sound-list item whose value, once held, is given only when it is let go
// (or after 10 s, noted as a time-out): a read of a view over it stays inside
// the view meanwhile.
class HeldRowItem : public ServerObject {
public:
    explicit HeldRowItem(std::int64_t rowId) : ServerObject("item"), mValue(rowId) {}

    // Passes straight through until Hold is called, so a view can be created over the item without
    // blocking. Once held, it first reports that a caller has arrived and then waits. The wait
    // gives up the mutex meanwhile, which is what lets Release and WaitUntilEntered take it from
    // the test thread.
    ParameterValue GetValue() override
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (mHolding) {
            // This flag is never cleared, so an item serves for one hold: after a second Hold,
            // WaitUntilEntered would return at once.
            mEntered = true;
            // One condition variable serves both directions, the test waiting for entry and the
            // reader waiting for release, so each side notifies all waiters and each waiter tests
            // its own predicate.
            mChanged.notify_all();
            if (!mChanged.wait_for(lock, std::chrono::seconds(10), [this] { return !mHolding; }))
                mTimedOut = true;
        }
        return mValue;
    }
    void ApplyValue(const ParameterValue& value) override { mValue = value; }

    // Must be called before the reading thread starts; otherwise the read could run through before
    // the item holds it.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mHolding = true;
    }
    // Returns false if no read reached the item within 10 seconds. It also works when the reader
    // arrived first, because the predicate is tested before waiting.
    bool WaitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(10), [this] { return mEntered; });
    }
    // True if a held read gave up by itself. The test uses it to tell a proper release from a wait
    // that merely ran out.
    bool TimedOut()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTimedOut;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mHolding = false;
        mChanged.notify_all();
    }

private:
    ParameterValue mValue;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHolding = false;
    bool mEntered = false;
    bool mTimedOut = false;
};

// A view call that comes while another runs does not wait for it on its own
// thread: it returns at once, unanswered, and the thread running the first
// answers it next, in order, each call still alone with the view table.
TEST_F(SoundLibraryServiceTest, AViewCallThatComesWhileAnotherRunsReturnsAtOnceAndIsAnsweredAfterIt)
{
    // Builds a list by hand, with an Items child and one item under it, so that the item can be of
    // the holding kind.
    ServerObject list("SoundList");
    ServerObject items("Items");
    HeldRowItem item(mA);
    list.AddChildObject(&items);
    items.AddChildObject(&item);
    const Msg::CreateViewResponse held = CreateView({}, static_cast<std::int64_t>(list.GetID()));
    ASSERT_EQ(held.result(), Msg::RESULT_OK);
    // A second view, so the count made during the held read does not concern the same view. It
    // still has to queue, which shows that the exclusion covers the view table and not a single
    // view.
    const std::int64_t other = NameView();

    item.Hold();
    Msg::ReadRecordsResponse page;
    std::thread reader([&] { page = Read(held.view_id(), 0, 10); });
    // From here the reader is known to be inside the view call, so the count below really does
    // come while another runs, whatever the thread timing.
    ASSERT_TRUE(item.WaitUntilEntered());
    // Shared between the channel and the test, which can therefore inspect the answer after the
    // service has finished with the reply.
    auto counted = std::make_shared<Testing::CapturedAnswer>();
    Msg::CountResultsRequest count;
    count.set_view_id(other);
    // The method is called directly with a capturing channel, so that its return and the sending
    // of its answer can be observed as two separate events.
    mService->CountResults(count, rpcz::reply<Msg::CountResultsResponse>(new Testing::CapturingChannel(counted)));
    {
        std::lock_guard<std::mutex> lock(counted->mutex);
        EXPECT_EQ(counted->sends, 0) << "answered while the other call ran";
    }
    // Reached only because CountResults returned. Had it waited for the read on this thread, the
    // item would have stayed held until its 10 seconds ran out, and the TimedOut check below would
    // fail.
    item.Release();
    reader.join();
    EXPECT_FALSE(item.TimedOut()) << "the count waited for the held read on its own thread";
    EXPECT_EQ(Names(page.record()), (std::vector<std::string>{"Alpha"}));
    ASSERT_TRUE(counted->WaitForSend());
    Msg::CountResultsResponse response;
    {
        std::lock_guard<std::mutex> lock(counted->mutex);
        // Exactly one send: the queued call is answered once, by the thread that ran the read.
        EXPECT_EQ(counted->sends, 1);
        ASSERT_TRUE(response.ParseFromString(counted->payload));
    }
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    EXPECT_EQ(response.count(), 3);

    Msg::DeleteViewRequest remove;
    remove.set_view_id(held.view_id());
    EXPECT_EQ(Call(*mService, &Service::DeleteView, remove).result(), Msg::RESULT_OK);
}

// Runs each view method with four kinds of bad id: one already deleted, zero, a negative one and
// one that was never given out. The same answer is expected throughout, even where the rest of the
// request is empty.
TEST_F(SoundLibraryServiceTest, EveryViewMethodAnswersNoObjectForAnIdNotInTheTable)
{
    const std::int64_t view = NameView();
    Msg::DeleteViewRequest remove;
    remove.set_view_id(view);
    EXPECT_EQ(Call(*mService, &Service::DeleteView, remove).result(), Msg::RESULT_OK);
    EXPECT_EQ(Call(*mService, &Service::DeleteView, remove).result(), Msg::RESULT_NO_OBJECT) << "a second delete";

    for (const std::int64_t id : {view, std::int64_t{0}, std::int64_t{-1}, std::int64_t{123456789}}) {
        Msg::SetReadColumnsRequest columns;
        columns.set_view_id(id);
        EXPECT_EQ(Call(*mService, &Service::SetReadColumns, columns).result(), Msg::RESULT_NO_OBJECT);
        Msg::SetSortConditionRequest sort;
        sort.set_view_id(id);
        EXPECT_EQ(Call(*mService, &Service::SetSortCondition, sort).result(), Msg::RESULT_NO_OBJECT);
        Msg::SetSearchConditionRequest search;
        search.set_view_id(id);
        EXPECT_EQ(Call(*mService, &Service::SetSearchCondition, search).result(), Msg::RESULT_NO_OBJECT);
        EXPECT_EQ(Count(id), Msg::RESULT_NO_OBJECT);
        EXPECT_EQ(Read(id, 0, 1).result(), Msg::RESULT_NO_OBJECT);
        Msg::GetIndexOfRowIDRequest indexOf;
        indexOf.set_view_id(id);
        EXPECT_EQ(Call(*mService, &Service::GetIndexOfRowID, indexOf).result(), Msg::RESULT_NO_OBJECT);
        Msg::GetRowIDOfIndexRequest rowOf;
        rowOf.set_view_id(id);
        EXPECT_EQ(Call(*mService, &Service::GetRowIDOfIndex, rowOf).result(), Msg::RESULT_NO_OBJECT);
        Msg::GetRowIDVectorOfIndexRequest vectorOf;
        vectorOf.set_view_id(id);
        EXPECT_EQ(Call(*mService, &Service::GetRowIDVectorOfIndex, vectorOf).result(), Msg::RESULT_NO_OBJECT);
        remove.set_view_id(id);
        EXPECT_EQ(Call(*mService, &Service::DeleteView, remove).result(), Msg::RESULT_NO_OBJECT);
    }
    // The failing calls must not have added entries for the ids they were asked about.
    EXPECT_EQ(mService->GetViewCount(), 0u);
}

// ----- Records and queries -----

TEST_F(SoundLibraryServiceTest, ReadRecordByRowIdOrUuid)
{
    // One way of naming a record, with the expected result and name. The lambda fills the request
    // so that a case can also leave both fields unset. Failing cases expect an empty name, which
    // means no record is sent with an error.
    struct Case {
        std::string name;
        std::function<void(Msg::ReadRecordRequest&)> fill;
        Msg::QueryResult result;
        std::string recordName;
    };
    // A row id set to 0 differs from no row id at all: the first is looked up and not found, the
    // second is RESULT_NOT_IMPLEMENTED. A uuid must be exactly 16 bytes, so 15 and 17 are wrong
    // parameters, while a well-formed but unknown one is RESULT_NO_OBJECT.
    const std::vector<Case> cases = {
        {"row id", [&](Msg::ReadRecordRequest& r) { r.set_row_id(mB); }, Msg::RESULT_OK, "Bravo"},
        {"unknown row id", [&](Msg::ReadRecordRequest& r) { r.set_row_id(mC + 50); }, Msg::RESULT_NO_OBJECT, ""},
        {"row id 0 set", [&](Msg::ReadRecordRequest& r) { r.set_row_id(0); }, Msg::RESULT_NO_OBJECT, ""},
        {"uuid", [&](Msg::ReadRecordRequest& r) { r.set_uuid(NumberedUuid(3).ToBuffer()); }, Msg::RESULT_OK,
         "Charlie"},
        {"unknown uuid", [&](Msg::ReadRecordRequest& r) { r.set_uuid(NumberedUuid(9).ToBuffer()); },
         Msg::RESULT_NO_OBJECT, ""},
        {"15-byte uuid", [&](Msg::ReadRecordRequest& r) { r.set_uuid(NumberedUuid(3).ToBuffer().substr(0, 15)); },
         Msg::RESULT_WRONG_PARAMETER, ""},
        {"17-byte uuid", [&](Msg::ReadRecordRequest& r) { r.set_uuid(NumberedUuid(3).ToBuffer() + "x"); },
         Msg::RESULT_WRONG_PARAMETER, ""},
        {"neither", [](Msg::ReadRecordRequest&) {}, Msg::RESULT_NOT_IMPLEMENTED, ""},
    };
    for (const Case& c : cases) {
        Msg::ReadRecordRequest request;
        c.fill(request);
        const Msg::ReadRecordResponse response = Call(*mService, &Service::ReadRecord, request);
        EXPECT_EQ(response.result(), c.result) << c.name;
        EXPECT_EQ(response.record().info().name(), c.recordName) << c.name;
    }
}

TEST_F(SoundLibraryServiceTest, ReadMultipleRecordsReadsTheRowsOfTheSet)
{
    Msg::ReadMultipleRecordsRequest request;
    // Two ranges of one row each, given with the higher id first. As the request is taken as a
    // set, the answer comes in id order: Alpha, then Charlie. An empty request reads nothing.
    request.add_row_id(mC);
    request.add_row_id(mC + 1);
    request.add_row_id(mA);
    request.add_row_id(mA + 1);
    const Msg::ReadMultipleRecordsResponse response = Call(*mService, &Service::ReadMultipleRecords, request);
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    EXPECT_EQ(Names(response.record()), (std::vector<std::string>{"Alpha", "Charlie"}));
    EXPECT_EQ(Call(*mService, &Service::ReadMultipleRecords, Msg::ReadMultipleRecordsRequest()).record_size(), 0);
}

// The answer has one row id for each uuid, in request order, so a client can match them by
// position. The malformed entry therefore gets 0 in its place instead of being left out or failing
// the whole call.
TEST_F(SoundLibraryServiceTest, RowIdsForUuidsTakeWrongLengthsAsTheNullUuid)
{
    Msg::GetRowIdsForUuidsRequest request;
    request.add_uuid(NumberedUuid(2).ToBuffer());
    request.add_uuid("short");
    request.add_uuid(NumberedUuid(1).ToBuffer());
    const Msg::GetRowIdsForUuidsResponse response = Call(*mService, &Service::GetRowIdsForUuids, request);
    EXPECT_EQ(Values(response.row_id()), (std::vector<std::int64_t>{mB, 0, mA}));
}

TEST_F(SoundLibraryServiceTest, QueriesAnswerWhatTheLibraryFinds)
{
    // A second Alpha with its own uuid, so the name list below can only be right if duplicates are
    // merged.
    AddRecord(Db::DATA_TYPE_PROGRAM, "Alpha", NumberedUuid(4), "Keys");

    Msg::GetUniqueStringValuesRequest unique;
    unique.set_column(Db::COLUMN_NAME);
    // With the unknown type the values are not limited to one type: Charlie, a performance, is
    // listed beside the programs.
    unique.set_data_type(Db::DATA_TYPE_UNKNOWN);
    const Msg::GetUniqueStringValuesResponse values = Call(*mService, &Service::GetUniqueStringValues, unique);
    EXPECT_EQ(std::vector<std::string>(values.value().begin(), values.value().end()),
              (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));

    Msg::GetIdsMatchingDataTypesRequest matching;
    matching.add_data_type(Db::DATA_TYPE_PERFORMANCE);
    // A single matching row still comes as a range, from mC to mC + 1.
    EXPECT_EQ(Values(Call(*mService, &Service::GetIdsMatchingDataTypes, matching).row_id_sparse_set()),
              (std::vector<std::int64_t>{mC, mC + 1}));

    Msg::GetCollectionNamesRequest names;
    const Msg::GetCollectionNamesResponse collections = Call(*mService, &Service::GetCollectionNames, names);
    EXPECT_EQ(std::vector<std::string>(collections.collection_name().begin(), collections.collection_name().end()),
              (std::vector<std::string>{"Keys", "Pads"}));

    Msg::GetInstrumentsRequest instruments;
    const Msg::GetInstrumentsResponse pairs = Call(*mService, &Service::GetInstruments, instruments);
    EXPECT_EQ(pairs.result(), Msg::RESULT_OK);
    // Main and sub categories are parallel lists, where equal positions belong together, so their
    // lengths must agree.
    EXPECT_EQ(pairs.main_category_size(), pairs.sub_category_size());
    EXPECT_LE(pairs.num_presets(), pairs.main_category_size());

    Msg::GetExampleRecordRequest example;
    example.add_id_range(mA);
    // The range runs from mA through mB, hence Alpha and Bravo. The columns returned are the
    // requested ones on which the records agree: both are programs, so the data type stays, while
    // their names differ and the name column is dropped. The record itself is still Alpha's.
    example.add_id_range(mB + 1);
    example.add_column(Db::COLUMN_NAME);
    example.add_column(Db::COLUMN_DATA_TYPE);
    const Msg::GetExampleRecordResponse shared = Call(*mService, &Service::GetExampleRecord, example);
    EXPECT_EQ(shared.record().info().name(), "Alpha");
    EXPECT_EQ(Values(google::protobuf::RepeatedField<std::int32_t>(shared.column().begin(), shared.column().end())),
              (std::vector<std::int32_t>{Db::COLUMN_DATA_TYPE}));
}

// Sets up one collection from two sources: a file on disk named after the collection's uuid, and a
// sample record that carries the collection's name. The queries then have to bring the two
// together.
TEST_F(SoundLibraryServiceTest, CollectionsAreFoundByTheirExactName)
{
    Uuid::Bytes bytes{};
    bytes[0] = 'Z';
    bytes[1] = 'a';
    bytes[2] = 'r';
    bytes[3] = 'n';
    bytes[4] = 2;
    bytes[9] = 1;
    bytes[10] = 0x1A;
    for (int i = 12; i < 16; ++i)
        bytes[i] = 0xFF;
    const Uuid user(bytes);
    WriteFile(Root() / "Collections" / "Sample" / "02-001A" / user.ToString(), std::string(100, 'b'));
    // The sample's uuid is the collection's with byte 9 and the last four bytes changed; the
    // leading bytes stay the same.
    Uuid::Bytes sample = bytes;
    sample[9] = 2;
    sample[12] = sample[13] = sample[14] = sample[15] = 0;
    AddRecord(Db::DATA_TYPE_MULTISAMPLE, "Strings", Uuid(sample), "Tape Strings");
    // The scan comes after both the file and the record are in place, so it can find them.
    Library().ScanCollections();

    Msg::GetCollectionUuidRequest request;
    request.set_name("Tape Strings");
    EXPECT_EQ(Call(*mService, &Service::GetCollectionUuid, request).uuid(), user.ToBuffer());
    request.set_name("tape strings");
    const Msg::GetCollectionUuidResponse other = Call(*mService, &Service::GetCollectionUuid, request);
    EXPECT_EQ(other.result(), Msg::RESULT_OK);
    // A miss is no error: the code is RESULT_OK and the uuid is the null one, so a client has to
    // look at the uuid to tell whether the name was found.
    EXPECT_EQ(other.uuid(), std::string(16, '\0')) << "a name differing in case only is no match";

    const Msg::GetAllCollectionInfoResponse all =
        Call(*mService, &Service::GetAllCollectionInfo, Msg::GetAllCollectionInfoRequest());
    ASSERT_EQ(all.collection_info_size(), 1);
    EXPECT_EQ(all.collection_info(0).name(), "Tape Strings");
    EXPECT_EQ(all.collection_info(0).uuid(), user.ToBuffer());
    // Exactly the 100 bytes written to the file above.
    EXPECT_EQ(all.collection_info(0).storage_size_bytes(), 100u);
    EXPECT_FALSE(all.collection_info(0).preload());

    Msg::GetCollectionMultiSampleListRequest list;
    list.add_from_bank_name("Tape Strings");
    const Msg::GetCollectionMultiSampleListResponse samples =
        Call(*mService, &Service::GetCollectionMultiSampleList, list);
    ASSERT_EQ(samples.uuid_name_size(), 1);
    EXPECT_EQ(samples.uuid_name(0).name(), "Strings");
    EXPECT_EQ(samples.uuid_name(0).uuid(), Uuid(sample).ToBuffer());
}

// ----- Not implemented -----

TEST_F(SoundLibraryServiceTest, SoundListExportsAreNotImplemented)
{
    // The refusal arrives as an application error of the RPC layer and not as a result code in a
    // response, so an error-capturing channel is needed to see it. The send count checks that the
    // reply is used exactly once.
    auto list = std::make_shared<ErrorAnswer>();
    mService->ExportSoundList(Msg::ExportSoundListRequest(),
                              rpcz::reply<Msg::ExportSoundListResponse>(new ErrorCapturingChannel(list)));
    EXPECT_EQ(list->sends, 1);
    EXPECT_EQ(list->applicationError, rpcz::rpc_response_header::METHOD_NOT_IMPLEMENTED);
    EXPECT_EQ(list->text, "Method ExportSoundList() not implemented.");

    auto bundle = std::make_shared<ErrorAnswer>();
    mService->ExportSoundListBundle(Msg::ExportSoundListBundleRequest(),
                                    rpcz::reply<Msg::ExportSoundListBundleResponse>(new ErrorCapturingChannel(bundle)));
    EXPECT_EQ(bundle->sends, 1);
    EXPECT_EQ(bundle->applicationError, rpcz::rpc_response_header::METHOD_NOT_IMPLEMENTED);
    EXPECT_EQ(bundle->text, "Method ExportSoundListBundle() not implemented.");
}

// ----- Locks -----

TEST_F(SoundLibraryServiceTest, MarkedChangesRunUnderTheTreeWriteLockAndTheStorageSizeUnderTheReadLock)
{
    // This library notes, for each operation, whether the tree lock was held during the call. It
    // is passed in through the seams, so the second service works on it in place of the shared
    // instance.
    ThrowingLibrary library(mContext);
    Service service(*mServer, Service::Seams{&library});

    Msg::AddTagRequest tag;
    tag.add_id_range(mA);
    tag.add_id_range(mA + 1);
    tag.add_tag("warm");
    EXPECT_EQ(Call(service, &Service::AddTag, tag).result(), Msg::RESULT_OK);
    Msg::RemoveTagRequest untag;
    untag.add_id_range(mA);
    untag.add_id_range(mA + 1);
    untag.add_tag("warm");
    Call(service, &Service::RemoveTag, untag);
    // Empty requests are enough here, because the call only has to reach the library to be noted.
    Call(service, &Service::UpdateProgramInPerformance, Msg::UpdateProgramInPerformanceRequest());
    Call(service, &Service::RemapMultiSampleReferences, Msg::RemapMultiSampleReferencesRequest());
    Msg::DeleteSoundRequest remove;
    remove.add_id_range(mC);
    remove.add_id_range(mC + 1);
    Call(service, &Service::DeleteSound, remove);
    Msg::DeleteAllSoundsForTypeRequest removeType;
    removeType.add_data_type(Db::DATA_TYPE_PERFORMANCE);
    Call(service, &Service::DeleteAllSoundsForType, removeType);
    // One entry for each of the six calls above, which also proves that none was turned away
    // before it reached the library.
    EXPECT_EQ(library.writeLockedDuringCall, std::vector<bool>(6, true));

    // Unmarked changes take no lock; the storage size takes the read side.
    library.writeLockedDuringCall.clear();
    library.lockedDuringCall.clear();
    Msg::DuplicateSoundRequest duplicate;
    duplicate.add_source_id(mA);
    Call(service, &Service::DuplicateSound, duplicate);
    Call(service, &Service::PerformSoundConversionTasks, Msg::PerformSoundConversionTasksRequest());
    Msg::GetStorageSizeRequest size;
    size.add_row_id(mA);
    size.add_row_id(mA + 1);
    Call(service, &Service::GetStorageSize, size);
    EXPECT_EQ(library.writeLockedDuringCall, (std::vector<bool>{false, false, false}));
    // The last call is locked but, by the line above, not write-locked: that combination is the
    // read lock.
    EXPECT_EQ(library.lockedDuringCall, (std::vector<bool>{false, false, true}));
}

TEST_F(SoundLibraryServiceTest, AWriteLockedChangeWaitsForATreeWriterAndHoldsOffTheNext)
{
    ThrowingLibrary library(mContext);
    Service service(*mServer, Service::Seams{&library});
    ObjectTreeLock& tree = mContext.GetObjectTreeLock();

    // Taken before the worker starts, so the worker meets a held lock however the threads are
    // scheduled.
    tree.LockWrite();
    std::atomic<bool> answered{false};
    std::thread worker([&] {
        // The new thread installs the context for itself before it calls the service.
        Context::ScopedInstall install(&mContext);
        Msg::AddTagRequest tag;
        tag.add_id_range(mA);
        tag.add_id_range(mA + 1);
        tag.add_tag("warm");
        Call(service, &Service::AddTag, tag);
        answered = true;
    });
    // The worker cannot pass the lock this thread holds; the change has not
    // reached the library.
    std::this_thread::yield();
    EXPECT_FALSE(answered.load());
    EXPECT_TRUE(library.writeLockedDuringCall.empty());
    tree.UnlockWrite();
    worker.join();
    EXPECT_TRUE(answered.load());
    ASSERT_EQ(library.writeLockedDuringCall.size(), 1u);
    EXPECT_TRUE(library.writeLockedDuringCall[0]) << "the next writer was held off during the call";
}

// ----- Failures -----

TEST_F(SoundLibraryServiceTest, AThrowingLibraryOperationAnswersTheFailureCodeAndTheServiceGoesOn)
{
    ThrowingLibrary library(mContext);
    // The four names take different routes through the service: a query, a change under the write
    // lock, an import, and a size query under the read lock. An exception on any of them must end
    // as an answer.
    library.throwing = {"GetUniqueStringValues", "AddTag", "ImportFile", "GetStorageSize"};
    Service service(*mServer, Service::Seams{&library});

    Msg::GetUniqueStringValuesRequest unique;
    unique.set_column(Db::COLUMN_NAME);
    EXPECT_EQ(Call(service, &Service::GetUniqueStringValues, unique).result(), Msg::RESULT_GENERIC_FAILURE);
    Msg::AddTagRequest tag;
    tag.add_id_range(mA);
    tag.add_id_range(mA + 1);
    EXPECT_EQ(Call(service, &Service::AddTag, tag).result(), Msg::RESULT_GENERIC_FAILURE);
    // A lock left behind would block the next tree writer for good, so it has to be released while
    // the exception unwinds.
    EXPECT_FALSE(mContext.GetObjectTreeLock().IsLockedByCurrentThread()) << "the lock went with the exception";
    Msg::ImportFileRequest import;
    import.set_path("x");
    EXPECT_EQ(Call(service, &Service::ImportFile, import).result(), Msg::RESULT_GENERIC_FAILURE);
    Msg::GetStorageSizeRequest size;
    EXPECT_EQ(Call(service, &Service::GetStorageSize, size).result(), Msg::RESULT_GENERIC_FAILURE);

    // The service serves on.
    library.throwing.clear();
    // The very request that failed above is sent again and now succeeds with three names, so the
    // failure left nothing broken in the service.
    const Msg::GetUniqueStringValuesResponse values = Call(service, &Service::GetUniqueStringValues, unique);
    EXPECT_EQ(values.result(), Msg::RESULT_OK);
    EXPECT_EQ(values.value_size(), 3);
}

// Drops the table under an open connection, so that statements fail while the library still
// believes it has a database.
TEST_F(SoundLibraryServiceTest, ADatabaseGoneUnderTheServiceAnswersTheFailureCode)
{
    const std::int64_t view = NameView();
    Database().RequireConnection().Execute(SqlStatement("DROP TABLE " + Database().GetTableName()));

    Msg::SetSearchConditionRequest search;
    search.set_view_id(view);
    // Without this call the view could answer the count from rows it had already read and never
    // touch the missing table.
    Call(*mService, &Service::SetSearchCondition, search);  // the rows are read again
    EXPECT_EQ(Count(view), Msg::RESULT_GENERIC_FAILURE);
    EXPECT_EQ(Read(view, 0, 5).result(), Msg::RESULT_GENERIC_FAILURE);
    Msg::ReadRecordRequest read;
    read.set_row_id(mA);
    EXPECT_EQ(Call(*mService, &Service::ReadRecord, read).result(), Msg::RESULT_GENERIC_FAILURE);
    Msg::ReadMultipleRecordsRequest many;
    many.add_row_id(mA);
    many.add_row_id(mA + 1);
    EXPECT_EQ(Call(*mService, &Service::ReadMultipleRecords, many).result(), Msg::RESULT_GENERIC_FAILURE);

    // Opened anew, the database is another: the old view is gone, a new one
    // serves.
    ASSERT_TRUE(Library().ReopenDatabase(false));
    EXPECT_EQ(Count(view), Msg::RESULT_NO_OBJECT);
    // Starts at -1 so that the 0 expected below must have come from the answer. It is 0 because
    // the records went with the dropped table.
    std::int64_t count = -1;
    EXPECT_EQ(Count(NameView(), &count), Msg::RESULT_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(SoundLibraryServiceTest, ALibraryWithoutItsDatabaseAnswersTheFailureCode)
{
    SoundLibrary::DeleteInstance();
    // The old pointer is dead after DeleteInstance, so the fixture's member is set to the new
    // instance. The service itself is not rebuilt, and must cope with finding another library.
    mLibrary = SoundLibrary::GetInstance();  // not opened
    EXPECT_EQ(CreateView().result(), Msg::RESULT_GENERIC_FAILURE);
    Msg::ReadRecordRequest read;
    read.set_uuid(NumberedUuid(1).ToBuffer());
    EXPECT_EQ(Call(*mService, &Service::ReadRecord, read).result(), Msg::RESULT_GENERIC_FAILURE);
    EXPECT_EQ(Call(*mService, &Service::GetInstruments, Msg::GetInstrumentsRequest()).result(),
              Msg::RESULT_GENERIC_FAILURE);
    ASSERT_TRUE(mLibrary->OpenDatabase());
    // Opening the database is enough for the same service to work again.
    EXPECT_EQ(CreateView().result(), Msg::RESULT_OK);
}

// ----- Views and connections -----

TEST_F(SoundLibraryServiceTest, ViewsAreBoundedPerConnectionAndInTotal)
{
    // Fills one connection to its bound. The next view is refused for that connection alone, so
    // the bound is kept by peer and not shared.
    for (std::size_t i = 0; i < Service::kMaxViewsPerConnection; ++i)
        ASSERT_EQ(CreateView("peer-a").result(), Msg::RESULT_OK);
    EXPECT_EQ(CreateView("peer-a").result(), Msg::RESULT_MEMORY_ERROR);
    EXPECT_EQ(CreateView("peer-b").result(), Msg::RESULT_OK) << "another connection still may";

    mService->DeleteViewsOfConnection("peer-a");
    // The view left is the one of peer-b: deleting by connection did not touch it.
    EXPECT_EQ(mService->GetViewCount(), 1u);
    EXPECT_EQ(CreateView("peer-a").result(), Msg::RESULT_OK);

    // The total: every connection up to its bound.
    mService->DeleteViewsOfConnection("peer-a");
    mService->DeleteViewsOfConnection("peer-b");
    // As many connections as fit when each uses its full share. The exact count expected below
    // needs the total to be a multiple of the share.
    const std::size_t peers = Service::kMaxViews / Service::kMaxViewsPerConnection;
    for (std::size_t p = 0; p < peers; ++p)
        for (std::size_t i = 0; i < Service::kMaxViewsPerConnection; ++i)
            ASSERT_EQ(CreateView("peer-" + std::to_string(p)).result(), Msg::RESULT_OK);
    EXPECT_EQ(mService->GetViewCount(), Service::kMaxViews);
    // This peer owns no view yet, so the refusal can only come from the total bound.
    EXPECT_EQ(CreateView("one-more").result(), Msg::RESULT_MEMORY_ERROR);
}

TEST_F(SoundLibraryServiceTest, ViewsToldOfTheLibraryReloadAndOutliveNoPass)
{
    const std::int64_t view = NameView();
    std::int64_t count = 0;
    EXPECT_EQ(Count(view, &count), Msg::RESULT_OK);
    // Writes the record without telling the library's listeners, so the view keeps the three rows
    // it has already read. It rereads them once the notification arrives, and then counts four.
    AddRecord(Db::DATA_TYPE_PROGRAM, "Delta", NumberedUuid(5));
    EXPECT_EQ(Count(view, &count), Msg::RESULT_OK);
    EXPECT_EQ(count, 3) << "not told yet";
    SparseSet<long> added;
    added.Add(mC + 1);
    Library().NotifySoundsAdded(added);
    EXPECT_EQ(Count(view, &count), Msg::RESULT_OK);
    EXPECT_EQ(count, 4);
}

TEST_F(SoundLibraryServiceTest, ViewsComeAndGoWhileTheLibraryNotifiesThem)
{
    // Bounded: three clients of 60 views each, beside 400 notifications.
    std::atomic<bool> stop{false};
    // Runs beside the clients, so that views are added and removed while the library goes through
    // its listeners. The stop flag lets it end early once the clients are done.
    std::thread notifier([&] {
        SparseSet<long> ids;
        ids.Add(mA);
        for (int i = 0; i < 400 && !stop.load(); ++i)
            Library().NotifySoundsChanged(ids);
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < 3; ++c) {
        clients.emplace_back([&, c] {
            Context::ScopedInstall install(&mContext);
            // Each client has its own peer name, so deleting by connection cannot take away the
            // views of another client.
            const std::string peer = "client-" + std::to_string(c);
            for (int i = 0; i < 60; ++i) {
                const Msg::CreateViewResponse created = CreateView(peer);
                if (created.result() != Msg::RESULT_OK)
                    continue;
                Read(created.view_id(), 0, 2);
                // Both ways of removal are exercised: with 60 rounds, 20 end by connection and 40
                // by id.
                if (i % 3 == 0) {
                    mService->DeleteViewsOfConnection(peer);
                } else {
                    Msg::DeleteViewRequest remove;
                    remove.set_view_id(created.view_id());
                    Call(*mService, &Service::DeleteView, remove);
                }
            }
        });
    }
    // Clients are joined before the notifier is stopped, so its remaining passes may overlap their
    // last deletions. With both ended, a view count of 0 shows that no entry was left behind.
    for (std::thread& client : clients)
        client.join();
    stop = true;
    notifier.join();
    EXPECT_EQ(mService->GetViewCount(), 0u);
}

TEST_F(SoundLibraryServiceTest, ViewsOfALibraryMadeAnewAreGoneAndTheServiceHearsTheNewOne)
{
    const std::int64_t old = NameView();
    SoundLibrary::DeleteInstance();
    mLibrary = SoundLibrary::GetInstance();
    ASSERT_TRUE(mLibrary->OpenDatabase());
    // The view belonged to the deleted library and can no longer be read, yet its entry stays in
    // the table until it is deleted. That is why DeleteView below still finds it and answers
    // RESULT_OK.
    EXPECT_EQ(Count(old), Msg::RESULT_NO_OBJECT);
    Msg::DeleteViewRequest remove;
    remove.set_view_id(old);
    EXPECT_EQ(Call(*mService, &Service::DeleteView, remove).result(), Msg::RESULT_OK) << "still deletable";

    const std::int64_t view = NameView();
    // The check is on the growth by one and not on a fixed count, so it does not depend on what
    // the new library found in its database.
    std::int64_t before = -1;
    EXPECT_EQ(Count(view, &before), Msg::RESULT_OK);
    SparseSet<long> added;
    added.Add(AddRecord(Db::DATA_TYPE_PROGRAM, "Echo", NumberedUuid(6)));
    mLibrary->NotifySoundsAdded(added);
    std::int64_t after = -1;
    EXPECT_EQ(Count(view, &after), Msg::RESULT_OK);
    EXPECT_EQ(after, before + 1) << "the service joined the new library and told its view";
}

// ----- Notifications, through a running server -----

class SoundLibraryServiceNotificationTest : public SoundLibraryServiceTest {
protected:
    void SetUp() override
    {
        SoundLibraryServiceTest::SetUp();
        // Drops the directly held service, so that just the server's own one answers and
        // publishes. The inherited helpers NameView, Read and Count go through mService and so
        // cannot be used in these tests; ServedView and calls on mServed take their place.
        mService.reset();
        mPort = ServerTesting::FreePortPair();
        ASSERT_TRUE(mServer->Start(mPort, "Test", false));
        mSubscriber = std::make_unique<ServerTesting::Subscriber>(mPort);
        // Publishing does not wait for subscribers, so a message sent before the subscription is
        // in place would be lost and the tests would miss it.
        ASSERT_TRUE(mSubscriber->WaitUntilSubscribed());
        ASSERT_GE(mServer->GetServices().size(), 2u);
        // A plain pointer into the server's service list, which keeps the ownership. The cast
        // checks that the second entry really is of this type.
        mServed = dynamic_cast<Service*>(mServer->GetServices()[1].get());
        ASSERT_NE(mServed, nullptr) << "the sound-library service is the second";
    }

    // Undoes SetUp in reverse: the subscriber goes first, then the server stops, and the base is
    // torn down last, while the library still exists for the stopping server.
    void TearDown() override
    {
        mSubscriber.reset();
        mServer->Stop();
        SoundLibraryServiceTest::TearDown();
    }

    // Creates a view through the server's service, with no conditions, as if it came from the
    // given connection.
    std::int64_t ServedView(const std::string& peer = {})
    {
        const Msg::CreateViewResponse created =
            CallFrom(peer, *mServed, &Service::CreateView, Msg::CreateViewRequest());
        EXPECT_EQ(created.result(), Msg::RESULT_OK);
        return created.view_id();
    }

    int mPort = 0;
    std::unique_ptr<ServerTesting::Subscriber> mSubscriber;
    Service* mServed = nullptr;
};

TEST_F(SoundLibraryServiceNotificationTest, SoundEventsArePublishedWithTheirIdRangesAndTheViewsFollow)
{
    const std::int64_t view = ServedView();
    SparseSet<long> ids;
    // AddRange takes a half-open range, so this adds 4, 5 and 6. No such records have to exist:
    // the events carry the ids they are given.
    ids.AddRange(4, 7);
    ids.Add(9);
    Library().NotifySoundsAdded(ids);
    Library().NotifySoundsRemoved(ids);
    Library().NotifySoundsChanged(ids);
    const std::vector<Msg::ServerPublishMessage> messages = mSubscriber->Drain();
    // Three events with one open view give six messages in pairs: the library event under object
    // id 1, then the view's update under the view's own id. A client that rereads on the update
    // has thus already been told what changed.
    ASSERT_EQ(messages.size(), 6u);
    const std::vector<std::int64_t> range = {4, 7, 9, 10};
    EXPECT_EQ(messages[0].object_id(), 1);
    EXPECT_EQ(Values(messages[0].sound_library_sound_added().id_range()), range);
    EXPECT_EQ(messages[1].object_id(), view);
    EXPECT_TRUE(messages[1].has_sound_database_view_updated());
    EXPECT_EQ(Values(messages[2].sound_library_sound_removed().id_range()), range);
    EXPECT_TRUE(messages[3].has_sound_database_view_updated());
    EXPECT_EQ(messages[4].object_id(), 1);
    EXPECT_EQ(Values(messages[4].sound_library_sound_changed().id_range()), range);
    EXPECT_EQ(messages[5].object_id(), view);
}

TEST_F(SoundLibraryServiceNotificationTest, CollectionEventsCarryTextUuidsAndNamesInStep)
{
    SoundLibraryBase::CollectionNameMap collections;
    // Put in with the higher uuid first. The messages come in uuid order, and position i of the
    // uuids belongs to position i of the names.
    collections[SoundLibraryServiceFixture::NumberedUuid(2)] = "Second";
    collections[SoundLibraryServiceFixture::NumberedUuid(1)] = "First";
    Library().NotifyCollectionsAdded(collections);
    Library().NotifyCollectionsRemoved(collections);
    const std::vector<Msg::ServerPublishMessage> messages = mSubscriber->Drain();
    ASSERT_EQ(messages.size(), 2u);
    const auto& added = messages[0].sound_library_collection_added();
    EXPECT_EQ(messages[0].object_id(), 1);
    ASSERT_EQ(added.uuid_size(), 2);
    // Collection events carry the uuid as text, unlike the preload event, which carries its 16 raw
    // bytes.
    EXPECT_EQ(added.uuid(0), "10000000-0000-0000-0000-000000000001");
    EXPECT_EQ(added.name(0), "First");
    EXPECT_EQ(added.uuid(1), "10000000-0000-0000-0000-000000000002");
    EXPECT_EQ(added.name(1), "Second");
    const auto& removed = messages[1].sound_library_collection_removed();
    EXPECT_EQ(messages[1].object_id(), 1);
    EXPECT_EQ(std::vector<std::string>(removed.name().begin(), removed.name().end()),
              (std::vector<std::string>{"First", "Second"}));
}

TEST_F(SoundLibraryServiceNotificationTest, APreloadChangeIsPublishedWithTheUuidBytes)
{
    Uuid::Bytes bytes{};
    bytes[0] = 'Z';
    bytes[1] = 'a';
    bytes[2] = 'r';
    bytes[3] = 'n';
    bytes[4] = 2;
    bytes[9] = 1;
    bytes[10] = 0x1A;
    for (int i = 12; i < 16; ++i)
        bytes[i] = 0xFF;
    const Uuid user(bytes);
    WriteFile(Root() / "Collections" / "Sample" / "02-001A" / user.ToString(), "b");
    Library().ScanCollections();
    // Throws away whatever the scan published, so the single message counted below is the one for
    // the preload change.
    mSubscriber->Drain();

    Msg::SetCollectionPreloadRequest request;
    request.set_collection_uuid(user.ToBuffer());
    request.set_preload(true);
    EXPECT_EQ(Call(*mServed, &Service::SetCollectionPreload, request).result(), Msg::RESULT_OK);
    const std::vector<Msg::ServerPublishMessage> messages = mSubscriber->Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].object_id(), 1);
    EXPECT_EQ(messages[0].sound_library_collection_preload_changed().uuid(), user.ToBuffer());
    EXPECT_TRUE(messages[0].sound_library_collection_preload_changed().preload());
}

TEST_F(SoundLibraryServiceNotificationTest, AnImportThatChangesAViewPublishesItsIdAfterTheAddedSounds)
{
    const std::int64_t view = ServedView();
    Msg::ImportFromBufferRequest request;
    request.add_buffer(ImportTestFiles::MakeObject(
        "Program", ImportTestFiles::MakeInfo(SoundLibraryServiceFixture::NumberedUuid(42), "Imported")));
    const Msg::ImportFromBufferResponse imported = Call(*mServed, &Service::ImportFromBuffer, request);
    ASSERT_EQ(imported.result(), Msg::RESULT_OK);
    ASSERT_EQ(imported.num_records_imported(), 1);

    const std::vector<Msg::ServerPublishMessage> messages = mSubscriber->Drain();
    // At least two, since an import may publish more after these. What matters is that the added
    // sounds come first and the view's update follows.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_TRUE(messages[0].has_sound_library_sound_added());
    EXPECT_EQ(messages[1].object_id(), view);
    EXPECT_TRUE(messages[1].has_sound_database_view_updated());
    std::int64_t count = 0;
    Msg::CountResultsRequest countRequest;
    countRequest.set_view_id(view);
    count = Call(*mServed, &Service::CountResults, countRequest).count();
    // The three records of the fixture and the imported one: the view had already reloaded when it
    // was counted.
    EXPECT_EQ(count, 4);
}

TEST_F(SoundLibraryServiceNotificationTest, AConnectionsRemoveDeletesItsViewsOnly)
{
    const std::int64_t mine = ServedView("peer-a");
    const std::int64_t theirs = ServedView("peer-b");
    std::string reason;
    // Two clients are registered on the same connection. The first removal leaves one, so the
    // views stay; the second leaves none and takes them away. The view of peer-b survives both.
    mServer->AddClient("client", "1", reason, "peer-a");
    mServer->AddClient("client", "1", reason, "peer-a");
    mServer->RemoveClient("peer-a");
    Msg::CountResultsRequest count;
    count.set_view_id(mine);
    EXPECT_EQ(Call(*mServed, &Service::CountResults, count).result(), Msg::RESULT_OK) << "a client is left";
    mServer->RemoveClient("peer-a");
    EXPECT_EQ(Call(*mServed, &Service::CountResults, count).result(), Msg::RESULT_NO_OBJECT);
    count.set_view_id(theirs);
    EXPECT_EQ(Call(*mServed, &Service::CountResults, count).result(), Msg::RESULT_OK);
}

} // namespace
} // namespace Quorvane::Testing::SoundLibraryServiceTesting
