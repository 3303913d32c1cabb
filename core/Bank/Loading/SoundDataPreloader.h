#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

class PreloadProductHooks;
class ProgressItem;

// The start-up preload of sound data, under one progress item named
// "Loading Sound Data" in "|Progress": the product's wave-motion data, the
// start caches of the banks whose collections are marked for preloading
// (from their preload images), then every PCM file of every bank, each
// opened file counting kPcmFileProgressBytes.
//
// An engine context component. PreloadData runs on a background thread of
// the engine while the main application watches the progress item; every
// change of the item takes the object-tree write lock. CancelLoading (any
// thread) makes the preload stop at its next check; the item is still
// deleted and IsLoading goes false.
class SoundDataPreloader {
public:
    static constexpr std::int64_t kPcmFileProgressBytes = 5242880;
    static constexpr const char* kProgressName = "Loading Sound Data";

    // `hooks` (may be null: no product answers) must outlive the preloader.
    explicit SoundDataPreloader(PreloadProductHooks* hooks = nullptr);

    void SetProductHooks(PreloadProductHooks* hooks) { mHooks = hooks; }

    // The whole preload (see the class comment).
    void PreloadData();
    // The loading steps, reporting into `progress`.
    void LoadPcmData(ProgressItem& progress);
    // The preload's total in bytes, without the product's extra amount.
    std::int64_t ComputePreloadTotal();

    // The preload has been handed to the thread that will run it: from now
    // on IsLoading is true and a cancel counts.
    void MarkPending()
    {
        mCancelLoading = false;
        mLoading.store(true, std::memory_order_release);
    }
    bool IsLoading() const { return mLoading.load(std::memory_order_acquire); }
    void CancelLoading() { mCancelLoading = true; }
    bool IsCancelLoading() const { return mCancelLoading; }

private:
    PreloadProductHooks* mHooks;
    std::atomic<bool> mLoading{false};
    // Polled by the loading steps between chunks and files.
    std::atomic<bool> mCancelLoading = false;
};

} // namespace Quorvane
