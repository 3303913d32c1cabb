/*
 * Reads a sample bank index from a file or from memory and proves that its contents can be used
 * without going out of bounds. The two readers test size and identifier and then run the
 * flatbuffers verifier, which covers the buffer's own offsets but not what the numbers in it mean.
 * The three checks add that, in order: structure and links first, which also fills the layout,
 * then the ranges against the real PCM file sizes, which need that layout, and finally the start
 * caches against a preload image. The readers print their faults, while the checks hand theirs
 * back as text for the caller to report.
 */
#include "Bank/PCM/SampleBankIndexReader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Bank/PCM/SampleBankIndex_generated.h"
#include "Storage/BinaryFileRead.h"

namespace Quorvane {

namespace {

using namespace ZarnSampleBank;

// A flatbuffer begins with a 4-byte root offset, followed by its 4-byte identifier; together they
// make up the 8 bytes of kHeaderSize.
constexpr std::size_t kIdentifierOffset = 4;
constexpr std::size_t kHeaderSize = 8;
// Limits for the verifier on nesting depth and on the number of tables, so a malformed index
// cannot make it recurse or run without bound.
constexpr flatbuffers::uoffset_t kMaxDepth = 64;
constexpr flatbuffers::uoffset_t kMaxTables = 1000000;

// Declared separately to carry the attribute that lets the compiler check the arguments against
// the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 255 characters is cut off, not written past the buffer.
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text;
}

void ReportReadError(const std::string& name, const char* what)
{
    std::fprintf(stderr, "ERROR: sample bank index %s: %s\n", name.c_str(), what);
}

// Reads bytes 4 to 7, so the caller must have made sure that there are at least 8.
bool HasIdentifier(const std::uint8_t* data)
{
    return std::memcmp(data + kIdentifierOffset, SampleBankIndexIdentifier(), 4) == 0;
}

// Verifies a block already known to be at least 8 bytes with the identifier.
std::optional<std::vector<std::uint8_t>> Verified(std::vector<std::uint8_t> block, const std::string& name)
{
    if (!VerifySampleBankIndexBuffer(block.data(), block.size())) {
        ReportReadError(name, "the index does not verify as a sample bank index");
        return std::nullopt;
    }
    return block;
}

// Encoding 1 needs one byte per sample, and every other encoding value needs two. Stereo at two
// bytes with encoding 0 passes; the same with encoding 1 is refused, and so are three channels.
bool IsPlayableLayout(const PcmDataRecord& data)
{
    const int channels = data.channel_count();
    if (channels != 1 && channels != 2)
        return false;
    if (data.encoding() == 1)
        return data.bytes_per_sample() == 1;
    return data.bytes_per_sample() == 2;
}

std::int64_t FrameSize(const PcmDataRecord& data)
{
    // Widened to 64 bits before multiplying, which also keeps the caller's product with the frame
    // count in 64 bits. Stereo at two bytes per sample gives 4.
    return static_cast<std::int64_t>(data.bytes_per_sample()) * data.channel_count();
}

// The points that must lie inside a sample of `end` frames.
bool CheckPoints(const SampleRecord& sample, int position, std::string& fault)
{
    const std::uint32_t end = sample.end();
    auto check = [&](std::uint32_t frame, const char* what) {
        // A point must lie below the end, except that an empty sample accepts frame 0. With 1000
        // frames, 999 passes and 1000 fails; with 0 frames, only 0 passes.
        if (end == 0 ? frame == 0 : frame < end)
            return true;
        fault = Format("sample %d: its %s (frame %u) is not inside its %u frames", position, what, frame, end);
        return false;
    };
    if (!check(sample.start(), "start") || !check(sample.loop_start(), "loop start") ||
        !check(sample.legato_start(), "legato start") || !check(sample.loop_only_start(), "loop-only start"))
        return false;
    if (const auto* offsets = sample.start_offsets()) {
        for (flatbuffers::uoffset_t i = 0; i < offsets->size(); ++i) {
            if (!check(offsets->Get(i), "additional start"))
                return false;
        }
    }
    if (sample.reverse_start() != 0 && !check(sample.reverse_start(), "reverse end"))
        return false;
    // May equal the end, unlike the points above: with 1000 frames, 1000 is accepted and 1001 is
    // not.
    if (sample.reverse_end() > end) {
        fault = Format("sample %d: its reverse start (frame %u) is not inside its %u frames", position,
                       sample.reverse_end(), end);
        return false;
    }
    return true;
}

// The position of the sample whose data `position` plays, or -1 with the
// fault.
std::int32_t FollowLinks(const flatbuffers::Vector<flatbuffers::Offset<SampleRecord>>& samples, int position,
                         std::string& fault)
{
    const int count = static_cast<int>(samples.size());
    int chain[kMaxSampleLinkChain + 1];
    int length = 0;
    int current = position;
    for (;;) {
        const SampleRecord* sample = samples.Get(static_cast<flatbuffers::uoffset_t>(current));
        // Anything that is not a link ends the walk, so a sample with its own data returns its own
        // position at once. The caller has already refused samples that have neither data nor a
        // link.
        if (sample->source_type() != SampleSource_SampleLink)
            return current;
        const SampleLink* link = sample->source_as_SampleLink();
        if (link == nullptr) {
            fault = Format("sample %d has a link without a target", current);
            return -1;
        }
        if (link->index() >= count) {
            fault = Format("sample %d links to sample %d, beyond the bank's %d samples", current, link->index(),
                           count);
            return -1;
        }
        // Tested before the chain grows, which keeps the write below inside the array and ends the
        // walk after kMaxSampleLinkChain links at the latest.
        if (length == kMaxSampleLinkChain) {
            fault = Format("sample %d goes through more than %d links to reach its data", position,
                           kMaxSampleLinkChain);
            return -1;
        }
        chain[length++] = current;
        current = link->index();
        // Compares the new position with every sample passed so far. With 3 linking to 7 and 7
        // back to 3, the chain holds 3 and 7 when 3 comes up again, and the walk fails. A sample
        // that links to itself is caught on the first step.
        for (int i = 0; i < length; ++i) {
            if (chain[i] == current) {
                fault = Format("sample %d links back to itself through a cycle of links", current);
                return -1;
            }
        }
    }
}

} // namespace

