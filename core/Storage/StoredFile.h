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
// "ObjectInfo" when metadata is wanted, and a frame for the object (and the
// metadata) listed. Every refusal returns false.

#include <cstdint>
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

class CodedStreamInput;
class CodedStreamOutput;

class StoredFile {
public:
    static constexpr std::string_view kMagic = "Zarn";
    static constexpr std::string_view kObjectInfoType = "ObjectInfo";
    // The largest stored file, in bytes (positions are 32-bit signed).
    // Stored files are read into memory whole; anything larger is refused.
    static constexpr size_t kMaxFileSize = 0x7fffffff;

    // What a reader expects of the first payload.
    struct Expected {
        std::string_view type;
        int version = 0;
    };

    // Takes the raw bytes of the object's message; returns false to refuse.
    using ObjectReader = std::function<bool(std::string_view bytes)>;
    // Takes a stream that holds exactly one frame, the object's.
    using FrameReader = std::function<bool(CodedStreamInput& frame)>;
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
    // Item `itemIndex` of payload `payloadIndex` of a collection file, whose
    // type and version must be the expected ones. With `info`, payload
    // payloadIndex + 1 must be "ObjectInfo" with as many items, and its item
    // `itemIndex` is put there. The metadata is parsed before the object is
    // read, and `info` is set only when the object was read.
    static bool ParseCollectionItem(std::string_view file, const Expected& expected, size_t payloadIndex,
        size_t itemIndex, const FrameReader& readObject, ZarnProtocolMessage::ObjectInfo* info);
    // Number of items in a collection file's object payload; false when the
    // header does not hold one.
    static bool ParseCollectionSize(std::string_view file, const Expected& expected, size_t& count);

    // The header alone (magic and FileInfo, format version 1).
    static bool ParseHeader(std::string_view file, ZarnProtocolMessage::FileInfo& header);
    static bool ReadHeader(const std::filesystem::path& path, ZarnProtocolMessage::FileInfo& header);

    // The storage type name of the first payload.
    static bool ReadStorageTypeName(const std::filesystem::path& path, std::string& type);

    // Only the metadata, as ReadObjectInfo below finds it: the first
    // "ObjectInfo" payload from payload 1 on, the frames before it skipped.
    static bool ParseObjectInfo(std::string_view file, ZarnProtocolMessage::ObjectInfo& info);
    static bool ReadObjectInfo(const std::filesystem::path& path, ZarnProtocolMessage::ObjectInfo& info);

    // Replaces the trailing ObjectInfo of a file; the new file ends right
    // after the new message. The file is replaced atomically; a file whose
    // last payload is not "ObjectInfo" is left untouched and false returned.
    static bool ReplaceObjectInfo(const std::filesystem::path& path, const ZarnProtocolMessage::ObjectInfo& info);
    static bool ReplaceObjectInfoInBytes(std::string& file, const ZarnProtocolMessage::ObjectInfo& info);

    // Reads a whole file, refusing files larger than kMaxFileSize.
    static bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes);
    // The same for a regular file whose size the caller has just taken from
    // its status: one open and one read, no status of its own. A file that
    // changed in between is read again as above; false when it is no longer
    // a regular file.
    static bool ReadFileBytes(const std::filesystem::path& path, std::uintmax_t size, std::string& bytes);

    // Number of frames of a payload: its num_items (0 means none); false for
    // a negative count.
    static bool GetItemCount(const ZarnProtocolMessage::PayloadInfo& payload, size_t& count);

    // The checks every single-object reader makes of a header already read
    // (format version included): at least one payload, two with
    // `expectObjectInfo`; payload 0 of exactly the expected type and version,
    // with at least one frame; with `expectObjectInfo` a last payload
    // "ObjectInfo" with at least one frame.
    static bool CheckHeader(const ZarnProtocolMessage::FileInfo& header, const Expected& expected, bool expectObjectInfo);
    // True when the header has two payloads or more and the last is
    // "ObjectInfo".
    static bool HasTrailingObjectInfo(const ZarnProtocolMessage::FileInfo& header);
};

// ----- The header, for writers and readers that frame their own payloads. -----

// A header of the current format version (1) without payloads.
ZarnProtocolMessage::FileInfo NewFileInfo();
void AddPayload(ZarnProtocolMessage::FileInfo& header, std::string_view type, int version, int numItems);
// (type, version, 1) and, with `withObjectInfo`, ("ObjectInfo", 0, 1).
void AddPayloads(ZarnProtocolMessage::FileInfo& header, std::string_view type, int version, bool withObjectInfo);
// The magic and the header frame. False when the header cannot be serialised.
bool WriteFileInfo(const ZarnProtocolMessage::FileInfo& header, CodedStreamOutput& out);
// The magic and the header frame; false unless the magic is exactly "Zarn",
// the frame parses and the format version is 1. The stream is left after
// the header frame.
bool ReadFileInfo(ZarnProtocolMessage::FileInfo& header, CodedStreamInput& in);

// Replaces the metadata of a stored file (StoredFile::ReplaceObjectInfo).
bool ReplaceObjectInfoInFile(const std::filesystem::path& path, const ZarnProtocolMessage::ObjectInfo& info);

// ----- Stored files of one message of a known type, without an object. -----

// Header (typeName, version, 1 item; "ObjectInfo" last when `info` is
// given), the message, then `info`.
bool WriteMessageToStream(CodedStreamOutput& out, const google::protobuf::Message& message, std::string_view typeName,
    int version, const ZarnProtocolMessage::ObjectInfo* info);
// Replaces `path` atomically. With `createDirectories` missing parent
// folders are made; without it a missing folder fails and creates nothing.
bool WriteMessageToFile(const std::filesystem::path& path, const google::protobuf::Message& message,
    std::string_view typeName, int version, const ZarnProtocolMessage::ObjectInfo* info, bool createDirectories);

// Reads a file written as above. Payload 0 must have exactly `typeName` and
// `version`; with `info` the last payload must be "ObjectInfo". Frames of
// payloads in between are skipped. `message` and `info` change only when
// the whole read succeeds.
bool ReadMessageFromStream(CodedStreamInput& in, google::protobuf::Message& message, std::string_view typeName,
    int version, ZarnProtocolMessage::ObjectInfo* info);
bool ReadMessageFromFile(const std::filesystem::path& path, google::protobuf::Message& message,
    std::string_view typeName, int version, ZarnProtocolMessage::ObjectInfo* info);

// The type of payload 0; false for a bad header or one without payloads.
bool ReadStorageTypeName(CodedStreamInput& in, std::string* type);
bool ReadStorageTypeNameOfFile(const std::filesystem::path& path, std::string* type);
bool ReadStorageTypeNameOfBuffer(const std::string& image, std::string* type);

// The metadata of a stored file: the first "ObjectInfo" payload from
// payload 1 on (the frames before it skipped), and, when `type` is given,
// the type of payload 0. Nothing changes on failure.
bool ReadObjectInfo(CodedStreamInput& in, ZarnProtocolMessage::ObjectInfo* info, std::string* type);
bool ReadObjectInfoOfFile(const std::filesystem::path& path, ZarnProtocolMessage::ObjectInfo* info, std::string* type);
bool ReadObjectInfoOfBuffer(const std::string& image, ZarnProtocolMessage::ObjectInfo* info, std::string* type);

} // namespace Quorvane
