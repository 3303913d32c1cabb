// Seeds of the MIDI stream fuzzer: notes with running status, controllers,
// pitch bend, real-time bytes inside messages, system exclusive short and
// long, and a stream cut into pieces of every size the first byte picks.
//
// usage: MidiStreamSeeds <folder>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Put(const std::filesystem::path& path, std::uint8_t selector, const std::vector<std::uint8_t>& stream)
{
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(selector));
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MidiStreamSeeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    Put(folder / "notes", 0x00, {0x90, 60, 100, 62, 90, 64, 0, 0x80, 60, 64});
    Put(folder / "controls", 0x03, {0xB3, 7, 100, 10, 64, 0xC3, 12, 0xE3, 0x00, 0x40, 0xD3, 50, 0xA3, 60, 20});
    Put(folder / "realtime", 0x01, {0x90, 0xF8, 60, 0xFA, 100, 0xFE, 0xFC, 0xFF, 0x90, 61, 0xFB, 99});
    Put(folder / "sysex", 0x02, {0xF0, 0x7D, 0x01, 0x02, 0xF8, 0x03, 0xF7, 0x90, 60, 1});
    std::vector<std::uint8_t> longSysEx = {0xF0, 0x7D};
    longSysEx.insert(longSysEx.end(), 300, 0x11);
    longSysEx.push_back(0xF7);
    Put(folder / "long-sysex", 0x15, longSysEx);
    Put(folder / "common", 0x04, {0xF1, 0x10, 0xF2, 0x01, 0x02, 0xF3, 5, 0xF6, 0x90, 60, 100, 61, 0xF4, 62, 0xF7, 0xF9});
    Put(folder / "cut", 0x09, {0x90, 60, 100, 0xF0, 1, 2, 0x80, 60, 0, 0xB0, 64, 127, 64, 0});
    return 0;
}
