/*
 * Gives the calling thread a slot by comparing its id with the recorded ones, and answers no slot
 * while the running flag is off.
 */
#include "Engine/Context/AudioThreadRegistry.h"

#include <algorithm>

namespace Quorvane {

void AudioThreadRegistry::SetAudioThreads(const std::thread::id* ids, std::size_t count)
{
    count = std::min(count, kMaxAudioThreads);
    // The count drops to 0 before the ids change and is stored last with release, so a reader that
    // acquires the new count also sees the ids behind it.
    mThreadCount.store(0, std::memory_order_release);
    mBlockRunner.store(std::thread::id(), std::memory_order_release);
    for (std::size_t i = 0; i < kMaxAudioThreads; ++i)
        mThreads[i].store(i < count ? ids[i] : std::thread::id(), std::memory_order_relaxed);
    mThreadCount.store(count, std::memory_order_release);
}

int AudioThreadRegistry::FindSlot() const
{
    if (!IsRunning())
        return kNoSlot;
    const std::thread::id self = std::this_thread::get_id();
    // Checked before the list, so a block runner that is also listed gets slot 8.
    if (mBlockRunner.load(std::memory_order_acquire) == self)
        return static_cast<int>(kBlockRunnerSlot);
    const std::size_t count = mThreadCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i)
        if (mThreads[i].load(std::memory_order_relaxed) == self)
            return static_cast<int>(i);
    return kNoSlot;
}

bool AudioThreadRegistry::IsOnSubrateThread() const
{
    return IsRunning() && mBlockRunner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

} // namespace Quorvane
