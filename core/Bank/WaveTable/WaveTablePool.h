#pragma once

#include <cstdint>

#include "Bank/WaveTable/WaveTableObject.h"
#include "Storage/DiscardingObjectPool.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

class DynamicObjectPoolManager;

// The sound library's pool of wave tables ("Wave Tables"), keyed by
// wave-table id (row x 32 + variant). It keeps no cache: the last release of
// a wave table discards it, so its blocks go back to the sample heap as soon
// as nothing plays it.
//
// The process has one (GetInstance), made on first use with the pool
// manager of the calling thread's engine context and deleted in the
// shutdown order; tests make pools of their own over a manager of theirs.
//
// Threads: the rules of every object pool.
class WaveTablePool : public DiscardingObjectPool<WaveTableObject>, public DeletedAtShutdown {
public:
    explicit WaveTablePool(DynamicObjectPoolManager& manager);
    ~WaveTablePool() override;

    // The process's pool; null, with an "ERROR: " line, when it does not
    // exist yet and the calling thread has no engine context with a pool
    // manager.
    static WaveTablePool* GetInstance();
    // The process's pool when it exists; null otherwise (none is made).
    static WaveTablePool* GetInstanceIfCreated();

    static std::int64_t MakeId(std::int64_t rowId, int variant)
    {
        return rowId * WaveTableObject::kVariantsPerRow + variant;
    }

protected:
    const char* GetNewObjectName() const override { return "Wave Table"; }
};

} // namespace Quorvane
