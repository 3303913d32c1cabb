#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane::TovikPi {

// Sample formats of the WAV files the instrument writes.
enum class WavSampleFormat {
    kFloat32,  // IEEE float, format tag 3, with a "fact" chunk
    kPcm16,    // 16-bit integer PCM, format tag 1 (readable by every tool)
};

// The fixed-size header written before the samples: "RIFF" size "WAVE",
// "fmt " (and "fact" for float), then "data" size. Sizes are those of a file
// holding `dataBytes` of samples; a size that does not fit 32 bits is
// clipped to the largest whole number of frames that does.
std::vector<std::uint8_t> BuildWavHeader(WavSampleFormat format, int sampleRate, int channels, std::uint64_t dataBytes);
std::size_t GetWavHeaderSize(WavSampleFormat format);
int GetWavBytesPerSample(WavSampleFormat format);
// The most sample bytes a WAV file can describe (32-bit chunk sizes), as a
// whole number of frames of `channels` channels.
std::uint64_t GetWavDataByteLimit(WavSampleFormat format, int channels);

// What a WAV file says about itself.
struct WavFileInfo {
    int formatTag = 0;        // 1 PCM, 3 float
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    int blockAlign = 0;
    std::uint64_t dataOffset = 0;  // offset of the first sample byte
    std::uint64_t dataBytes = 0;   // as the "data" chunk says
    std::uint64_t riffSize = 0;    // as the "RIFF" header says
    std::uint64_t frames() const { return blockAlign > 0 ? dataBytes / static_cast<std::uint64_t>(blockAlign) : 0; }
};

// Reads and checks the structure of a WAV file held in `bytes`: RIFF/WAVE
// header, a plausible "fmt " chunk before "data", chunk sizes within the
// file. Returns nothing and sets `error` when the file is not valid.
std::optional<WavFileInfo> ParseWavFile(const std::vector<std::uint8_t>& bytes, std::string* error = nullptr);
// The same for a file on disk.
std::optional<WavFileInfo> ReadWavFileInfo(const std::string& path, std::string* error = nullptr);

} // namespace Quorvane::TovikPi
