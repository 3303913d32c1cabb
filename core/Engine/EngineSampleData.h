#pragma once

#include <memory>

#include "Bank/PCM/StreamingManager.h"

namespace Quorvane {

class SystemMeters;

// The engine context's hold on the sample data, between the streaming
// manager (built before it) and the layers above: it gives the sample heap
// its memory, has the bank manager scan the banks, and feeds the
// "Disk Throughput" and "Streaming Buffer Count" meters from the streaming
// manager. Destroyed before the streaming manager, it deletes every bank
// (closing their PCM files through the manager's table) and gives the heap's
// memory back when nothing holds any of it.
class EngineSampleData : private StreamingManager::Listener {
public:
    struct Options {
        int pcmHeapMegabytes = 275;
        // Scan the collections folder for banks while the context is built.
        bool loadBanks = true;
    };

    EngineSampleData(StreamingManager& streaming, const Options& options);
    ~EngineSampleData() override;
    EngineSampleData(const EngineSampleData&) = delete;
    EngineSampleData& operator=(const EngineSampleData&) = delete;

    // From now on the meters hear of every read and buffer count (null: none).
    void SetMeters(SystemMeters* meters) { mMeters = meters; }

private:
    void StreamingBytesRead(std::size_t bytes) override;
    void StreamingBufferCountChanged(int activeCount) override;

    StreamingManager& mStreaming;
    SystemMeters* mMeters = nullptr;
    bool mOwnsHeapMemory = false;
};

} // namespace Quorvane
