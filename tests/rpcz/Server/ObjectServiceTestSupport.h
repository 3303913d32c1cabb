/*
 * Runs object service methods in-process against a small tree and records what they send back. The
 * fixture's call helpers hand a method a reply whose channel writes into a shared record, then
 * check that exactly one answer came, with neither the tree lock nor the edit mutex held, and
 * parse the payload. The tree's objects, the program pool and the modulation source keep public
 * fields, through which a test sets up failures beforehand and reads afterwards what the service
 * did. The modulation source reaches the tree lock through the global Context, so one must be
 * installed when it is asked.
 */
#pragma once

// A small object tree, the pools, a modulated-value source and a capturing
// reply channel for the object service's tests.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/message.h>

#include "API/Message/ObjectMessages.pb.h"
#include "core/Storage/UndoTestSupport.h"
#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ParameterValue.pb.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/ObjectPoolNames.h"
#include "Storage/PoolObject.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/TypedStorableObjectBase.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "Storage/Uuid.h"
#include "rpcz/Server/ModulatedValueSource.h"
#include "rpcz/Server/ObjectPoolFinder.h"
#include "rpcz/Server/ObjectServiceImpl.h"
#include "rpcz/Server/ServerObjectLookup.h"
#include "rpcz/invalid_message_error.h"
#include "rpcz/reply.h"
#include "rpcz/server_channel.h"

namespace Quorvane::Testing::ObjectServiceTesting {

namespace Msg = ZarnProtocolMessage;

// What a reply channel was asked to send, and the lock state at that moment.
struct Captured {
    // Counts answers that were recorded; a refused send is not one of them.
    int answers = 0;
    bool isError = false;
    int errorCode = 0;
    std::string errorText;
    std::string payload;
    // Checked at every answer.
    bool treeLockHeld = false;
    // True when any thread holds the mutex, as the probe runs on a thread of its own. Without a
    // context both lock flags stay false.
    bool editMutexHeld = false;
    // How many sends to refuse (as a response too large to serialise).
    int refuseSends = 0;
};

// Stands in for the connection. It writes into a Captured shared with the test, so the results can
// still be read once the channel is gone.
class CapturingChannel final : public rpcz::server_channel {
public:
    // `peer` is the connection's key that the channel tells.
    CapturingChannel(std::shared_ptr<Captured> captured, Context* context, std::string peer = {})
        : mCaptured(std::move(captured)), mContext(context), mPeer(std::move(peer))
    {
    }
    std::string peer_key() const override { return mPeer; }
    void send(const google::protobuf::Message& response) override
    {
        // The refusal comes before Record, so a refused send leaves the answer count, the lock
        // flags and the payload as they were. With refuseSends at 1, the first send throws and a
        // second one goes through.
        if (mCaptured->refuseSends > 0) {
            --mCaptured->refuseSends;
            throw rpcz::invalid_message_error("response too large");
        }
        Record();
        mCaptured->payload = response.SerializeAsString();
    }
    void send_error(int code, const std::string& text) override
    {
        // An error leaves the payload alone, so after an error as the only answer it is still
        // empty.
        Record();
        mCaptured->isError = true;
        mCaptured->errorCode = code;
        mCaptured->errorText = text;
    }
    void send_raw(const char* data, std::size_t size) override
    {
        Record();
        mCaptured->payload.assign(data, size);
    }

private:
    // Each answer overwrites the lock flags, so they tell the state at the last one. The count
    // goes up first and therefore also works without a context.
    void Record()
    {
        ++mCaptured->answers;
        if (mContext == nullptr)
            return;
        mCaptured->treeLockHeld = mContext->GetObjectTreeLock().IsLockedByCurrentThread();
        std::recursive_mutex& edit = mContext->GetEditMutex();
        // The mutex is recursive, so try_lock on the answering thread would succeed even if that
        // thread held it. Another thread has to try instead, and its failure means the mutex is
        // held. Waiting in get() keeps the captured reference valid and the answering thread in
        // place during the probe.
        mCaptured->editMutexHeld = !std::async(std::launch::async, [&edit] {
            if (!edit.try_lock())
                return false;
            edit.unlock();
            return true;
        }).get();
    }

    std::shared_ptr<Captured> mCaptured;
    Context* mContext;
    const std::string mPeer;
};

// A performance with a real undo manager; counts the tasks it ran with the
// sub-rate paused.
class TestPerformance : public ServerObject {
public:
    using ServerObject::ServerObject;
    UndoManagerBase* GetUndoManager() override { return &mManager; }
    bool IsPerformanceActive() override { return true; }
    void PauseSubrateWhileRunningTask(const std::function<void()>& task) override
    {
        // Counted before the task runs, so a task that throws is counted too. The task runs at
        // once on the calling thread.
        ++mPausedTasks;
        task();
    }

