#pragma once

// Reading a sample bank's index file, and the checks an index must pass
// before a bank is built over it.
//
// An index file is one FlatBuffers buffer with the identifier "ZBnk" and the
// root table SampleBankIndex (Bank/PCM/SampleBankIndex.fbs). Every buffer is
// run through the FlatBuffers verifier (depth 64, at most 1,000,000 tables)
// before anything reads it, and SampleBankFlat::Create then runs the checks
// below; together they make every later in-place read of the bank stay inside
// the buffer and every frame and cache range stay inside its PCM file.
//
// Reading makes system calls and allocates: loading threads only, never the
// audio threads. The functions share no state and may run on several threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZarnSampleBank {
struct SampleBankIndex;
} // namespace ZarnSampleBank

namespace Quorvane {

// Links from one sample to the next that a sample may go through before it
// reaches the sample with the data; a longer chain is refused.
constexpr int kMaxSampleLinkChain = 16;

// The whole index file as one block, verified. None when the file cannot be
// read, is shorter than 8 bytes or larger than a FlatBuffers buffer may be,
// does not carry "ZBnk" at bytes 4-7, or fails the verifier; each of these
// prints one "ERROR: " line naming the file.
//
// The verifier runs whatever `verify` says: an unverified buffer would let a
// damaged file at start-up make every later reader go out of bounds. The
// parameter stays so that callers state what they expect.
std::optional<std::vector<std::uint8_t>> ReadSampleBankIndex(const std::string& path, bool verify);

// The same for bytes already in memory (copied); `name` names them in the
// error line.
std::optional<std::vector<std::uint8_t>> ReadSampleBankIndexFromBuffer(const std::uint8_t* data, std::size_t size,
                                                                        const std::string& name);

// Whether the bytes are a verified SampleBankIndex buffer. `data` must be
// aligned like a block from operator new.
bool VerifySampleBankIndexBuffer(const std::uint8_t* data, std::size_t size);

// What the structure check learns about a verified index.
struct SampleBankIndexLayout {
    // For every sample, the position of the sample whose PcmDataRecord it
    // plays (itself when it has its own data, the end of its link chain
    // otherwise).
    std::vector<std::int32_t> dataSamples;
    // One more than the largest file index of any PcmDataRecord, at least 1.
    int pcmFileCount = 1;
};

// The checks that need no files, on a verified buffer: the lists and the
// records every reader relies on are there; every key zone and every link
// names a sample of the bank; no link chain is cyclic or longer than
// kMaxSampleLinkChain; every sample has data or a link; file indices are not
// negative; frame layouts are ones the oscillator plays (16-bit plain or
// 8-bit encoded, 1 or 2 channels); start, loop and reverse points lie inside
// the sample (a sample without frames has all points 0); a multisample's
// identifier has 16 bytes; a key zone's channel is 0, 1 or 2. False with the
// first fault in `fault` (without the file's name).
bool CheckSampleBankIndexStructure(const ZarnSampleBank::SampleBankIndex& index, SampleBankIndexLayout& layout,
                                   std::string& fault);

// The checks against the bank's PCM files, after the structure check:
// `pcmDataSizes` holds, by file index (layout.pcmFileCount entries), the
// bytes of data after each file's 64-byte header, or -1 for a file that is
// missing. Every used file must be there; every sample's frames, and every
// start-cache range (0 <= first <= last), must lie inside its file's data.
bool CheckSampleBankIndexFiles(const ZarnSampleBank::SampleBankIndex& index, const SampleBankIndexLayout& layout,
                               const std::vector<std::int64_t>& pcmDataSizes, std::string& fault);

// Whether every start-cache range lies inside a preload image of
// `imageSize` bytes at its preload_offset.
bool CheckSampleBankPreloadRanges(const ZarnSampleBank::SampleBankIndex& index, std::int64_t imageSize,
                                  std::string& fault);

} // namespace Quorvane
