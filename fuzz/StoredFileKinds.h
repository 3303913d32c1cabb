#pragma once

// The stored messages the stored-file fuzzer and its seeds know: every
// storage type name of the sound library's file kinds, the two preferences
// messages and the bare metadata file, each with the generated message of
// that name and its current version. Kind k of an input is its first byte
// modulo the count.

#include <cstddef>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "Storage/SoundFileKinds.h"

namespace Quorvane::Fuzzing {

struct StoredMessageKind {
    std::string type;
    int version = 0;
    const google::protobuf::Message* prototype = nullptr;
};

inline const std::vector<StoredMessageKind>& GetStoredMessageKinds()
{
    static const std::vector<StoredMessageKind> kinds = [] {
        std::vector<std::string> names = {"SystemPreferences", "SoundLibraryPreferences", "ObjectInfo"};
        for (const SoundFileKind& kind : GetSoundFileKinds()) {
            for (std::string_view name : kind.storageTypeNames) {
                if (!name.empty())
                    names.emplace_back(name);
            }
        }
        std::vector<StoredMessageKind> found;
        const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
        for (const std::string& name : names) {
            const google::protobuf::Descriptor* descriptor = pool->FindMessageTypeByName("ZarnProtocolMessage." + name);
            if (descriptor == nullptr)
                continue;
            StoredMessageKind kind;
            kind.type = name;
            kind.prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
            if (const google::protobuf::EnumValueDescriptor* current = descriptor->FindEnumValueByName("CURRENT_VERSION"))
                kind.version = current->number();
            found.push_back(kind);
        }
        return found;
    }();
    return kinds;
}

inline const StoredMessageKind& GetStoredMessageKind(unsigned char selector)
{
    const std::vector<StoredMessageKind>& kinds = GetStoredMessageKinds();
    return kinds[selector % kinds.size()];
}

} // namespace Quorvane::Fuzzing
