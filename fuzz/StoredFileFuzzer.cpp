// Fuzz target: a stored-object file as the readers take it. The first byte
// chooses the message kind the reader expects (fuzz/StoredFileKinds.h); the
// rest is the file: header, object, further payloads, metadata. Every read
// the stored files offer runs over it (whole file with and without metadata,
// collection items, the header alone, the metadata alone, the type name,
// replacing the metadata), and whatever parses whole must write back and
// read again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "Storage/ArenaMessageReader.h"
#include "Storage/CodedStream.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "fuzz/StoredFileKinds.h"

namespace {

using namespace Quorvane;

// Parses the object's bytes the way a typed reader does (on an arena, the
// object applied only when the whole message parsed) and keeps a copy.
bool ReadTyped(const google::protobuf::Message& prototype, std::string_view bytes,
               std::unique_ptr<google::protobuf::Message>& kept)
{
    return ArenaMessageReader::Read(prototype, bytes, [&](const google::protobuf::Message& parsed) {
        kept.reset(parsed.New());
        kept->CopyFrom(parsed);
        return true;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Fuzzing::StoredMessageKind& kind = Fuzzing::GetStoredMessageKind(data[0]);
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    const StoredFile::Expected expected{kind.type, kind.version};

    std::unique_ptr<google::protobuf::Message> object;
    ZarnProtocolMessage::ObjectInfo info;
    int payloads = 0;
    const bool withInfo = StoredFile::Parse(
        file, expected, [&](std::string_view bytes) { return ReadTyped(*kind.prototype, bytes, object); }, &info,
        [&](const ZarnProtocolMessage::PayloadInfo&, std::string_view) { return ++payloads < 64; });
    std::unique_ptr<google::protobuf::Message> bare;
    const bool withoutInfo = StoredFile::Parse(
        file, expected, [&](std::string_view bytes) { return ReadTyped(*kind.prototype, bytes, bare); }, nullptr);

    // What parsed writes back as a file that reads again.
    if (withInfo || withoutInfo) {
        const google::protobuf::Message& read = withInfo ? *object : *bare;
        std::string rewritten;
        if (StoredFile::Serialize(rewritten, kind.type, kind.version, read, withInfo ? &info : nullptr)) {
            std::unique_ptr<google::protobuf::Message> again;
            ZarnProtocolMessage::ObjectInfo infoAgain;
            if (!StoredFile::Parse(
                    rewritten, expected, [&](std::string_view bytes) { return ReadTyped(*kind.prototype, bytes, again); },
                    withInfo ? &infoAgain : nullptr))
                __builtin_trap();
        }
    }

    size_t count = 0;
    if (StoredFile::ParseCollectionSize(file, expected, count)) {
        for (size_t item = 0; item < count && item < 8; ++item) {
            std::unique_ptr<google::protobuf::Message> element;
            ZarnProtocolMessage::ObjectInfo elementInfo;
            StoredFile::ParseCollectionItem(
                file, expected, item,
                [&](std::string_view bytes) { return ReadTyped(*kind.prototype, bytes, element); }, &elementInfo);
        }
    }
    std::unique_ptr<google::protobuf::Message> framed;
    StoredFile::ParseCollectionItem(
        file, expected, 1, 0,
        [&](CodedStreamInput& frame) {
            std::string_view bytes;
            return frame.ReadFrame(bytes) && ReadTyped(*kind.prototype, bytes, framed);
        },
        nullptr);

    ZarnProtocolMessage::FileInfo header;
    StoredFile::ParseHeader(file, header);
    ZarnProtocolMessage::ObjectInfo metadata;
    StoredFile::ParseObjectInfo(file, metadata);
    const std::string image(file);
    std::string type;
    ReadStorageTypeNameOfBuffer(image, &type);
    ReadObjectInfoOfBuffer(image, &metadata, &type);
    {
        CodedStreamInput in(file);
        std::unique_ptr<google::protobuf::Message> message(kind.prototype->New());
        ReadMessageFromStream(in, *message, kind.type, kind.version, &metadata);
    }

    std::string replaced(file);
    ZarnProtocolMessage::ObjectInfo newInfo;
    newInfo.set_name("fuzz");
    if (StoredFile::ReplaceObjectInfoInBytes(replaced, newInfo))
        StoredFile::ParseObjectInfo(replaced, metadata);
    return 0;
}
