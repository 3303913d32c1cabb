#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Bank/WaveTable/WaveMotionKeyMap.h"
#include "Storage/PoolObject.h"

namespace Quorvane {

class DynamicHeap;

// Wave-motion data: one "WMMS" file read whole, its key map built, its wave
// and sample data in the sample heap. An object of the WaveMotionDataPool,
// whose id-to-file map names its file.
//
// File (little-endian): a 48-byte header ("WMMS", byte 45 the channel
// count, signed), then sections each opened by a tag and a count at bytes
// 8 .. 9 (16-bit, 10-byte headers) or 8 .. 11 (32-bit, 12-byte headers):
// "KMAP" K key-map entries of 8 bytes, "SMAP" S sample-map entries of 86
// bytes, "FLST" F file-list entries of 10 bytes, "FDAT" (count F) channels x
// F x 1026 bytes of wave data, "SDAT" (frame count N) channels x N x 2 bytes
// of sample data. Key-map entry: key, counts A and B, first sample-map index
// of list A and of list B (16-bit each); its sample-map entries j enter
// list A (B) at the key with the top value (byte 33) of entry j, flagged.
//
// A load reads only within the file: a channel count of 0 or less and
// counts whose bytes exceed the rest of the file are refused before
// anything is allocated, and key-map indexes beyond the sample map are
// refused (with one "ERROR: " line per file) before that entry is read.
//
// Threads: loads run on the background loader's thread (or the preload's,
// under the object-tree write lock); the accessors are for the owner once
// it is loaded.
class WaveMotionData : public PoolObject {
public:
    static constexpr std::size_t kHeaderBytes = 48;
    static constexpr std::size_t kChannelCountOffset = 45;
    static constexpr std::size_t kShortSectionHeaderBytes = 10;
    static constexpr std::size_t kLongSectionHeaderBytes = 12;
    static constexpr std::size_t kKeyMapEntryBytes = 8;
    static constexpr std::size_t kSampleMapEntryBytes = 86;
    static constexpr std::size_t kTopValueOffset = 33;
    static constexpr std::size_t kFileListEntryBytes = 10;
    static constexpr std::size_t kWaveBytesPerFileEntry = 1026;
    static constexpr std::size_t kBytesPerFrame = 2;

    // Progress in bytes read.
    using Progress = std::function<void(std::int64_t)>;

    // Blocks from `heap`; null: the process's sample heap.
    explicit WaveMotionData(DynamicHeap* heap = nullptr);
    // Gives the blocks back.
    ~WaveMotionData() override;

    // PoolObject: the file the pool names for the id, progress to the load's
    // listeners. LOADED, FAILED (no file, unreadable, malformed),
    // FAILED_NO_MEMORY (the heap refused a block) or ABORTED.
    int DoBackgroundLoad(std::atomic<bool>* abort) override;
    // The size of the file in bytes; 0 when there is none.
    std::int64_t GetLoadWeight() const override;

    // The load of DoBackgroundLoad from `path`. Every byte read is reported
    // to `progress` (may be empty); a cancelled load reports the rest of the
    // file. Anything but LOADED leaves the object empty.
    int LoadFromFile(const std::string& path, std::atomic<bool>* abort, const Progress& progress);
    // Empties the key map, the entries and both blocks.
    void Clear();

    // The file of this object: its pool's entry for the id (the process's
    // pool outside one); "" for none.
    std::string GetFilePath() const;

    bool IsEmpty() const { return mChannelCount == 0; }
    int GetChannelCount() const { return mChannelCount; }
    const WaveMotionKeyMap& GetKeyMap() const { return mKeyMap; }
    int GetSampleMapCount() const { return static_cast<int>(mSampleMap.size() / kSampleMapEntryBytes); }
    const std::uint8_t* GetSampleMapEntry(int index) const { return mSampleMap.data() + index * kSampleMapEntryBytes; }
    std::uint32_t GetFileListCount() const { return static_cast<std::uint32_t>(mFileList.size() / kFileListEntryBytes); }
    const std::uint8_t* GetFileListEntry(std::uint32_t index) const { return mFileList.data() + index * kFileListEntryBytes; }
    const std::uint8_t* GetWaveData() const { return mWaveData; }
    std::size_t GetWaveDataBytes() const { return mWaveDataBytes; }
    const std::int16_t* GetSampleData() const { return reinterpret_cast<const std::int16_t*>(mSampleData); }
    std::uint32_t GetSampleFrameCount() const { return mSampleFrames; }

private:
    // The reading of LoadFromFile; the object may be half filled on failure.
    int ReadFile(const std::string& path, std::atomic<bool>* abort, const Progress& progress);
    void BuildKeyMap(const std::vector<std::uint8_t>& keyMapEntries, const std::string& path);
    // A block of `bytes` from the heap; null when it refuses.
    std::uint8_t* AllocateBlock(std::size_t bytes);

    DynamicHeap* mHeap;
    int mChannelCount = 0;
    WaveMotionKeyMap mKeyMap;
    std::vector<std::uint8_t> mSampleMap;
    std::vector<std::uint8_t> mFileList;
    std::uint8_t* mWaveData = nullptr;
    std::size_t mWaveDataBytes = 0;
    std::uint8_t* mSampleData = nullptr;
    std::uint32_t mSampleFrames = 0;
};

} // namespace Quorvane
