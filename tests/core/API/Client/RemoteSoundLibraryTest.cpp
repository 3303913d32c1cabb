// The remote sound library: its collection table and notifications, the
// blocking operations with their batches and wire forms, and the
// asynchronous ones.

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>

#include "API/Client/RemoteObject.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "ClientTestSupport.h"

namespace Quorvane {
namespace {

using Testing::JoinedClient;
using Testing::ScriptedServer;
using ZarnProtocolMessage::ServerPublishMessage;
using Library = Desktop::SoundLibraryBase;

// Checks the remote sound library against a scripted server, from the collection table loaded
// during the join to notifications, blocking calls and asynchronous ones. The fixture scripts the
// collection answer, joins and borrows the library; tests then script an answer, make a call, and
// compare its outputs with the requests the server recorded. Notifications are published and a
// Checkpoint passed before a recording listener is examined. Asynchronous operations report
// through free functions into one global object, which a test must reset before the call and wait
// on afterwards.
const Uuid kZarnBank = Uuid::Parse("5a61726e-0001-0000-0000-000000000001");
// The fixture's collections use these two UUIDs. The table is expected to name the owner of the
// first as Zarn and of this one as User, although the server's answer carries no owner.
const Uuid kUserBank = Uuid::Parse("5a61726e-0201-0000-0000-000000000002");

ZarnProtocolMessage::GetAllCollectionInfoResponse Collections()
{
    ZarnProtocolMessage::GetAllCollectionInfoResponse response;
    auto* first = response.add_collection_info();
    first->set_name("Factory");
    first->set_uuid(kZarnBank.ToBuffer());
    first->set_storage_size_bytes(100);
    first->set_ram_size_bytes(10);
    auto* user = response.add_collection_info();
    user->set_name("Mine");
    user->set_uuid(kUserBank.ToBuffer());
    user->set_preload(true);
    // Repeats the first UUID under another name, so three entries must make a table of two and the
    // name Factory must win over Shadow.
    auto* duplicate = response.add_collection_info();
    duplicate->set_name("Shadow");
    duplicate->set_uuid(kZarnBank.ToBuffer());
    return response;
}

class RemoteSoundLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the join, because the table is filled while joining; set later, the
        // answer would miss that request.
        joined.server.SetResponse("SoundLibraryService", "GetAllCollectionInfo", Collections());
        ASSERT_TRUE(joined.Join());
        library = joined.client.GetSoundLibrary();
        ASSERT_NE(library, nullptr);
    }

    // Decodes the recorded requests of one method into their message type, in the order the server
    // lists them, so that index 0 is the first batch of a call.
    template <class Request>
    std::vector<Request> Sent(const char* method)
    {
        std::vector<Request> requests;
        for (const auto& recorded : joined.server.GetRequests("SoundLibraryService", method))
            requests.push_back(recorded.As<Request>());
        return requests;
    }

    JoinedClient joined;
    // Borrowed from the client, which is why the fixture never deletes it.
    RemoteSoundLibrary* library = nullptr;
};

TEST_F(RemoteSoundLibraryTest, TheCollectionTableComesWithTheJoin)
{
    const auto table = library->GetCollectionTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(kZarnBank).name, "Factory") << "the first entry of a UUID stays";
    EXPECT_EQ(table.at(kZarnBank).ownerName, "Zarn");
    EXPECT_EQ(table.at(kZarnBank).storageSize, 100u);
    EXPECT_EQ(table.at(kUserBank).ownerName, "User");
    EXPECT_TRUE(table.at(kUserBank).preload);
}

// Uses no fixture, because the error has to be in place before the join and the fixture would
// script a good answer. The join itself must still succeed and provide a library.
TEST(RemoteSoundLibraryJoinTest, AFailedCollectionAnswerLeavesTheTableEmpty)
{
    JoinedClient joined;
    joined.server.SetError("SoundLibraryService", "GetAllCollectionInfo", -6, "no");
    ASSERT_TRUE(joined.Join());
    ASSERT_NE(joined.client.GetSoundLibrary(), nullptr);
    EXPECT_TRUE(joined.client.GetSoundLibrary()->GetCollectionTable().empty());
}

