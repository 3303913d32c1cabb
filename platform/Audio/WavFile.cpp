/*
 * Builds the header of a WAV file from its format, rate, channels and sample byte count, and reads
 * such a header back into a WavFileInfo. Building appends little-endian fields to a byte vector.
 * Reading walks the chunks in order and ends at the first data chunk, which must come after an
 * accepted fmt chunk. The in-memory and on-disk readers share one parser; the on-disk one hands it
 * just the start of the file together with the full file size, so long recordings need not be
 * loaded.
 */
#include "platform/Audio/WavFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace Quorvane::TovikPi {

static_assert(std::endian::native == std::endian::little, "WAV samples are written in host byte order");

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;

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

void PutTag(std::vector<std::uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

std::uint32_t Get16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8); }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

bool Fail(std::string* error, const char* text)
{
    if (error != nullptr)
        *error = text;
    return false;
}

// `available` is the number of bytes that may be read at `bytes`, `fileSize` the length of the
// whole file. Chunk headers are read within the first, while the RIFF and data sizes are checked
// against the second. Empty input fails the length test before `bytes` is touched.
std::optional<WavFileInfo> Parse(const std::uint8_t* bytes, std::uint64_t available, std::uint64_t fileSize, std::string* error)
{
    if (available < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        Fail(error, "not a RIFF/WAVE file");
        return std::nullopt;
    }
    WavFileInfo info;
    info.riffSize = Get32(bytes + 4);
    // The RIFF size leaves out its own tag and size field, hence the 8. Extra bytes after the RIFF
    // end are accepted.
    if (info.riffSize + 8 > fileSize) {
        Fail(error, "RIFF size runs past the end of the file");
        return std::nullopt;
    }
    bool haveFormat = false;
    std::uint64_t offset = 12;
    while (offset + 8 <= available) {
        const std::uint8_t* chunk = bytes + offset;
        const std::uint64_t size = Get32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields below reach 16 bytes into the chunk body, so that much must be present. A
            // longer chunk, such as the 18 bytes of a float file, passes and its rest is skipped.
            if (size < 16 || offset + 8 + size > available) {
                Fail(error, "bad fmt chunk");
                return std::nullopt;
            }
            info.formatTag = static_cast<int>(Get16(chunk + 8));
            info.channels = static_cast<int>(Get16(chunk + 10));
            info.sampleRate = static_cast<int>(Get32(chunk + 12));
            info.blockAlign = static_cast<int>(Get16(chunk + 20));
            info.bitsPerSample = static_cast<int>(Get16(chunk + 22));
            const std::uint32_t byteRate = Get32(chunk + 16);
            // Sample widths are rounded up to whole bytes: 24-bit stereo needs a block align of 2
            // * 3 = 6 and, at 48000 Hz, a byte rate of 288000. Passing this test also means
            // blockAlign is not zero, which the remainder taken for the data chunk relies on.
            if (info.channels <= 0 || info.sampleRate <= 0 || info.bitsPerSample <= 0 ||
                info.blockAlign != info.channels * ((info.bitsPerSample + 7) / 8) ||
                byteRate != static_cast<std::uint32_t>(info.sampleRate) * static_cast<std::uint32_t>(info.blockAlign)) {
                Fail(error, "inconsistent fmt chunk");
                return std::nullopt;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                Fail(error, "data chunk before fmt chunk");
                return std::nullopt;
            }
            info.dataOffset = offset + 8;
            info.dataBytes = size;
            if (info.dataOffset + info.dataBytes > fileSize) {
                Fail(error, "data chunk runs past the end of the file");
                return std::nullopt;
            }
            if (info.dataOffset + info.dataBytes > info.riffSize + 8) {
                Fail(error, "data chunk runs past the RIFF size");
                return std::nullopt;
            }
            if (info.dataBytes % static_cast<std::uint64_t>(info.blockAlign) != 0) {
                Fail(error, "data chunk holds a partial frame");
                return std::nullopt;
            }
            return info;
        }
        // Chunks are padded to an even length and the pad byte is not part of the size: a 5-byte
        // chunk advances the offset by 8 + 5 + 1 = 14.
        offset += 8 + size + (size & 1);
    }
    Fail(error, "no data chunk");
    return std::nullopt;
}

} // namespace

