/*
 * Gives each test a service over a real sound library whose files lie in a temporary folder. The
 * fixture resets the library singleton, points the file system at that folder, opens the database
 * and builds the server and service, then takes it all down in reverse. Tests write records
 * straight into the database and use the row ids they get back as sound-list items. The wrapper
 * library forwards to the same singleton, so its calls reach the database the fixture opened,
 * unless the operation was picked to throw.
 */
#pragma once

// A sound library on a sandbox root with the service over it, the sound-list
// items whose values are row ids, a reply channel that keeps the error text,
// and a library wrapper that throws from chosen operations.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Storage/ParameterValue.h"
#include "Storage/ServerObject.h"
#include "System/FileSystem.h"
#include "core/Database/DatabaseTestFolder.h"
#include "rpcz/Server/ReplyCapture.h"
#include "rpcz/Server/Server.h"
#include "rpcz/Server/SoundLibraryServiceImpl.h"

namespace Quorvane::Testing::SoundLibraryServiceTesting {

namespace Msg = ZarnProtocolMessage;
namespace Db = ZarnProtocolMessage::SoundDatabase;

// An item of a sound list: its value is a row id.
class RowItem : public ServerObject {
public:
    explicit RowItem(std::int64_t rowId) : ServerObject("item"), mValue(rowId) {}
    ParameterValue GetValue() override { return mValue; }
    // Replaces the stored value whole, with no check that the new one is still a row id.
    void ApplyValue(const ParameterValue& value) override { mValue = value; }

private:
    ParameterValue mValue;
};

// A sound-list object "SoundList" with its "Items".
class SoundListObject {
public:
    // Builds one item per id, in the given order and with duplicates kept, so {7, 7} gives two
    // items under "Items".
    explicit SoundListObject(const std::vector<std::int64_t>& rowIds)
        : mList(std::make_unique<ServerObject>("SoundList")), mItems(std::make_unique<ServerObject>("Items"))
    {
        mList->AddChildObject(mItems.get());
        for (std::int64_t id : rowIds) {
            mOwned.push_back(std::make_unique<RowItem>(id));
            // Children are linked by raw pointer while the unique_ptrs here keep ownership. Each
            // item has its own heap allocation, so its address holds when mOwned grows.
            mItems->AddChildObject(mOwned.back().get());
        }
    }
    ServerObject& List() { return *mList; }

private:
    // Members are destroyed in reverse order of declaration: first the rows, then "Items", then
    // the list.
    std::unique_ptr<ServerObject> mList;
    std::unique_ptr<ServerObject> mItems;
    std::vector<std::unique_ptr<RowItem>> mOwned;
};

// What an error answer said.
struct ErrorAnswer {
    // Counts replies of every kind, so a test can tell no answer or a double answer from a single
    // one. The other two fields change only on an error reply.
    int sends = 0;
    int applicationError = 0;
    std::string text;
};

// Writes into a shared ErrorAnswer, so the test can still read the result after the channel itself
// has been destroyed. The content of normal and raw replies is dropped; only their number is kept.
class ErrorCapturingChannel : public rpcz::server_channel {
public:
    explicit ErrorCapturingChannel(std::shared_ptr<ErrorAnswer> answer) : mAnswer(std::move(answer)) {}
    void send(const google::protobuf::Message&) override { ++mAnswer->sends; }
    void send_error(int applicationError, const std::string& text) override
    {
        ++mAnswer->sends;
        // A later error overwrites the code and text of an earlier one, while the count still
        // shows both.
        mAnswer->applicationError = applicationError;
        mAnswer->text = text;
    }
    void send_raw(const char*, std::size_t) override { ++mAnswer->sends; }
    std::string peer_key() const override { return {}; }

private:
    std::shared_ptr<ErrorAnswer> mAnswer;
};

// The instrument's library, but the operations named in `throwing` throw,
// and every AddTag call notes whether the calling thread holds the
// object-tree write lock.
class ThrowingLibrary : public SoundLibraryBase {
public:
    using SoundLibraryBase::UpdateMetadata;

    // Keeps a reference, so the context must outlive this library.
    explicit ThrowingLibrary(Context& context) : mContext(context) {}

    // Holds exact method names such as "AddTag". It is looked up on each call, so a test may
    // change it between calls; a name that matches no method has no effect.
    std::set<std::string> throwing;
    // Runs parallel to lockedDuringCall: entry i of both belongs to the same noted call. Nothing
    // here clears them, so entries add up over the life of the object.
    std::vector<bool> writeLockedDuringCall;
    std::vector<bool> lockedDuringCall;