// Turns each callback into one line of text, in the order of arrival. A single comparison of the
// list then checks which callbacks ran, in what order and with what content, and also that no
// others ran.
class RecordingLibraryListener : public Library::Listener {
public:
    void CollectionsAdded(Library*, const Library::CollectionNameMap& c) override { Add("added", c.size()); }
    void CollectionsRemoved(Library*, const Library::CollectionNameMap& c) override { Add("removed", c.size()); }
    void SoundsAdded(Library*, const SparseSet<long>& ids) override { Sounds("sounds added", ids); }
    void SoundsRemoved(Library*, const SparseSet<long>& ids) override { Sounds("sounds removed", ids); }
    void SoundsChanged(Library*, const SparseSet<long>& ids) override { Sounds("sounds changed", ids); }
    void CollectionPreloadChanged(Library*, const Uuid&, bool preload) override
    {
        calls.push_back(std::string("preload ") + (preload ? "1" : "0"));
    }
    std::vector<std::string> calls;

private:
    void Add(const char* what, std::size_t count) { calls.push_back(std::string(what) + " " + std::to_string(count)); }
    void Sounds(const char* what, const SparseSet<long>& ids)
    {
        std::string text = what;
        // Writes each range with an open end, so ids 3 and 4 become [3,5). An empty set adds
        // nothing and leaves the bare text.
        for (const auto& [first, last] : ids.GetRanges())
            text += " [" + std::to_string(first) + "," + std::to_string(last) + ")";
        calls.push_back(text);
    }
};

TEST_F(RemoteSoundLibraryTest, NotificationsAndTheirWireForms)
{
    RecordingLibraryListener listener;
    library->AddListener(&listener);
    auto publish = [&](const std::function<void(ServerPublishMessage&)>& fill) {
        ServerPublishMessage message = ScriptedServer::Notification(1);
        fill(message);
        joined.server.Publish(message);
    };
    publish([](ServerPublishMessage& m) {
        auto* added = m.mutable_sound_library_sound_added();
        // Read as pairs: 3,5 stays, 7,7 is empty and vanishes, 9,10 stays, and the last 12 has no
        // partner and is dropped. The listener must see [3,5) and [9,10).
        for (const std::int64_t v : {3, 5, 7, 7, 9, 10, 12})
            added->add_id_range(v);
    });
    publish([](ServerPublishMessage& m) {
        // The pairs 4,6 and 6,8 meet at 6 and must arrive as the one range [4,8).
        m.mutable_sound_library_sound_removed()->add_id_range(4);
        m.mutable_sound_library_sound_removed()->add_id_range(6);
        m.mutable_sound_library_sound_removed()->add_id_range(6);
        m.mutable_sound_library_sound_removed()->add_id_range(8);
    });
    // One number makes no pair, so the set is empty, yet the listener is still called and records
    // the text without a range.
    publish([](ServerPublishMessage& m) { m.mutable_sound_library_sound_changed()->add_id_range(1); });
    // A known collection, a new one and a text that is no UUID.
    publish([](ServerPublishMessage& m) {
        // Three entries are sent and the listener must report two, as the text that is no UUID
        // drops out without taking the others with it. The known collection is reported too, but
        // its table entry keeps the name Factory.
        auto* added = m.mutable_sound_library_collection_added();
        added->add_name("Renamed");
        added->add_uuid(kZarnBank.ToString());
        added->add_name("New");
        added->add_uuid("5a61726e-0101-0000-0000-000000000003");
        added->add_name("Bad");
        added->add_uuid("not a uuid");
    });
    // Lists of unequal length: dropped as a whole.
    publish([](ServerPublishMessage& m) {
        m.mutable_sound_library_collection_removed()->add_name("Mine");
    });
    publish([](ServerPublishMessage& m) {
        m.mutable_sound_library_collection_removed()->add_name("Mine");
        m.mutable_sound_library_collection_removed()->add_uuid(kUserBank.ToString());
    });
    // Preload: an unknown UUID, then a change of a known one.
    publish([](ServerPublishMessage& m) {
        // Preload changes carry the UUID as 16 raw bytes, while the added and removed messages
        // above carry it as text. This one matches no collection and must not reach the listener.
        m.mutable_sound_library_collection_preload_changed()->set_uuid(std::string(16, '\x07'));
        m.mutable_sound_library_collection_preload_changed()->set_preload(true);
    });
    publish([](ServerPublishMessage& m) {
        m.mutable_sound_library_collection_preload_changed()->set_uuid(kZarnBank.ToBuffer());
        m.mutable_sound_library_collection_preload_changed()->set_preload(true);
    });
    // Concerns a database view and not the library, so it must add no line to the listener's
    // calls.
    publish([](ServerPublishMessage& m) { m.mutable_sound_database_view_updated(); });
    // Makes sure that what was published has been handled before the calls and the table are
    // compared.
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"sounds added [3,5) [9,10)", "sounds removed [4,8)",
                                                        "sounds changed", "added 2", "removed 1", "preload 1"}));
    const auto table = library->GetCollectionTable();
    EXPECT_EQ(table.at(kZarnBank).name, "Factory") << "a known collection keeps its entry";
    EXPECT_TRUE(table.at(kZarnBank).preload);
    EXPECT_EQ(table.count(kUserBank), 0u);
    // The table began with two entries, gained New and lost Mine, so it is back at two.
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(joined.client.IsConnected()) << "a bad UUID text ends nothing";
    library->RemoveListener(&listener);
}

