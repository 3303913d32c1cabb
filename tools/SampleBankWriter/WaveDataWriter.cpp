/*
 * Builds small binary inputs for wave-reading code in memory, byte by byte. The Put helpers append
 * little-endian fields to one growing vector, so the order of the calls is the layout.
 * BuildWaveMotionFile makes a whole file, which WriteWaveMotionFile stores; BuildWaveRecord packs
 * float waves such as those the two Make functions return. Written counts can be made to disagree
 * with the data that follows them.
 */
#include "SampleBankWriter/WaveDataWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace QuorvaneTools {

namespace {

constexpr std::size_t kWaveSamples = 2048;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Tag, four unread bytes, then the count in 2 or 4 bytes.
void PutSection(std::vector<std::uint8_t>& out, const char* tag, std::uint32_t count, bool wide)
{
    out.insert(out.end(), tag, tag + 4);
    Put32(out, 0xDEADBEEF);
    if (wide)
        Put32(out, count);
    else
        Put16(out, count);
}

// Each byte comes from its offset in the whole vector, not within the entry, so it shifts with
// everything written before it: offset 58 gives 58 * 7 = 406, stored as 150.
void PutPattern(std::vector<std::uint8_t>& out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<std::uint8_t>((out.size() * 7) & 0xFF));
}

} // namespace

std::vector<std::uint8_t> BuildWaveMotionFile(const WaveMotionContent& content)
{
    std::vector<std::uint8_t> out(48, 0);
    std::memcpy(out.data(), "WMMS", 4);
    out[45] = static_cast<std::uint8_t>(content.channels);

    // An entry takes 8 bytes; after the 48-byte header and the 10-byte section head the first one
    // starts at offset 58.
    PutSection(out, "KMAP", static_cast<std::uint32_t>(content.keyMap.size()), false);
    for (const WaveMotionKeyEntry& entry : content.keyMap) {
        out.push_back(entry.key);
        out.push_back(entry.countA);
        out.push_back(entry.countB);
        Put16(out, entry.firstA);
        Put16(out, entry.firstB);
        out.push_back(0);
    }
    PutSection(out, "SMAP", static_cast<std::uint32_t>(content.sampleTopValues.size()), false);
    for (std::uint8_t top : content.sampleTopValues) {
        // Taken before the pattern grows the vector, so that the top value replaces byte 33 of
        // this entry.
        const std::size_t start = out.size();
        PutPattern(out, 86);
        out[start + 33] = top;
    }
    PutSection(out, "FLST", content.fileListCount, true);
    PutPattern(out, std::size_t(content.fileListCount) * 10);
    // Only the written count follows the override; the wave bytes below are sized by
    // fileListCount.
    const std::uint32_t waveCount =
        content.waveDataCount >= 0 ? static_cast<std::uint32_t>(content.waveDataCount) : content.fileListCount;
    PutSection(out, "FDAT", waveCount, true);
    // A negative channel count would become a huge size_t in the products below. Byte 45 still
    // holds it unchanged, -1 as 0xFF.
    const int channels = content.channels > 0 ? content.channels : 0;
    PutPattern(out, std::size_t(channels) * content.fileListCount * 1026);
    PutSection(out, "SDAT", content.sampleFrames, true);
    // The section's count is in frames, the data has one value per channel and frame: 2 channels
    // and 64 frames give 128 values. The ramp wraps at i = 676, where 65572 becomes 36.
    for (std::size_t i = 0; i < std::size_t(channels) * content.sampleFrames; ++i)
        Put16(out, static_cast<std::uint32_t>(i * 97) & 0xFFFF);
    // Cutting more than the file holds leaves it empty instead of underflowing the size.
    out.resize(out.size() > content.cutBytes ? out.size() - content.cutBytes : 0);
    return out;
}

bool WriteWaveMotionFile(const std::string& path, const WaveMotionContent& content)
{
    const std::vector<std::uint8_t> bytes = BuildWaveMotionFile(content);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

std::vector<std::uint8_t> BuildWaveRecord(const std::vector<std::vector<float>>& waves, std::uint32_t trailingBytes,
                                          std::int64_t countOverride)
{
    std::vector<std::uint8_t> out;
    // The count leaves out its own 4 bytes: two waves and 3 trailing bytes give 2 * 8192 + 3 =
    // 16387.
    const std::uint32_t count = static_cast<std::uint32_t>(waves.size() * kWaveSamples * 4) + trailingBytes;
    Put32(out, countOverride >= 0 ? static_cast<std::uint32_t>(countOverride) : count);
    for (const std::vector<float>& wave : waves) {
        for (std::size_t i = 0; i < kWaveSamples; ++i) {
            std::uint32_t bits = 0;
            // Short waves are padded with zeros and long ones cut, so each fills the 8192 bytes
            // counted above.
            const float value = i < wave.size() ? wave[i] : 0.0f;
            std::memcpy(&bits, &value, 4);
            Put32(out, bits);
        }
    }
    for (std::uint32_t i = 0; i < trailingBytes; ++i)
        out.push_back(0xA5);
    return out;
}

std::vector<float> MakeHarmonicWave(int harmonics, float amplitude, float dc)
{
    std::vector<float> wave(kWaveSamples, dc);
    const double step = 2.0 * M_PI / static_cast<double>(kWaveSamples);
    for (int h = 1; h <= harmonics; ++h) {
        for (std::size_t i = 0; i < kWaveSamples; ++i)
            wave[i] += static_cast<float>(amplitude / h * std::sin(step * h * static_cast<double>(i)));
    }
    return wave;
}

std::vector<float> MakeSineWave(int harmonic, float amplitude)
{
    std::vector<float> wave(kWaveSamples);
    const double step = 2.0 * M_PI * harmonic / static_cast<double>(kWaveSamples);
    for (std::size_t i = 0; i < kWaveSamples; ++i)
        wave[i] = static_cast<float>(amplitude * std::sin(step * static_cast<double>(i)));
    return wave;
}

} // namespace QuorvaneTools