std::size_t GetWavHeaderSize(WavSampleFormat format)
{
    // RIFF header 12, fmt 8 + 16 (PCM) or 8 + 18 (float, cbSize), fact 12, data 8.
    return format == WavSampleFormat::kFloat32 ? 12 + 26 + 12 + 8 : 12 + 24 + 8;
}

int GetWavBytesPerSample(WavSampleFormat format)
{
    return format == WavSampleFormat::kFloat32 ? 4 : 2;
}

std::uint64_t GetWavDataByteLimit(WavSampleFormat format, int channels)
{
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(GetWavBytesPerSample(format)) * static_cast<std::uint64_t>(channels);
    // The RIFF size counts the header after its first 8 bytes as well as the samples, so both
    // share the 32-bit range. For 16-bit stereo that leaves 4294967295 - 36 = 4294967259 bytes,
    // rounded down to 4294967256 for 4-byte frames. `channels` must be at least 1, as the frame
    // size is a divisor.
    const std::uint64_t room = kMax32 - (GetWavHeaderSize(format) - 8);
    return room / frameBytes * frameBytes;
}

std::vector<std::uint8_t> BuildWavHeader(WavSampleFormat format, int sampleRate, int channels, std::uint64_t dataBytes)
{
    const std::uint32_t bytesPerSample = static_cast<std::uint32_t>(GetWavBytesPerSample(format));
    const std::uint32_t blockAlign = bytesPerSample * static_cast<std::uint32_t>(channels);
    const std::uint64_t limit = GetWavDataByteLimit(format, channels);
    if (dataBytes > limit)
        dataBytes = limit;
    const auto data = static_cast<std::uint32_t>(dataBytes);
    const bool isFloat = format == WavSampleFormat::kFloat32;

    std::vector<std::uint8_t> out;
    out.reserve(GetWavHeaderSize(format));
    PutTag(out, "RIFF");
    Put32(out, static_cast<std::uint32_t>(GetWavHeaderSize(format) - 8 + dataBytes));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, isFloat ? 18 : 16);
    Put16(out, isFloat ? 3 : 1);
    Put16(out, static_cast<std::uint32_t>(channels));
    Put32(out, static_cast<std::uint32_t>(sampleRate));
    Put32(out, static_cast<std::uint32_t>(sampleRate) * blockAlign);
    Put16(out, blockAlign);
    Put16(out, bytesPerSample * 8);
    if (isFloat) {
        Put16(out, 0);  // no extension
        PutTag(out, "fact");
        Put32(out, 4);
        // The fact chunk counts frames, not single samples: 512 bytes of float stereo give 512 / 8
        // = 64.
        Put32(out, data / blockAlign);
    }
    PutTag(out, "data");
    Put32(out, data);
    return out;
}

std::optional<WavFileInfo> ParseWavFile(const std::vector<std::uint8_t>& bytes, std::string* error)
{
    return Parse(bytes.data(), bytes.size(), bytes.size(), error);
}

std::optional<WavFileInfo> ReadWavFileInfo(const std::string& path, std::string* error)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        Fail(error, "cannot read the file");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    // At most the first 64 KiB are read, so the data chunk's header has to lie within them.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), 65536)));
    // A stream that failed to open fails this read too, so opening needs no test of its own. An
    // empty file gets past it and is turned down by Parse.
    if (!in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()))) {
        Fail(error, "cannot read the file");
        return std::nullopt;
    }
    return Parse(head.data(), head.size(), static_cast<std::uint64_t>(status.st_size), error);
}

} // namespace Quorvane::TovikPi
