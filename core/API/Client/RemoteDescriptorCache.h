#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace Quorvane {

class RemoteParameterDescriptor;

// The client's descriptors by id: a weak reference to each descriptor made
// (the map keeps none alive), and strong references to the most recently
// used loaded ones, at most `limit` of them, so that a folder mirrored again
// finds its descriptors although its proxies went meanwhile.
//
// Not locked: the client's descriptor mutex guards it. The references it
// lets go (evicted, dropped, cleared) are handed to the caller, which
// releases them after the mutex: a descriptor's destructor comes back to
// the client.
class RemoteDescriptorCache {
public:
    using Descriptor = std::shared_ptr<RemoteParameterDescriptor>;
    using Released = std::vector<Descriptor>;

    static constexpr std::size_t kDefaultLimit = 1024;

    explicit RemoteDescriptorCache(std::size_t limit = kDefaultLimit) : mLimit(limit) {}

    // The id's descriptor while it lives, else null. With `keep`, a loaded
    // one becomes the most recently used of the kept.
    Descriptor Find(std::int64_t id, bool keep, Released& released);
    // True when the map has an entry for the id, alive or not.
    bool Has(std::int64_t id) const { return mEntries.count(id) != 0; }
    // The id's entry becomes the descriptor (replacing any); with `keep`, a
    // loaded one is kept as the most recently used.
    void Store(std::int64_t id, const Descriptor& descriptor, bool keep, Released& released);
    // Erases the id's entry when its descriptor no longer lives (a
    // descriptor made since for the id stays).
    void ForgetExpired(std::int64_t id);
    // Lets every kept reference go; the weak map stays.
    void DropKept(Released& released);
    // Empties the map and lets every kept reference go.
    void Clear(Released& released);
    // At most `limit` kept from now on (0: none), the least recently used
    // let go first.
    void SetLimit(std::size_t limit, Released& released);
    std::size_t GetLimit() const { return mLimit; }
    std::size_t GetKeptCount() const { return mKept.size(); }

private:
    using KeptList = std::list<Descriptor>;

    struct Entry {
        std::weak_ptr<RemoteParameterDescriptor> descriptor;
        // Its place in mKept while kept there.
        KeptList::iterator kept;
        bool isKept = false;
    };

    void Keep(Entry& entry, const Descriptor& descriptor, Released& released);
    void Unkeep(Entry& entry, Released& released);
    void Trim(Released& released);

    std::size_t mLimit;
    std::map<std::int64_t, Entry> mEntries;
    // Most recently used first.
    KeptList mKept;
};

} // namespace Quorvane
