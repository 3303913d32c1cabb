#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Database/SoundDatabaseRecord.pb.h"
#include "Storage/Uuid.h"

namespace Quorvane {

class Context;

// What a program change from the sound database reads of the sound library:
// a record by its row id and the stored file of an object by its UUID. The
// sound library provides it; until it does, no record is found and every
// change from the database changes nothing.
//
// Threads: called on "Engine BG Task" with no lock of the engine held; the
// implementation does its own locking.
class ProgramChangeRecords {
public:
    using Record = ZarnProtocolMessage::SoundDatabase::Record;

    virtual ~ProgramChangeRecords() = default;

    // The record with that row id (`id`, `data_type` and `info`); false when
    // no record has it.
    virtual bool SelectRecord(std::int64_t rowId, Record& record) = 0;
    // The whole stored file (header, the object's message, its metadata) of
    // the object with that UUID; false when there is none.
    virtual bool ReadStoredObject(const Uuid& uuid, std::string& image) = 0;
};

// What the program-change machinery of an engine context uses besides the
// tree: the records and the queue of "Engine BG Task". A context component;
// without one there are no records and the loaders go to the engine's
// background queue (run at once where the context has no engine).
class ProgramChangeServices {
public:
    using Task = std::function<void()>;
    using BackgroundPoster = std::function<void(Task)>;

    ProgramChangeServices(ProgramChangeRecords* records, BackgroundPoster poster)
        : mRecords(records), mPoster(std::move(poster))
    {
    }

    // Installs (or replaces the contents of) the context's services. A null
    // poster posts to the engine's background queue.
    static ProgramChangeServices& Install(Context& context, ProgramChangeRecords* records,
                                          BackgroundPoster poster = nullptr);
    // The context's records; null when none are installed.
    static ProgramChangeRecords* GetRecords(const Context& context);
    // Runs `task` on "Engine BG Task" of the context.
    static void PostBackgroundTask(Context& context, Task task);

private:
    ProgramChangeRecords* mRecords;
    BackgroundPoster mPoster;
};

} // namespace Quorvane
