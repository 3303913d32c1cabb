#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

class ProgressItem;

// The product's part in the start-up preload of sound data. Every answer is
// "nothing" by default, which is what a program without a product (or with
// one that has no wave-motion data) gets.
class PreloadProductHooks {
public:
    virtual ~PreloadProductHooks() = default;

    // Whether the product plays wave-motion data (then its total size counts
    // and LoadWaveMotionData runs).
    virtual bool HasWaveMotionData() { return false; }
    // The sound library's total wave-motion data size in bytes.
    virtual std::int64_t GetTotalWaveMotionDataSize() { return 0; }
    // Bytes of progress the product adds to the total for its own steps.
    virtual std::int64_t GetExtraPreloadAmount() { return 0; }
    // Loads the preloaded wave-motion data, reporting through `progress` and
    // stopping when `*cancel` becomes set.
    virtual void LoadWaveMotionData(ProgressItem& progress, std::atomic<bool>* cancel) {}
    // A further loading step after the PCM data.
    virtual void FurtherLoadingStep(ProgressItem& progress) {}
};

} // namespace Quorvane
