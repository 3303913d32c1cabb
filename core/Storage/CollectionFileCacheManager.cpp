/*
 * Turns a collection file into a table of where its items begin and shares such tables between
 * threads. GetEntry looks the path up under mMutex and, on a miss, calls ReadEntry with the lock
 * released. ReadEntry walks the file once through a ForwardReader, taking the header and each
 * item's length prefix and skipping the item bodies. A good result goes to AddLocked, which makes
 * room by dropping older entries; a failed one is not stored. mParsing and mParsed keep two
 * threads from parsing one path at once, so a path must leave mParsing before the waiters are
 * notified.
 */
#include "Storage/CollectionFileCacheManager.h"

#include "Storage/BinaryFileRead.h"
#include "Storage/CodedStream.h"
#include "Storage/StoredFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace Quorvane {

namespace {

std::mutex sInstanceMutex;
std::atomic<CollectionFileCacheManager*> sInstance{nullptr};

// Reads the file front to back through a buffer, skipping within it where
// it can, so that walking many small items costs few system calls.
class ForwardReader {
public:
    // Positions are counted from zero here, so the file must stand at its start and nobody else
    // may move it meanwhile.
    explicit ForwardReader(BinaryFileRead& file) : mFile(file), mSize(file.GetSize()) {}

    std::int64_t Position() const { return mPosition; }
    std::int64_t Left() const { return mSize - mPosition; }

    bool Read(void* out, std::int64_t count)
    {
        // Checked before anything is copied, so a refused read consumes nothing.
        if (count < 0 || count > Left())
            return false;
        auto* bytes = static_cast<unsigned char*>(out);
        while (count > 0) {
            if (mBufferStart == mBufferEnd && !Fill())
                return false;
            const std::int64_t chunk = std::min<std::int64_t>(count, mBufferEnd - mBufferStart);
            std::memcpy(bytes, mBuffer.data() + mBufferStart, static_cast<size_t>(chunk));
            bytes += chunk;
            count -= chunk;
            mBufferStart += static_cast<size_t>(chunk);
            mPosition += chunk;
        }
        return true;
    }

    bool Skip(std::int64_t count)
    {
        if (count < 0 || count > Left())
            return false;
        // The file itself stands ahead of mPosition by the bytes still buffered, so a longer skip
        // seeks to an absolute place. At position 1000 with 100 bytes buffered, Skip(300) drops
        // the buffer and seeks to 1300, while Skip(40) only moves mBufferStart.
        const std::int64_t buffered = static_cast<std::int64_t>(mBufferEnd - mBufferStart);
        if (count <= buffered) {
            mBufferStart += static_cast<size_t>(count);
        } else {
            mBufferStart = mBufferEnd = 0;
            if (!mFile.Seek(mPosition + count))
                return false;
        }
        mPosition += count;
        return true;
    }

private:
    // Call only with an empty buffer: it overwrites the old bytes, and only then does the file
    // stand at mPosition, which makes Left() the right limit for the chunk.
    bool Fill()
    {
        const std::int64_t chunk = std::min<std::int64_t>(static_cast<std::int64_t>(mBuffer.size()), Left());
        if (chunk <= 0 || !mFile.Read(mBuffer.data(), static_cast<size_t>(chunk)))
            return false;
        mBufferStart = 0;
        mBufferEnd = static_cast<size_t>(chunk);
        return true;
    }

    BinaryFileRead& mFile;
    const std::int64_t mSize;
    std::int64_t mPosition = 0;
    std::vector<unsigned char> mBuffer = std::vector<unsigned char>(64 * 1024);
    // The unread bytes are those from mBufferStart up to, not including, mBufferEnd; equal values
    // mean an empty buffer.
    size_t mBufferStart = 0;
    size_t mBufferEnd = 0;
};

bool ReadLength(ForwardReader& in, std::uint32_t& length)
{
    unsigned char bytes[4];
    if (!in.Read(bytes, 4))
        return false;
    // Lowest byte first, whatever the host's byte order: the bytes 16, 1, 0, 0 give 16 + 256 =
    // 272.
    length = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
        | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
}

bool ReadHeader(ForwardReader& in, ZarnProtocolMessage::FileInfo& header)
{
    std::string bytes(8, '\0');
    if (!in.Read(bytes.data(), 8))
        return false;
    const std::uint32_t length = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4]))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[5])) << 8
        | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[6])) << 16
        | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[7])) << 24;
    // Tested before the resize, so that a damaged length cannot ask for more memory than the file
    // has bytes: in a 100-byte file, anything above 92 is refused.
    if (length > static_cast<std::uint64_t>(in.Left()))
        return false;
    bytes.resize(8 + static_cast<size_t>(length));
    if (!in.Read(bytes.data() + 8, length))
        return false;
    // The stream gets the whole block, its first eight bytes included; the first four are not
    // examined here. The reader now stands at the first item of the first payload.
    CodedStreamInput stream(bytes);
    return ReadFileInfo(header, stream);
}

} // namespace

CollectionFileCacheManager& CollectionFileCacheManager::GetInstance()
{
    CollectionFileCacheManager* instance = sInstance.load(std::memory_order_acquire);
    if (instance != nullptr)
        return *instance;
    std::lock_guard lock(sInstanceMutex);
    // Another thread may have made the instance while this one waited. Relaxed order is enough
    // because the mutex already orders the two; the release store below pairs with the acquire
    // load above, which runs without the mutex.
    instance = sInstance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new CollectionFileCacheManager;
        sInstance.store(instance, std::memory_order_release);
    }
    return *instance;
}

