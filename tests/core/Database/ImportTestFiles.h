#pragma once

#include "Database/SoundList.pb.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "Storage/Uuid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane {

// Stored files for the import tests, made in memory.
namespace ImportTestFiles {

inline ZarnProtocolMessage::ObjectInfo MakeInfo(const Uuid& uuid, const std::string& name,
                                                std::uint64_t modified = 0, bool writeProtected = false)
{
    ZarnProtocolMessage::ObjectInfo info;
    info.set_uuid(uuid.ToBuffer());
    info.set_name(name);
    info.set_last_modified_unix_time(modified);
    info.set_write_protected(writeProtected);
    return info;
}

// A stored object of `type` whose object message is `body` (an ObjectInfo
// stands in for the object), with the metadata last.
inline std::string MakeObject(const std::string& type, const ZarnProtocolMessage::ObjectInfo& info,
                              const std::string& body = "body")
{
    ZarnProtocolMessage::ObjectInfo object;
    object.set_name(body);
    std::string bytes;
    EXPECT_TRUE(StoredFile::Serialize(bytes, type, 1, object, &info));
    return bytes;
}

inline std::string MakeSoundList(const ZarnProtocolMessage::ObjectInfo& info)
{
    ZarnProtocolMessage::SoundList list;
    list.set_name(info.name());
    std::string bytes;
    EXPECT_TRUE(StoredFile::Serialize(bytes, "SoundList", 0, list, &info));
    return bytes;
}

// A file that carries only an ObjectInfo.
inline std::string MakeMetadataOnly(const ZarnProtocolMessage::ObjectInfo& info)
{
    std::string bytes;
    EXPECT_TRUE(StoredFile::Serialize(bytes, "ObjectInfo", 0, info, nullptr));
    return bytes;
}

inline void AppendFrame(std::string& out, const std::string& message)
{
    const auto size = static_cast<std::uint32_t>(message.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    out += message;
}

// A maker collection file: one payload per entry, each a type and its
// serialised items.
inline std::string MakeCollectionFile(const std::vector<std::pair<std::string, std::vector<std::string>>>& payloads)
{
    ZarnProtocolMessage::FileInfo header = NewFileInfo();
    for (const auto& [type, items] : payloads)
        AddPayload(header, type, 1, static_cast<int>(items.size()));
    std::string bytes(StoredFile::kMagic);
    AppendFrame(bytes, header.SerializeAsString());
    for (const auto& payload : payloads) {
        for (const std::string& item : payload.second)
            AppendFrame(bytes, item);
    }
    return bytes;
}

} // namespace ImportTestFiles

} // namespace Quorvane