    // The overrides share one pattern: Real() either throws before the library is touched or
    // returns the singleton, which gets the arguments unchanged.
    bool ImportFolder(const std::string& p, bool u, bool d, ImportResult& r) override
    {
        return Real("ImportFolder").ImportFolder(p, u, d, r);
    }
    bool ImportFile(const std::string& p, bool u, bool d, ImportResult& r) override
    {
        return Real("ImportFile").ImportFile(p, u, d, r);
    }
    bool ImportFromBuffer(const std::string& b, bool u, bool d, ImportResult& r) override
    {
        return Real("ImportFromBuffer").ImportFromBuffer(b, u, d, r);
    }
    long UpdateObjectInfo(const ZarnProtocolMessage::ObjectInfo& info) override
    {
        return Real("UpdateObjectInfo").UpdateObjectInfo(info);
    }
    bool RebuildDatabase(ImportResult& r) override { return Real("RebuildDatabase").RebuildDatabase(r); }
    bool GetExampleRecord(const SparseSet<long>& ids, const ColumnSet& c, ColumnSet& s, Record& r) override
    {
        return Real("GetExampleRecord").GetExampleRecord(ids, c, s, r);
    }
    // Declaring this override alone would hide any other UpdateMetadata overloads of the base; the
    // using-declaration above keeps them callable on this type.
    bool UpdateMetadata(const SparseSet<long>& ids, const ColumnSet& c, const Record& e) override
    {
        return Real("UpdateMetadata").UpdateMetadata(ids, c, e);
    }
    bool AddTag(const SparseSet<long>& ids, const std::vector<std::string>& tags) override
    {
        // Noted before Real(), so the lock state is recorded even when the operation is set to
        // throw: the vectors grow by one and then the exception leaves.
        NoteLocks();
        return Real("AddTag").AddTag(ids, tags);
    }
    bool RemoveTag(const SparseSet<long>& ids, const std::vector<std::string>& tags) override
    {
        NoteLocks();
        return Real("RemoveTag").RemoveTag(ids, tags);
    }
    bool DeleteSound(const SparseSet<long>& ids) override
    {
        NoteLocks();
        return Real("DeleteSound").DeleteSound(ids);
    }
    bool DeleteAllSoundsForType(const DataTypeList& types) override
    {
        NoteLocks();
        return Real("DeleteAllSoundsForType").DeleteAllSoundsForType(types);
    }
    bool DuplicateSound(const std::vector<long>& s, bool r, bool c, std::vector<long>& ids, std::vector<Uuid>& u,
                        std::vector<long>& f) override
    {
        NoteLocks();
        return Real("DuplicateSound").DuplicateSound(s, r, c, ids, u, f);
    }
    bool GetIdsMatchingDataTypes(const DataTypeList& types, SparseSet<long>& ids) override
    {
        return Real("GetIdsMatchingDataTypes").GetIdsMatchingDataTypes(types, ids);
    }
    bool GetCollectionMultiSampleList(const std::set<std::string>& c, UuidNameList& m) override
    {
        return Real("GetCollectionMultiSampleList").GetCollectionMultiSampleList(c, m);
    }
    bool RemapMultiSampleReferences(const UuidNameList& s, const std::set<std::string>& t, std::string& log,
                                    int& n) override
    {
        NoteLocks();
        return Real("RemapMultiSampleReferences").RemapMultiSampleReferences(s, t, log, n);
    }
    bool GetMultiSampleRemapTable(const UuidNameList& s, const std::set<std::string>& t, std::string& log,
                                  std::map<Uuid, Uuid>& table) override
    {
        return Real("GetMultiSampleRemapTable").GetMultiSampleRemapTable(s, t, log, table);
    }
    bool GetCollectionNames(const DataTypeList& types, std::vector<std::string>& names) override
    {
        return Real("GetCollectionNames").GetCollectionNames(types, names);
    }
    bool GetUniqueStringValues(Column column, std::set<std::string>& values, DataType type) override
    {
        return Real("GetUniqueStringValues").GetUniqueStringValues(column, values, type);
    }
    bool GetRowIdsForUuids(const std::vector<Uuid>& uuids, std::vector<long>& ids) override
    {
        return Real("GetRowIdsForUuids").GetRowIdsForUuids(uuids, ids);
    }
    bool SetCollectionPreload(const Uuid& c, bool p) override { return Real("SetCollectionPreload").SetCollectionPreload(c, p); }
    std::uint64_t GetTotalWaveMotionDataSize() override
    {
        return Real("GetTotalWaveMotionDataSize").GetTotalWaveMotionDataSize();
    }
    bool ExportToBuffer(long id, std::string& buffer) override { return Real("ExportToBuffer").ExportToBuffer(id, buffer); }
    bool GetStorageSize(const SparseSet<long>& ids, std::uint64_t& total) override
    {
        NoteLocks();
        return Real("GetStorageSize").GetStorageSize(ids, total);
    }
    bool UpdateProgramInPerformance(const SparseSet<long>& ids, bool b, std::vector<ProgramUpdate>& u) override
    {
        NoteLocks();
        return Real("UpdateProgramInPerformance").UpdateProgramInPerformance(ids, b, u);
    }
    bool PerformSoundConversionTasks(SparseSet<long>& ids, bool d) override
    {
        NoteLocks();
        return Real("PerformSoundConversionTasks").PerformSoundConversionTasks(ids, d);
    }
    bool GenerateReport(std::string& report, int type) override { return Real("GenerateReport").GenerateReport(report, type); }

private:
    // Throws std::runtime_error with a text such as "test failure in AddTag" when the operation is
    // listed. The singleton is fetched anew on each call, not cached, so a library deleted and
    // made again between calls is picked up.
    SoundLibrary& Real(const char* operation)
    {
        if (throwing.count(operation) != 0)
            throw std::runtime_error(std::string("test failure in ") + operation);
        return *SoundLibrary::GetInstance();
    }
    // Asks about the current thread, so it must run on the thread that makes the library call. The
    // vectors have no lock of their own; noted calls must not overlap.
    void NoteLocks()
    {
        writeLockedDuringCall.push_back(mContext.GetObjectTreeLock().IsWriteLockedByCurrentThread());
        lockedDuringCall.push_back(mContext.GetObjectTreeLock().IsLockedByCurrentThread());
    }