CollectionFileCacheManager::CollectionFileCacheManager(std::int32_t maxTotalItems)
    : mMaxTotalItems(maxTotalItems)
{
}

CollectionFileCacheManager::~CollectionFileCacheManager()
{
    std::lock_guard lock(sInstanceMutex);
    // A manager made apart from GetInstance must not clear the shared pointer when it goes.
    if (sInstance.load() == this)
        sInstance.store(nullptr);
}

std::shared_ptr<const CollectionFileEntry> CollectionFileCacheManager::ReadEntry(const std::string& path)
{
    // Exceptions, such as a failed allocation, also end as null. GetEntry relies on this: one that
    // escaped would leave the path in mParsing and its waiters waiting for good.
    try {
        BinaryFileRead file;
        if (!file.Open(path))
            return nullptr;
        ForwardReader in(file);
        auto entry = std::make_shared<CollectionFileEntry>();
        entry->fileSize = file.GetSize();
        if (!ReadHeader(in, entry->header))
            return nullptr;
        std::int64_t total = 0;
        // One list per payload, even for a payload without items, so that list i stays matched to
        // payload i.
        entry->itemOffsets.resize(static_cast<size_t>(entry->header.payload_info_size()));
        for (int i = 0; i < entry->header.payload_info_size(); ++i) {
            size_t count = 0;
            if (!StoredFile::GetItemCount(entry->header.payload_info(i), count))
                return nullptr;
            std::vector<std::int64_t>& offsets = entry->itemOffsets[static_cast<size_t>(i)];
            // Every item takes four bytes at least: a count beyond that is
            // refused below without reserving for it.
            offsets.reserve(std::min<size_t>(count, static_cast<size_t>(in.Left() / 4)));
            for (size_t k = 0; k < count; ++k) {
                // Taken before the prefix is read, so it points at the prefix and not at the body.
                // Items of 10 and 5 bytes starting at 100 get the offsets 100 and 114, and the
                // next payload starts at 123.
                const std::int64_t offset = in.Position();
                std::uint32_t length = 0;
                if (!ReadLength(in, length) || length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                    || !in.Skip(length))
                    return nullptr;
                offsets.push_back(offset);
            }
            total += static_cast<std::int64_t>(count);
            // The sum is kept in 64 bits and tested after each payload, so the narrowing to
            // itemCount below cannot lose anything.
            if (total > std::numeric_limits<std::int32_t>::max())
                return nullptr;
        }
        entry->itemCount = static_cast<std::int32_t>(total);
        return entry;
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<const CollectionFileEntry> CollectionFileCacheManager::GetEntry(const std::string& path)
{
    std::unique_lock lock(mMutex);
    for (;;) {
        // Looked up afresh after each wake-up, since mParsed serves all paths and may also wake
        // without cause.
        const auto found = mEntries.find(path);
        if (found != mEntries.end())
            return found->second;
        if (mParsing.count(path) == 0)
            break;
        // Another thread parses it: wait for its entry. Should that parse
        // fail, or the entry be evicted before this thread looks, this
        // thread parses the file itself.
        mParsed.wait(lock);
    }
    // Marked before the lock is released, or a second thread could start the same parse in
    // between. Requests for other paths go on during the read.
    mParsing.insert(path);
    lock.unlock();
    EntryPointer entry = ReadEntry(path);
    lock.lock();
    mParsing.erase(path);
    if (entry)
        AddLocked(path, entry);
    lock.unlock();
    // All waiters are woken because they may wait for different paths; waking just one could pick
    // a thread whose file is still being parsed.
    mParsed.notify_all();
    return entry;
}

// Call with mMutex held and a path that has no entry; GetEntry ensures both. Eviction follows the
// order of adding, and a lookup does not renew an entry. With a bound of 100 and entries of 60 and
// 30 held, adding 50 drops the 60 (90 + 50 is over, 30 + 50 fits) and leaves a total of 80.
void CollectionFileCacheManager::AddLocked(const std::string& path, EntryPointer entry)
{
    while (!mAge.empty() && static_cast<std::int64_t>(mTotalItems) + entry->itemCount > mMaxTotalItems) {
        const auto oldest = mEntries.find(mAge.front());
        mTotalItems -= oldest->second->itemCount;
        mEntries.erase(oldest);
        mAge.pop_front();
    }
    // mAge, mTotalItems and mEntries change together: the eviction loop uses the path it takes
    // from mAge without checking that mEntries has it.
    mAge.push_back(path);
    mTotalItems += entry->itemCount;
    mEntries.emplace(path, std::move(entry));
}

bool CollectionFileCacheManager::Contains(const std::string& path) const
{
    std::lock_guard lock(mMutex);
    return mEntries.count(path) != 0;
}

std::int32_t CollectionFileCacheManager::GetTotalItemCount() const
{
    std::lock_guard lock(mMutex);
    return mTotalItems;
}

std::size_t CollectionFileCacheManager::GetEntryCount() const
{
    std::lock_guard lock(mMutex);
    return mEntries.size();
}

} // namespace Quorvane