    UndoManager mManager{1000, 0};
    int mPausedTasks = 0;
};

// A storable database record with a "Level" parameter, object info,
// defaults held in memory, and modulation targets (its level and itself).
// The level's descriptor is its own, so each test starts unpublished.
class TestPatch : public TypedStorableObjectBase<Msg::IntParameter, ServerObject> {
public:
    explicit TestPatch(const char* name) : TypedStorableObjectBase(name)
    {
        // Registered in the body because mLevel and its descriptor are constructed only after the
        // base class. The level starts at 42.
        AddParameter(&mLevel, "Level", &mLevelDescriptor, ParameterValue(std::int32_t{42}));
    }

    // Store is const, which makes mLevel const here; the cast lets StoreValue be called on it.
    void Store(Msg::IntParameter& message) const override { const_cast<IntParameter&>(mLevel).StoreValue(message); }
    void Recall(const Msg::IntParameter& message) override { mLevel.RecallValue(message); }

    // Null until SetObjectInfo or a successful CopyFromDatabase has supplied the info.
    Msg::ObjectInfo* GetObjectInfo() override { return mHasInfo ? &mInfo : nullptr; }
    void SetObjectInfo(const Msg::ObjectInfo& info) override
    {
        mInfo = info;
        mHasInfo = true;
    }

    const int* GetDatabaseTypes() override { return mDatabaseTypes; }
    Uuid GetDatabaseUuid() override { return mUuid; }
    std::int64_t GetDatabaseRowId() override { return mRowId; }
    Uuid GetCopiedFromDatabaseUuid() override { return mCopiedFromUuid; }
    std::int64_t GetCopiedFromDatabaseRowId() override { return mCopiedFromRowId; }
    // Returns the row written, or 0 for a failure. Row 0 asks for a new row and gets 77, while row
    // 12 stays 12.
    std::int64_t WriteToDatabase(std::int64_t rowId, const Uuid* uuid) override
    {
        // The uuid and the count are noted before the failure check, so a test also sees an
        // attempt that failed. A null uuid is kept as nullopt, which is also the initial value;
        // mDatabaseWrites tells the two apart.
        mWrittenUuid = uuid ? std::optional<Uuid>(*uuid) : std::nullopt;
        ++mDatabaseWrites;
        if (mFailDatabase)
            return 0;
        mRowId = rowId != 0 ? rowId : 77;
        return mRowId;
    }
    // On success only the source row and the object info change: row 12 gives the name "Copied
    // 12", while the level, mRowId and mCopiedFromUuid keep their values. On failure only the
    // change type is noted.
    bool CopyFromDatabase(std::int64_t rowId, ChangeType changeType) override
    {
        mCopyChangeType = changeType;
        if (mFailDatabase)
            return false;
        mCopiedFromRowId = rowId;
        mInfo.set_name("Copied " + std::to_string(rowId));
        mHasInfo = true;
        return true;
    }

    bool HasDefaultSettings() override { return mDefaults.has_value(); }
    // Serialises into a local string first, so a failed write keeps the defaults saved earlier.
    bool WriteAsDefaults() override
    {
        std::string bytes;
        if (mFailDefaults || !WriteToBuffer(bytes))
            return false;
        mDefaults = bytes;
        return true;
    }
    // False when no defaults were saved; the buffer is then not read.
    bool RecallDefaultSettings() override { return mDefaults && ReadFromBuffer(*mDefaults); }

    // The level comes first and the patch second, an order that tests can rely on when they check
    // the targets.
    void CollectModulationTargets(std::vector<ObjectReference>& targets) override
    {
        targets.emplace_back(&mLevel);
        targets.emplace_back(this);
    }

    int Level() const { return mLevel.GetIntValue(); }
    void SetLevel(int level) { mLevel.SetValue(ParameterValue(std::int32_t{level}), DIRECT); }

    // Declared before mLevel, which is given its address, so that it is destroyed after the
    // parameter.
    BasicParameterDescriptor mLevelDescriptor{"Test Object Level", 0, 100, nullptr,
        ParameterDescriptor::NUMERIC_INT, nullptr, false};
    IntParameter mLevel;
    Msg::ObjectInfo mInfo;
    bool mHasInfo = false;
    // A test can point this at kNoTypes to make the patch name no database types.
    const int* mDatabaseTypes = kTypes;
    Uuid mUuid;
    std::int64_t mRowId = 0;
    Uuid mCopiedFromUuid;
    std::int64_t mCopiedFromRowId = 0;
    std::optional<Uuid> mWrittenUuid;
    int mDatabaseWrites = 0;
    bool mFailDatabase = false;
    ChangeType mCopyChangeType = DIRECT;
    std::optional<std::string> mDefaults;
    bool mFailDefaults = false;