bool VerifySampleBankIndexBuffer(const std::uint8_t* data, std::size_t size)
{
    // The order matters: null and short blocks must be ruled out before the identifier is read.
    // The upper limit is one that the flatbuffers verifier itself asserts.
    if (data == nullptr || size < kHeaderSize || size >= FLATBUFFERS_MAX_BUFFER_SIZE || !HasIdentifier(data))
        return false;
    flatbuffers::Verifier verifier(data, size, kMaxDepth, kMaxTables);
    // The qualified name picks the generated function of the same name, which takes a verifier and
    // walks the whole buffer.
    return ZarnSampleBank::VerifySampleBankIndexBuffer(verifier);
}

std::optional<std::vector<std::uint8_t>> ReadSampleBankIndex(const std::string& path, bool verify)
{
    BinaryFileRead file;
    if (!file.Open(path)) {
        ReportReadError(path, "the file cannot be opened");
        return std::nullopt;
    }
    const std::int64_t size = file.GetSize();
    // A negative size would also end here, so the casts to unsigned types below work on a value of
    // at least 8.
    if (size < static_cast<std::int64_t>(kHeaderSize)) {
        ReportReadError(path, "the file is too short for an index");
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(size) >= FLATBUFFERS_MAX_BUFFER_SIZE) {
        ReportReadError(path, "the file is too large for an index");
        return std::nullopt;
    }
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
    // Reads the first 8 bytes alone, so a file of another kind is refused without reading the rest
    // of it.
    if (!file.Read(block.data(), kHeaderSize) || !HasIdentifier(block.data())) {
        ReportReadError(path, "the file does not carry the identifier \"ZBnk\"");
        return std::nullopt;
    }
    // Continues behind the 8 bytes already read. In a file of exactly 8 bytes nothing is left, and
    // the request is for 0 bytes.
    if (!file.Read(block.data() + kHeaderSize, block.size() - kHeaderSize)) {
        ReportReadError(path, "the file cannot be read whole");
        return std::nullopt;
    }
    return Verified(std::move(block), path);
}

std::optional<std::vector<std::uint8_t>> ReadSampleBankIndexFromBuffer(const std::uint8_t* data, std::size_t size,
                                                                        const std::string& name)
{
    if (data == nullptr || size < kHeaderSize) {
        ReportReadError(name, "the file is too short for an index");
        return std::nullopt;
    }
    if (size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
        ReportReadError(name, "the file is too large for an index");
        return std::nullopt;
    }
    if (!HasIdentifier(data)) {
        ReportReadError(name, "the file does not carry the identifier \"ZBnk\"");
        return std::nullopt;
    }
    // Copies the caller's bytes, so the result does not depend on how long the data pointer stays
    // valid.
    return Verified(std::vector<std::uint8_t>(data, data + size), name);
}

