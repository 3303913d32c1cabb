#pragma once

#include "Bank/PCM/DynamicHeap.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

// The sample-memory heap of the process: sample data, wave tables and
// wave-motion data live in it. It starts without memory; the engine start
// gives it its pool (CreatePool) before any object of the sound library
// exists, and the shutdown order deletes it, releasing the pool.
class PcmDynamicHeap : public DeletedAtShutdown, public DynamicHeap {
public:
    // Pool size of the engine start when the product names none, in MiB.
    static constexpr int kDefaultMegabytes = 275;

    // The process-wide heap, created on first use (thread-safe) and deleted
    // in the shutdown order.
    static PcmDynamicHeap* GetInstance();

private:
    PcmDynamicHeap() = default;
    ~PcmDynamicHeap() override;
};

} // namespace Quorvane
