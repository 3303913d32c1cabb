/*
 * Runs the preload in sequence on the calling thread: add up the expected bytes, create a progress
 * item, load through the hooks and SampleBankManager, delete the item. mCancelLoading is tested
 * between the steps, so a cancel skips the remaining ones but still reaches the deletion. mLoading
 * is set before the total is computed.
 */
#include "Bank/Loading/SoundDataPreloader.h"

#include <memory>

#include "Bank/Loading/GlobalProgressItem.h"
#include "Bank/Loading/PreloadProductHooks.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"

namespace Quorvane {

namespace {

PreloadProductHooks& NoProductHooks()
{
    // Built on first use and shared; its default answers spare the callers a null check at each
    // hook call.
    static PreloadProductHooks none;
    return none;
}

} // namespace

SoundDataPreloader::SoundDataPreloader(PreloadProductHooks* hooks) : mHooks(hooks) {}

std::int64_t SoundDataPreloader::ComputePreloadTotal()
{
    PreloadProductHooks& hooks = mHooks ? *mHooks : NoProductHooks();
    SampleBankManager* banks = SampleBankManager::GetInstance();
    std::int64_t total = banks->GetPreloadSize();
    if (hooks.HasWaveMotionData())
        total += hooks.GetTotalWaveMotionDataSize();
    // Uses the same per-file amount that OpenAllPcmFiles is given, so total and progress agree:
    // three files add 15728640.
    total += static_cast<std::int64_t>(banks->GetTotalPcmFileCount()) * kPcmFileProgressBytes;
    return total;
}

void SoundDataPreloader::PreloadData()
{
    PreloadProductHooks& hooks = mHooks ? *mHooks : NoProductHooks();
    // A preload marked pending keeps a cancel that came meanwhile.
    if (!mLoading.exchange(true, std::memory_order_acq_rel))
        mCancelLoading = false;
    const std::int64_t total = ComputePreloadTotal() + hooks.GetExtraPreloadAmount();

    Context* context = Context::sContext;
    std::unique_ptr<GlobalProgressItem> item;
    {
        ObjectTreeLock::WriteGuard tree(context->GetObjectTreeLock());
        item = std::make_unique<GlobalProgressItem>(kProgressName, total);
    }
    if (!mCancelLoading) {
        LoadPcmData(*item);
        if (!mCancelLoading)
            hooks.FurtherLoadingStep(*item);
    }
    {
        ObjectTreeLock::WriteGuard tree(context->GetObjectTreeLock());
        item.reset();
    }
    // Cleared after the item is deleted; the release store pairs with the acquire in IsLoading, so
    // a thread that reads false also sees the deletion done.
    mLoading.store(false, std::memory_order_release);
}

void SoundDataPreloader::LoadPcmData(ProgressItem& progress)
{
    PreloadProductHooks& hooks = mHooks ? *mHooks : NoProductHooks();
    // A cancel that came before this step counts: PreloadData cleared the
    // flag when it began, and a caller of this step alone starts afresh.
    if (hooks.HasWaveMotionData())
        hooks.LoadWaveMotionData(progress, &mCancelLoading);
    SampleBankManager* banks = SampleBankManager::GetInstance();
    if (!mCancelLoading)
        banks->PreloadSampleCaches(&progress, &mCancelLoading);
    if (!mCancelLoading)
        banks->OpenAllPcmFiles(&progress, kPcmFileProgressBytes, &mCancelLoading);
}

} // namespace Quorvane
