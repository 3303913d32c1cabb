#pragma once

#include <atomic>
#include <cstdint>

#include "Bank/WaveTable/WaveTableBlockList.h"
#include "Database/DatabaseObject.h"
#include "Storage/PoolObject.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

// A wave table: a sound-database record of stored waves (data type 19,
// storage type "WaveTable", version 0) and, once loaded, the levels the
// engine context's WaveTableGenerator made of them in one variant. Objects
// live in the sound library's "Wave Tables" pool, whose id packs the row of
// the stored waves (id / 32) and the variant (id % 32).
//
// Stored waves: a 32-bit byte count n, then 32-bit floats; the first
// n / 8192 groups of 2048 are the waves, anything after the last whole wave
// is skipped. A count beyond what the record holds is refused before
// anything is allocated.
//
// Loading reports 2 x n bytes of progress (the reading, then the
// generation); the load weight is twice the record's pcm_memory_size. A
// load keeps the blocks of the last successful one until it succeeds
// itself. A heap that refuses a block ends the load in FAILED_NO_MEMORY, a
// cancel in ABORTED.
//
// Threads: loads on the background loader's thread (with the engine
// context installed, whose generator it uses); the levels are read by their
// users once the load has ended.
class WaveTableObject : public DatabaseObject<ServerObject>, public PoolObject {
public:
    static constexpr const char* kStorageTypeName = "WaveTable";
    static constexpr int kDataType = 19;
    static constexpr std::int64_t kVariantsPerRow = 32;

    explicit WaveTableObject(const char* name = "Wave Table");

    const char* GetStorageTypeName() override { return kStorageTypeName; }
    int GetStorageVersion() override { return 0; }
    // DATA_TYPE_WAVE_TABLE, then the end mark 0.
    const int* GetDatabaseTypes() override;
    // Reads the stored waves and generates their levels (see the class
    // comment); false on a short or oversized record, a cancel, a refused
    // block or a context without a generator.
    bool ReadFromStream(CodedStreamInput& stream) override;

    // PoolObject: the record of GetRowId() through WaveTableRecordSource.
    int DoBackgroundLoad(std::atomic<bool>* abort) override;
    std::int64_t GetLoadWeight() const override;

    std::int64_t GetRowId() const { return PoolObject::GetId() / kVariantsPerRow; }
    int GetVariant() const { return static_cast<int>(PoolObject::GetId() % kVariantsPerRow); }

    const WaveTableBlockList& GetBlocks() const { return mBlocks; }
    int GetWaveCount() const { return mBlocks.GetWaveCount(); }

private:
    WaveTableBlockList mBlocks;
    // The running load's cancel flag; null outside a load.
    std::atomic<bool>* mCancel = nullptr;
    bool mOutOfMemory = false;
};

} // namespace Quorvane
