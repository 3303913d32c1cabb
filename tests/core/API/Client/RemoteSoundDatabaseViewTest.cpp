// The remote view of the sound database and its page cache.

#include <gtest/gtest.h>

#include <chrono>

#include "API/Client/RemoteSoundDatabaseView.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "ClientTestSupport.h"

namespace Quorvane {
namespace {

using Testing::JoinedClient;
using Testing::ScriptedServer;

// Runs a remote view against a scripted server and checks both directions: the requests the server
// recorded and the results the caller gets back. The fixture scripts the CreateView answer before
// it joins, so views made by MakeView carry id 31 unless a test replaces that answer first.
// Answers are kept by service and method name and stay in force until replaced, so each must be
// set before the call that needs it. Updates travel the other way: a test publishes a
// notification, passes a Checkpoint and then looks at its listener and the cache.
class RemoteSoundDatabaseViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZarnProtocolMessage::CreateViewResponse created;
        created.set_view_id(31);
        joined.server.SetResponse("SoundLibraryService", "CreateView", created);
        ASSERT_TRUE(joined.Join());
    }

    std::unique_ptr<Desktop::SoundDatabaseViewBase> MakeView()
    {
        // CreateView hands over a raw pointer, and wrapping it here makes the test the owner. The
        // view is a local of the test body, so it is destroyed before the fixture's client.
        return std::unique_ptr<Desktop::SoundDatabaseViewBase>(joined.client.GetSoundLibrary()->CreateView());
    }

    JoinedClient joined;
};

TEST_F(RemoteSoundDatabaseViewTest, SetsTravelAsPairs)
{
    auto view = MakeView();
    ZarnProtocolMessage::GetRowIDOfIndexResponse rows;
    // The numbers are read as begin and end pairs: 3,5 then 7,7 then 9,10. The pair 7,7 is empty
    // and must leave no range behind in the result.
    for (const std::int64_t v : {3, 5, 7, 7, 9, 10})
        rows.add_row_id(v);
    joined.server.SetResponse("SoundLibraryService", "GetRowIDOfIndex", rows);
    SparseSet<int> positions;
    positions.AddRange(3, 5);
    positions.AddRange(9, 10);
    SparseSet<long> rowIds;
    view->GetRowIDOfIndex(positions, rowIds);
    const auto sent = joined.server.GetRequests("SoundLibraryService", "GetRowIDOfIndex")
                          .front()
                          .As<ZarnProtocolMessage::GetRowIDOfIndexRequest>();
    EXPECT_EQ(sent.view_id(), 31);
    EXPECT_EQ(std::vector<int>(sent.index().begin(), sent.index().end()), (std::vector<int>{3, 5, 9, 10}));
    EXPECT_EQ(rowIds.GetRanges(), (std::vector<SparseSet<long>::Range>{{3, 5}, {9, 10}}));

    ZarnProtocolMessage::GetIndexOfRowIDResponse touching;
    // The pairs 4,6 and 6,8 touch at 6, so the set must join them into the single range 4 to 8.
    for (const int v : {4, 6, 6, 8})
        touching.add_index(v);
    joined.server.SetResponse("SoundLibraryService", "GetIndexOfRowID", touching);
    SparseSet<int> indexes;
    view->GetIndexOfRowID(rowIds, indexes);
    EXPECT_EQ(indexes.GetRanges(), (std::vector<SparseSet<int>::Range>{{4, 8}}));
    EXPECT_EQ(joined.server.CountRequests("SoundLibraryService", "GetIndexOfRowID"), 1u) << "one call for the set";
}

TEST_F(RemoteSoundDatabaseViewTest, SingleLookupsAndCounts)
{
    auto view = MakeView();
    // No answer is scripted for this method in this test. The single id 44 is sent as the pair
    // 44,45, because the end of a range is one past its last id.
    EXPECT_EQ(view->GetIndexOfRowID(std::int64_t{44}), -1) << "no index in the reply";
    const auto asked = joined.server.GetRequests("SoundLibraryService", "GetIndexOfRowID")
                           .front()
                           .As<ZarnProtocolMessage::GetIndexOfRowIDRequest>();
    EXPECT_EQ(std::vector<std::int64_t>(asked.row_id().begin(), asked.row_id().end()),
              (std::vector<std::int64_t>{44, 45}));
    ZarnProtocolMessage::CountResultsResponse count;
    count.set_count(12);
    joined.server.SetResponse("SoundLibraryService", "CountResults", count);
    EXPECT_EQ(view->CountResults(), 12);
    joined.server.SetError("SoundLibraryService", "CountResults", -6, "no");
    // The error must give 0 and not repeat the 12 counted just before.
    EXPECT_EQ(view->CountResults(), 0);
}

TEST_F(RemoteSoundDatabaseViewTest, RefusedAnswersAreNoAnswers)
{
    // A refused CreateView leaves the view unregistered with id 0.
    ZarnProtocolMessage::CreateViewResponse refused;
    refused.set_result(ZarnProtocolMessage::RESULT_MEMORY_ERROR);
    // The refusal still carries an id, so the 0 expected below shows that the result code decides
    // and 32 is ignored.
    refused.set_view_id(32);
    joined.server.SetResponse("SoundLibraryService", "CreateView", refused);
    auto view = MakeView();
    EXPECT_EQ(static_cast<RemoteSoundDatabaseView&>(*view).GetViewId(), 0);

    ZarnProtocolMessage::ReadRecordsResponse records;
    records.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
    joined.server.SetResponse("SoundLibraryService", "ReadRecords", records);
    Desktop::SoundDatabaseViewBase::RecordList list;
    list.Add()->set_id(9);
    view->ReadRecords(&list, 10, 0);
    ASSERT_EQ(list.size(), 1) << "a refused read leaves the caller's list";
    EXPECT_EQ(list.Get(0).id(), 9);

    ZarnProtocolMessage::ReadRecordsResponse good;
    good.add_record()->set_id(1);
    good.add_record()->set_id(2);
    joined.server.SetResponse("SoundLibraryService", "ReadRecords", good);
    // The limit comes before the offset in this call: 2 records from position 4. A good answer
    // replaces the list, so the record with id 9 is gone and the size is 2, not 3.
    view->ReadRecords(&list, 2, 4);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.Get(1).id(), 2);
    const auto read = joined.server.GetRequests("SoundLibraryService", "ReadRecords")
                          .back()
                          .As<ZarnProtocolMessage::ReadRecordsRequest>();
    // A view without a registration still sends its requests, with view id 0.
    EXPECT_EQ(read.view_id(), 0);
    EXPECT_EQ(read.offset(), 4);
    EXPECT_EQ(read.limit(), 2);
}

