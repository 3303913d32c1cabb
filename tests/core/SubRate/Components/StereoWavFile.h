#pragma once

// 32-bit float stereo WAV files at 48 kHz (format 3, IEEE float): what the
// end-to-end voice tests write the engine's output into and measure again,
// and what sox reads. Errors come back as texts, never as crashes.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Quorvane::Testing {

struct StereoWav {
    int sampleRate = 48000;
    // Interleaved left, right.
    std::vector<float> samples;

    std::size_t GetFrameCount() const { return samples.size() / 2; }
    // One channel (0 left, 1 right) from frame `first` on, `count` frames
    // (to the end when it runs past).
    std::vector<float> Channel(int channel, std::size_t first = 0, std::size_t count = SIZE_MAX) const
    {
        std::vector<float> out;
        for (std::size_t f = first; f < GetFrameCount() && out.size() < count; ++f)
            out.push_back(samples[2 * f + static_cast<std::size_t>(channel & 1)]);
        return out;
    }
};

namespace WavDetail {
inline void Put32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline void Put16(std::string& out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}
inline std::uint32_t Get32(const std::string& in, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return value;
}
inline std::uint16_t Get16(const std::string& in, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                      (static_cast<unsigned char>(in[at + 1]) << 8));
}
} // namespace WavDetail

// Empty text on success, else what went wrong.
inline std::string WriteStereoWav(const std::string& path, const std::vector<float>& interleaved,
                                  int sampleRate = 48000)
{
    using namespace WavDetail;
    const auto dataBytes = static_cast<std::uint32_t>(interleaved.size() * sizeof(float));
    std::string out = "RIFF";
    Put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 3);  // IEEE float
    Put16(out, 2);
    Put32(out, static_cast<std::uint32_t>(sampleRate));
    Put32(out, static_cast<std::uint32_t>(sampleRate) * 8);
    Put16(out, 8);
    Put16(out, 32);
    out += "data";
    Put32(out, dataBytes);
    const std::size_t header = out.size();
    out.resize(header + dataBytes);
    std::memcpy(out.data() + header, interleaved.data(), dataBytes);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.write(out.data(), static_cast<std::streamsize>(out.size())))
        return "cannot write " + path;
    return {};
}

// Reads a file written as above (float stereo); empty text on success.
inline std::string ReadStereoWav(const std::string& path, StereoWav& wav)
{
    using namespace WavDetail;
    std::ifstream file(path, std::ios::binary);
    const std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (in.size() < 12 || in.compare(0, 4, "RIFF") != 0 || in.compare(8, 4, "WAVE") != 0)
        return path + " is not a WAV file";
    bool format = false;
    for (std::size_t at = 12; at + 8 <= in.size();) {
        const std::string id = in.substr(at, 4);
        const std::uint32_t size = Get32(in, at + 4);
        const std::size_t body = at + 8;
        if (body + size > in.size())
            return path + ": chunk " + id + " runs past the end";
        if (id == "fmt ") {
            if (size < 16 || Get16(in, body) != 3 || Get16(in, body + 2) != 2 || Get16(in, body + 14) != 32)
                return path + ": not 32-bit float stereo";
            wav.sampleRate = static_cast<int>(Get32(in, body + 4));
            format = true;
        } else if (id == "data") {
            if (!format)
                return path + ": data before the format";
            wav.samples.resize(size / sizeof(float));
            std::memcpy(wav.samples.data(), in.data() + body, wav.samples.size() * sizeof(float));
            return {};
        }
        at = body + size + (size & 1u);
    }
    return path + ": no data chunk";
}

} // namespace Quorvane::Testing
