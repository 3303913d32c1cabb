/*
 * Reads and writes stored files: a magic, a framed FileInfo header, then the frames of each
 * payload in the order the header lists them. The free functions walk a CodedStreamInput and skip
 * the frames they do not need, while StoredFile's object and collection parsers first cut the
 * whole file into a Layout and then pick frames from it. Metadata reaches the caller by a swap
 * once the parsing has worked. File writes build the complete image in memory before handing it to
 * AtomicFileWriter.
 */
#include "Storage/StoredFile.h"

#include "Storage/CodedStream.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "System/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

namespace Quorvane {

namespace {

using ZarnProtocolMessage::FileInfo;
using ZarnProtocolMessage::ObjectInfo;
using ZarnProtocolMessage::PayloadInfo;

// A stored file split into its header and the raw frames of each payload.
struct Layout {
    // Owned by the layout, unlike the views in frames, which point into the file's bytes and last
    // only as long as those do.
    FileInfo header;
    // frames[i] holds the items of payload i.
    std::vector<std::vector<std::string_view>> frames;
    // Offset of the first frame of each payload in the file.
    std::vector<size_t> payloadOffsets;
};

// ParseFromArray clears the message first, so a failed parse can leave it empty or half filled.
// The callers therefore pass in local messages.
bool ParseMessage(google::protobuf::MessageLite& message, std::string_view bytes)
{
    return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

// The magic has no size in front of it and is read by its known length; the header after it is an
// ordinary frame. The format version is left to the callers to check.
bool ReadHeaderFrame(CodedStreamInput& in, FileInfo& header)
{
    std::string_view magic;
    if (!in.ReadRaw(StoredFile::kMagic.size(), magic) || magic != StoredFile::kMagic)
        return false;
    std::string_view bytes;
    if (!in.ReadFrame(bytes))
        return false;
    return ParseMessage(header, bytes);
}

bool ItemCount(const PayloadInfo& payload, size_t& count)
{
    return StoredFile::GetItemCount(payload, count);
}

// Where the frame (size and message) of message bytes inside `file` begins.
size_t FrameStart(std::string_view file, std::string_view message)
{
    // The size in front of a message takes four bytes, so a message at offset 30 has its frame at
    // 26. The message must be a view into this same file, or the pointer difference means nothing.
    return static_cast<size_t>(message.data() - file.data()) - 4;
}

// Goes over the header twice: the first pass checks the counts against the file's length, the
// second cuts the frames and notes where each payload starts. After a failure the layout may be
// partly filled and must not be used.
bool SplitFile(std::string_view file, Layout& layout)
{
    CodedStreamInput in(file);
    if (!ReadHeaderFrame(in, layout.header))
        return false;
    if (layout.header.zarn_file_version() != FileInfo::ZARN_FILE_FORMAT_CURRENT_VERSION)
        return false;
    if (layout.header.payload_info_size() < 1)
        return false;

    // Every frame takes at least its four-byte size: bound the counts by the
    // bytes left before reserving anything.
    size_t total = 0;
    for (const PayloadInfo& payload : layout.header.payload_info()) {
        size_t count = 0;
        if (!ItemCount(payload, count))
            return false;
        total += count;
        // With 40 bytes left at most 10 frames can follow, so counts of 6 and 5 are refused at the
        // second payload. Testing after each addition also keeps the sum from overflowing.
        if (total > in.BytesLeft() / 4)
            return false;
    }

    layout.frames.resize(static_cast<size_t>(layout.header.payload_info_size()));
    layout.payloadOffsets.resize(layout.frames.size());
    for (int i = 0; i < layout.header.payload_info_size(); ++i) {
        size_t count = 0;
        // The result needs no test, because the first pass has already refused negative counts.
        ItemCount(layout.header.payload_info(i), count);
        // Taken before any frame is read, so a payload without items gets the offset at which the
        // next one begins.
        layout.payloadOffsets[static_cast<size_t>(i)] = in.Position();
        auto& items = layout.frames[static_cast<size_t>(i)];
        items.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            std::string_view bytes;
            if (!in.ReadFrame(bytes))
                return false;
            items.push_back(bytes);
        }
    }
    return true;
}

// Does not look at the number of items, unlike CheckHeader, so an empty collection passes. Payload
// 0 exists because SplitFile refuses a header without payloads.
bool CheckFirstPayload(const Layout& layout, const StoredFile::Expected& expected)
{
    const PayloadInfo& first = layout.header.payload_info(0);
    return first.type() == expected.type && first.version() == expected.version;
}

} // namespace

FileInfo NewFileInfo()
{
    FileInfo header;
    header.set_zarn_file_version(FileInfo::ZARN_FILE_FORMAT_CURRENT_VERSION);
    return header;
}

// Only describes the payload. The caller must then write exactly numItems frames, in the order the
// payloads were added, since readers find the later payloads by counting frames.
void AddPayload(FileInfo& header, std::string_view type, int version, int numItems)
{
    PayloadInfo* payload = header.add_payload_info();
    payload->set_type(std::string(type));
    payload->set_version(version);
    payload->set_num_items(numItems);
}

// The ObjectInfo payload is added last because HasTrailingObjectInfo looks for it only in the last
// place.
void AddPayloads(FileInfo& header, std::string_view type, int version, bool withObjectInfo)
{
    AddPayload(header, type, version, 1);
    if (withObjectInfo)
        AddPayload(header, StoredFile::kObjectInfoType, ObjectInfo::CURRENT_VERSION, 1);
}

bool WriteFileInfo(const FileInfo& header, CodedStreamOutput& out)
{
    out.WriteRaw(StoredFile::kMagic);
    return out.WriteMessage(header);
}

bool ReadFileInfo(FileInfo& header, CodedStreamInput& in)
{
    // A copy of the stream's state, put back on failure so that the caller can read the same bytes
    // again. The caller's header is also left alone until both tests have passed.
    const CodedStreamInput start = in;
    FileInfo parsed;
    if (!ReadHeaderFrame(in, parsed) || parsed.zarn_file_version() != FileInfo::ZARN_FILE_FORMAT_CURRENT_VERSION) {
        in = start;
        return false;
    }
    header.Swap(&parsed);
    return true;
}

bool ReplaceObjectInfoInFile(const std::filesystem::path& path, const ObjectInfo& info)
{
    return StoredFile::ReplaceObjectInfo(path, info);
}

namespace {

// Skips the frames of payloads [first, end) of a header already read.
bool SkipPayloads(const FileInfo& header, int first, int end, CodedStreamInput& in)
{
    for (int i = first; i < end; ++i) {
        size_t count = 0;
        if (!StoredFile::GetItemCount(header.payload_info(i), count))
            return false;
        for (size_t k = 0; k < count; ++k) {
            if (!in.SkipFrame())
                return false;
        }
    }
    return true;
}

bool ParseFrame(CodedStreamInput& in, google::protobuf::MessageLite& message)
{
    std::string_view bytes;
    return in.ReadFrame(bytes) && ParseMessage(message, bytes);
}

} // namespace

bool WriteMessageToStream(CodedStreamOutput& out, const google::protobuf::Message& message, std::string_view typeName,
    int version, const ObjectInfo* info)
{
    // An exception while the messages are built or written becomes false like any other failure;
    // the output may then already hold the first part of the image.
    try {
        FileInfo header = NewFileInfo();
        AddPayloads(header, typeName, version, info != nullptr);
        if (!WriteFileInfo(header, out) || !out.WriteMessage(message))
            return false;
        return info == nullptr || out.WriteMessage(*info);
    } catch (...) {
        return false;
    }
}

bool WriteMessageToFile(const std::filesystem::path& path, const google::protobuf::Message& message,
    std::string_view typeName, int version, const ObjectInfo* info, bool createDirectories)
{
    // The image is complete before the folder is created or the file written, so a message that
    // cannot be serialized leaves the disk as it was.
    std::string bytes;
    CodedStreamOutput out(bytes);
    if (!WriteMessageToStream(out, message, typeName, version, info))
        return false;
    const std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent path and so no folder to create. Folders that exist
    // already are not an error for create_directories.
    if (createDirectories && !folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return false;
    }
    return AtomicFileWriter::Write(path, bytes);
}

// Reads the first object of payload 0 and, when info is given, the first frame of the last
// payload. With payloads of 3, 2 and 1 items it parses one object, skips 2 frames of payload 0 and
// 2 of payload 1, and parses the next frame as the metadata. Without info the stream stays just
// after the object.
bool ReadMessageFromStream(CodedStreamInput& in, google::protobuf::Message& message, std::string_view typeName,
    int version, ObjectInfo* info)
{
    try {
        FileInfo header;
        if (!ReadFileInfo(header, in) || !StoredFile::CheckHeader(header, {typeName, version}, info != nullptr))
            return false;
        const int count = header.payload_info_size();

        // Parsed into a fresh message of the same type, as the reflection Swap below requires, so
        // a failure in the object or the metadata leaves both of the caller's messages unchanged.
        std::unique_ptr<google::protobuf::Message> parsed(message.New());
        if (!ParseFrame(in, *parsed))
            return false;
        ObjectInfo parsedInfo;
        if (info != nullptr) {
            size_t objectItems = 0;
            if (!StoredFile::GetItemCount(header.payload_info(0), objectItems))
                return false;
            for (size_t k = 1; k < objectItems; ++k) {
                if (!in.SkipFrame())
                    return false;
            }
            if (!SkipPayloads(header, 1, count - 1, in) || !ParseFrame(in, parsedInfo))
                return false;
        }
        message.GetReflection()->Swap(&message, parsed.get());
        if (info != nullptr)
            info->Swap(&parsedInfo);
        return true;
    } catch (...) {
        return false;
    }
}

bool ReadMessageFromFile(const std::filesystem::path& path, google::protobuf::Message& message,
    std::string_view typeName, int version, ObjectInfo* info)
{
    std::string bytes;
    if (!StoredFile::ReadFileBytes(path, bytes))
        return false;
    CodedStreamInput in(bytes);
    return ReadMessageFromStream(in, message, typeName, version, info);
}

bool ReadStorageTypeName(CodedStreamInput& in, std::string* type)
{
    FileInfo header;
    if (!ReadFileInfo(header, in) || header.payload_info_size() < 1)
        return false;
    // A null type is allowed, for callers that only ask whether the header can be read.
    if (type != nullptr)
        *type = header.payload_info(0).type();
    return true;
}

bool ReadStorageTypeNameOfFile(const std::filesystem::path& path, std::string* type)
{
    std::string bytes;
    if (!StoredFile::ReadFileBytes(path, bytes))
        return false;
    return ReadStorageTypeNameOfBuffer(bytes, type);
}

bool ReadStorageTypeNameOfBuffer(const std::string& image, std::string* type)
{
    CodedStreamInput in(image);
    return ReadStorageTypeName(in, type);
}

bool ReadObjectInfo(CodedStreamInput& in, ObjectInfo* info, std::string* type)
{
    try {
        FileInfo header;
        if (!ReadFileInfo(header, in) || header.payload_info_size() < 1)
            return false;
        int infoPayload = -1;
        // Starts at 1 because payload 0 is the object itself, and stops at the first match, which
        // need not be the last payload. A match at 2 means that the frames of payloads 0 and 1 are
        // skipped before parsing.
        for (int i = 1; i < header.payload_info_size() && infoPayload < 0; ++i) {
            if (header.payload_info(i).type() == StoredFile::kObjectInfoType)
                infoPayload = i;
        }
        // A metadata payload that lists no frame has none to read.
        ObjectInfo parsed;
        if (infoPayload < 0 || header.payload_info(infoPayload).num_items() < 1
            || !SkipPayloads(header, 0, infoPayload, in) || !ParseFrame(in, parsed))
            return false;
        if (type != nullptr)
            *type = header.payload_info(0).type();
        if (info != nullptr)
            info->Swap(&parsed);
        return true;
    } catch (...) {
        return false;
    }
}

bool ReadObjectInfoOfFile(const std::filesystem::path& path, ObjectInfo* info, std::string* type)
{
    std::string bytes;
    if (!StoredFile::ReadFileBytes(path, bytes))
        return false;
    return ReadObjectInfoOfBuffer(bytes, info, type);
}

bool ReadObjectInfoOfBuffer(const std::string& image, ObjectInfo* info, std::string* type)
{
    CodedStreamInput in(image);
    return ReadObjectInfo(in, info, type);
}

bool StoredFile::GetItemCount(const PayloadInfo& payload, size_t& count)
{
    // The field is signed, and a negative value would turn into a huge size_t in the cast below.
    if (payload.num_items() < 0)
        return false;
    count = static_cast<size_t>(payload.num_items());
    return true;
}

bool StoredFile::HasTrailingObjectInfo(const FileInfo& header)
{
    const int count = header.payload_info_size();
    // At least two payloads are needed, so the object's own payload is never taken for its
    // metadata.
    return count >= 2 && header.payload_info(count - 1).type() == kObjectInfoType;
}

// Parse takes the front of the first and last frame lists without testing their sizes, so it
// depends on the item tests made here. A trailing ObjectInfo that the caller did not expect is
// still accepted.
bool StoredFile::CheckHeader(const FileInfo& header, const Expected& expected, bool expectObjectInfo)
{
    if (header.zarn_file_version() != FileInfo::ZARN_FILE_FORMAT_CURRENT_VERSION)
        return false;
    const int count = header.payload_info_size();
    if (count < (expectObjectInfo ? 2 : 1))
        return false;
    const PayloadInfo& first = header.payload_info(0);
    if (first.type() != expected.type || first.version() != expected.version || first.num_items() < 1)
        return false;
    if (expectObjectInfo && (!HasTrailingObjectInfo(header) || header.payload_info(count - 1).num_items() < 1))
        return false;
    return true;
}

bool StoredFile::Serialize(std::string& out, std::string_view type, int version, const google::protobuf::Message& object,
    const ObjectInfo* info)
{
    FileInfo header = NewFileInfo();
    AddPayloads(header, type, version, info != nullptr);

    // The stream appends to the string, so old content has to go first. After a failure it may
    // hold an incomplete image.
    out.clear();
    CodedStreamOutput stream(out);
    if (!WriteFileInfo(header, stream) || !stream.WriteMessage(object))
        return false;
    return info == nullptr || stream.WriteMessage(*info);
}

bool StoredFile::Write(const std::filesystem::path& path, std::string_view type, int version,
    const google::protobuf::Message& object, const ObjectInfo* info)
{
    std::string bytes;
    if (!Serialize(bytes, type, version, object, info))
        return false;
    return AtomicFileWriter::Write(path, bytes);
}

bool StoredFile::Parse(std::string_view file, const Expected& expected, const ObjectReader& readObject, ObjectInfo* info,
    const PayloadReader& readPayload)
{
    Layout layout;
    if (!SplitFile(file, layout) || !CheckHeader(layout.header, expected, info != nullptr))
        return false;
    // Worked out from the header and not from info, so that metadata the caller did not ask for is
    // still kept away from readPayload.
    const bool hasInfo = HasTrailingObjectInfo(layout.header);

    // The metadata is parsed before the object is touched, so that a bad
    // ObjectInfo cannot leave a half-read object behind.
    ObjectInfo parsedInfo;
    if (info != nullptr && !ParseMessage(parsedInfo, layout.frames.back().front()))
        return false;

    if (!readObject(layout.frames.front().front()))
        return false;

    // With four payloads, the last one ObjectInfo, end is 3 and readPayload sees payloads 1 and 2;
    // without metadata end is 4 and it sees 3 as well.
    const size_t end = hasInfo ? layout.frames.size() - 1 : layout.frames.size();
    for (size_t i = 1; i < end; ++i) {
        for (std::string_view bytes : layout.frames[i]) {
            // Without a readPayload the extra payloads are passed over. If it refuses a frame, the
            // object has already been read, but info is still unchanged.
            if (readPayload && !readPayload(layout.header.payload_info(static_cast<int>(i)), bytes))
                return false;
        }
    }

    if (info != nullptr)
        info->Swap(&parsedInfo);
    return true;
}

bool StoredFile::Read(const std::filesystem::path& path, const Expected& expected, const ObjectReader& readObject,
    ObjectInfo* info, const PayloadReader& readPayload)
{
    std::string bytes;
    return ReadFileBytes(path, bytes) && Parse(bytes, expected, readObject, info, readPayload);
}

bool StoredFile::ParseCollectionSize(std::string_view file, const Expected& expected, size_t& count)
{
    Layout layout;
    if (!SplitFile(file, layout) || !CheckFirstPayload(layout, expected))
        return false;
    // Every listed frame has been found in the file by now, so the number is backed by actual
    // bytes and not just by the header.
    count = layout.frames.front().size();
    return true;
}

bool StoredFile::ParseCollectionItem(std::string_view file, const Expected& expected, size_t index,
    const ObjectReader& readObject, ObjectInfo* info)
{
    Layout layout;
    if (!SplitFile(file, layout) || !CheckFirstPayload(layout, expected))
        return false;
    const auto& objects = layout.frames.front();
    if (index >= objects.size())
        return false;

    ObjectInfo parsedInfo;
    if (info != nullptr) {
        if (!HasTrailingObjectInfo(layout.header))
            return false;
        const auto& infos = layout.frames.back();
        // Entry k of the metadata belongs to object k, so the two lists must be equally long: 5
        // objects with 4 entries are refused even for index 0.
        if (infos.size() != objects.size() || !ParseMessage(parsedInfo, infos[index]))
            return false;
    }
    if (!readObject(objects[index]))
        return false;
    if (info != nullptr)
        info->Swap(&parsedInfo);
    return true;
}

// Serves files with several collections. The metadata must directly follow its own objects, so for
// payload 2 only payload 3 is considered, wherever the file ends.
bool StoredFile::ParseCollectionItem(std::string_view file, const Expected& expected, size_t payloadIndex,
    size_t itemIndex, const FrameReader& readObject, ObjectInfo* info)
{
    Layout layout;
    if (!SplitFile(file, layout) || payloadIndex >= layout.frames.size())
        return false;
    const PayloadInfo& payload = layout.header.payload_info(static_cast<int>(payloadIndex));
    if (payload.type() != expected.type || payload.version() != expected.version)
        return false;
    const auto& objects = layout.frames[payloadIndex];
    if (itemIndex >= objects.size())
        return false;

    ObjectInfo parsedInfo;
    if (info != nullptr) {
        const size_t infoIndex = payloadIndex + 1;
        if (infoIndex >= layout.frames.size()
            || layout.header.payload_info(static_cast<int>(infoIndex)).type() != kObjectInfoType)
            return false;
        const auto& infos = layout.frames[infoIndex];
        if (infos.size() != objects.size() || !ParseMessage(parsedInfo, infos[itemIndex]))
            return false;
    }

    const std::string_view object = objects[itemIndex];
    // The reader gets a stream over the whole frame including its size: a 10-byte message gives a
    // 14-byte slice. The slice stops at the end of the frame, so the reader cannot run on into the
    // next item.
    CodedStreamInput in(file.substr(FrameStart(file, object), 4 + object.size()));
    if (!readObject(in))
        return false;
    if (info != nullptr)
        info->Swap(&parsedInfo);
    return true;
}

bool StoredFile::ParseHeader(std::string_view file, FileInfo& header)
{
    CodedStreamInput in(file);
    return ReadFileInfo(header, in);
}

bool StoredFile::ReadHeader(const std::filesystem::path& path, FileInfo& header)
{
    std::string bytes;
    return ReadFileBytes(path, bytes) && ParseHeader(bytes, header);
}

bool StoredFile::ReadStorageTypeName(const std::filesystem::path& path, std::string& type)
{
    FileInfo header;
    if (!ReadHeader(path, header) || header.payload_info_size() < 1)
        return false;
    type = header.payload_info(0).type();
    return true;
}

bool StoredFile::ParseObjectInfo(std::string_view file, ObjectInfo& info)
{
    CodedStreamInput in(file);
    // Qualified because the member functions named ReadObjectInfo would otherwise hide the free
    // function.
    return Quorvane::ReadObjectInfo(in, &info, nullptr);
}

bool StoredFile::ReadObjectInfo(const std::filesystem::path& path, ObjectInfo& info)
{
    std::string bytes;
    return ReadFileBytes(path, bytes) && ParseObjectInfo(bytes, info);
}

bool StoredFile::ReplaceObjectInfoInBytes(std::string& file, const ObjectInfo& info)
{
    Layout layout;
    // Exactly one metadata frame is required because the header is kept as it is, and its item
    // count must still be right after the replacement.
    if (!SplitFile(file, layout) || !HasTrailingObjectInfo(layout.header) || layout.frames.back().size() != 1)
        return false;
    // Keeps the magic, the header and the earlier payloads byte for byte. If the last payload
    // starts at offset 500, the first 500 bytes stay and the new frame follows them.
    std::string replaced = file.substr(0, layout.payloadOffsets.back());
    CodedStreamOutput stream(replaced);
    if (!stream.WriteMessage(info))
        return false;
    file.swap(replaced);
    return true;
}

bool StoredFile::ReplaceObjectInfo(const std::filesystem::path& path, const ObjectInfo& info)
{
    std::string bytes;
    if (!ReadFileBytes(path, bytes) || !ReplaceObjectInfoInBytes(bytes, info))
        return false;
    return AtomicFileWriter::Write(path, bytes);
}

bool StoredFile::ReadFileBytes(const std::filesystem::path& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // Asks the open descriptor and not the path, so the type and size belong to the very file that
    // is read below. The size is looked at only after fstat has succeeded.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
        ::close(fd);
        return false;
    }
    std::string content(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
        // A signal interrupted the call before any byte was read, so the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        // The end of the file here means that it shrank after fstat. The total then falls short,
        // and the call fails without touching the caller's bytes.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    if (done != content.size())
        return false;
    bytes.swap(content);
    return true;
}

// Takes a size the caller already knows and, when it still holds, needs no status call of its own.
bool StoredFile::ReadFileBytes(const std::filesystem::path& path, std::uintmax_t size, std::string& bytes)
{
    if (size > kMaxFileSize)
        return false;
    // Not blocking: a file replaced by a pipe since its status was taken
    // then answers at once instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // One byte more than expected: a read that fills it means the file grew.
    std::string content(static_cast<size_t>(size) + 1, '\0');
    size_t done = 0;
    for (;;) {
        const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Goes on only while the total stays below size. With size 100, reads of 60 and 40 finish
        // without another read to find the end, while a total of 101 shows that the file has
        // grown.
        if (got > 0 && done + static_cast<size_t>(got) < size) {
            done += static_cast<size_t>(got);
            continue;
        }
        if (got >= 0)
            done += static_cast<size_t>(got);
        break;
    }
    // Reached when the size no longer holds or a read failed. A regular file is read again by the
    // other overload, which takes a new size from fstat; anything else is refused.
    if (done != size) {
        struct stat info {};
        const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        ::close(fd);
        return regular && ReadFileBytes(path, bytes);
    }
    ::close(fd);
    // Drops the extra byte that was there to detect growth.
    content.resize(done);
    bytes.swap(content);
    return true;
}

} // namespace Quorvane