    Context& mContext;
};

// An engine context, a root and a server over it (not started), a sound
// library on a fresh data root with its database open, and a service.
class SoundLibraryServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops an instance left from before, so that GetInstance below has to make a new one
        // after the root path has changed.
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath(mFolder.File("root"));
        std::filesystem::create_directories(Root());
        mLibrary = SoundLibrary::GetInstance();
        // A fatal failure here skips the test body, but TearDown still runs; it copes because
        // resetting an empty unique_ptr does nothing.
        ASSERT_NE(mLibrary, nullptr);
        mLibrary->SetParkingPause(std::chrono::milliseconds(0));
        ASSERT_TRUE(mLibrary->OpenDatabase());
        mServer = std::make_unique<Server>(mRoot, "_test._tcp");
        mService = std::make_unique<SoundLibraryServiceImpl>(*mServer);
    }

    void TearDown() override
    {
        // The service was built on the server, so it goes first, and both go before the library is
        // deleted. mLibrary must not be used after that.
        mService.reset();
        mServer.reset();
        SoundLibrary::DeleteInstance();
        // The file system object is shared by the process, so the path into this test's folder
        // must not stay behind in it.
        FileSystem::GetInstance()->SetRootPath("");
    }

    std::filesystem::path Root() const { return std::filesystem::path(mFolder.File("root")) / "Internal"; }
    SoundLibrary& Library() { return *mLibrary; }
    // Valid only once SetUp has opened the database.
    SoundDatabase& Database() { return *mLibrary->GetDatabase(); }

    // Writes past the service and the library's import code, and returns the new row's id, ready
    // for a sound list or a request.
    long AddRecord(Db::DataType type, const std::string& name, const Uuid& uuid, const std::string& collection = {})
    {
        Db::Record record;
        record.set_data_type(type);
        record.mutable_info()->set_name(name);
        record.mutable_info()->set_collection_name(collection);
        record.mutable_info()->set_uuid(uuid.ToBuffer());
        return static_cast<long>(Database().WriteRecordGetRowId(record));
    }

    // Sets the first byte to 0x10 and the last to n, with zeros between. Different n give
    // different ids, equal n the same id, and even n = 0 gives one that is not all zeros.
    static Uuid NumberedUuid(std::uint8_t n)
    {
        Uuid::Bytes bytes{};
        bytes[0] = 0x10;
        bytes[15] = n;
        return Uuid(bytes);
    }

    static void WriteFile(const std::filesystem::path& path, const std::string& bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps the bytes free of newline translation, and an existing file is
        // replaced. The temporary stream closes at the end of the statement, so the file is
        // complete on return.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    Msg::CreateViewResponse CreateView(const std::string& peer = {}, std::int64_t soundListObjectId = 0)
    {
        Msg::CreateViewRequest request;
        request.set_sound_list_object_id(soundListObjectId);
        return CallFrom(peer, *mService, &SoundLibraryServiceImpl::CreateView, request);
    }

    // Declaration order matters: the folder outlives everything else, mInstall needs mContext
    // built before it, and the server goes before the root object it was given.
    DatabaseTestFolder mFolder;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    ServerObject mRoot{""};
    SoundLibrary* mLibrary = nullptr;
    std::unique_ptr<Server> mServer;
    std::unique_ptr<SoundLibraryServiceImpl> mService;
};

} // namespace Quorvane::Testing::SoundLibraryServiceTesting
