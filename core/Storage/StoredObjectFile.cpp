#include "Storage/StoredObjectFile.h"

#include "Storage/CodedStream.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/Object.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "System/AtomicFileWriter.h"

#include <system_error>

namespace Quorvane {

namespace {

using ZarnProtocolMessage::FileInfo;
using ZarnProtocolMessage::ObjectInfo;

// One past the last extra payload.
int ExtraPayloadsEnd(const FileInfo& header)
{
    return StoredFile::HasTrailingObjectInfo(header) ? header.payload_info_size() - 1 : header.payload_info_size();
}

// Parses the trailing ObjectInfo of a header already read from `in`,
// without moving `in`; `scan` is left just past the metadata frame.
bool PeekObjectInfo(const FileInfo& header, const CodedStreamInput& in, ObjectInfo& info, CodedStreamInput& scan)
{
    scan = in;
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

} // namespace

bool StoredObjectFile::WriteFileHeader(Object& object, CodedStreamOutput& out, const ObjectInfo* info)
{
    FileInfo header = NewFileInfo();
    AddPayload(header, object.GetStorageTypeName(), object.GetStorageVersion(), 1);
    object.AddExtraPayloads(header);
    if (info != nullptr)
        AddPayload(header, StoredFile::kObjectInfoType, ObjectInfo::CURRENT_VERSION, 1);
    return WriteFileInfo(header, out);
}

bool StoredObjectFile::Serialize(Object& object, std::string& bytes, const ObjectInfo* info)
{
    try {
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
    if (!Serialize(object, bytes, info))
        return false;
    const std::filesystem::path folder = path.parent_path();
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
        if (info != nullptr && !PeekObjectInfo(header, in, parsedInfo, afterInfo))
            return false;
        if (!object.ReadFromStream(in))
            return false;
        for (int i = 1; i < ExtraPayloadsEnd(header); ++i) {
            if (!object.ReadExtraPayload(in, header.payload_info(i)))
                return false;
        }
        if (info != nullptr) {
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
        std::string file;
        if (!StoredFile::ReadFileBytes(path, file))
            return false;
        const StoredFile::Expected expected{object.GetStorageTypeName(), object.GetStorageVersion()};
        return StoredFile::ParseCollectionItem(file, expected, static_cast<size_t>(payloadIndex),
            static_cast<size_t>(itemIndex), [&](CodedStreamInput& frame) { return object.ReadFromStream(frame); },
            info);
    } catch (...) {
        return false;
    }
}

} // namespace Quorvane
