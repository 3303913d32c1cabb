// Seeds of the sound-library import fuzzer: stored sounds sent as a buffer,
// dropped as one file, as a folder and as a folder with subfolders; a
// sample-bank index from the test-bank writer, a maker collection and a
// defaults file, each under the name the import knows it by.
//
// usage: SoundLibraryImportSeeds <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Database/SoundDatabase.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/SoundFileKinds.h"
#include "Storage/StoredFile.h"
#include "Storage/Uuid.h"
#include "fuzz/FuzzFrames.h"
#include "fuzz/SeedSampleBanks.h"
#include "fuzz/StoredSoundSamples.h"

namespace {

// The selector bits 4-7 of a file kind (its data type).
unsigned char KindBits(int dataType)
{
    return static_cast<unsigned char>((dataType & 0x0F) << 4);
}

void Put(const std::filesystem::path& path, unsigned char selector, const std::vector<std::string>& files)
{
    std::string input(1, static_cast<char>(selector));
    for (const std::string& file : files)
        Quorvane::Fuzzing::AppendPiece(input, file);
    std::ofstream(path, std::ios::binary) << input;
}

// Files under the names the fuzzer's name bytes give them: the six file
// places (empty ones left out) and then the names.
void PutNamed(const std::filesystem::path& path, unsigned char selector, std::vector<std::string> files,
              const std::string& names)
{
    files.resize(6);
    files.push_back(names);
    Put(path, selector, files);
}

// Name bytes (see the fuzzer's FileName).
constexpr char kBankIndexUserBank1 = 1 | (2 << 2) | (1 << 4);
constexpr char kBankIndexMakerBank2 = 1 | (0 << 2) | (2 << 4);
constexpr char kCollectionKind1Bank3 = 2 | (1 << 2) | (3 << 4);
constexpr char kProgramDefaults = 3 | (4 << 2);
constexpr char kUnknownDefaults = 3;

// A seed bank's index as the test-bank writer makes it.
std::string BankIndex(std::uint8_t owner, std::uint16_t number)
{
    const std::vector<std::uint8_t> index = QuorvaneTools::BuildIndex(Quorvane::Fuzzing::SeedSampleBank(owner, number));
    return std::string(index.begin(), index.end());
}

void AppendFrame(std::string& out, const std::string& message)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((message.size() >> (8 * i)) & 0xFF));
    out += message;
}

// A maker collection (kind 1, bank 3): two programs and their records.
std::string Collection(const std::string& program)
{
    ZarnProtocolMessage::FileInfo header = Quorvane::NewFileInfo();
    Quorvane::AddPayload(header, "Program", 1, 2);
    Quorvane::AddPayload(header, "Record", 1, 2);
    std::string bytes(Quorvane::StoredFile::kMagic);
    AppendFrame(bytes, header.SerializeAsString());
    AppendFrame(bytes, program);
    AppendFrame(bytes, program);
    for (std::uint8_t position = 1; position <= 2; ++position) {
        Quorvane::Uuid::Bytes uuid{'Z', 'a', 'r', 'n', 1, 0, 0, 0, 0, 4, 3, 0, position};
        Quorvane::SoundDatabase::Record record;
        record.mutable_info()->set_uuid(Quorvane::Uuid(uuid).ToBuffer());
        record.mutable_info()->set_name("Seed Item " + std::to_string(position));
        AppendFrame(bytes, record.SerializeAsString());
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: SoundLibraryImportSeeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::vector<std::string> sounds = Quorvane::Fuzzing::StoredSoundSamples();
    Put(folder / "buffer-program", 0, {sounds[0]});
    Put(folder / "buffer-list-dry", 4, {sounds[2]});
    Put(folder / "file-program", 1 | KindBits(4), {sounds[0]});
    Put(folder / "file-unique", 1 | 8 | KindBits(4), {sounds[0]});
    // Kinds 4 and 5 in turn: program, performance.
    Put(folder / "folder", 2 | KindBits(4), {sounds[0], sounds[1]});
    Put(folder / "folder-tree", 3 | KindBits(4), {sounds[0], sounds[1], sounds[0], sounds[1]});
    Put(folder / "metadata", 1 | KindBits(0), {sounds[3]});
    Put(folder / "garbage", 2 | KindBits(4), {"Zarn", std::string(40, '\x01')});

    // Sample banks, collections and defaults files, by their names.
    const std::string userBank = BankIndex(2, 1);
    PutNamed(folder / "bank-index", 1, {userBank}, {kBankIndexUserBank1});
    PutNamed(folder / "bank-index-dry", 1 | 4, {userBank}, {kBankIndexUserBank1});
    PutNamed(folder / "collection", 1, {Collection(sounds[0])}, {kCollectionKind1Bank3});
    PutNamed(folder / "defaults", 1, {sounds[0]}, {kProgramDefaults});
    PutNamed(folder / "defaults-no-key", 1, {sounds[0]}, {kUnknownDefaults});
    PutNamed(folder / "folder-mixed", 2 | KindBits(4),
             {sounds[0], BankIndex(0, 2), Collection(sounds[0]), sounds[0]},
             {0, kBankIndexMakerBank2, kCollectionKind1Bank3, kProgramDefaults});
    PutNamed(folder / "folder-tree-mixed", 3 | KindBits(5), {userBank, sounds[1], sounds[0]},
             {kBankIndexUserBank1, 0, kProgramDefaults});
    return 0;
}
