/*
 * Answers the object and descriptor requests of a ScriptedServer from two lists in memory, which a
 * test may change at any time. Script installs handlers that look entries up by id or path and
 * build the response; an entry that is not found becomes a "no object" result, not an RPC error.
 * The handlers share the lists and their mutex with the table through shared pointers, so a later
 * Add or Remove shows in the next answer, and they keep working after the table itself is gone.
 */
#include "core/API/Client/ScriptedServer/ObjectTable.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace Quorvane::Testing {

namespace {

// An id decides alone when the path has one; the text path is compared only without it, and a path
// with neither matches nothing. The path "|" also finds the object whose full path is empty.
bool Matches(const ZarnProtocolMessage::GetDigestResponse& digest, const ZarnProtocolMessage::ObjectPath& path)
{
    if (path.has_id())
        return digest.object_id() == path.id();
    if (path.has_path())
        return digest.full_path() == path.path() || (path.path() == "|" && digest.full_path().empty());
    return false;
}

ZarnProtocolMessage::GetDigestResponse NoObject()
{
    ZarnProtocolMessage::GetDigestResponse digest;
    digest.set_result(ZarnProtocolMessage::RESULT_NO_OBJECT);
    return digest;
}

// Moved into the answer: a deep digest or a batch is not copied once more.
template <class Response>
ScriptedServer::Answer AnswerWith(Response&& response)
{
    ScriptedServer::Answer answer;
    // The decay strips the reference from the deduced type, so the shared message has the plain
    // response type for both temporaries and named values.
    answer.response = std::make_shared<std::decay_t<Response>>(std::forward<Response>(response));
    return answer;
}

} // namespace

ObjectTable::ObjectTable(ScriptedServer& server)
{
    Script(server);
}

void ObjectTable::Script(ScriptedServer& server)
{
    // Local copies of the shared pointers, for the lambdas to capture instead of this.
    auto mutex = mMutex;
    auto digests = mDigests;
    auto descriptors = mDescriptors;
    // Returns a copy made under the lock, so the answer can be built after the lock is released
    // while a test changes the list. The first match wins.
    auto find = [mutex, digests](const ZarnProtocolMessage::ObjectPath& path) {
        std::lock_guard<std::mutex> lock(*mutex);
        for (const auto& digest : *digests)
            if (Matches(digest, path))
                return digest;
        return NoObject();
    };
    server.SetHandler("ObjectService", "GetDigest", [find](const RecordedRequest& request) {
        return AnswerWith(find(request.As<ZarnProtocolMessage::GetDigestRequest>().object_path()));
    });
    server.SetHandler("ObjectService", "GetMultipleDigests", [find](const RecordedRequest& request) {
        ZarnProtocolMessage::GetMultipleDigestsResponse response;
        const auto asked = request.As<ZarnProtocolMessage::GetMultipleDigestsRequest>();
        // One digest for each path asked, in the same order: for ids 5, 9 and 7 with 9 unknown,
        // the second of three has the "no object" result.
        for (const auto& path : asked.object_path())
            *response.add_digest() = find(path);
        return AnswerWith(std::move(response));
    });
    server.SetHandler("ObjectService", "GetID", [find](const RecordedRequest& request) {
        // This request carries its path as plain text, so it is wrapped to go through the same
        // lookup. An unknown path leaves the id at its default, 0.
        ZarnProtocolMessage::ObjectPath path;
        path.set_path(request.As<ZarnProtocolMessage::GetIDRequest>().object_path());
        const auto digest = find(path);
        ZarnProtocolMessage::GetIDResponse response;
        response.set_result(digest.result());
        response.set_object_id(digest.object_id());
        return AnswerWith(std::move(response));
    });
    server.SetHandler("ObjectService", "GetDeepDigest", [find, mutex, digests](const RecordedRequest& request) {
        // Must come before the lock below: find takes the same mutex, which cannot be locked twice
        // by one thread.
        auto top = find(request.As<ZarnProtocolMessage::GetDeepDigestRequest>().object_path());
        ZarnProtocolMessage::GetDeepDigestResponse response;
        response.set_result(top.result());
        if (top.result() == ZarnProtocolMessage::RESULT_OK) {
            // Read before top is moved into the response.
            const std::int64_t topId = top.object_id();
            *response.add_digest() = std::move(top);
            std::lock_guard<std::mutex> lock(*mutex);
            // After the top object come those that name it anywhere among their parent ids, in
            // list order. A digest with parents 3 and 1 is part of the answer for 3 and for 1.
            for (const auto& digest : *digests)
                if (std::find(digest.parent_id().begin(), digest.parent_id().end(), topId) != digest.parent_id().end())
                    *response.add_digest() = digest;
        }
        return AnswerWith(std::move(response));
    });
    auto findDescriptor = [mutex, descriptors](std::int64_t id) {
        std::lock_guard<std::mutex> lock(*mutex);
        for (const auto& [known, digest] : *descriptors)
            if (known == id)
                return digest;
        ZarnProtocolMessage::GetParameterDescriptorDigestResponse missing;
        missing.set_result(ZarnProtocolMessage::RESULT_NO_OBJECT);
        return missing;
    };
    server.SetHandler("ParameterDescriptorService", "GetDigest", [findDescriptor](const RecordedRequest& request) {
        return AnswerWith(
            findDescriptor(request.As<ZarnProtocolMessage::GetParameterDescriptorDigestRequest>().value_descriptor_id()));
    });
    server.SetHandler("ParameterDescriptorService", "GetMultipleDigests",
                      [findDescriptor](const RecordedRequest& request) {
                          ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsResponse response;
                          const auto asked =
                              request.As<ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsRequest>();
                          for (const std::int64_t id : asked.value_descriptor_id())
                              *response.add_digest() = findDescriptor(id);
                          return AnswerWith(std::move(response));
                      });
}

void ObjectTable::Add(const ZarnProtocolMessage::GetDigestResponse& digest)
{
    std::lock_guard<std::mutex> lock(*mMutex);
    // An entry with the same id is dropped and the new one goes to the end, so an update also
    // changes its place in the order that lookups and deep digests follow.
    mDigests->erase(std::remove_if(mDigests->begin(), mDigests->end(),
                                   [&](const auto& known) { return known.object_id() == digest.object_id(); }),
                    mDigests->end());
    mDigests->push_back(digest);
}

void ObjectTable::AddDescriptor(std::int64_t id, const ZarnProtocolMessage::GetParameterDescriptorDigestResponse& digest)
{
    std::lock_guard<std::mutex> lock(*mMutex);
    for (auto& [known, existing] : *mDescriptors)
        if (known == id) {
            // Replaced in place, unlike Add, so the order of the list stays.
            existing = digest;
            return;
        }
    mDescriptors->emplace_back(id, digest);
}

void ObjectTable::Remove(std::int64_t id)
{
    std::lock_guard<std::mutex> lock(*mMutex);
    // An unknown id changes nothing. Objects that name the removed one as parent or child stay as
    // they are.
    mDigests->erase(std::remove_if(mDigests->begin(), mDigests->end(),
                                   [&](const auto& known) { return known.object_id() == id; }),
                    mDigests->end());
}

} // namespace Quorvane::Testing
