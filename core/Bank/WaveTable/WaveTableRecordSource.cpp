/*
 * Routes requests for stored waves to one process-wide source: an atomic pointer holds the
 * installed one, and while it is null the built-in source over the sound database answers.
 */
#include "Bank/WaveTable/WaveTableRecordSource.h"

#include <atomic>

#include "Bank/WaveTable/WaveTableObject.h"
#include "Database/DatabaseObject.h"

namespace Quorvane {

namespace {

// The sound library's database: the row's stored file through the database
// object's recall, taking the row's identity.
class SoundDatabaseWaveTableRecords final : public WaveTableRecordSource {
public:
    bool LoadRecord(std::int64_t rowId, WaveTableObject& object) override
    {
        return object.RecallFromDatabase(rowId, true);
    }

    std::int64_t GetPcmMemorySize(std::int64_t rowId) override
    {
        DatabaseObjectLibrary::Record record;
        // A row that cannot be read gives -1, which keeps it apart from a stored size of 0.
        if (!DatabaseObjectLibrary::ReadRecord(rowId, record))
            return -1;
        return static_cast<std::int64_t>(record.info().pcm_memory_size());
    }
};

SoundDatabaseWaveTableRecords sDatabaseRecords;
std::atomic<WaveTableRecordSource*> sInstalled{nullptr};

} // namespace

void WaveTableRecordSource::Install(WaveTableRecordSource* source)
{
    // The release store pairs with the acquire load in Get, so a thread that sees the pointer also
    // sees the source fully built.
    sInstalled.store(source, std::memory_order_release);
}

WaveTableRecordSource& WaveTableRecordSource::Get()
{
    WaveTableRecordSource* source = sInstalled.load(std::memory_order_acquire);
    return source != nullptr ? *source : sDatabaseRecords;
}

} // namespace Quorvane