TEST_F(RemoteSoundLibraryTest, PreloadIsSentOnlyForAChange)
{
    // A collection that is not in the table has no preload to switch off, so the call succeeds
    // without a request.
    EXPECT_TRUE(library->SetCollectionPreload(Uuid::Parse("5a61726e-0909-0000-0000-000000000009"), false));
    EXPECT_EQ(joined.server.CountRequests("SoundLibraryService", "SetCollectionPreload"), 0u);
    // The fixture's answer already has preload set for this collection, so there is nothing to
    // send.
    EXPECT_TRUE(library->SetCollectionPreload(kUserBank, true));
    EXPECT_EQ(joined.server.CountRequests("SoundLibraryService", "SetCollectionPreload"), 0u);
    // A real change is sent, but the local table waits: the entry flips when the server's
    // notification arrives, not when the call succeeds.
    EXPECT_TRUE(library->SetCollectionPreload(kZarnBank, true));
    const auto sent = Sent<ZarnProtocolMessage::SetCollectionPreloadRequest>("SetCollectionPreload");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].collection_uuid(), kZarnBank.ToBuffer());
    EXPECT_FALSE(library->GetCollectionTable().at(kZarnBank).preload) << "until the notification";
}

TEST_F(RemoteSoundLibraryTest, BatchedDeletionsSkipTheLargestId)
{
    // With a batch size of 2 the ids split into 5,6 and the largest 64-bit value alone. The first
    // batch travels as the pair 5,7, the end being one past the last id. The largest value has no
    // such end, as adding one would overflow, so it is left out.
    ASSERT_TRUE(library->DeleteSound({5, 6, std::numeric_limits<std::int64_t>::max()}, 2));
    const auto sent = Sent<ZarnProtocolMessage::DeleteSoundRequest>("DeleteSound");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::vector<std::int64_t>(sent[0].id_range().begin(), sent[0].id_range().end()),
              (std::vector<std::int64_t>{5, 7}));
    // The second batch lost its one id but is still sent, with no range in it.
    EXPECT_EQ(sent[1].id_range_size(), 0);
    EXPECT_TRUE(library->DeleteSound(std::vector<std::int64_t>{}, 2));
    // Still two requests: an empty list succeeds without calling the server.
    EXPECT_EQ(joined.server.CountRequests("SoundLibraryService", "DeleteSound"), 2u);
}