    // The lists end with a 0, so kNoTypes is an empty list.
    static constexpr int kTypes[] = {3, 0};
    static constexpr int kNoTypes[] = {0};
};

// Throws from its name (an exception of no standard type) and from its
// child count (a standard one).
class ThrowingObject : public ServerObject {
public:
    using ServerObject::ServerObject;
    const char* GetName() override
    {
        // An int is not derived from std::exception, so only a catch-all or a handler for int
        // takes it. The switch is off at first, and until a test sets it only the child count
        // throws.
        if (mThrowFromName)
            throw 17;
        return ServerObject::GetName();
    }
    int GetNumChildren() override { throw std::runtime_error("children unavailable"); }
    bool mThrowFromName = false;
};

// A pooled program: loads at once (a negative row fails).
class TestProgram : public ServerObject, public PoolObject {
public:
    explicit TestProgram(const char* name) : ServerObject(name) {}
    // The load is counted before the row is judged, so failed loads are in sLoads as well. The
    // flag passed in is ignored.
    int DoBackgroundLoad(std::atomic<bool>*) override
    {
        ++sLoads;
        return PoolObject::GetId() < 0 ? FAILED : LOADED;
    }
    // These three name the PoolObject base outright, so its count is the one that a call on a
    // TestProgram changes and reads.
    void AddReference() override { PoolObject::AddReference(); }
    void Release() override { PoolObject::Release(); }
    int GetReferenceCount() override { return PoolObject::GetReferenceCount(); }

    // Shared by all programs and not reset here. A test that counts loads must set it to 0 or
    // compare it with an earlier value.
    static inline int sLoads = 0;
};

// Knows one pool, the programs. The members build on each other in declaration order: the manager
// takes the loader and the pool takes the manager, so the order must stay.
class TestPools final : public ObjectPoolFinder {
public:
    explicit TestPools(ObjectTreeLock& lock) : mManager(lock, mLoader) {}
    DynamicObjectPoolBase* FindObjectPool(const char* name) override
    {
        // Compares the characters, not the pointers, so the name must not be null. Any other name
        // gets a null pool.
        return std::string(name) == ObjectPoolNames::kPrograms ? &mPrograms : nullptr;
    }

    SynchronousPoolObjectLoader mLoader;
    DynamicObjectPoolManager mManager;
    DynamicObjectPool<TestProgram> mPrograms{ObjectPoolNames::kPrograms, mManager};
};

// Answers every object path with its index + 0.5 and every source with
// its mod_source, read on whichever thread runs ReadValues.
class TestModulation final : public ModulatedValueSource {
public:
    class TestReading final : public Reading {
    public:
        TestReading(TestModulation& owner, int objects, int sources) : mOwner(owner)
        {
            // Sized here, so that ReadValues, which is noexcept, has nothing to allocate.
            mObjects.resize(static_cast<std::size_t>(objects));
            mSources.resize(static_cast<std::size_t>(sources));
        }
        void ReadValues() noexcept override
        {
            // Lets a test compare the reading thread with its own.
            mOwner.mReadOn = std::this_thread::get_id();
            for (std::size_t i = 0; i < mObjects.size(); ++i)
                mObjects[i] = static_cast<float>(i) + 0.5f;
            // The ids belong to the owner and the next Prepare replaces them, so a reading must be
            // run before another one is prepared. Two object paths and a source id 7 give 0.5, 1.5
            // and 7.
            for (std::size_t i = 0; i < mSources.size(); ++i)
                mSources[i] = static_cast<float>(mOwner.mSourceIds[i]);
        }
        void FillResponse(Msg::GetModulatedValuesAndSourcesResponse& response) override
        {
            for (float value : mObjects)
                response.add_object_value(value);
            for (float value : mSources)
                response.add_mod_source_value(value);
        }

    private:
        TestModulation& mOwner;
        std::vector<float> mObjects;
        std::vector<float> mSources;
    };

    std::unique_ptr<Reading> Prepare(const Msg::GetModulatedValuesAndSourcesRequest& request) override
    {
        // Noted before the early return, so the lock state is known even when nothing sounds.
        mPreparedUnderReadLock = Context::sContext->GetObjectTreeLock().IsLockedByCurrentThread();
        // Null means that there is nothing to read; the ids of an earlier request then stay.
        if (!mSounding)
            return nullptr;
        mSourceIds.clear();
        for (const auto& source : request.mod_source_specifier())
            mSourceIds.push_back(source.mod_source());
        return std::make_unique<TestReading>(*this, request.object_path_size(), request.mod_source_specifier_size());
    }

