/*
 * Ties the sample heap and the sample banks to one object's lifetime and passes the streaming
 * manager's callbacks on to the meters. The heap gets its memory before any bank is scanned, and
 * the banks are deleted before that memory is given back.
 */
#include "Engine/EngineSampleData.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Engine/Meters/SystemMeters.h"

namespace Quorvane {

EngineSampleData::EngineSampleData(StreamingManager& streaming, const Options& options) : mStreaming(streaming)
{
    PcmDynamicHeap* heap = PcmDynamicHeap::GetInstance();
    // A heap that already has memory is kept, and the destructor then leaves it alone.
    if (heap->GetCapacity() == 0 && options.pcmHeapMegabytes > 0) {
        // In whole mebibytes, kept below 2048 MiB.
        const std::int64_t bytes = static_cast<std::int64_t>(options.pcmHeapMegabytes > 2047 ? 2047 : options.pcmHeapMegabytes) << 20;
        // The default 275 becomes 275 << 20 = 288358400 bytes.
        mOwnsHeapMemory = heap->CreatePool(bytes) > 0;
        if (!mOwnsHeapMemory)
            std::fprintf(stderr, "ERROR: the sample heap of %d MiB could not be made\n", options.pcmHeapMegabytes);
    }
    mStreaming.AddListener(this);
    if (options.loadBanks)
        SampleBankManager::GetInstance()->Initialize();
}

EngineSampleData::~EngineSampleData()
{
    SampleBankManager::GetInstance()->DeleteAllBanks();
    mStreaming.RemoveListener(this);
    PcmDynamicHeap* heap = PcmDynamicHeap::GetInstance();
    // Equal counts mean that no allocation is outstanding; otherwise the pool stays.
    if (mOwnsHeapMemory && heap->GetAllocationCount() == heap->GetFreeCount())
        heap->ReleasePool();
}

void EngineSampleData::StreamingBytesRead(std::size_t bytes)
{
    // Null until SetMeters, so earlier reads go uncounted.
    if (mMeters)
        mMeters->AddDiskBytes(bytes);
}

void EngineSampleData::StreamingBufferCountChanged(int activeCount)
{
    if (mMeters)
        mMeters->SetStreamingBufferCount(activeCount);
}

} // namespace Quorvane