TEST_F(RemoteSoundLibraryTest, BatchesAddUpAndTheFirstFailureEnds)
{
    std::atomic<int> batch{0};
    joined.server.SetHandler("SoundLibraryService", "ImportFromBuffer", [&](const Testing::RecordedRequest& request) {
        const auto asked = request.As<ZarnProtocolMessage::ImportFromBufferRequest>();
        auto response = std::make_shared<ZarnProtocolMessage::ImportFromBufferResponse>();
        // Five buffers in batches of two give a,b then c,d then e, so the third request is the one
        // refused. Its answer still reports counts and a record, which must not be added to the
        // result.
        if (++batch == 3)
            response->set_result(ZarnProtocolMessage::RESULT_FILE_CONTENT_ERROR);
        response->set_num_records_imported(asked.buffer_size());
        response->set_num_records_updated(1);
        for (int i = 0; i < asked.buffer_size(); ++i)
            response->add_imported_record()->set_name(asked.buffer(i));
        Testing::ScriptedServer::Answer answer;
        answer.response = response;
        return answer;
    });
    Library::ImportResult result;
    // A start value other than zero shows whether the batched form adds or overwrites: 100 plus 2
    // plus 2 gives 104.
    result.recordsImported = 100;
    Library::ImportOptions options;
    options.makeUnique = true;
    EXPECT_FALSE(library->ImportFromBuffer({"a", "b", "c", "d", "e"}, options, result, 2));
    EXPECT_EQ(result.recordsImported, 104) << "not reset; the two good batches added";
    // Each answer reports one update, so the two good batches make 2 and the refused one would
    // have made 3.
    EXPECT_EQ(result.recordsUpdated, 2);
    ASSERT_EQ(result.importedRecords.size(), 4u);
    // The records keep the order of the buffers across batches, so the fourth is d from the second
    // batch.
    EXPECT_EQ(result.importedRecords[3].name, "d");
    EXPECT_TRUE(Sent<ZarnProtocolMessage::ImportFromBufferRequest>("ImportFromBuffer")[0].make_unique());

    // The single form resets first.
    batch = 0;
    ASSERT_TRUE(library->ImportFromBuffer(std::string("x"), options, result));
    // The 104 from the batched import is gone; the single form starts from zero and counts its one
    // buffer.
    EXPECT_EQ(result.recordsImported, 1);
}

TEST_F(RemoteSoundLibraryTest, ExportsAndUpdatesOfObjectInfo)
{
    ZarnProtocolMessage::ExportToBufferResponse exported;
    // Every ExportToBuffer request in this test gets this answer with exactly one buffer, so the
    // batch size decides whether an answer fits.
    exported.add_buffer("one");
    joined.server.SetResponse("SoundLibraryService", "ExportToBuffer", exported);
    std::vector<std::string> buffers{"old"};
    // A batch size of 5 puts both ids into one request, and one buffer for two ids is refused.
    // With a size of 1 below, each id gets its own request and its own buffer.
    EXPECT_FALSE(library->ExportToBuffer({1, 2}, buffers, 5)) << "one buffer for two ids";
    EXPECT_TRUE(buffers.empty()) << "emptied first";
    ASSERT_TRUE(library->ExportToBuffer({1, 2}, buffers, 1));
    EXPECT_EQ(buffers, (std::vector<std::string>{"one", "one"}));
    std::string single;
    ASSERT_TRUE(library->ExportToBuffer(std::int64_t{9}, single));
    EXPECT_EQ(single, "one");

    ZarnProtocolMessage::UpdateObjectInfoResponse updated;
    updated.add_updated_row_id_sparse_set(40);
    updated.add_updated_row_id_sparse_set(42);
    joined.server.SetResponse("SoundLibraryService", "UpdateObjectInfo", updated);
    SparseSet<long> set;
    set.AddRange(1, 2);
    // Three objects in batches of two make two requests, and both answers name the pair 40,42.
    // Merged, they are one range, and the range 1 to 2 that was in the set before is gone.
    ASSERT_TRUE(library->UpdateObjectInfo(std::vector<ZarnProtocolMessage::ObjectInfo>(3), set, 2));
    EXPECT_EQ(set.GetRanges(), (std::vector<SparseSet<long>::Range>{{40, 42}}));
    std::int64_t row = 0;
    ASSERT_TRUE(library->UpdateObjectInfo(ZarnProtocolMessage::ObjectInfo(), row));
    // The single form gives back one row id, the first of the range 40 to 42.
    EXPECT_EQ(row, 40);
    EXPECT_TRUE(library->UpdateObjectInfo(std::vector<ZarnProtocolMessage::ObjectInfo>{}, set, 2));
    // With no objects the call succeeds, but the output is still emptied, so rows from the call
    // before cannot be taken for its result.
    EXPECT_TRUE(set.IsEmpty());
}