    bool mSounding = false;
    bool mPreparedUnderReadLock = false;
    std::vector<int> mSourceIds;
    // Equals no running thread until ReadValues has run.
    std::thread::id mReadOn;
};

// The tree below a plain root "":
//   |Performance (real undo manager)
//     |Volume (value 5, range 0..1000)
//     |Empty (a value object holding the null value)
//     |Layers (dynamic children, 2 leaves)
//     |Patch (storable database record) |Level
//   |Broken (throws)
class ObjectServiceTest : public ObjectTest {
protected:
    ObjectServiceTest()
    {
        mRoot.AddChildObject(&mPerformance);
        mRoot.AddChildObject(&mBroken);
        mPerformance.AddChildObject(&mVolume);
        mPerformance.AddChildObject(&mEmpty);
        mPerformance.AddChildObject(&mLayers);
        mPerformance.AddChildObject(&mPatch);
        mVolume.mValue = ParameterValue(std::int32_t{5});
        mLayers.CreateChildObject(0, 2, Object::DIRECT);
        // The finder is global state that points into this fixture's tree. The destructor clears
        // it in its body, before mRoot and the other members are destroyed.
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&mRoot));
    }
    ~ObjectServiceTest() override { UndoableAction::SetObjectFinder(nullptr); }

    // Calls one service method directly and returns the parsed response.
    template <class Response, class Request>
    Response Call(void (ObjectServiceImpl::*method)(const Request&, rpcz::reply<Response>), const Request& request)
    {
        // Uses the fixture's own service over a connection whose peer key is empty.
        return CallFrom({}, mService, method, request);
    }
    // The same, on `service` over the connection `peer`.
    template <class Response, class Request>
    Response CallFrom(const std::string& peer, ObjectServiceImpl& service,
        void (ObjectServiceImpl::*method)(const Request&, rpcz::reply<Response>), const Request& request)
    {
        // A new record for each call, so the fields tell only about the latest one.
        mCaptured = std::make_shared<Captured>();
        // The refusals count for this call alone. With mRefuseNextSends at 1 the first send
        // throws, and the service must still answer once more to satisfy the check on the count.
        mCaptured->refuseSends = mRefuseNextSends;
        mRefuseNextSends = 0;
        (service.*method)(request, rpcz::reply<Response>(new CapturingChannel(mCaptured, &mContext, peer)));
        // Checked as soon as the method returns, so a method called this way has to answer before
        // it returns.
        EXPECT_EQ(mCaptured->answers, 1);
        EXPECT_FALSE(mCaptured->treeLockHeld);
        EXPECT_FALSE(mCaptured->editMutexHeld);
        Response response;
        // After an error the payload is empty and parses to a response with no fields set. Tests
        // of errors therefore read mCaptured and not the returned message.
        EXPECT_TRUE(response.ParseFromString(mCaptured->payload));
        return response;
    }

    static Msg::ObjectPath ById(const Object& object)
    {
        Msg::ObjectPath path;
        // The cast is needed to call GetID through the const reference.
        path.set_id(static_cast<std::int64_t>(const_cast<Object&>(object).GetID()));
        return path;
    }
    static Msg::ObjectPath ByPath(const std::string& text)
    {
        Msg::ObjectPath path;
        path.set_path(text);
        return path;
    }
    // Fills in only the target object; the test sets the other fields. Request cannot be deduced,
    // so the caller names it, as in For<SomeRequest>(ByPath("...")).
    template <class Request>
    static Request For(const Msg::ObjectPath& path)
    {
        Request request;
        *request.mutable_object_path() = path;
        return request;
    }

    // Declared first because mVolume and mEmpty are built with its address.
    RangeDescriptor mRange{0, 1000};
    ServerObject mRoot{""};
    TestPerformance mPerformance{"Performance"};
    ValueObject mVolume{"Volume", &mRange};
    ValueObject mEmpty{"Empty", &mRange};
    LeafGroup mLayers{"Layers"};
    TestPatch mPatch{"Patch"};
    ThrowingObject mBroken{"Broken"};
    // The lookup, the pools and the modulation source must stay above mService, which is built
    // from them and is destroyed before them.
    ServerObjectLookup mLookup{mRoot};
    TestPools mPools{mContext.GetObjectTreeLock()};
    TestModulation mModulation;
    ObjectServiceImpl mService{mLookup, &mPools, &mModulation};
    // Null until the first call.
    std::shared_ptr<Captured> mCaptured;
    int mRefuseNextSends = 0;
};

} // namespace Quorvane::Testing::ObjectServiceTesting
