// Seeds of the stored-file fuzzer, written by the stored-file writer: for
// every message kind a file with metadata, one without and a collection of
// two items, each behind the byte that selects its kind.
//
// usage: StoredFileSeeds <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "fuzz/StoredFileKinds.h"

namespace {

// Puts the kind byte in front of the file, since the fuzzer takes the first byte as selector and
// hands only the rest to the readers.
void Put(const std::filesystem::path& path, unsigned char kind, const std::string& file)
{
    std::ofstream(path, std::ios::binary) << static_cast<char>(kind) << file;
}

// Frames a message as its length in four bytes, low byte first, then its bytes: 300 bytes are
// preceded by 2C 01 00 00.
void AppendFrame(std::string& out, const std::string& message)
{
    const auto size = static_cast<std::uint32_t>(message.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    out += message;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Quorvane;
    if (argc != 2) {
        std::fprintf(stderr, "usage: StoredFileSeeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const auto& kinds = Fuzzing::GetStoredMessageKinds();
    // The index k is the selector byte; the fuzzer takes it modulo this table's size, so it finds
    // its own kind while k stays below 256.
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const Fuzzing::StoredMessageKind& kind = kinds[k];
        ZarnProtocolMessage::ObjectInfo info;
        info.set_name("Seed " + kind.type);
        info.set_uuid(std::string(16, '\x5a'));
        // New() hands over ownership and sets no field, so the message serializes to nothing and
        // its frames below are four zero bytes.
        std::unique_ptr<google::protobuf::Message> message(kind.prototype->New());
        std::string bytes;
        StoredFile::Serialize(bytes, kind.type, kind.version, *message, &info);
        Put(folder / (kind.type + "-info"), static_cast<unsigned char>(k), bytes);
        bytes.clear();
        StoredFile::Serialize(bytes, kind.type, kind.version, *message, nullptr);
        Put(folder / (kind.type + "-bare"), static_cast<unsigned char>(k), bytes);

        // Built by hand, frame by frame: the header announces two objects and then two metadata
        // entries, and the frames must follow in that order. Both items share one uuid.
        ZarnProtocolMessage::FileInfo header = NewFileInfo();
        AddPayload(header, kind.type, kind.version, 2);
        AddPayload(header, StoredFile::kObjectInfoType, 0, 2);
        std::string collection(StoredFile::kMagic);
        AppendFrame(collection, header.SerializeAsString());
        AppendFrame(collection, message->SerializeAsString());
        AppendFrame(collection, message->SerializeAsString());
        AppendFrame(collection, info.SerializeAsString());
        AppendFrame(collection, info.SerializeAsString());
        Put(folder / (kind.type + "-collection"), static_cast<unsigned char>(k), collection);
    }
    return 0;
}