TEST_F(RemoteSoundLibraryTest, AnswersThatDoNotFitLeaveTheOutputs)
{
    ZarnProtocolMessage::ReadMultipleRecordsResponse two;
    two.add_record();
    two.add_record();
    joined.server.SetResponse("SoundLibraryService", "ReadMultipleRecords", two);
    SparseSet<long> ids;
    // The range holds three ids, 10, 11 and 12, while the scripted answer has two records. An
    // answer that cannot be matched one to one is refused as a whole.
    ids.AddRange(10, 13);
    Library::RecordList records;
    records.Add();
    EXPECT_FALSE(library->ReadMultipleRecords(ids, records));
    // The one record placed in the list beforehand is still there; the two that were received are
    // not added.
    EXPECT_EQ(records.size(), 1);

    ZarnProtocolMessage::GetRowIdsForUuidsResponse rows;
    rows.add_row_id(1);
    rows.add_row_id(2);
    joined.server.SetResponse("SoundLibraryService", "GetRowIdsForUuids", rows);
    std::vector<std::int64_t> rowIds{7};
    // Three UUIDs are asked for, the null one included, and two rows come back, so the row 7
    // already in the vector stays.
    EXPECT_FALSE(library->GetRowIdsForUuids({kZarnBank, kUserBank, Uuid()}, rowIds));
    EXPECT_EQ(rowIds, (std::vector<std::int64_t>{7}));

    ZarnProtocolMessage::GetExampleRecordResponse example;
    example.set_result(ZarnProtocolMessage::RESULT_NO_OBJECT);
    joined.server.SetResponse("SoundLibraryService", "GetExampleRecord", example);
    Library::ColumnSet columns{ZarnProtocolMessage::SoundDatabase::Column(1)};
    Library::Record record;
    EXPECT_FALSE(library->GetExampleRecord(ids, columns, record));
    EXPECT_TRUE(columns.empty()) << "emptied once the call returned";

    ZarnProtocolMessage::GetStorageSizeResponse size;
    // Two kinds of failure end differently here. An answer with an error result sets the size to 0
    // and ignores its 99, while a call that fails altogether leaves the caller's 5 untouched.
    size.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
    size.set_total_size_bytes(99);
    joined.server.SetResponse("SoundLibraryService", "GetStorageSize", size);
    std::uint64_t bytes = 5;
    EXPECT_FALSE(library->GetStorageSize(ids, bytes));
    EXPECT_EQ(bytes, 0u);
    bytes = 5;
    joined.server.SetError("SoundLibraryService", "GetStorageSize", -6, "no");
    EXPECT_FALSE(library->GetStorageSize(ids, bytes));
    EXPECT_EQ(bytes, 5u);

    ZarnProtocolMessage::GetTotalWaveMotionDataSizeResponse waveMotion;
    waveMotion.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
    waveMotion.set_size_bytes(12345);
    joined.server.SetResponse("SoundLibraryService", "GetTotalWaveMotionDataSize", waveMotion);
    EXPECT_EQ(library->GetTotalWaveMotionDataSize(), 0u) << "an error answer's size is no size";

    ZarnProtocolMessage::RemapMultiSampleReferencesResponse remap;
    // The number changed is reported as 0 instead of the 3 in the answer, but the log is still
    // passed on so that the caller can learn the reason.
    remap.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
    remap.set_result_log("no target collection");
    remap.set_num_multi_sample_references_changed(3);
    joined.server.SetResponse("SoundLibraryService", "RemapMultiSampleReferences", remap);
    std::string log;
    EXPECT_EQ(library->RemapMultiSampleReferences({{kZarnBank, "Piano"}}, {"Mine"}, log), 0);
    EXPECT_EQ(log, "no target collection");
}

