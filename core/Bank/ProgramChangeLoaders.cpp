/*
 * Turns a program change into a filled `Program` message and hands that to the scheduler. The
 * database route reads the record first and lets its data type choose: a program's stored file is
 * parsed, while a performance is loaded through the pool and the program of one of its tracks is
 * stored into the message. A buffer is parsed directly, and the default settings pass through a
 * temporary program. The message is applied only after the whole load succeeded; a load that
 * yields nothing finishes the change with a null program.
 */
#include "Bank/ProgramChangeLoaders.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/PerformancePool.h"
#include "Bank/Program.h"
#include "Bank/ProgramChangeRecords.h"
#include "Database/SoundDatabase.pb.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/CodedStream.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/StoredFile.h"

namespace Quorvane {

namespace {

using Message = ProgramChangeScheduler::Message;
using Record = ProgramChangeRecords::Record;

// Waits for the end of the load of one pooled object (loaded, failed or
// aborted).
class PoolLoadEnd : public PoolObject::LoadStatusListener {
public:
    void AllLoaded() override { Notify(); }
    void LoadFailed(PoolObject*, int) override { Notify(); }

    void WaitFor(const PoolObject& object)
    {
        // The status changes outside this mutex: look again now and then.
        std::unique_lock<std::mutex> lock(mMutex);
        // The timed wait returns the predicate's value, so the loop ends only once the status is
        // past LOADING, whatever woke it. A load that ended before this call passes at once, and a
        // notification that comes too early or is missed costs about one 10 ms round.
        while (!mEnded.wait_for(lock, std::chrono::milliseconds(10),
                                [&object] { return object.GetLoadStatus() > PoolObject::LOADING; })) {
        }
    }

private:
    void Notify()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnded.notify_all();
    }

    std::mutex mMutex;
    std::condition_variable mEnded;
};

bool ParseStoredProgram(const std::string& image, Message& message)
{
    CodedStreamInput in(image);
    return ReadMessageFromStream(in, message, "Program", Message::CURRENT_VERSION, nullptr);
}

// The program of `rowId`'s stored file; false when there is none.
bool LoadProgramRecord(Context& engine, const Record& record, Message& message)
{
    ProgramChangeRecords* records = ProgramChangeServices::GetRecords(engine);
    Uuid uuid;
    std::string image;
    // Evaluated left to right: a UUID that does not convert from the record's bytes never reaches
    // the file read.
    if (records == nullptr || !UuidFromBuffer(record.info().uuid(), uuid) || !records->ReadStoredObject(uuid, image))
        return false;
    if (!ParseStoredProgram(image, message))
        return false;
    // Set after the parse, so the record's UUID and name replace whatever origin and name the
    // stored file carried.
    message.set_copied_from_uuid(record.info().uuid());
    message.set_name(record.info().name());
    return true;
}

// The program of the first instrument track of the performance of `rowId`,
// from the performance pool; false when it has none.
bool LoadPerformanceRecord(Context& engine, const Record& record, std::int64_t rowId, Message& message)
{
    PerformancePool* pool = PerformancePool::Get(engine);
    if (pool == nullptr)
        return false;
    PoolLoadEnd loadEnd;
    Performance* performance = pool->Find(rowId, PoolObjectLoader::kLoadQueued, &loadEnd);
    if (performance == nullptr)
        return false;
    // Waited for before the edit lock is taken, so a load of unknown length does not keep that
    // lock.
    loadEnd.WaitFor(*performance);
    bool found = false;
    {
        std::lock_guard<std::recursive_mutex> edit(engine.GetEditMutex());
        // The wait also ends for a failed or aborted load, and only a loaded performance has
        // tracks to read.
        if (performance->GetLoadStatus() == PoolObject::LOADED) {
            performance->SetDatabaseRowId(rowId);
            PerformanceTrackList& tracks = performance->GetTracks();
            // Entries without a track, or with a track of another kind, are passed over. With an
            // audio track at 0 and instrument tracks at 1 and 2, index 0 fails the cast, index 1
            // is stored and sets `found`, and index 2 is not looked at.
            for (int i = 0; i < tracks.GetNumChildren() && !found; ++i) {
                DynamicTrack* entry = tracks.GetTrack(i);
                auto* track = entry != nullptr ? dynamic_cast<InstrumentTrack*>(entry->GetTrack()) : nullptr;
                if (track == nullptr)
                    continue;
                track->GetProgramContainer().GetProgram().Store(message);
                // Unlike a program record, the performance's record only fills in a missing name;
                // a program that has its own keeps it.
                if (message.name().empty())
                    message.set_name(record.info().name());
                message.set_copied_from_uuid(record.info().uuid());
                found = true;
            }
        }
    }
    // Outside the edit lock: the release takes the tree lock, which comes
    // first.
    static_cast<PoolObject*>(performance)->Release();
    return found;
}

} // namespace

void ProgramChangeLoaders::LoadProgramFromDatabase(const ContextReference& context, std::int64_t rowId)
{
    Context* engine = Context::sContext;
    if (engine == nullptr)
        return;
    ProgramChangeRecords* records = ProgramChangeServices::GetRecords(*engine);
    Record record;
    Message message;
    bool loaded = false;
    if (records != nullptr && records->SelectRecord(rowId, record)) {
        if (record.data_type() == ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM)
            loaded = LoadProgramRecord(*engine, record, message);
        else if (record.data_type() == ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE)
            loaded = LoadPerformanceRecord(*engine, record, rowId, message);
    }
    // `message` may be partly filled when a step failed, so `loaded` alone decides whether it is
    // used.
    if (loaded)
        ProgramChangeScheduler::ApplyLoadedProgram(context, message);
    else
        ProgramChangeScheduler::FinishProgramChange(context, nullptr);
}

void ProgramChangeLoaders::LoadProgramFromBuffer(const ContextReference& context,
                                                 const std::shared_ptr<const std::string>& bytes)
{
    Message message;
    if (bytes && message.ParseFromString(*bytes))
        ProgramChangeScheduler::ApplyLoadedProgram(context, message);
    else
        ProgramChangeScheduler::FinishProgramChange(context, nullptr);
}

void ProgramChangeLoaders::LoadDefaultProgram(const ContextReference& context)
{
    Context* engine = Context::sContext;
    if (engine == nullptr)
        return;
    Message message;
    bool loaded = false;
    {
        // The tree before the edit lock: the defaults ask for start caches.
        ObjectTreeLock::WriteGuard tree(engine->GetObjectTreeLock());
        std::lock_guard<std::recursive_mutex> edit(engine->GetEditMutex());
        // Declared after both guards, so it is destroyed before either lock is released. Only its
        // stored message leaves the block.
        Program program("Program", nullptr);
        if (program.HasDefaultSettings() && program.RecallDefaultSettings()) {
            program.Store(message);
            loaded = true;
        }
    }
    // Both locks have been released by now, so the scheduler is called with neither held by this
    // function.
    if (loaded)
        ProgramChangeScheduler::ApplyLoadedProgram(context, message);
    else
        ProgramChangeScheduler::FinishProgramChange(context, nullptr);
}

} // namespace Quorvane
