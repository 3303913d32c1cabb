/*
 * Turns an Object into a stored file and back, leaving the type, version, message and extra
 * payloads to the object and keeping the framing and the metadata here. Writing goes from
 * WriteToFile through Serialize, which builds the whole file in memory, to an atomic replacement.
 * Reading loads the whole file and goes down to ReadFromFileStream, which checks the header before
 * the object sees any message. Collection items take another path: the offsets come from a cached
 * entry, and only the frames wanted are read from disk. Failure is reported as false, and the
 * caller's metadata is set only once the object has been read.
 */
#include "Storage/StoredObjectFile.h"

#include "Storage/BinaryFileRead.h"
#include "Storage/CodedStream.h"
#include "Storage/CollectionFileCacheManager.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/Object.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "System/AtomicFileWriter.h"

#include <cstdint>
#include <memory>
#include <system_error>

namespace Quorvane {

namespace {

using ZarnProtocolMessage::FileInfo;
using ZarnProtocolMessage::ObjectInfo;

// One past the last extra payload.
int ExtraPayloadsEnd(const FileInfo& header)
{
    // With payloads (object, extra, "ObjectInfo") this gives 2, so a loop from 1 visits only
    // payload 1. A trailing "ObjectInfo" is left out even when the caller did not ask for
    // metadata.
    return StoredFile::HasTrailingObjectInfo(header) ? header.payload_info_size() - 1 : header.payload_info_size();
}

// Parses the trailing ObjectInfo of a header already read from `in`,
// without moving `in`; `scan` is left just past the metadata frame.
bool PeekObjectInfo(const FileInfo& header, const CodedStreamInput& in, ObjectInfo& info, CodedStreamInput& scan)
{
    scan = in;
    // Stops short of the last payload, which CheckHeader has already found to be "ObjectInfo" with
    // a frame. An object of 1 item and an extra payload of 3 items make 4 frames to skip.
    for (int i = 0; i < header.payload_info_size() - 1; ++i) {
        size_t count = 0;
        if (!StoredFile::GetItemCount(header.payload_info(i), count))
            return false;
        for (size_t k = 0; k < count; ++k) {
            if (!scan.SkipFrame())
                return false;
        }
    }
    std::string_view bytes;
    if (!scan.ReadFrame(bytes))
        return false;
    return info.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

// The framed message (its four-byte length and its bytes) that begins at
// `offset`; false when it does not lie within the file as it is now.
bool ReadFrameAt(BinaryFileRead& file, std::int64_t offset, std::string& frame)
{
    unsigned char prefix[4];
    if (!file.Seek(offset) || !file.Read(prefix, 4))
        return false;
    // Little-endian: the bytes 2C 01 00 00 give 0x2C + (1 << 8) = 300.
    const std::uint32_t length = static_cast<std::uint32_t>(prefix[0]) | static_cast<std::uint32_t>(prefix[1]) << 8
        | static_cast<std::uint32_t>(prefix[2]) << 16 | static_cast<std::uint32_t>(prefix[3]) << 24;
    // Checked before the buffer grows, so a bad length cannot ask for more memory than the file
    // has bytes left. In a file of 100 bytes, a frame at offset 60 may hold at most 36.
    if (static_cast<std::uint64_t>(length) > static_cast<std::uint64_t>(file.GetSize() - offset - 4)
        || length > static_cast<std::uint32_t>(StoredFile::kMaxFileSize))
        return false;
    // The length stays in front of the message because CodedStreamInput expects a whole frame; a
    // caller that parses the message directly starts at byte 4.
    frame.assign(reinterpret_cast<const char*>(prefix), 4);
    frame.resize(4 + static_cast<size_t>(length));
    return file.Read(frame.data() + 4, length);
}

} // namespace

bool StoredObjectFile::WriteFileHeader(Object& object, CodedStreamOutput& out, const ObjectInfo* info)
{
    FileInfo header = NewFileInfo();
    AddPayload(header, object.GetStorageTypeName(), object.GetStorageVersion(), 1);
    // The header must list payloads in the order Serialize writes them. Extra payloads go before
    // the metadata, which readers look for in last place.
    object.AddExtraPayloads(header);
    if (info != nullptr)
        AddPayload(header, StoredFile::kObjectInfoType, ObjectInfo::CURRENT_VERSION, 1);
    return WriteFileInfo(header, out);
}

bool StoredObjectFile::Serialize(Object& object, std::string& bytes, const ObjectInfo* info)
{
    try {
        // Built in a local string and swapped in at the end, so `bytes` is unchanged on failure.
        std::string out;
        CodedStreamOutput stream(out);
        if (!WriteFileHeader(object, stream, info))
            return false;
        object.WriteToStream(stream);
        object.WriteExtraPayloads(stream);
        if (info != nullptr && !stream.WriteMessage(*info))
            return false;
        bytes.swap(out);
        return true;
    } catch (...) {
        return false;
    }
}

bool StoredObjectFile::WriteToFile(Object& object, const std::filesystem::path& path, const ObjectInfo* info)
{
    std::string bytes;
    // Serialised first, so an object that cannot be written leaves no new folders behind.
    if (!Serialize(object, bytes, info))
        return false;
    const std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent path, and there is nothing to create for it.
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return false;
    }
    return AtomicFileWriter::Write(path, bytes);
}

bool StoredObjectFile::ReadFileHeader(Object& object, CodedStreamInput& in, FileInfo& header, bool expectObjectInfo)
{
    const StoredFile::Expected expected{object.GetStorageTypeName(), object.GetStorageVersion()};
    if (!ReadFileInfo(header, in) || !StoredFile::CheckHeader(header, expected, expectObjectInfo))
        return false;
    // The object can refuse an extra payload here, from the header alone, before any of its
    // message is read.
    for (int i = 1; i < ExtraPayloadsEnd(header); ++i) {
        if (!object.CheckExtraPayload(header, i))
            return false;
    }
    return true;
}

bool StoredObjectFile::ReadFromFileStream(Object& object, CodedStreamInput& in, ObjectInfo* info)
{
    try {
        FileInfo header;
        if (!ReadFileHeader(object, in, header, info != nullptr))
            return false;
        ObjectInfo parsedInfo;
        CodedStreamInput afterInfo = in;
        // The metadata is parsed ahead of the object, so a file with bad metadata is refused while
        // the object is still untouched.
        if (info != nullptr && !PeekObjectInfo(header, in, parsedInfo, afterInfo))
            return false;
        if (!object.ReadFromStream(in))
            return false;
        // Continues on the same stream, so ReadFromStream must have stopped right after the
        // object's frame. A refusal here comes when the object has already taken its message.
        for (int i = 1; i < ExtraPayloadsEnd(header); ++i) {
            if (!object.ReadExtraPayload(in, header.payload_info(i)))
                return false;
        }
        if (info != nullptr) {
            // The metadata frame was parsed through a copy of the stream, so `in` has to be moved
            // past it. Without `info`, `in` stays where the last payload read ended.
            info->Swap(&parsedInfo);
            in = afterInfo;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool StoredObjectFile::ReadFromFileImage(Object& object, const std::string& image, ObjectInfo* info)
{
    CodedStreamInput in(image);
    return ReadFromFileStream(object, in, info);
}

bool StoredObjectFile::ReadFromFile(Object& object, const std::filesystem::path& path, ObjectInfo* info)
{
    std::string image;
    if (!StoredFile::ReadFileBytes(path, image))
        return false;
    return ReadFromFileImage(object, image, info);
}

bool StoredObjectFile::ReadFromCollectionFile(Object& object, const std::filesystem::path& path, int payloadIndex,
    int itemIndex, ObjectInfo* info)
{
    if (payloadIndex < 0 || itemIndex < 0)
        return false;
    try {
        // Holding the shared pointer keeps the header and offsets used below alive, whatever the
        // cache does with its entry.
        const std::shared_ptr<const CollectionFileEntry> entry
            = CollectionFileCacheManager::GetInstance().GetEntry(path.string());
        if (!entry)
            return false;
        const FileInfo& header = entry->header;
        const auto payload = static_cast<size_t>(payloadIndex);
        const auto item = static_cast<size_t>(itemIndex);
        // The same index is then used on the header, so itemOffsets must not have more entries
        // than the header has payloads.
        if (payload >= entry->itemOffsets.size())
            return false;
        const auto& type = header.payload_info(payloadIndex);
        if (type.type() != object.GetStorageTypeName() || type.version() != object.GetStorageVersion())
            return false;
        if (item >= entry->itemOffsets[payload].size())
            return false;

        // The offsets come from the cached entry but the bytes from the file as opened now, which
        // is why ReadFrameAt checks each length against the current size.
        BinaryFileRead file;
        if (!file.Open(path.string()))
            return false;
        ObjectInfo parsedInfo;
        if (info != nullptr) {
            const size_t infoPayload = payload + 1;
            // Item 5 of payload 2 has its metadata in item 5 of payload 3. Equal item counts make
            // the range check on `item` hold for the metadata payload too.
            if (infoPayload >= entry->itemOffsets.size()
                || header.payload_info(static_cast<int>(infoPayload)).type() != StoredFile::kObjectInfoType
                || entry->itemOffsets[infoPayload].size() != entry->itemOffsets[payload].size())
                return false;
            std::string frame;
            if (!ReadFrameAt(file, entry->itemOffsets[infoPayload][item], frame)
                || !parsedInfo.ParseFromArray(frame.data() + 4, static_cast<int>(frame.size() - 4)))
                return false;
        }
        std::string frame;
        if (!ReadFrameAt(file, entry->itemOffsets[payload][item], frame))
            return false;
        // This stream holds the one frame only, so the object cannot read on into the next item.
        CodedStreamInput in(frame);
        if (!object.ReadFromStream(in))
            return false;
        if (info != nullptr)
            info->Swap(&parsedInfo);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Quorvane