TEST_F(RemoteSoundLibraryTest, RemapTablesAndMultisampleListsAddToTheCallersEntries)
{
    // The UUIDs differ in their last digit, so a to e is also their ascending order, which the
    // checks on the table and the request rely on.
    const Uuid a = Uuid::Parse("00000000-0000-0000-0000-00000000000a");
    const Uuid b = Uuid::Parse("00000000-0000-0000-0000-00000000000b");
    const Uuid c = Uuid::Parse("00000000-0000-0000-0000-00000000000c");
    const Uuid d = Uuid::Parse("00000000-0000-0000-0000-00000000000d");
    const Uuid e = Uuid::Parse("00000000-0000-0000-0000-00000000000e");
    ZarnProtocolMessage::GetMultiSampleRemapTableResponse remap;
    auto* first = remap.add_remap_uuid();
    first->set_from_uuid(a.ToBuffer());
    first->set_to_uuid(b.ToBuffer());
    auto* second = remap.add_remap_uuid();
    second->set_from_uuid(c.ToBuffer());
    second->set_to_uuid(d.ToBuffer());
    remap.set_result_log("two");
    joined.server.SetResponse("SoundLibraryService", "GetMultiSampleRemapTable", remap);
    // The answer maps a to b and c to d. The caller's entry for a is overwritten, c is new, and
    // the entry for e is not mentioned and therefore stays.
    Library::RemapTable table{{a, e}, {e, e}};
    std::string log;
    // Sources and targets are given in descending order on purpose of the checks below, which
    // expect them sorted in the request.
    ASSERT_TRUE(library->GetMultiSampleRemapTable({{d, "Z"}, {a, "A"}}, {"T2", "T1"}, table, log));
    EXPECT_EQ(table, (Library::RemapTable{{a, b}, {c, d}, {e, e}}));
    const auto sent = Sent<ZarnProtocolMessage::GetMultiSampleRemapTableRequest>("GetMultiSampleRemapTable");
    ASSERT_EQ(sent[0].source_uuid_name_size(), 2);
    EXPECT_EQ(sent[0].source_uuid_name(0).uuid(), a.ToBuffer()) << "ascending UUIDs";
    EXPECT_EQ(sent[0].target_bank_name(0), "T1") << "ascending names";

    ZarnProtocolMessage::GetCollectionMultiSampleListResponse list;
    auto* entry = list.add_uuid_name();
    entry->set_uuid(a.ToBuffer());
    entry->set_name("Piano");
    joined.server.SetResponse("SoundLibraryService", "GetCollectionMultiSampleList", list);
    // The list is not cleared by the call, so the received entry follows the old one at index 1.
    Library::UuidNameList entries{{b, "Old"}};
    ASSERT_TRUE(library->GetCollectionMultiSampleList(entries, {}));
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].second, "Piano");
}

TEST_F(RemoteSoundLibraryTest, InstrumentsPairTheirCategories)
{
    ZarnProtocolMessage::GetInstrumentsResponse instruments;
    instruments.add_main_category("Keys");
    instruments.add_main_category("Bass");
    // Two main categories but one sub category: the second pair must be filled up with an empty
    // text and not be dropped.
    instruments.add_sub_category("Piano");
    instruments.set_num_presets(12);
    joined.server.SetResponse("SoundLibraryService", "GetInstruments", instruments);
    std::vector<std::pair<std::string, std::string>> categories;
    int presets = 0;
    library->GetInstruments(ZarnProtocolMessage::SoundDatabase::DataType(4), categories, presets);
    EXPECT_EQ(categories, (std::vector<std::pair<std::string, std::string>>{{"Keys", "Piano"}, {"Bass", ""}}));
    EXPECT_EQ(presets, 12);
}

// ----- Asynchronous operations: plain callbacks, so their results go
// through one place the test waits on. -----

struct Callbacks {
    // Guards the call count and the thread id. The callbacks write the other results without it,
    // but before Done takes it; a test that reads them after WaitFor has returned true therefore
    // sees them complete.
    std::mutex mutex;
    std::condition_variable condition;
    int calls = 0;
    bool success = false;
    // Minus one stands for no report yet and can be told apart from a callback that reports 0
    // files.
    int files = -1;
    std::size_t listSize = 0;
    Poco::Path path;
    Library::ImportResult importResult;
    std::thread::id thread;
    // Holds a reference to the object until it is reset, so a test can check that the object lived
    // through the call.
    ObjectReference bundle;
    // Points to the caller's own set and is kept for comparing addresses; nothing here owns it.
    SparseSet<long>* set = nullptr;

    // Must be the last step of a callback, since raising the count releases the waiting test,
    // which then reads the results.
    void Done()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            thread = std::this_thread::get_id();
        }
        condition.notify_all();
    }
    bool WaitFor(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Checks the count as well as the signal, so a callback that ran before the wait began is
        // not missed and a spurious wake-up does not end it. After ten seconds without enough
        // calls it returns false.
        return condition.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= count; });
    }
    // Call this before starting an operation, not after: otherwise the count of an earlier call
    // would satisfy the wait at once. The path, list size, import result, thread and set keep
    // their old values.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls = 0;
        success = false;
        files = -1;
        bundle.Reset();
    }
};

// The callbacks are plain functions with no context argument, so their results need a place with a
// global name. It is shared by the tests, which is why each one resets it first.
Callbacks gCallbacks;

