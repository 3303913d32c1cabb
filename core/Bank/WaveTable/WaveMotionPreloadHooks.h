#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Bank/Loading/PreloadProductHooks.h"

namespace Quorvane {

class WaveMotionData;
class WaveMotionDataPool;

// The start-up preload's wave-motion step for a product that plays
// wave-motion data: the ids 0 .. kPreloadedCount - 1 that the pool names a
// file for are made in the pool without a queued load and loaded at once on
// the preload's thread, under the object-tree write lock, each one's bytes
// going to the preload's progress item. Each ends with the load status of
// its load (a cancelled one ABORTED, as the background loader ends it) and
// stays held by these hooks until they are destroyed, loaded or not.
//
// Install with SoundDataPreloader::SetProductHooks; the hooks must outlive
// the preload. The destructor releases the objects under the tree lock.
class WaveMotionPreloadHooks : public PreloadProductHooks {
public:
    static constexpr int kPreloadedCount = 6;

    // `pool` null: the process's pool (made on first use).
    explicit WaveMotionPreloadHooks(WaveMotionDataPool* pool = nullptr);
    ~WaveMotionPreloadHooks() override;
    WaveMotionPreloadHooks(const WaveMotionPreloadHooks&) = delete;
    WaveMotionPreloadHooks& operator=(const WaveMotionPreloadHooks&) = delete;

    bool HasWaveMotionData() override { return true; }
    // The pool's total data size; 0 without a pool.
    std::int64_t GetTotalWaveMotionDataSize() override;
    // Stops before the next object once `*cancel` is set; a load running
    // then stops between its chunks.
    void LoadWaveMotionData(ProgressItem& progress, std::atomic<bool>* cancel) override;

    // The objects held, in id order.
    const std::vector<WaveMotionData*>& GetPreloaded() const { return mPreloaded; }

private:
    WaveMotionDataPool* GetPool();

    WaveMotionDataPool* mPool;
    std::vector<WaveMotionData*> mPreloaded;
};

} // namespace Quorvane
