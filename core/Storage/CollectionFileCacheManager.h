#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Storage/FileInfo.pb.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

// Where the items of one collection file begin. A collection file is the
// magic "Zarn", its FileInfo header (format version 1), then the payloads
// in header order, payload i being `num_items` framed messages of its type.
// When a payload of stored objects is followed by one named "ObjectInfo",
// item k of the second is the metadata of item k of the first.
struct CollectionFileEntry {
    ZarnProtocolMessage::FileInfo header;
    // For each payload of the header, in header order, the byte offset from
    // the start of the file of each item's four-byte length prefix.
    std::vector<std::vector<std::int64_t>> itemOffsets;
    // All items of all payloads.
    std::int32_t itemCount = 0;
    // The file's size when it was read; every item lies within it.
    std::int64_t fileSize = 0;
};

// The process-wide cache of the item offsets of collection files, so that one
// stored object is read out of a large collection file with a seek instead
// of a scan. Bounded by the number of offsets it holds (kMaxTotalItems), not
// by the number of files: before an entry is added, the oldest entries go
// until the new total fits or none is left (an entry larger than the bound
// on its own empties the cache and is still added). Entries are never
// refreshed: a file that changes on disk keeps its cached offsets, and a
// reader must check what it reads against them.
//
// Thread-safe. Entries are handed out with shared ownership, so an entry
// evicted (or the manager deleted) while a reader holds it stays valid for
// that reader. A file is parsed by one thread at a time: a second thread
// asking for a file being parsed waits for that parse instead of parsing it
// again (it parses the file itself only when that parse failed). Parsing
// reads the file (system calls): never on the audio threads.
class CollectionFileCacheManager : public DeletedAtShutdown {
public:
    static constexpr std::int32_t kMaxTotalItems = 100000;

    // The process-wide instance, made on first use and deleted at shutdown.
    static CollectionFileCacheManager& GetInstance();

    // Made with new (see DeletedAtShutdown). Tests make their own with a
    // smaller bound.
    explicit CollectionFileCacheManager(std::int32_t maxTotalItems = kMaxTotalItems);
    ~CollectionFileCacheManager() override;

    // The entry of the file at `path` (the exact text is the key), read on
    // the first request; null when the file is missing or unreadable, its
    // header is not a version-1 FileInfo, an item count is negative, or the
    // file ends before the items its header announces. A failure is not
    // remembered: the next request reads the file again.
    std::shared_ptr<const CollectionFileEntry> GetEntry(const std::string& path);

    // Whether an entry of `path` is held now (no file is read).
    bool Contains(const std::string& path) const;
    std::int32_t GetTotalItemCount() const;
    std::size_t GetEntryCount() const;

    // Reads an entry without the cache; null as for GetEntry.
    static std::shared_ptr<const CollectionFileEntry> ReadEntry(const std::string& path);

private:
    using EntryPointer = std::shared_ptr<const CollectionFileEntry>;

    void AddLocked(const std::string& path, EntryPointer entry);

    const std::int32_t mMaxTotalItems;
    mutable std::mutex mMutex;
    std::condition_variable mParsed;
    std::map<std::string, EntryPointer> mEntries;
    // Paths of the entries held, oldest first.
    std::list<std::string> mAge;
    std::int32_t mTotalItems = 0;
    // Paths being parsed now, by some thread, outside the lock.
    std::set<std::string> mParsing;
};

} // namespace Quorvane
