#include "Storage/StoredFile.h"

#include "Storage/CodedStream.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "System/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Quorvane {

namespace {

using ZarnProtocolMessage::FileInfo;
using ZarnProtocolMessage::ObjectInfo;
using ZarnProtocolMessage::PayloadInfo;

// A stored file split into its header and the raw frames of each payload.
struct Layout {
    FileInfo header;
    // frames[i] holds the items of payload i.
    std::vector<std::vector<std::string_view>> frames;
    // Offset of the first frame of each payload in the file.
    std::vector<size_t> payloadOffsets;
};

bool ParseMessage(google::protobuf::MessageLite& message, std::string_view bytes)
{
    return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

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

// Files written without an item count carry 0 there: one item.
bool ItemCount(const PayloadInfo& payload, size_t& count)
{
    if (payload.num_items() < 0)
        return false;
    count = payload.num_items() == 0 ? 1 : static_cast<size_t>(payload.num_items());
    return true;
}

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
        if (total > in.BytesLeft() / 4)
            return false;
    }

    layout.frames.resize(static_cast<size_t>(layout.header.payload_info_size()));
    layout.payloadOffsets.resize(layout.frames.size());
    for (int i = 0; i < layout.header.payload_info_size(); ++i) {
        size_t count = 0;
        ItemCount(layout.header.payload_info(i), count);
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

bool HasTrailingObjectInfo(const Layout& layout)
{
    return layout.header.payload_info_size() >= 2
        && layout.header.payload_info(layout.header.payload_info_size() - 1).type() == StoredFile::kObjectInfoType;
}

bool CheckFirstPayload(const Layout& layout, const StoredFile::Expected& expected)
{
    const PayloadInfo& first = layout.header.payload_info(0);
    return first.type() == expected.type && first.version() == expected.version;
}

} // namespace

bool StoredFile::Serialize(std::string& out, std::string_view type, int version, const google::protobuf::Message& object,
    const ObjectInfo* info)
{
    FileInfo header;
    header.set_zarn_file_version(FileInfo::ZARN_FILE_FORMAT_CURRENT_VERSION);
    PayloadInfo* payload = header.add_payload_info();
    payload->set_type(std::string(type));
    payload->set_version(version);
    payload->set_num_items(1);
    if (info != nullptr) {
        PayloadInfo* meta = header.add_payload_info();
        meta->set_type(std::string(kObjectInfoType));
        meta->set_version(ObjectInfo::CURRENT_VERSION);
        meta->set_num_items(1);
    }

    out.clear();
    out.append(kMagic);
    CodedStreamOutput stream(out);
    if (!stream.WriteMessage(header) || !stream.WriteMessage(object))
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
    if (!SplitFile(file, layout))
        return false;
    if (info != nullptr && layout.header.payload_info_size() < 2)
        return false;
    if (!CheckFirstPayload(layout, expected))
        return false;
    const bool hasInfo = HasTrailingObjectInfo(layout);
    if (info != nullptr && !hasInfo)
        return false;

    // The metadata is parsed before the object is touched, so that a bad
    // ObjectInfo cannot leave a half-read object behind.
    ObjectInfo parsedInfo;
    if (info != nullptr && !ParseMessage(parsedInfo, layout.frames.back().front()))
        return false;

    if (!readObject(layout.frames.front().front()))
        return false;

    const size_t end = hasInfo ? layout.frames.size() - 1 : layout.frames.size();
    for (size_t i = 1; i < end; ++i) {
        for (std::string_view bytes : layout.frames[i]) {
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
        if (!HasTrailingObjectInfo(layout))
            return false;
        const auto& infos = layout.frames.back();
        if (infos.size() != objects.size() || !ParseMessage(parsedInfo, infos[index]))
            return false;
    }
    if (!readObject(objects[index]))
        return false;
    if (info != nullptr)
        info->Swap(&parsedInfo);
    return true;
}

bool StoredFile::ParseHeader(std::string_view file, FileInfo& header)
{
    CodedStreamInput in(file);
    FileInfo parsed;
    if (!ReadHeaderFrame(in, parsed))
        return false;
    header.Swap(&parsed);
    return true;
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
    Layout layout;
    if (!SplitFile(file, layout) || !HasTrailingObjectInfo(layout))
        return false;
    ObjectInfo parsed;
    if (!ParseMessage(parsed, layout.frames.back().front()))
        return false;
    info.Swap(&parsed);
    return true;
}

bool StoredFile::ReadObjectInfo(const std::filesystem::path& path, ObjectInfo& info)
{
    std::string bytes;
    return ReadFileBytes(path, bytes) && ParseObjectInfo(bytes, info);
}

bool StoredFile::ReplaceObjectInfoInBytes(std::string& file, const ObjectInfo& info)
{
    Layout layout;
    if (!SplitFile(file, layout) || !HasTrailingObjectInfo(layout) || layout.frames.back().size() != 1)
        return false;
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
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
        ::close(fd);
        return false;
    }
    std::string content(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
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

} // namespace Quorvane
