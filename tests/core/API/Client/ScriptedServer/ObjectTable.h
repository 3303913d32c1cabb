#pragma once

// Scripted objects for the scripted server: digests of objects and
// descriptors, and a table that answers the object and descriptor services
// from them. Tests only.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "core/API/Client/ScriptedServer/ScriptedServer.h"

namespace Quorvane::Testing {

// A digest of a scripted object: its id, name, full path and parent ids
// (direct parent first), and its children.
inline ZarnProtocolMessage::GetDigestResponse Digest(std::int64_t id, const std::string& name,
                                                     const std::string& fullPath,
                                                     const std::vector<std::int64_t>& parents = {},
                                                     const std::vector<std::int64_t>& children = {})
{
    ZarnProtocolMessage::GetDigestResponse digest;
    digest.set_result(ZarnProtocolMessage::RESULT_OK);
    digest.set_object_id(id);
    digest.set_name(name);
    digest.set_full_path(fullPath);
    digest.set_enabled(true);
    for (const std::int64_t parent : parents)
        digest.add_parent_id(parent);
    for (const std::int64_t child : children)
        digest.add_child_id(child);
    return digest;
}

// The same with an int value described by descriptor `descriptorId`.
inline ZarnProtocolMessage::GetDigestResponse ValueDigest(std::int64_t id, const std::string& name,
                                                          const std::string& fullPath, std::int64_t descriptorId,
                                                          std::int32_t value, const std::string& text,
                                                          const std::vector<std::int64_t>& parents = {})
{
    ZarnProtocolMessage::GetDigestResponse digest = Digest(id, name, fullPath, parents);
    digest.mutable_value()->set_int_value(value);
    digest.set_value_as_text(text);
    digest.set_value_descriptor_id(descriptorId);
    digest.set_value_editable(true);
    return digest;
}

// A numeric-int descriptor digest from `minimum` to `maximum`.
inline ZarnProtocolMessage::GetParameterDescriptorDigestResponse IntDescriptorDigest(const std::string& name,
                                                                                   std::int32_t minimum,
                                                                                   std::int32_t maximum)
{
    ZarnProtocolMessage::GetParameterDescriptorDigestResponse digest;
    digest.set_result(ZarnProtocolMessage::RESULT_OK);
    auto* descriptor = digest.mutable_value_descriptor();
    descriptor->set_name(name);
    descriptor->set_type(ZarnProtocolMessage::ParameterDescriptor::NUMERIC_INT);
    descriptor->mutable_min_value()->set_int_value(minimum);
    descriptor->mutable_max_value()->set_int_value(maximum);
    return digest;
}

// Scripts the object service of a server with a table of digests: GetDigest
// by id or path, GetMultipleDigests, and the descriptor service with a
// table of descriptor digests.
class ObjectTable {
public:
    explicit ObjectTable(ScriptedServer& server);

    // Sets the server's handlers of those methods again (after a test
    // replaced one of them).
    void Script(ScriptedServer& server);

    void Add(const ZarnProtocolMessage::GetDigestResponse& digest);
    // Adds the descriptor digest of the id, or replaces the one it has.
    void AddDescriptor(std::int64_t id, const ZarnProtocolMessage::GetParameterDescriptorDigestResponse& digest);
    void Remove(std::int64_t id);

private:
    std::shared_ptr<std::mutex> mMutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<ZarnProtocolMessage::GetDigestResponse>> mDigests =
        std::make_shared<std::vector<ZarnProtocolMessage::GetDigestResponse>>();
    std::shared_ptr<std::vector<std::pair<std::int64_t, ZarnProtocolMessage::GetParameterDescriptorDigestResponse>>>
        mDescriptors = std::make_shared<
            std::vector<std::pair<std::int64_t, ZarnProtocolMessage::GetParameterDescriptorDigestResponse>>>();
};

} // namespace Quorvane::Testing
