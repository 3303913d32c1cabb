// Object's stored-file operations, which go through StoredObjectFile. Apart
// from Object.cpp so that the object interface links without the stored-file
// framing and its schema (the desktop client's proxies never store files).

#include "Storage/Object.h"

#include "Storage/StoredObjectFile.h"

namespace Quorvane {

bool Object::WriteToFile(const std::string& path, const ZarnProtocolMessage::ObjectInfo* info)
{
    return StoredObjectFile::WriteToFile(*this, path, info);
}

bool Object::ReadFromFile(const std::string& path, ZarnProtocolMessage::ObjectInfo* info)
{
    return StoredObjectFile::ReadFromFile(*this, path, info);
}

bool Object::ReadFromFileImage(const std::string& image, ZarnProtocolMessage::ObjectInfo* info)
{
    return StoredObjectFile::ReadFromFileImage(*this, image, info);
}

bool Object::ReadFromFileStream(CodedStreamInput& in, ZarnProtocolMessage::ObjectInfo* info)
{
    return StoredObjectFile::ReadFromFileStream(*this, in, info);
}

bool Object::ReadFromCollectionFile(const std::string& path, int payloadIndex, int itemIndex,
    ZarnProtocolMessage::ObjectInfo* info)
{
    return StoredObjectFile::ReadFromCollectionFile(*this, path, payloadIndex, itemIndex, info);
}

bool Object::WriteFileHeader(CodedStreamOutput& out, const ZarnProtocolMessage::ObjectInfo* info)
{
    return StoredObjectFile::WriteFileHeader(*this, out, info);
}

bool Object::ReadFileHeader(CodedStreamInput& in, ZarnProtocolMessage::FileInfo& header, bool expectObjectInfo)
{
    return StoredObjectFile::ReadFileHeader(*this, in, header, expectObjectInfo);
}

} // namespace Quorvane
