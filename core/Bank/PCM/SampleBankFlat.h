#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bank/PCM/MultiSampleFlat.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleFlat.h"

namespace ZarnSampleBank {
struct SampleBankIndex;
} // namespace ZarnSampleBank

namespace Quorvane {

struct SampleBankIndexLayout;

// A sample bank read in place from its index buffer (see
// SampleBankIndexReader.h): the multisamples, key zones and samples are
// arrays of views built once into the buffer, which the bank owns.
//
// Create refuses an index that fails the verifier or any of the checks
// (structure, and the PCM files' real sizes), printing one "ERROR: " line,
// so that no accessor and no reader of a sample's frames or start caches can
// go out of bounds.
//
// Start caches: when the sound library marks the bank's collection for
// preloading and the bank folder holds a preload file that fits the index,
// the caches wait for PreloadSampleCache, which builds them over the preload
// image; otherwise (and when a preload fails) they are built at once,
// unloaded, and load on demand from the PCM files.
//
// Destruction (loading or edit thread, once no voice uses the bank): the
// samples and their caches go first (each cache waits for a running load of
// it), then the preload image returns to the sample heap, the buffer is
// freed and the PCM files are closed.
class SampleBankFlat final : public SampleBankBase {
public:
    // Byte of the preload file's header that holds the image length (32-bit
    // little-endian); the image follows the 64-byte header.
    static constexpr int kPreloadLengthOffset = 60;
    // Zero bytes after the preload image, for reads past a cached range.
    static constexpr int kPreloadPadding = 33;

    // The bank over `buffer` (an index file's bytes; verified and checked
    // here whatever the caller did), or null. `indexPath` names the index in
    // error lines. Loading thread; reads the file system.
    static std::unique_ptr<SampleBankFlat> Create(std::vector<std::uint8_t> buffer, const std::string& indexPath);

    ~SampleBankFlat() override;

    std::string_view GetName() const override;
    int GetMultiSampleCount() const override { return mMultiSampleCount; }
    int GetSampleCount() const override { return mSampleCount; }
    MultiSampleBase* GetMultiSample(int index) const override;
    SampleBase* GetSample(int index) const override;
    bool IsSampleCachePreloaded() const override { return mPreloaded.load(std::memory_order_acquire); }
    // Reads the preload image into the sample heap and builds every sample's
    // start caches over it. True at once when done before. False when the
    // bank waits for no preload (its caches load from the PCM files); false
    // with an "ERROR: " line when the file or the heap fails, after which the
    // caches are built to load from the PCM files; false without a line when
    // `cancel` stopped the read (a later call may try again). One call at a
    // time, on a loading thread.
    bool PreloadSampleCache(LoadProgressItem* progress, std::atomic<bool>* cancel) override;
    // The bank's description text, which is always empty.
    std::string_view GetOwnerText() const override { return mDescription; }
    bool AreAllMultiSamplesFactory() const override { return mAllFactory; }

    const std::string& GetIndexPath() const { return mIndexPath; }
    const ZarnSampleBank::SampleBankIndex* GetIndex() const { return mIndex; }
    // Whether the start caches wait for PreloadSampleCache.
    bool IsPreloadPending() const { return mPreloadPending.load(std::memory_order_acquire); }
    // Length of the preload image the index was checked against; -1 when no
    // preload is pending or done.
    std::int64_t GetPreloadImageSize() const { return mPreloadImageSize; }

private:
    SampleBankFlat(std::vector<std::uint8_t> buffer, const std::string& indexPath,
                   const SampleBankIndexLayout& layout, std::int64_t preloadImageSize);

    void BuildStartCachesWithoutImage();
    // Prints the error, gives up the preload and builds the caches to load
    // from the PCM files.
    bool FailPreload(const std::string& what);

    std::unique_ptr<MultiSampleFlat[]> mMultiSamples;
    int mMultiSampleCount = 0;
    std::unique_ptr<SampleFlat[]> mSamples;
    int mSampleCount = 0;
    const std::string mDescription;
    std::vector<std::uint8_t> mBuffer;
    const ZarnSampleBank::SampleBankIndex* mIndex = nullptr;
    std::uint8_t* mPreloadImage = nullptr;
    std::atomic<bool> mPreloaded{false};
    bool mAllFactory = true;

    std::string mIndexPath;
    std::int64_t mPreloadImageSize = -1;
    std::atomic<bool> mPreloadPending{false};
};

} // namespace Quorvane