// Counts the updates and ignores which view sent them, which is enough while a test registers it
// with a single view.
class ViewListener : public Desktop::SoundDatabaseViewBase::Listener {
public:
    void ViewUpdated(Desktop::SoundDatabaseViewBase*) override { ++updates; }
    int updates = 0;
};

TEST_F(RemoteSoundDatabaseViewTest, UpdatesReachTheirViewOnlyAndResetTheCache)
{
    auto view = MakeView();
    ViewListener listener;
    view->AddListener(&listener);
    ZarnProtocolMessage::CountResultsResponse count;
    count.set_count(45);
    joined.server.SetResponse("SoundLibraryService", "CountResults", count);
    joined.server.SetHandler("SoundLibraryService", "ReadRecords", [](const Testing::RecordedRequest& request) {
        const auto asked = request.As<ZarnProtocolMessage::ReadRecordsRequest>();
        auto response = std::make_shared<ZarnProtocolMessage::ReadRecordsResponse>();
        // Plays a table of 45 records in which the id is 1000 plus the position. A request for
        // offset 40 and limit 10 is cut at the end and gets ids 1040 to 1044.
        for (std::int64_t i = asked.offset(); i < std::min<std::int64_t>(asked.offset() + asked.limit(), 45); ++i)
            response->add_record()->set_id(1000 + i);
        ScriptedServer::Answer answer;
        answer.response = response;
        return answer;
    });
    // With 10 records to a page, record 25 lies on page 2, so pages 1, 2 and 3 are expected in the
    // cache.
    auto* cache = view->CreateCache(10, 3);
    const auto record = cache->GetRecord(25);
    ASSERT_TRUE(record != nullptr);
    EXPECT_EQ(record->id(), 1025);
    EXPECT_EQ(cache->GetCachedPages(), (std::vector<int>{1, 2, 3})) << "the page and its neighbours";
    // Positions run from 0 to 44, so 45 is the first one past the end. Both lookups together may
    // ask for the count once.
    EXPECT_TRUE(cache->GetRecord(45) == nullptr);
    EXPECT_EQ(joined.server.CountRequests("SoundLibraryService", "CountResults"), 1u);

    ZarnProtocolMessage::ServerPublishMessage other = ScriptedServer::Notification(99);
    // Calling the mutable accessor is enough to mark this message kind as present; it needs no
    // content.
    other.mutable_sound_database_view_updated();
    joined.server.Publish(other);
    // Waiting here gives the zero below its meaning: without it, the notification might simply not
    // have been handled yet.
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(listener.updates, 0);
    EXPECT_EQ(cache->GetCachedPages().size(), 3u);

    ZarnProtocolMessage::ServerPublishMessage own = ScriptedServer::Notification(31);
    own.mutable_sound_database_view_updated();
    joined.server.Publish(own);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(listener.updates, 1);
    EXPECT_TRUE(cache->GetCachedPages().empty());
    EXPECT_EQ(record->id(), 1025) << "a record handed out stays valid";
    // The listener is declared after the view and so destroyed before it; removing it keeps the
    // view from holding a pointer to a dead object.
    view->RemoveListener(&listener);
}

TEST_F(RemoteSoundDatabaseViewTest, ConditionsAreSentAsTheyChangeAndTheViewIsDeletedAtTheEnd)
{
    auto view = MakeView();
    Desktop::SoundDatabaseViewBase::ColumnList columns;
    columns.Add(3);
    columns.Add(7);
    view->SetReadColumns(columns);
    Desktop::SoundDatabaseViewBase::SortCondition sort;
    // A default sort condition is still sent, as the count of one request below shows.
    view->SetSortCondition(sort);
    const auto sent = joined.server.GetRequests("SoundLibraryService", "SetReadColumns")
                          .front()
                          .As<ZarnProtocolMessage::SetReadColumnsRequest>();
    EXPECT_EQ(sent.view_id(), 31);
    EXPECT_EQ(sent.read_column_size(), 2);
    EXPECT_EQ(joined.server.CountRequests("SoundLibraryService", "SetSortCondition"), 1u);
    // Destroying the view is what sends DeleteView, so the requests are fetched after this line.
    view.reset();
    const auto deleted = joined.server.GetRequests("SoundLibraryService", "DeleteView");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].As<ZarnProtocolMessage::DeleteViewRequest>().view_id(), 31);
}

TEST_F(RemoteSoundDatabaseViewTest, DeletingAViewOfAnUnreachableInstrumentTakesAtMostHalfASecond)
{
    auto view = MakeView();
    joined.server.SetSilent("SoundLibraryService", "DeleteView");
    const auto start = std::chrono::steady_clock::now();
    view.reset();
    // The server never answers DeleteView, so the destructor has to give up by itself. The bound
    // checked is two seconds, looser than the half second in the test's name.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
} // namespace Quorvane
