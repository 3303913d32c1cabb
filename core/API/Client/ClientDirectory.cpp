// The client's directory of proxies: lookups by id, by path and in bulk, the
// caches and their upkeep, the shared descriptors and the remapping sets.

#include "API/Client/Client.h"

#include <algorithm>
#include <map>

#include <google/protobuf/arena.h>

#include "API/Client/ParameterDescriptorRemapping.h"
#include "API/Client/ParameterDescriptorRemappingSet.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/RemoteParameterDescriptor.h"
#include "API/Client/StubCall.h"
#include "API/Message/ObjectMessages.stub.h"
#include "API/Message/ParameterDescriptorMessages.stub.h"

namespace Quorvane {

namespace {

using ObjectStub = ZarnProtocolMessage::ObjectService_Stub;
using DescriptorStub = ZarnProtocolMessage::ParameterDescriptorService_Stub;

// The lookup by path and the registration both take the root's key from here, so "" and "|" share
// one entry of the path index.
std::string KeyOf(const std::string& path)
{
    return path.empty() ? std::string("|") : path;
}

// The pointer owns nothing. Callers pass the temporary of GetStubs() inside the call expression,
// and that temporary lives until the call has returned, so a join made meanwhile cannot take the
// stub away.
ObjectStub* ObjectStubOf(const std::shared_ptr<Client::Stubs>& stubs)
{
    return stubs ? stubs->object.get() : nullptr;
}

// The answers of the bulk requests are parsed into an arena whose first
// block is part of the caller's frame: a folder's digests and texts take no
// allocation of their own, a larger answer a few growing blocks, all freed
// at once.
class AnswerArena {
public:
    // The arena points into this object's own block, so a copy would parse into the memory of
    // another frame; hence the deleted copy operations.
    AnswerArena() : mArena(Options(mFirstBlock, sizeof mFirstBlock)) {}
    AnswerArena(const AnswerArena&) = delete;
    AnswerArena& operator=(const AnswerArena&) = delete;

    // The arena owns the message: it must not be deleted, and references to it or to its digests
    // end with this object.
    template <class Message>
    Message& Make()
    {
        return *google::protobuf::Arena::CreateMessage<Message>(&mArena);
    }

private:
    // Static because it runs while mArena is still being constructed. Blocks beyond the first
    // start at 16384 bytes and grow to at most 262144.
    static google::protobuf::ArenaOptions Options(char* block, std::size_t size)
    {
        google::protobuf::ArenaOptions options;
        options.initial_block = block;
        options.initial_block_size = size;
        options.start_block_size = 16 * 1024;
        options.max_block_size = 256 * 1024;
        return options;
    }