void OnExported(bool success, int files)
{
    gCallbacks.success = success;
    gCallbacks.files = files;
    gCallbacks.Done();
}

void OnSoundListExported(bool success, const std::vector<ObjectReference>& lists, int files)
{
    gCallbacks.success = success;
    gCallbacks.files = files;
    gCallbacks.listSize = lists.size();
    gCallbacks.Done();
}

void OnBundleExported(bool success, ObjectReference list, int files)
{
    gCallbacks.success = success;
    gCallbacks.files = files;
    // Moves the reference into the global object, so the exported list stays referenced after the
    // callback has returned.
    gCallbacks.bundle = std::move(list);
    gCallbacks.Done();
}

void OnImported(bool success, const Poco::Path& path, const Library::ImportResult& result)
{
    gCallbacks.success = success;
    gCallbacks.path = path;
    // Takes a copy, because the reference passed in need not outlive the callback.
    gCallbacks.importResult = result;
    gCallbacks.Done();
}

void OnConverted(bool success, SparseSet<long>* set)
{
    gCallbacks.success = success;
    gCallbacks.set = set;
    gCallbacks.Done();
}

// Ignores the table and the log; the test owns both and checks them directly.
void OnRemapTable(bool success, Library::RemapTable*, std::string*)
{
    gCallbacks.success = success;
    gCallbacks.Done();
}

TEST_F(RemoteSoundLibraryTest, AsynchronousCallbacksRunOnAWorkerWithWhatTheyCarry)
{
    Testing::ObjectTable table(joined.server);
    table.Add(Testing::Digest(50, "List A", "|List A", {1}));
    table.Add(Testing::Digest(51, "List B", "|List B", {1}));
    ObjectReference a = joined.client.GetObject(50);
    ObjectReference b = joined.client.GetObject(51);
    ASSERT_TRUE(a && b);

    ZarnProtocolMessage::ExportSoundListResponse exported;
    exported.set_num_files_exported(4);
    joined.server.SetResponse("SoundLibraryService", "ExportSoundList", exported);
    gCallbacks.Reset();
    // The null entry in the middle is left out of the request, which names objects 50 and 51, but
    // the list given to the callback still has three entries.
    library->ExportSoundList({a, ObjectReference(), b}, Poco::Path("/Export"), &OnSoundListExported);
    ASSERT_TRUE(gCallbacks.WaitFor(1));
    EXPECT_TRUE(gCallbacks.success);
    EXPECT_EQ(gCallbacks.files, 4);
    EXPECT_EQ(gCallbacks.listSize, 3u) << "the copy keeps the null entry";
    // The callback must not run on the thread that started the export.
    EXPECT_NE(gCallbacks.thread, std::this_thread::get_id());
    const auto sent = Sent<ZarnProtocolMessage::ExportSoundListRequest>("ExportSoundList");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::vector<std::int64_t>(sent[0].sound_list_object_id().begin(), sent[0].sound_list_object_id().end()),
              (std::vector<std::int64_t>{50, 51}));
    EXPECT_EQ(sent[0].folder_path(), "/Export");

    // The bundle keeps its object alive through the call.
    gCallbacks.Reset();
    // The address is noted before the reference is moved away, so the callback's object can be
    // compared with it afterwards.
    auto* raw = a.Get();
    library->ExportSoundListBundle(std::move(a), Poco::Path("/Export/List.bundle"), &OnBundleExported);
    ASSERT_TRUE(gCallbacks.WaitFor(1));
    EXPECT_EQ(gCallbacks.bundle.Get(), raw);
    // The global object outlives the fixture, so the reference is dropped here while the client
    // still exists.
    gCallbacks.bundle.Reset();

    // A null reference is refused at once.
    gCallbacks.Reset();
    library->ExportSoundListBundle(ObjectReference(), Poco::Path("/x"), &OnBundleExported);
    ASSERT_TRUE(gCallbacks.WaitFor(1));
    EXPECT_FALSE(gCallbacks.success);
    // The one request belongs to the export before: a null reference leads to a failed callback
    // without reaching the server.
    EXPECT_EQ(joined.server.CountRequests("SoundLibraryService", "ExportSoundListBundle"), 1u);
}