bool CheckSampleBankIndexStructure(const SampleBankIndex& index, SampleBankIndexLayout& layout, std::string& fault)
{
    const auto* multisamples = index.multisamples();
    const auto* samples = index.samples();
    // A missing list is refused, but an empty one is accepted.
    if (multisamples == nullptr || samples == nullptr) {
        fault = "the index has no list of multisamples or of samples";
        return false;
    }
    const int sampleCount = static_cast<int>(samples->size());

    for (flatbuffers::uoffset_t m = 0; m < multisamples->size(); ++m) {
        const MultiSampleRecord* multisample = multisamples->Get(m);
        if (multisample->name() == nullptr || multisample->key_zones() == nullptr) {
            fault = Format("multisample %u has no name or no key zones", m);
            return false;
        }
        // An absent identifier is allowed; one that is present must have the full 16 bytes.
        if (multisample->uuid() != nullptr && multisample->uuid()->size() != 16) {
            fault = Format("multisample %u has an identifier of %u bytes instead of 16", m,
                           multisample->uuid()->size());
            return false;
        }
        const auto* zones = multisample->key_zones();
        for (flatbuffers::uoffset_t z = 0; z < zones->size(); ++z) {
            const SampleLink* link = zones->Get(z)->sample();
            if (link == nullptr) {
                fault = Format("multisample %u: key zone %u has no sample", m, z);
                return false;
            }
            // Positions count from 0, so in a bank of 10 samples a zone may name 9 but not 10.
            if (link->index() >= sampleCount) {
                fault = Format("multisample %u: key zone %u names sample %d, beyond the bank's %d samples", m, z,
                               link->index(), sampleCount);
                return false;
            }
            if (link->channel() < 0 || link->channel() > 2) {
                fault = Format("multisample %u: key zone %u plays channel %d, not 0, 1 or 2", m, z, link->channel());
                return false;
            }
        }
    }

    // Gives each sample one entry, which the second pass below overwrites. The layout is complete
    // only when the function returns true.
    layout.dataSamples.assign(static_cast<std::size_t>(sampleCount), -1);
    int largestFileIndex = 0;
    // This first pass settles that every sample has either usable data or a link. FollowLinks
    // depends on it, as it takes the first sample that is not a link for one with data.
    for (int s = 0; s < sampleCount; ++s) {
        const SampleRecord* sample = samples->Get(static_cast<flatbuffers::uoffset_t>(s));
        if (sample->source_type() == SampleSource_PcmDataRecord) {
            const PcmDataRecord* data = sample->source_as_PcmDataRecord();
            if (data == nullptr) {
                fault = Format("sample %d has neither data nor a link", s);
                return false;
            }
            // File indexes become array positions and parts of file names, so a negative one is
            // refused here.
            if (data->file_index() < 0) {
                fault = Format("sample %d: its data lies in PCM file %d", s, data->file_index());
                return false;
            }
            if (!IsPlayableLayout(*data)) {
                fault = Format("sample %d: frames of %d channel(s) of %d byte(s), %s, cannot be played", s,
                               data->channel_count(), data->bytes_per_sample(),
                               data->encoding() == 1 ? "encoded" : "plain");
                return false;
            }
            if (data->file_index() > largestFileIndex)
                largestFileIndex = data->file_index();
        } else if (sample->source_type() != SampleSource_SampleLink) {
            fault = Format("sample %d has neither data nor a link", s);
            return false;
        }
    }
    // The points are checked against the sample's own frame count, even when its data belongs to
    // another sample.
    for (int s = 0; s < sampleCount; ++s) {
        const std::int32_t dataSample = FollowLinks(*samples, s, fault);
        if (dataSample < 0)
            return false;
        layout.dataSamples[static_cast<std::size_t>(s)] = dataSample;
        if (!CheckPoints(*samples->Get(static_cast<flatbuffers::uoffset_t>(s)), s, fault))
            return false;
    }
    // The count is one more than the largest index: data in files 0 and 3 gives 4, including the
    // unused 1 and 2. A bank in which no sample has data still gets 1.
    layout.pcmFileCount = largestFileIndex + 1;
    return true;
}