    // Declared before mArena, so that it is destroyed after the arena that uses it. It takes 16
    // KiB of the caller's stack.
    alignas(16) char mFirstBlock[16 * 1024];
    google::protobuf::Arena mArena;
};

} // namespace

// ----- Lookups. -----

ObjectReference Client::TakeCached(RemoteObject* proxy)
{
    // The check for a dead proxy and the new reference happen under one lock, so the last release
    // cannot fall between them.
    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    if (proxy == nullptr || proxy->IsDead())
        return ObjectReference();
    return ObjectReference(proxy);
}

RemoteObject* Client::FindCachedObjectById(std::int64_t objectId)
{
    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    const auto found = mIdCache.find(objectId);
    if (found == mIdCache.end())
        return nullptr;
    RemoteObject* proxy = found->second;
    if (!proxy->IsValid() || proxy->IsDead()) {
        // A lookup also cleans up: an invalid or dead proxy leaves all the indexes here, and the
        // caller goes on as if nothing had been cached.
        RemoveRemoteObject(proxy);
        // RemoveRemoteObject erases by the id noted in the proxy, this by the id searched for, in
        // case the two differ. It goes by key because the iterator may be gone already.
        mIdCache.erase(objectId);
        return nullptr;
    }
    return proxy;
}

RemoteObject* Client::FindCachedObjectByPath(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    const auto found = mPathIndex.find(KeyOf(path));
    if (found == mPathIndex.end())
        return nullptr;
    RemoteObject* proxy = found->second;
    if (!proxy->IsValid() || proxy->IsDead()) {
        // This also erases the entry just found, since the proxy notes the key of every path entry
        // it holds.
        RemoveRemoteObject(proxy);
        return nullptr;
    }
    return proxy;
}

// Shared by the lookups by id and by path: `find` is the member function that searches the cache,
// and `key` serves both for that search and for making the proxy. When not connected the answer is
// null, even for a proxy that is cached.
template <class Find, class Key>
ObjectReference Client::CachedOrNewProxy(Find find, const Key& key)
{
    if (!IsConnected())
        return ObjectReference();
    {
        // The search and the new reference stay under one hold of the mutex; it is recursive, so
        // `find` and TakeCached may lock it again.
        std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
        if (RemoteObject* cached = (this->*find)(key))
            if (ObjectReference reference = TakeCached(cached))
                return reference;
    }
    // The proxy is made with the directory mutex free, so a slow server does not block other
    // lookups. Two threads that miss together may therefore each make one; the last to register
    // gets the cache entries. The reference is taken at once, so the early return below releases
    // an invalid proxy.
    ObjectReference reference(new RemoteObject(*this, key));
    auto* proxy = static_cast<RemoteObject*>(reference.Get());
    if (!proxy->IsValid())
        return ObjectReference();
    // Filed under the path the proxy reports, which can differ from the key it was asked by.
    RegisterRemoteObject(proxy->GetFullPath(), proxy);
    return reference;
}

ObjectReference Client::GetObject(std::int64_t objectId)
{
    return CachedOrNewProxy(&Client::FindCachedObjectById, objectId);
}

ObjectReference Client::GetRemoteObject(const std::string& path)
{
    return CachedOrNewProxy(&Client::FindCachedObjectByPath, KeyOf(path));
}

// The server turns the path into an id first, so a proxy cached under another path is still found.
// The price is a GetID request on every call, cached or not.
ObjectReference Client::GetObjectByPath(const std::string& path)
{
    return GetObject(GetObjectId(path));
}

std::int64_t Client::GetObjectId(const std::string& path)
{
    ZarnProtocolMessage::GetIDRequest request;
    request.set_object_path(path);
    ZarnProtocolMessage::GetIDResponse response;
    if (!CallStubOk(ObjectStubOf(GetStubs()), &ObjectStub::GetID, request, response, GetRequestTimeout()))
        return 0;
    return response.object_id();
}

// ----- Registration. -----

void Client::IndexPath(const std::string& key, RemoteObject* proxy)
{
    // Proxies note the address of the entry's key, not a copy. An unordered_map keeps its elements
    // in place when it rehashes, so the address holds until the entry is erased; whoever erases an
    // entry must drop the note too.
    const auto [entry, inserted] = mPathIndex.try_emplace(key, proxy);
    RemoteObject::DirectoryPathList& paths = proxy->DirectoryPaths();
    if (!inserted) {
        if (entry->second == proxy) {
            // Registering the same path again must not note the key twice.
            if (!paths.Contains(&entry->first))
                paths.Add(&entry->first);
            return;
        }
        // The entry passes to this proxy (kept in place).
        entry->second->DirectoryPaths().Remove(&entry->first);
        entry->second = proxy;
    }
    paths.Add(&entry->first);
}

// The keys noted in the proxy lead straight to its entries, without a walk over the whole index.
// The notes point into those entries, so they are cleared as soon as the entries are gone.
void Client::UnindexPaths(RemoteObject* proxy)
{
    proxy->DirectoryPaths().ForEach([&](const std::string* key) {
        const auto entry = mPathIndex.find(*key);
        if (entry != mPathIndex.end() && entry->second == proxy)
            mPathIndex.erase(entry);
    });
    proxy->DirectoryPaths().Clear();
}

void Client::UnindexPath(const std::string& key)
{
    const auto entry = mPathIndex.find(key);
    if (entry == mPathIndex.end())
        return;
    // The note goes first: it points at the key inside the entry that the next line erases.
    entry->second->DirectoryPaths().Remove(&entry->first);
    mPathIndex.erase(entry);
}

// Appends to the slots the proxy already has, so an earlier filing must be undone with
// UnindexAncestors before. The mutex must be held.
void Client::IndexAncestors(RemoteObject* proxy)
{
    std::vector<RemoteObject::AncestorSlot>& slots = proxy->DirectoryAncestors();
    proxy->VisitParentIds([&](const std::vector<std::int64_t>& ancestors) {
        slots.reserve(slots.size() + ancestors.size());
        for (const std::int64_t ancestor : ancestors) {
            std::vector<RemoteObject*>& below = mAncestorIndex[ancestor];
            // The size before the push is the place the proxy gets: in a list of three it notes
            // index 3.
            slots.push_back({ancestor, below.size()});
            below.push_back(proxy);
        }
    });
}

// Takes constant time per list, apart from the search of the moved proxy's own slots. Example: in
// [A, B, C], removing A at 0 moves C there, changes C's note from 2 to 0 and leaves [C, B].
void Client::UnindexAncestors(RemoteObject* proxy)
{
    std::vector<RemoteObject::AncestorSlot>& slots = proxy->DirectoryAncestors();
    // Each slot is copied when its turn comes. If this proxy was the one moved, its later slot has
    // been corrected by then: for [P, P] the first round turns the note 1 into 0, and the second
    // removes index 0.
    for (const RemoteObject::AncestorSlot slot : slots) {
        const auto found = mAncestorIndex.find(slot.ancestor);
        if (found == mAncestorIndex.end())
            continue;
        std::vector<RemoteObject*>& below = found->second;
        // Cannot wrap below zero, because a list that becomes empty is erased at once.
        const std::size_t last = below.size() - 1;
        if (slot.index > last || below[slot.index] != proxy)
            continue;
        // The last proxy of the list moves into the gap and notes its new
        // place (it may be this proxy again, filed twice under one id).
        if (slot.index != last) {
            RemoteObject* moved = below[last];
            below[slot.index] = moved;
            for (RemoteObject::AncestorSlot& other : moved->DirectoryAncestors())
                if (other.ancestor == slot.ancestor && other.index == last) {
                    other.index = slot.index;
                    break;
                }
        }
        below.pop_back();
        if (below.empty())
            mAncestorIndex.erase(found);
    }
    slots.clear();
}

void Client::ClearDirectoryIndexes()
{
    // Proxies that callers hold outlive the teardown: they must not keep
    // notes of entries that are gone.
    for (const auto& [id, proxy] : mIdCache) {
        proxy->SetDirectoryId(0);
        proxy->DirectoryPaths().Clear();
        proxy->DirectoryAncestors().clear();
    }
    // The indexes are walked one by one because a proxy may be in one and not in another, for
    // example after a newer proxy took over its id. Clearing twice does no harm.
    for (const auto& [key, proxy] : mPathIndex) {
        proxy->DirectoryPaths().Clear();
        proxy->DirectoryAncestors().clear();
    }
    for (const auto& [ancestor, below] : mAncestorIndex)
        for (RemoteObject* proxy : below) {
            proxy->DirectoryPaths().Clear();
            proxy->DirectoryAncestors().clear();
        }
    mIdCache.clear();
    mAncestorIndex.clear();
    mPathIndex.clear();
}

// Also serves to register a proxy again after its id or ancestors changed. Paths registered
// earlier stay, so one proxy can be found under several. An id or path held by another proxy
// passes to this one; that proxy lives on with its holders but is no longer found there.
void Client::RegisterRemoteObject(const std::string& path, RemoteObject* proxy)
{
    if (proxy == nullptr || !proxy->IsValid())
        return;
    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    // Built once, so that the key can be a reference and an ordinary path is not copied.
    static const std::string kRootKey = KeyOf("");
    const std::string& key = path.empty() ? kRootKey : path;
    const std::int64_t id = static_cast<std::int64_t>(proxy->GetID());
    const std::int64_t previous = proxy->GetDirectoryId();
    // The old id's entry goes only if it still names this proxy, since another may have taken that
    // id over.
    if (previous != 0 && previous != id) {
        const auto stale = mIdCache.find(previous);
        if (stale != mIdCache.end() && stale->second == proxy)
            mIdCache.erase(stale);
    }
    mIdCache[id] = proxy;
    proxy->SetDirectoryId(id);
    IndexPath(key, proxy);
    // Under the ancestors of its digest now, and no longer under those of
    // an earlier one.
    UnindexAncestors(proxy);
    IndexAncestors(proxy);
}

// Takes the proxy out of the directory but does not delete it or drop a reference. Calling it
// again changes nothing, as the notes it works from are empty by then.
void Client::RemoveRemoteObject(RemoteObject* proxy)
{
    if (proxy == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    UnindexPaths(proxy);
    // By the id it was cached under: a proxy turned invalid answers id 0.
    const auto cached = mIdCache.find(proxy->GetDirectoryId());
    if (cached != mIdCache.end() && cached->second == proxy)
        mIdCache.erase(cached);
    proxy->SetDirectoryId(0);
    UnindexAncestors(proxy);
}

void Client::ForgetDescendants(std::int64_t objectId)
{
    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    // Works on a copy, because RemoveRemoteObject reorders the index's list and erases it when it
    // runs empty.
    std::vector<RemoteObject*> below;
    const auto found = mAncestorIndex.find(objectId);
    if (found != mAncestorIndex.end())
        below = found->second;
    for (RemoteObject* proxy : below)
        RemoveRemoteObject(proxy);
}

// The object's own path changes in its last part: "|A|B" renamed to "C" becomes "|A|C". The
// descendants are rewritten even when the object itself has no cached proxy.
void Client::RewriteRenamedObject(std::int64_t objectId, const std::string& newName)
{
    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    if (RemoteObject* proxy = FindCachedObjectById(objectId)) {
        const std::string path = proxy->GetFullPath();
        const std::size_t last = path.rfind('|');
        if (last != std::string::npos) {
            const std::string newPath = path.substr(0, last + 1) + newName;
            proxy->SetFullPath(newPath);
            // Another proxy still filed under the new path loses that entry, then the renamed one
            // loses all its old ones, so that it ends up under the new path alone.
            UnindexPath(newPath);
            UnindexPaths(proxy);
            IndexPath(newPath, proxy);
        }
    }
    RewriteDescendantPaths(objectId, newName);
}

// Works in two steps: the new paths are worked out while the index stays untouched, then the
// entries are exchanged. Names already rewritten are recognised and skipped, so a repeated call is
// harmless.
void Client::RewriteDescendantPaths(std::int64_t objectId, const std::string& newName)
{
    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    std::string oldPrefix;
    std::string newPrefix;
    std::vector<std::pair<RemoteObject*, std::string>> noted;

    // The prefixes of one proxy below the renamed object: false when its
    // path needs nothing (too short, or the ancestor already has the name).
    auto prefixesOf = [&](RemoteObject* proxy, const std::string& path) {
        oldPrefix.clear();
        newPrefix.clear();
        const std::vector<std::int64_t> parents = proxy->GetParentIds();
        const auto position = std::find(parents.begin(), parents.end(), objectId);
        if (position == parents.end())
            return false;
        // The nearest parent counts as 0, and so does the last separator. For "|A|B|C" and B, k is
        // 0: separatorK is 4 and separatorNext is 2, with "B" between them. Renaming B to "X"
        // gives the prefixes "|A|B|" and "|A|X|".
        const std::size_t k = static_cast<std::size_t>(position - parents.begin());
        std::size_t separatorK = std::string::npos;
        std::size_t separatorNext = std::string::npos;
        std::size_t count = 0;
        for (std::size_t i = path.size(); i-- > 0;) {
            if (path[i] != '|')
                continue;
            if (count == k)
                separatorK = i;
            else if (count == k + 1) {
                separatorNext = i;
                break;
            }
            ++count;
        }
        if (separatorK == std::string::npos || separatorNext == std::string::npos)
            return false;
        // The prefixes are still empty here, so after a false answer the loop below works them out
        // afresh for the next proxy.
        if (path.compare(separatorNext + 1, separatorK - separatorNext - 1, newName) == 0)
            return false;
        oldPrefix = path.substr(0, separatorK + 1);
        newPrefix = path.substr(0, separatorNext + 1) + newName + "|";
        return true;
    };

    const auto found = mAncestorIndex.find(objectId);
    // Gives both branches of the conditional an lvalue, so the index's list is walked without a
    // copy.
    const std::vector<RemoteObject*> none;
    for (RemoteObject* proxy : found != mAncestorIndex.end() ? found->second : none) {
        const std::string path = proxy->GetFullPath();
        // Proxies below one object mostly share its prefix, so the last pair is tried first;
        // parent ids are read only when neither prefix fits.
        if (!newPrefix.empty()) {
            if (path.compare(0, newPrefix.size(), newPrefix) == 0)
                continue;
            if (path.compare(0, oldPrefix.size(), oldPrefix) != 0 && !prefixesOf(proxy, path))
                continue;
        } else if (!prefixesOf(proxy, path)) {
            continue;
        }
        noted.emplace_back(proxy, newPrefix + path.substr(oldPrefix.size()));
    }
    // All old entries of the group go before the first new one is made, so no outdated path is
    // left among them.
    for (const auto& [proxy, path] : noted)
        UnindexPaths(proxy);
    for (const auto& [proxy, path] : noted) {
        UnindexPath(path);
        IndexPath(path, proxy);
        proxy->SetFullPath(path);
    }
}

// ----- Bulk requests. -----

template <class Digests>
void Client::PrefetchDescriptorsOf(const Digests& digests,
                                   std::vector<std::shared_ptr<RemoteParameterDescriptor>>& kept)
{
    // Id 0 means that the digest has no descriptor. A single descriptor is not fetched ahead,
    // since a request for one would save nothing.
    std::vector<std::int64_t> ids;
    for (const auto& digest : digests)
        if (digest.value_descriptor_id() != 0)
            ids.push_back(digest.value_descriptor_id());
    if (ids.size() >= 2)
        PrefetchParameterDescriptors(ids, kept);
}

// Fills `objects` in step with `paths`. Cached proxies are used first and the rest asked for in
// one request. True does not promise that every entry is set: an object the server has no id for
// stays null. With a single path, though, a null result gives false.
bool Client::GetMultipleDigests(const std::vector<std::string>& paths, std::vector<ObjectReference>& objects)
{
    objects.clear();
    if (paths.empty())
        return true;
    if (paths.size() == 1) {
        objects.push_back(GetRemoteObject(paths.front()));
        return static_cast<bool>(objects.front());
    }
    objects.resize(paths.size());
    ZarnProtocolMessage::GetMultipleDigestsRequest request;
    // Per path asked, the places in `paths` that want it. For {"a", "b", "a"} with nothing cached
    // the request holds a and b, and the positions are {0, 2} and {1}.
    std::vector<std::vector<std::size_t>> positions;
    std::map<std::string, std::size_t> entryOfText;
    {
        std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
        for (std::size_t u = 0; u < paths.size(); ++u) {
            if (RemoteObject* cached = FindCachedObjectByPath(paths[u])) {
                if ((objects[u] = TakeCached(cached)))
                    continue;
            }
            const auto known = entryOfText.find(paths[u]);
            if (known != entryOfText.end()) {
                positions[known->second].push_back(u);
                continue;
            }
            entryOfText.emplace(paths[u], positions.size());
            request.add_object_path()->set_path(paths[u]);
            positions.push_back({u});
        }
    }
    if (positions.empty())
        return true;
    AnswerArena arena;
    auto& response = arena.Make<ZarnProtocolMessage::GetMultipleDigestsResponse>();
    if (!CallStubOk(ObjectStubOf(GetStubs()), &ObjectStub::GetMultipleDigests, request, response,
                    GetRequestTimeout()))
        return false;
    // Declared before the lock, so these descriptors are let go after the directory mutex is free;
    // until then they stay alive for the proxies made below.
    std::vector<std::shared_ptr<RemoteParameterDescriptor>> kept;
    PrefetchDescriptorsOf(response.digest(), kept);

    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    // Answers are matched to requests by order. A shorter answer leaves the remaining places null,
    // and surplus digests are ignored.
    const std::size_t used = std::min(positions.size(), static_cast<std::size_t>(response.digest_size()));
    for (std::size_t i = 0; i < used; ++i) {
        const auto& digest = response.digest(static_cast<int>(i));
        if (digest.object_id() == 0)
            continue;
        ObjectReference reference(new RemoteObject(*this, digest));
        auto* proxy = static_cast<RemoteObject*>(reference.Get());
        if (!proxy->IsValid())
            return false;
        // Filed under the text the caller used, so the same text hits the cache next time.
        RegisterRemoteObject(paths[positions[i].front()], proxy);
        for (const std::size_t u : positions[i])
            objects[u] = reference;
    }
    return true;
}

// Does not look in the cache: each digest gets a new proxy, which takes over the cache entries of
// its id and path. Digests with id 0 are left out, so the list can be shorter than the answer. On
// an invalid proxy it stops with false and keeps those already added.
bool Client::GetDeepDigest(const std::string& path, std::vector<ObjectReference>& objects)
{
    objects.clear();
    ZarnProtocolMessage::GetDeepDigestRequest request;
    request.mutable_object_path()->set_path(path);
    AnswerArena arena;
    auto& response = arena.Make<ZarnProtocolMessage::GetDeepDigestResponse>();
    if (!CallStubOk(ObjectStubOf(GetStubs()), &ObjectStub::GetDeepDigest, request, response, GetRequestTimeout()))
        return false;
    std::vector<std::shared_ptr<RemoteParameterDescriptor>> kept;
    PrefetchDescriptorsOf(response.digest(), kept);

    std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
    for (const auto& digest : response.digest()) {
        if (digest.object_id() == 0)
            continue;
        ObjectReference reference(new RemoteObject(*this, digest));
        auto* proxy = static_cast<RemoteObject*>(reference.Get());
        if (!proxy->IsValid())
            return false;
        // The proxy's own full path: the digest's.
        RegisterRemoteObject(digest.full_path(), proxy);
        objects.push_back(std::move(reference));
    }
    return true;
}

bool Client::CollectModulationTargets(std::int64_t objectId, std::vector<ObjectReference>& targets)
{
    ZarnProtocolMessage::CollectModulationTargetsRequest request;
    request.mutable_object_path()->set_id(objectId);
    AnswerArena arena;
    auto& response = arena.Make<ZarnProtocolMessage::CollectModulationTargetsResponse>();
    if (!CallStubOk(ObjectStubOf(GetStubs()), &ObjectStub::CollectModulationTargets, request, response,
                    GetRequestTimeout()))
        return false;
    std::vector<std::shared_ptr<RemoteParameterDescriptor>> kept;
    PrefetchDescriptorsOf(response.digest(), kept);
    for (const auto& digest : response.digest()) {
        {
            std::lock_guard<std::recursive_mutex> lock(mDirectoryMutex);
            if (RemoteObject* cached = FindCachedObjectById(digest.object_id())) {
                if (ObjectReference reference = TakeCached(cached)) {
                    targets.push_back(std::move(reference));
                    continue;
                }
            }
        }
        auto* proxy = new RemoteObject(*this, digest);
        // No reference has been taken yet, so an invalid proxy is deleted directly; a valid one
        // gets its first reference from the list.
        if (!proxy->IsValid()) {
            delete proxy;
            continue;
        }
        targets.emplace_back(proxy);
    }
    return true;
}

// Takes paths as text or as object pointers; the type of the elements decides at compile time
// which field is sent. A null object or source is sent as id 0 instead of being skipped, so the
// values keep the order of the arguments.
template <class Paths>
bool Client::RequestModulatedValues(const Paths& paths, std::vector<float>& values,
                                    const std::vector<ModulationSource>& sources, std::vector<float>& sourceValues)
{
    ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest request;
    for (const auto& path : paths) {
        if constexpr (std::is_same_v<std::decay_t<decltype(path)>, std::string>)
            request.add_object_path()->set_path(path);
        else
            request.add_object_path()->set_id(path != nullptr ? static_cast<std::int64_t>(path->GetID()) : 0);
    }
    for (const ModulationSource& source : sources) {
        auto* specifier = request.add_mod_source_specifier();
        specifier->mutable_reference_path()->set_id(source.object ? static_cast<std::int64_t>(source.object->GetID())
                                                                  : 0);
        specifier->set_mod_source(source.source);
    }
    values.clear();
    sourceValues.clear();
    ZarnProtocolMessage::GetModulatedValuesAndSourcesResponse response;
    // Values are matched by position alone, so the counts must agree exactly: 3 paths and 2
    // sources need 3 and 2 values. Otherwise both lists stay empty and the answer is false.
    if (!CallStubOk(ObjectStubOf(GetStubs()), &ObjectStub::GetModulatedValuesAndSources, request, response,
                    GetRequestTimeout())
        || response.object_value_size() != request.object_path_size()
        || response.mod_source_value_size() != request.mod_source_specifier_size())
        return false;
    values.assign(response.object_value().begin(), response.object_value().end());
    sourceValues.assign(response.mod_source_value().begin(), response.mod_source_value().end());
    return true;
}

bool Client::GetModulatedValues(const std::vector<Object*>& objects, std::vector<float>& values)
{
    std::vector<float> unused;
    return RequestModulatedValues(objects, values, {}, unused);
}

bool Client::GetModulatedValuesAndSources(const std::vector<std::string>& paths, std::vector<float>& values,
                                          std::vector<ModulationSource> sources, std::vector<float>& sourceValues)
{
    return RequestModulatedValues(paths, values, sources, sourceValues);
}

bool Client::GetModulatedValuesAndSources(const std::vector<Object*>& objects, std::vector<float>& values,
                                          std::vector<ModulationSource> sources, std::vector<float>& sourceValues)
{
    return RequestModulatedValues(objects, values, sources, sourceValues);
}

// The server answers with an object id only; GetObject then gives the cached proxy or makes one.
ObjectReference Client::GetProgramFromPool(std::int64_t poolId)
{
    ZarnProtocolMessage::GetProgramFromPoolRequest request;
    request.set_pool_id(poolId);
    ZarnProtocolMessage::GetProgramFromPoolResponse response;
    if (!CallStubOk(ObjectStubOf(GetStubs()), &ObjectStub::GetProgramFromPool, request, response,
                    GetRequestTimeout()))
        return ObjectReference();
    return GetObject(response.object_id());
}

ObjectReference Client::GetPerformanceFromPool(std::int64_t poolId)
{
    ZarnProtocolMessage::GetPerformanceFromPoolRequest request;
    request.set_pool_id(poolId);
    ZarnProtocolMessage::GetPerformanceFromPoolResponse response;
    if (!CallStubOk(ObjectStubOf(GetStubs()), &ObjectStub::GetPerformanceFromPool, request, response,
                    GetRequestTimeout()))
        return ObjectReference();
    return GetObject(response.object_id());
}

// ----- Descriptors. -----

// The kept descriptors that a lookup lets go wait in mDescriptorsLetGo for
// the client thread (DeleteScheduledObjects): a lookup may run under the
// directory mutex, where no descriptor should end.

std::shared_ptr<RemoteParameterDescriptor> Client::GetParameterDescriptor(std::int64_t descriptorId)
{
    // The join's number is read together with the miss and compared again after the fetch, to
    // notice a teardown in between.
    std::uint64_t join = 0;
    {
        std::lock_guard<std::mutex> lock(mDescriptorMutex);
        if (std::shared_ptr<RemoteParameterDescriptor> live =
                mDescriptors.Find(descriptorId, mKeepDescriptors, mDescriptorsLetGo))
            return live;
        join = mDescriptorJoin;
    }
    // Made outside the mutex because this asks the server. The caller gets the descriptor even
    // when it is not stored.
    auto descriptor = std::make_shared<RemoteParameterDescriptor>(*this, descriptorId);
    std::lock_guard<std::mutex> lock(mDescriptorMutex);
    // One fetched across a teardown belongs to no join's map.
    if (join == mDescriptorJoin)
        mDescriptors.Store(descriptorId, descriptor, mKeepDescriptors, mDescriptorsLetGo);
    return descriptor;
}

// Live descriptors go to the caller at once, the others are asked for together. When the request
// fails nothing is reported: the caller holds what was live, and the missing ones are left to
// later lookups.
void Client::PrefetchParameterDescriptors(const std::vector<std::int64_t>& descriptorIds,
                                          std::vector<std::shared_ptr<RemoteParameterDescriptor>>& descriptors)
{
    ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsRequest request;
    std::vector<std::int64_t> asked;
    std::uint64_t join = 0;
    {
        std::lock_guard<std::mutex> lock(mDescriptorMutex);
        join = mDescriptorJoin;
        for (const std::int64_t id : descriptorIds) {
            // Asks once for an id that several digests share: for {5, 9, 5} with 9 alive the
            // request holds just 5.
            if (std::find(asked.begin(), asked.end(), id) != asked.end())
                continue;
            // A live descriptor is kept for the caller, so that it cannot go
            // before the caller's proxies take it; one whose last holder
            // went (its entry not yet forgotten) is asked again here rather
            // than alone later.
            if (std::shared_ptr<RemoteParameterDescriptor> live =
                    mDescriptors.Find(id, mKeepDescriptors, mDescriptorsLetGo)) {
                descriptors.push_back(std::move(live));
                continue;
            }
            asked.push_back(id);
            request.add_value_descriptor_id(id);
        }
    }
    if (asked.empty())
        return;
    const std::shared_ptr<Stubs> stubs = GetStubs();
    AnswerArena arena;
    auto& response = arena.Make<ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsResponse>();
    if (!CallStubOk(stubs ? stubs->parameterDescriptor.get() : nullptr, &DescriptorStub::GetMultipleDigests,
                    request, response, GetRequestTimeout()))
        return;
    const std::size_t used = std::min(asked.size(), static_cast<std::size_t>(response.digest_size()));
    // The caller's vector may already hold descriptors, its own or live ones from above; those
    // from here on are new and need storing.
    const std::size_t first = descriptors.size();
    for (std::size_t i = 0; i < used; ++i) {
        const auto& digest = response.digest(static_cast<int>(i));
        if (digest.result() != ZarnProtocolMessage::RESULT_OK)
            continue;
        descriptors.push_back(std::make_shared<RemoteParameterDescriptor>(*this, asked[i], digest));
    }
    std::lock_guard<std::mutex> lock(mDescriptorMutex);
    if (join != mDescriptorJoin)
        return;
    for (std::size_t i = first; i < descriptors.size(); ++i)
        mDescriptors.Store(descriptors[i]->GetDescriptorId(), descriptors[i], mKeepDescriptors, mDescriptorsLetGo);
}

void Client::ForgetParameterDescriptor(std::int64_t descriptorId, const RemoteParameterDescriptor*)
{
    std::lock_guard<std::mutex> lock(mDescriptorMutex);
    mDescriptors.ForgetExpired(descriptorId);
}

void Client::SetDescriptorRetention(std::size_t count)
{
    // Declared before the lock and so destroyed after it: the descriptors end with the mutex free.
    // It is not recursive, and ForgetParameterDescriptor locks it too.
    RemoteDescriptorCache::Released released;
    std::lock_guard<std::mutex> lock(mDescriptorMutex);
    mDescriptors.SetLimit(count, released);
}

std::size_t Client::GetDescriptorRetention()
{
    std::lock_guard<std::mutex> lock(mDescriptorMutex);
    return mDescriptors.GetLimit();
}

void Client::DropKeptDescriptors()
{
    RemoteDescriptorCache::Released released;
    std::lock_guard<std::mutex> lock(mDescriptorMutex);
    mDescriptors.DropKept(released);
}

void Client::ReleaseDescriptorsLetGo()
{
    RemoteDescriptorCache::Released released;
    std::lock_guard<std::mutex> lock(mDescriptorMutex);
    // The swap empties the member under the mutex, while the descriptors themselves end after the
    // unlock.
    released.swap(mDescriptorsLetGo);
}

void Client::AddParameterDescriptorRemappings(const std::shared_ptr<ParameterDescriptorRemappingSet>& set)
{
    // A null set or one already present is ignored, so it keeps its first place in the search
    // order.
    if (set && std::find(mRemappingSets.begin(), mRemappingSets.end(), set) == mRemappingSets.end()) {
        mRemappingSets.push_back(set);
        // A descriptor looks its remapping up when it loads: the kept ones
        // go, so that the next lookups make descriptors that see the set.
        DropKeptDescriptors();
    }
}

void Client::RemoveParameterDescriptorRemappings(const std::shared_ptr<ParameterDescriptorRemappingSet>& set)
{
    // A set that was not added changes nothing and leaves the kept descriptors alone.
    const auto found = std::find(mRemappingSets.begin(), mRemappingSets.end(), set);
    if (found != mRemappingSets.end()) {
        mRemappingSets.erase(found);
        DropKeptDescriptors();
    }
}

std::shared_ptr<ParameterDescriptorRemapping> Client::FindParameterDescriptorRemapping(
    const std::string& descriptorName)
{
    // The first set that knows the name wins, so one added earlier hides the same name in later
    // ones.
    for (const auto& set : mRemappingSets)
        if (std::shared_ptr<ParameterDescriptorRemapping> remapping = set->Find(descriptorName))
            return remapping;
    return nullptr;
}

} // namespace Quorvane
