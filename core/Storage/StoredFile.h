#pragma once

// The stored-object file: the magic "Zarn", then the FileInfo header, then
// the object's message, any further payloads and, when the file carries
// metadata, the ObjectInfo last; every message is preceded by its size as a
// four-byte little-endian integer.
//
// Reading checks the header before the object's message is touched, in this
// order: magic, header parses, format version 1, at least one payload (two
// when metadata is wanted), first payload's type and version equal to the
// reader's (an older and a newer version are refused alike), last payload
// "ObjectInfo" when metadata is wanted. Every refusal returns false.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
} // namespace google::protobuf

namespace ZarnProtocolMessage {
class FileInfo;
class ObjectInfo;
class PayloadInfo;
} // namespace ZarnProtocolMessage

namespace Quorvane {

class StoredFile {
public:
    static constexpr std::string_view kMagic = "Zarn";
    static constexpr std::string_view kObjectInfoType = "ObjectInfo";
    // Stored files are read into memory whole; anything larger is refused.
    static constexpr size_t kMaxFileSize = size_t(1) << 30;

    // What a reader expects of the first payload.
    struct Expected {
        std::string_view type;
        int version = 0;
    };

    // Takes the raw bytes of the object's message; returns false to refuse.
    using ObjectReader = std::function<bool(std::string_view bytes)>;
    // Offered each payload between the object's and a trailing "ObjectInfo".
    using PayloadReader = std::function<bool(const ZarnProtocolMessage::PayloadInfo& info, std::string_view bytes)>;

    // Serialises a whole file into bytes. info may be null (no metadata).
    static bool Serialize(std::string& out, std::string_view type, int version,
        const google::protobuf::Message& object, const ZarnProtocolMessage::ObjectInfo* info);

    // Writes the file atomically (temporary file in the same folder, flushed,
    // renamed over the target). False when it cannot be written.
    static bool Write(const std::filesystem::path& path, std::string_view type, int version,
        const google::protobuf::Message& object, const ZarnProtocolMessage::ObjectInfo* info);

    // Parses a file held in memory. info is filled only when non-null, and
    // asking for it makes a file without metadata a refusal.
    static bool Parse(std::string_view file, const Expected& expected, const ObjectReader& readObject,
        ZarnProtocolMessage::ObjectInfo* info, const PayloadReader& readPayload = {});

    static bool Read(const std::filesystem::path& path, const Expected& expected, const ObjectReader& readObject,
        ZarnProtocolMessage::ObjectInfo* info, const PayloadReader& readPayload = {});

    // Item k of a collection file (an object payload and an "ObjectInfo"
    // payload, each with the same number of items).
    static bool ParseCollectionItem(std::string_view file, const Expected& expected, size_t index,
        const ObjectReader& readObject, ZarnProtocolMessage::ObjectInfo* info);
    // Number of items in a collection file's object payload; false when the
    // header does not hold one.
    static bool ParseCollectionSize(std::string_view file, const Expected& expected, size_t& count);

    // The header alone (magic and FileInfo).
    static bool ParseHeader(std::string_view file, ZarnProtocolMessage::FileInfo& header);
    static bool ReadHeader(const std::filesystem::path& path, ZarnProtocolMessage::FileInfo& header);

    // The storage type name of the first payload.
    static bool ReadStorageTypeName(const std::filesystem::path& path, std::string& type);

    // Only the trailing ObjectInfo, the messages before it skipped by their
    // sizes.
    static bool ParseObjectInfo(std::string_view file, ZarnProtocolMessage::ObjectInfo& info);
    static bool ReadObjectInfo(const std::filesystem::path& path, ZarnProtocolMessage::ObjectInfo& info);

    // Replaces the trailing ObjectInfo of a file; the new file ends right
    // after the new message. The file is replaced atomically; a file whose
    // last payload is not "ObjectInfo" is left untouched and false returned.
    static bool ReplaceObjectInfo(const std::filesystem::path& path, const ZarnProtocolMessage::ObjectInfo& info);
    static bool ReplaceObjectInfoInBytes(std::string& file, const ZarnProtocolMessage::ObjectInfo& info);

    // Reads a whole file, refusing files larger than kMaxFileSize.
    static bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes);
};

} // namespace Quorvane