TEST_F(RemoteSoundLibraryTest, FailedAsynchronousCallsLeaveTheCallersObjects)
{
    ZarnProtocolMessage::PerformSoundConversionTasksResponse conversion;
    conversion.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
    // The refused answer carries the range 1 to 2, which must not replace the 7 to 8 in the
    // caller's set.
    conversion.add_id_range(1);
    conversion.add_id_range(2);
    joined.server.SetResponse("SoundLibraryService", "PerformSoundConversionTasks", conversion);
    SparseSet<long> set;
    set.AddRange(7, 8);
    gCallbacks.Reset();
    // The address of the set is handed over for the time of the call, so the set must live until
    // the callback has run. The test waits for that before it reads the set.
    library->PerformSoundConversionTasks(&set, RemoteSoundLibrary::CREATE_DERIVED_OBJECTS, &OnConverted);
    ASSERT_TRUE(gCallbacks.WaitFor(1));
    EXPECT_FALSE(gCallbacks.success);
    EXPECT_EQ(gCallbacks.set, &set);
    EXPECT_EQ(set.GetRanges(), (std::vector<SparseSet<long>::Range>{{7, 8}}));
    EXPECT_EQ(Sent<ZarnProtocolMessage::PerformSoundConversionTasksRequest>("PerformSoundConversionTasks")[0].type(),
              ZarnProtocolMessage::PerformSoundConversionTasksRequest::CREATE_DERIVED_OBJECTS);

    joined.server.SetError("SoundLibraryService", "ImportFolder", -6, "busy");
    gCallbacks.Reset();
    Library::ImportOptions options;
    options.path = Poco::Path("/Import/Folder");
    library->ImportFolder(options, &OnImported);
    ASSERT_TRUE(gCallbacks.WaitFor(1));
    EXPECT_FALSE(gCallbacks.success);
    // The path from the options comes back even though the call failed, so a callback can tell
    // which import it was.
    EXPECT_EQ(gCallbacks.path.toString(Poco::Path::PATH_UNIX), "/Import/Folder");
    EXPECT_EQ(gCallbacks.importResult.filesImported, 0);
    EXPECT_TRUE(gCallbacks.importResult.importedRecords.empty());
}

TEST_F(RemoteSoundLibraryTest, AsynchronousCallsThatOutliveTheJoinFailThenAndTheirAnswersAreDropped)
{
    // Holds the answer back so that the disconnect below meets a call still under way.
    joined.server.SetDelay("SoundLibraryService", "GetMultiSampleRemapTable", 300);
    ZarnProtocolMessage::GetMultiSampleRemapTableResponse remap;
    Library::RemapTable table{{kZarnBank, kUserBank}};
    std::string log = "kept";
    gCallbacks.Reset();
    library->GetMultiSampleRemapTable({}, {}, &table, &log, &OnRemapTable);
    // Without this wait the disconnect could come before the request was sent, and no late answer
    // would exist to be dropped.
    ASSERT_TRUE(joined.server.WaitForRequests("SoundLibraryService", "GetMultiSampleRemapTable", 1));
    joined.client.Disconnect();
    ASSERT_TRUE(gCallbacks.WaitFor(1));
    EXPECT_FALSE(gCallbacks.success) << "reported failed by the teardown";
    EXPECT_EQ(log, "kept");
    // The late answer is dropped.
    ASSERT_TRUE(joined.Join());
    // One call in total: the failure reported by the teardown is final, and the answer that was
    // held back must not cause a second report or change the table.
    EXPECT_EQ(gCallbacks.calls, 1);
    EXPECT_EQ(table.size(), 1u);
}

TEST_F(RemoteSoundLibraryTest, AsynchronousCallsHaveTheTransferTimeOut)
{
    joined.client.SetTransferTimeout(200);
    // The server takes the request and never replies, so the transfer time-out set above is what
    // ends the call, well inside the ten seconds that WaitFor allows.
    joined.server.SetSilent("SoundLibraryService", "ExportAll");
    gCallbacks.Reset();
    library->ExportAll(Poco::Path("/Export"), &OnExported);
    ASSERT_TRUE(gCallbacks.WaitFor(1));
    EXPECT_FALSE(gCallbacks.success);
    // Reset left minus one here, so the 0 was passed by the callback itself.
    EXPECT_EQ(gCallbacks.files, 0);
}

} // namespace
} // namespace Quorvane
