/*
 * Reads a "WMMS" file into a WaveMotionData and gives its memory back. A load, queued or direct,
 * goes through LoadFromFile, which empties the object, lets ReadFile take the sections in file
 * order, and empties it again unless the result is LOADED. ReadFile checks each count against the
 * rest of the file before making room for it; the entry tables go to vectors, the wave and sample
 * data to heap blocks. BuildKeyMap comes last because it looks up values in the sample map read
 * earlier. One BoundedReader carries position and progress through the load.
 */
#include "Bank/WaveTable/WaveMotionData.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "Bank/PCM/DynamicHeap.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/WaveTable/WaveMotionDataPool.h"
#include "Storage/BinaryFileRead.h"

namespace Quorvane {

namespace {

// Built from single bytes, so neither the alignment of the entry nor the byte order of the machine
// matters: 0x34, 0x12 gives 0x1234.
std::uint16_t Read16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t Read32(const std::uint8_t* bytes)
{
    // Each byte is widened to unsigned before its shift; a last byte of 0x80 or more, shifted by
    // 24, would not fit an int.
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
           (std::uint32_t(bytes[3]) << 24);
}

bool HasTag(const std::uint8_t* bytes, const char* tag)
{
    return std::memcmp(bytes, tag, 4) == 0;
}

// Reads a file from its start, counting the bytes read, never past its size.
class BoundedReader {
public:
    BoundedReader(BinaryFileRead& file, const WaveMotionData::Progress& progress)
        : mFile(file), mProgress(progress), mSize(file.GetSize())
    {
    }

    std::int64_t GetRemaining() const { return mSize - mPosition; }

    bool Read(void* destination, std::size_t count)
    {
        // The size test comes first, so a request past the end fails without touching the file or
        // the position.
        if (static_cast<std::int64_t>(count) > GetRemaining() || !mFile.Read(destination, count))
            return false;
        Advance(static_cast<std::int64_t>(count));
        return true;
    }

    // False on a short read or a cancel (`*cancelled` tells which).
    bool ReadInChunks(void* destination, std::size_t count, std::atomic<bool>* abort, bool* cancelled)
    {
        *cancelled = false;
        const auto total = static_cast<std::int64_t>(count);
        // The chunked read of the file takes an int count, hence the second limit.
        if (total > GetRemaining() || total > INT_MAX)
            return false;
        std::int64_t reported = 0;
        const bool read = mFile.ReadInChunks(destination, static_cast<int>(count),
            [&](int bytes) {
                reported += bytes;
                if (mProgress)
                    mProgress(bytes);
            },
            abort);
        // The read returns false for a cancel and for a short read alike; the abort flag tells
        // them apart.
        if (!read && abort != nullptr && *abort) {
            *cancelled = true;
            // The position moves by the whole block but mReported only by the chunks passed on, so
            // CompleteProgress can still work out what is left to report.
            mPosition += total;
            mReported += reported;
            return false;
        }
        mPosition += total;
        mReported += reported;
        return read;
    }

    // Reports the bytes of the file not reported yet.
    void CompleteProgress()
    {
        // With a 1000-byte file and 300 bytes reported, the listener gets 700 more and its sum
        // reaches the file size. Setting mReported afterwards makes a repeated call report
        // nothing.
        if (mProgress && mSize > mReported)
            mProgress(mSize - mReported);
        mReported = mSize;
    }

private:
    void Advance(std::int64_t count)
    {
        mPosition += count;
        mReported += count;
        if (mProgress)
            mProgress(count);
    }