bool CheckSampleBankIndexFiles(const SampleBankIndex& index, const SampleBankIndexLayout& layout,
                               const std::vector<std::int64_t>& pcmDataSizes, std::string& fault)
{
    const auto* samples = index.samples();
    // Guards the lookups below, which use one layout entry per sample; the layout must come from
    // the structure check of this same index.
    if (samples == nullptr || layout.dataSamples.size() != samples->size()) {
        fault = "the index does not match its layout";
        return false;
    }
    // An index beyond the list of sizes counts as a missing file, just like an entry of -1.
    auto dataSize = [&](int fileIndex) -> std::int64_t {
        return fileIndex >= 0 && static_cast<std::size_t>(fileIndex) < pcmDataSizes.size()
                   ? pcmDataSizes[static_cast<std::size_t>(fileIndex)]
                   : -1;
    };
    for (flatbuffers::uoffset_t s = 0; s < samples->size(); ++s) {
        const SampleRecord* sample = samples->Get(s);
        const auto* data = samples->Get(static_cast<flatbuffers::uoffset_t>(layout.dataSamples[s]))
                               ->source_as_PcmDataRecord();
        if (data == nullptr) {
            fault = Format("sample %u has no data at the end of its links", s);
            return false;
        }
        const std::int64_t size = dataSize(data->file_index());
        // Only files that some sample's data lies in are required; a gap in the numbering with no
        // data behind it is not a fault.
        if (size < 0) {
            fault = Format("sample %u: its PCM file %d is missing", s, data->file_index());
            return false;
        }
        // Combines the sample's own frame count with the offset and frame size of the sample that
        // holds the data, since a linked sample may be longer than its target. Offset 1000 with
        // 500 frames of 4 bytes ends at 3000, so 3000 bytes of data are enough and 2999 are not.
        const std::int64_t last = static_cast<std::int64_t>(data->data_offset()) +
                                  static_cast<std::int64_t>(sample->end()) * FrameSize(*data);
        if (last > size) {
            fault = Format("sample %u: its %u frames from byte %u end at byte %lld, beyond the %lld bytes of "
                           "data of PCM file %d",
                           s, sample->end(), data->data_offset(), static_cast<long long>(last),
                           static_cast<long long>(size), data->file_index());
            return false;
        }
        // Start caches belong to the sample that holds the data; a linked sample would only repeat
        // the check of its target.
        if (sample->source_type() != SampleSource_PcmDataRecord || data->start_caches() == nullptr)
            continue;
        const auto* ranges = data->start_caches();
        for (flatbuffers::uoffset_t r = 0; r < ranges->size(); ++r) {
            const StartCacheRange* range = ranges->Get(r);
            // Both bounds are inclusive, so the last byte must lie below the size: with 3000
            // bytes, 0 to 2999 is the longest range accepted.
            if (range->first_byte() < 0 || range->first_byte() > range->last_byte() ||
                range->last_byte() >= size) {
                fault = Format("sample %u: start-cache range %u (bytes %d to %d) is not inside the %lld bytes of "
                               "data of PCM file %d",
                               s, r, range->first_byte(), range->last_byte(), static_cast<long long>(size),
                               data->file_index());
                return false;
            }
        }
    }
    return true;
}

bool CheckSampleBankPreloadRanges(const SampleBankIndex& index, std::int64_t imageSize, std::string& fault)
{
    const auto* samples = index.samples();
    if (samples == nullptr)
        return true;
    for (flatbuffers::uoffset_t s = 0; s < samples->size(); ++s) {
        // Null for a linked sample, which has no caches of its own to check.
        const PcmDataRecord* data = samples->Get(s)->source_as_PcmDataRecord();
        if (data == nullptr || data->start_caches() == nullptr)
            continue;
        const auto* ranges = data->start_caches();
        for (flatbuffers::uoffset_t r = 0; r < ranges->size(); ++r) {
            const StartCacheRange* range = ranges->Get(r);
            // Inclusive bounds make the length last minus first plus one, worked out in 64 bits so
            // that it cannot overflow. Bytes 0 to 255 are 256 bytes; at preload offset 1000 they
            // need an image of at least 1256 bytes.
            const std::int64_t length =
                static_cast<std::int64_t>(range->last_byte()) - range->first_byte() + 1;
            // Tests the length itself as well, since a range with its bounds reversed gives 0 or
            // less and could otherwise slip under the image size.
            if (length < 1 || static_cast<std::int64_t>(range->preload_offset()) + length > imageSize) {
                fault = Format("sample %u: start-cache range %u (%lld bytes at %u) is not inside the %lld-byte "
                               "preload image",
                               s, r, static_cast<long long>(length), range->preload_offset(),
                               static_cast<long long>(imageSize));
                return false;
            }
        }
    }
    return true;
}

} // namespace Quorvane
