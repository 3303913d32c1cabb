#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Storage/PoolObject.h"

namespace Quorvane {

class SampleBankBase;
class SampleStartCache;

// Where one sample's PCM data lies: which PCM file of its bank, at which
// byte offset, in which frame layout, and the start caches that hold the
// bytes after its start points in memory.
//
// Frame f lies in PCM file GetFileIndex() at byte
// GetHeaderSize() + GetDataOffset() + f * GetFrameSize().
//
// The accessors are read-only and lock-free: the sub-rate pass and the
// synthesis threads call them freely. The start-cache operations run on the
// edit side (the tasks the audio side posts included), under the object-tree
// write lock they take themselves.
class SampleDataSourceBase {
public:
    static constexpr int kPcmHeaderSize = 64;

    SampleDataSourceBase() = default;
    SampleDataSourceBase(const SampleDataSourceBase&) = delete;
    SampleDataSourceBase& operator=(const SampleDataSourceBase&) = delete;
    // Deletes the start caches (each waits for a load of it that runs).
    virtual ~SampleDataSourceBase();

    virtual int GetHeaderSize() const { return kPcmHeaderSize; }
    virtual int GetFileIndex() const { return 0; }
    virtual std::uint32_t GetDataOffset() const { return 0; }
    virtual std::uint32_t GetValueA() const { return 0; }
    // 1 mono, 2 stereo.
    virtual std::uint8_t GetChannelCount() const { return 1; }
    virtual int GetBytesPerSample() const { return 1; }
    // 16.16 semitones.
    virtual std::int32_t GetPitchOffset16() const { return 0; }
    virtual bool IsEncoded() const { return false; }
    // The low halves of the channel's two initial decoder state values.
    virtual void GetChannelDecoderState(int channel, int& a, int& b) const
    {
        a = 0;
        b = 0;
    }
    virtual float GetChannelGain(int channel) const { return 1.0f; }

    // The owning bank; null for a source outside a bank.
    virtual SampleBankBase* GetBank() const { return nullptr; }
    // Path of this source's PCM file ("" outside a bank).
    virtual std::string GetPcmFilePath() const { return {}; }
    // The PCM file's descriptor, opened (through the streaming manager's
    // shared table) when it is not open yet; -1 when it cannot be opened.
    // Edit side only.
    virtual int GetPcmFileHandle() { return -1; }
    // The descriptor when the file is open already, else -1. Never opens
    // anything, takes no lock: the audio side's form.
    virtual int GetOpenPcmFileHandle() const { return -1; }
    // What every 16-bit word of this source's data is XORed with:
    // kFactorySampleWordMask for plain data of a factory bank, 0 for user
    // banks and encoded data.
    virtual std::uint16_t GetSampleWordMask() const { return 0; }

    // Bytes of one frame: channels x bytes per sample.
    int GetFrameSize() const { return static_cast<int>(GetChannelCount()) * GetBytesPerSample(); }
    // Byte position of `frame` from the start of the file's data.
    std::int64_t GetBytePosition(std::int64_t frame) const
    {
        return static_cast<std::int64_t>(GetDataOffset()) + frame * GetFrameSize();
    }

    // --- Start caches (see SampleStartCache). ---

    // One cache per start-cache range of the source, appended to its caches:
    // over `image` (the bank's preload image, each at its range's preload
    // offset; loaded for the bank's life) or, with null, not loaded yet.
    // Takes the object-tree write lock itself.
    void BuildStartCaches(const std::uint8_t* image);

    // The caches, in the order of the index's ranges.
    const std::vector<std::unique_ptr<SampleStartCache>>& GetStartCaches() const { return mStartCaches; }
    // The first cache whose range holds `frame`; none in reverse.
    SampleStartCache* FindStartCache(std::int64_t frame, bool reverse) const;
    bool IsStartCacheLoaded(std::int64_t frame, bool reverse) const;
    void TouchStartCache(std::int64_t frame, bool reverse);
    bool AcquireStartCache(std::int64_t frame, bool reverse, int priority, PoolObject::LoadStatusListener* listener);
    // The users left.
    int ReleaseStartCache(std::int64_t frame, bool reverse);
    // The cache's bytes at `frame`, with the whole frames available from
    // there in `frames`; null when the cache holds no block.
    const std::uint8_t* GetStartCacheData(const SampleStartCache* cache, std::int64_t frame,
                                          std::int64_t& frames) const;

protected:
    // The source's start-cache ranges, in index order: inclusive byte
    // ranges counted like GetDataOffset, and where each lies in the preload
    // image.
    virtual int GetStartCacheRangeCount() const { return 0; }
    virtual void GetStartCacheRange(int i, std::int32_t& first, std::int32_t& last, std::uint32_t& preloadOffset) const
    {
        first = 0;
        last = -1;
        preloadOffset = 0;
    }

    std::vector<std::unique_ptr<SampleStartCache>> mStartCaches;
};

} // namespace Quorvane