    BinaryFileRead& mFile;
    // Held by reference, so the callback has to outlive the reader; in ReadFile both last for the
    // one call.
    const WaveMotionData::Progress& mProgress;
    const std::int64_t mSize;
    std::int64_t mPosition = 0;
    std::int64_t mReported = 0;
};

} // namespace

WaveMotionData::WaveMotionData(DynamicHeap* heap) : mHeap(heap != nullptr ? heap : PcmDynamicHeap::GetInstance()) {}

WaveMotionData::~WaveMotionData()
{
    Clear();
}

int WaveMotionData::DoBackgroundLoad(std::atomic<bool>* abort)
{
    const std::string path = GetFilePath();
    if (path.empty()) {
        std::fprintf(stderr, "ERROR: WaveMotionData: no file is named for wave-motion data %lld\n",
            static_cast<long long>(GetId()));
        Clear();
        return FAILED;
    }
    return LoadFromFile(path, abort, [this](std::int64_t bytes) { ReportLoadProgress(bytes); });
}

std::int64_t WaveMotionData::GetLoadWeight() const
{
    const std::string path = GetFilePath();
    if (path.empty())
        return 0;
    std::error_code error;
    // The overload with an error code does not throw; on an error its return value is no size, so
    // it is replaced by 0.
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

std::string WaveMotionData::GetFilePath() const
{
    // The cast gives null both for an object outside a pool and for one in a pool of another
    // class; either way the process's pool is asked, which may be made here.
    auto* pool = dynamic_cast<WaveMotionDataPool*>(GetPool());
    if (pool == nullptr)
        pool = WaveMotionDataPool::GetInstance();
    return pool != nullptr ? pool->GetFilePath(GetId()) : std::string();
}

int WaveMotionData::LoadFromFile(const std::string& path, std::atomic<bool>* abort, const Progress& progress)
{
    // ReadFile relies on an empty object: it overwrites the block pointers without freeing them,
    // and the key map only ever adds items.
    Clear();
    const int status = ReadFile(path, abort, progress);
    if (status != LOADED)
        Clear();
    return status;
}

void WaveMotionData::Clear()
{
    mKeyMap.Clear();
    mSampleMap.clear();
    mSampleMap.shrink_to_fit();
    mFileList.clear();
    mFileList.shrink_to_fit();
    // Blocks go back to the heap that gave them, so that heap must outlive this object. The
    // pointers are nulled below because Clear runs again in the destructor.
    if (mWaveData != nullptr)
        mHeap->Free(mWaveData);
    if (mSampleData != nullptr)
        mHeap->Free(mSampleData);
    mWaveData = nullptr;
    mWaveDataBytes = 0;
    mSampleData = nullptr;
    mSampleFrames = 0;
    mChannelCount = 0;
}

std::uint8_t* WaveMotionData::AllocateBlock(std::size_t bytes)
{
    // The exception becomes a null pointer so that ReadFile can return FAILED_NO_MEMORY and
    // LoadFromFile can still clean up.
    try {
        return static_cast<std::uint8_t*>(mHeap->Allocate(bytes, 2));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int WaveMotionData::ReadFile(const std::string& path, std::atomic<bool>* abort, const Progress& progress)
{
    BinaryFileRead file;
    if (!file.Open(path)) {
        std::fprintf(stderr, "ERROR: WaveMotionData: \"%s\" cannot be opened\n", path.c_str());
        return FAILED;
    }
    BoundedReader reader(file, progress);
    auto fail = [&path](const char* what) {
        std::fprintf(stderr, "ERROR: WaveMotionData: \"%s\": %s\n", path.c_str(), what);
        return FAILED;
    };
    // A cancelled load reports the unread rest of the file, so a progress total that counts this
    // file still adds up.
    auto cancelled = [&reader]() {
        reader.CompleteProgress();
        return ABORTED;
    };
    auto isCancelled = [abort]() { return abort != nullptr && *abort; };

    std::uint8_t header[kHeaderBytes];
    if (!reader.Read(header, sizeof header) || !HasTag(header, "WMMS"))
        return fail("no \"WMMS\" header");
    // The byte is signed: 0xFF reads as -1 and is refused below, which leaves 1 to 127 channels.
    const int channels = static_cast<std::int8_t>(header[kChannelCountOffset]);
    if (channels <= 0)
        return fail("the channel count is not positive");

    // Each section: its header, then count x entry bytes, refused unless the
    // rest of the file holds them.
    std::uint8_t section[kLongSectionHeaderBytes];
    auto readEntries = [&](const char* tag, std::size_t headerBytes, std::size_t entryBytes,
                           std::vector<std::uint8_t>& entries, std::uint32_t& count) {
        if (!reader.Read(section, headerBytes) || !HasTag(section, tag))
            return false;
        count = headerBytes == kShortSectionHeaderBytes ? Read16(section + 8) : Read32(section + 8);
        // The product is taken in 64 bits so it cannot wrap and slip under the limit. A key map
        // with count 3 needs 3 x 8 = 24 bytes; the vector grows only once the file is known to
        // hold them.
        const std::uint64_t bytes = std::uint64_t(count) * entryBytes;
        if (bytes > static_cast<std::uint64_t>(reader.GetRemaining()))
            return false;
        entries.resize(static_cast<std::size_t>(bytes));
        return reader.Read(entries.data(), entries.size());
    };
    std::vector<std::uint8_t> keyMapEntries;
    std::uint32_t keyCount = 0;
    std::uint32_t sampleCount = 0;
    std::uint32_t fileCount = 0;
    if (!readEntries("KMAP", kShortSectionHeaderBytes, kKeyMapEntryBytes, keyMapEntries, keyCount))
        return fail("the key map is missing or runs past the end of the file");
    if (!readEntries("SMAP", kShortSectionHeaderBytes, kSampleMapEntryBytes, mSampleMap, sampleCount))
        return fail("the sample map is missing or runs past the end of the file");
    if (!readEntries("FLST", kLongSectionHeaderBytes, kFileListEntryBytes, mFileList, fileCount))
        return fail("the file list is missing or runs past the end of the file");
    // The small sections are read without looking at the abort flag, so it is tested here before
    // the large blocks are allocated.
    if (isCancelled())
        return cancelled();

    // A data section: its header with its count, then a heap block of
    // `bytes`, read in chunks.
    bool wasCancelled = false;
    // `block` and `count` refer to members of the object, so a block that is only partly filled
    // when the read fails is already known to Clear, which frees it.
    auto readBlock = [&](const char* tag, std::uint64_t bytesPerCount, bool checkFileCount, std::uint8_t*& block,
                         std::uint32_t& count) -> int {
        if (!reader.Read(section, kLongSectionHeaderBytes) || !HasTag(section, tag))
            return fail(checkFileCount ? "no \"FDAT\" section" : "no \"SDAT\" section");
        count = Read32(section + 8);
        if (checkFileCount && count != fileCount)
            return fail("the wave data count differs from the file-list count");
        // With 2 channels and 3 file-list entries, "FDAT" takes 2 x 3 x 1026 = 6156 bytes.
        const std::uint64_t bytes = std::uint64_t(channels) * count * bytesPerCount;
        if (bytes > static_cast<std::uint64_t>(reader.GetRemaining()) || bytes > INT_MAX)
            return fail("a data section runs past the end of the file");
        // An empty section is valid: the block stays null and nothing is asked of the heap.
        if (bytes == 0)
            return LOADED;
        block = AllocateBlock(static_cast<std::size_t>(bytes));
        if (block == nullptr) {
            std::fprintf(stderr, "ERROR: WaveMotionData: \"%s\": the sample heap has no block of %llu bytes\n",
                path.c_str(), static_cast<unsigned long long>(bytes));
            return FAILED_NO_MEMORY;
        }
        if (!reader.ReadInChunks(block, static_cast<std::size_t>(bytes), abort, &wasCancelled))
            return wasCancelled ? ABORTED : fail("a data section is cut short");
        return LOADED;
    };
    std::uint32_t waveCount = 0;
    int status = readBlock("FDAT", kWaveBytesPerFileEntry, true, mWaveData, waveCount);
    if (status == ABORTED)
        return cancelled();
    if (status != LOADED)
        return status;
    mWaveDataBytes = static_cast<std::size_t>(std::uint64_t(channels) * waveCount * kWaveBytesPerFileEntry);
    status = readBlock("SDAT", kBytesPerFrame, false, mSampleData, mSampleFrames);
    if (status == ABORTED)
        return cancelled();
    if (status != LOADED)
        return status;

    // Set only after both blocks are in, so IsEmpty stays true until then.
    mChannelCount = channels;
    BuildKeyMap(keyMapEntries, path);
    if (isCancelled())
        return cancelled();
    return LOADED;
}

void WaveMotionData::BuildKeyMap(const std::vector<std::uint8_t>& keyMapEntries, const std::string& path)
{
    const int sampleCount = GetSampleMapCount();
    int beyond = 0;
    // An entry with key 60, counts 2 and 1 and first indexes 10 and 12 puts sample-map entries 10
    // and 11 into list A and entry 12 into list B, all at key 60.
    for (std::size_t offset = 0; offset + kKeyMapEntryBytes <= keyMapEntries.size(); offset += kKeyMapEntryBytes) {
        const std::uint8_t* entry = keyMapEntries.data() + offset;
        const int key = entry[0];
        const int counts[2] = {entry[1], entry[2]};
        const int firsts[2] = {Read16(entry + 3), Read16(entry + 5)};
        for (int list = 0; list < 2; ++list) {
            for (int j = firsts[list]; j < firsts[list] + counts[list]; ++j) {
                // GetSampleMapEntry does no range check, so this test must precede it. With 5
                // sample-map entries, a first index of 4 and a count of 3, entry 4 is used while 5
                // and 6 are only counted for the message.
                if (j >= sampleCount) {
                    ++beyond;
                    continue;
                }
                const int top = GetSampleMapEntry(j)[kTopValueOffset];
                // The result is ignored: a key above 127 or a top value outside 1 to 127 adds
                // nothing, and of two entries with the same top value at a key the first one
                // stays.
                mKeyMap.Insert(static_cast<WaveMotionKeyMap::List>(list), j, key, top, true);
            }
        }
    }
    if (beyond > 0)
        std::fprintf(stderr, "ERROR: WaveMotionData: \"%s\": %d key-map items name sample-map entries beyond its %d\n",
            path.c_str(), beyond, sampleCount);
}

} // namespace Quorvane
