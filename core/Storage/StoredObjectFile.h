#pragma once

// Stored-object files of any storable object, through the object's storage
// operations: payload 0 is its own message (GetStorageTypeName,
// GetStorageVersion, WriteToStream / ReadFromStream), then the payloads its
// class adds (AddExtraPayloads, WriteExtraPayloads, CheckExtraPayload,
// ReadExtraPayload), then, when the file carries metadata, "ObjectInfo".
//
// Every header check (magic, format version, payload count, type, storage
// version, missing metadata, CheckExtraPayload) and the parse of the
// metadata come before the object is touched, so those refusals leave the
// object and `info` unchanged. A refusal of an extra payload may leave the
// object already read. `info` is set only on success. Nothing throws.
//
// Object's members of the same names forward here.

#include <filesystem>
#include <string>

namespace ZarnProtocolMessage {
class FileInfo;
class ObjectInfo;
} // namespace ZarnProtocolMessage

namespace Quorvane {

class CodedStreamInput;
class CodedStreamOutput;
class Object;

class StoredObjectFile {
public:
    // The whole file in memory.
    static bool Serialize(Object& object, std::string& bytes, const ZarnProtocolMessage::ObjectInfo* info);

    // Writes the file, creating missing parent folders, and replaces `path`
    // atomically (an old file stays whole when the write fails).
    static bool WriteToFile(Object& object, const std::filesystem::path& path,
        const ZarnProtocolMessage::ObjectInfo* info);

    static bool ReadFromFile(Object& object, const std::filesystem::path& path, ZarnProtocolMessage::ObjectInfo* info);
    // A whole stored file held in memory.
    static bool ReadFromFileImage(Object& object, const std::string& image, ZarnProtocolMessage::ObjectInfo* info);
    // On success `in` is left after the last frame read: the metadata frame
    // with `info`, else the last extra payload's (a metadata frame in the
    // file is then not read).
    static bool ReadFromFileStream(Object& object, CodedStreamInput& in, ZarnProtocolMessage::ObjectInfo* info);

    // Item `itemIndex` of payload `payloadIndex` of a collection file, with
    // item `itemIndex` of the "ObjectInfo" payload that follows it. The
    // item offsets come from the process-wide CollectionFileCacheManager
    // (the file is scanned on its first use only); each item is then read
    // with one seek. Thread-safe for distinct objects.
    static bool ReadFromCollectionFile(Object& object, const std::filesystem::path& path, int payloadIndex,
        int itemIndex, ZarnProtocolMessage::ObjectInfo* info);

    // The magic and the header of a single-object file.
    static bool WriteFileHeader(Object& object, CodedStreamOutput& out, const ZarnProtocolMessage::ObjectInfo* info);
    // Reads and checks the header; see above for what is checked.
    static bool ReadFileHeader(Object& object, CodedStreamInput& in, ZarnProtocolMessage::FileInfo& header,
        bool expectObjectInfo);
};

} // namespace Quorvane
