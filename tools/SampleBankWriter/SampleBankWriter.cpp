/*
 * Writes a synthetic sample bank from a design: a FlatBuffers index, one or more PCM files and,
 * when wanted, a preload file. CheckBankContent must accept the design first, since the later
 * steps index and narrow without checks of their own. LayOut then generates the audio and fixes
 * the byte offsets, and BuildIndexFromLayout turns design and layout into the index, so index and
 * files agree. A requested damage is applied while records are built, on the finished index bytes
 * or while files are written. WriteBank runs the whole chain, BuildIndex stops at the index bytes,
 * and MakeStandardBank supplies a ready design.
 */
#include "SampleBankWriter/SampleBankWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <system_error>

#include "Bank/PCM/SampleBankIndex_generated.h"
#include "Bank/PCM/SampleWordMask.h"
#include "SampleBankWriter/SampleEncoder.h"

namespace QuorvaneTools {

namespace {

namespace fs = std::filesystem;
namespace zb = ZarnSampleBank;

// One stretch of a PCM file to be held in memory for a start point. Both byte positions count from
// the end of the file header and lastByte is inclusive; preloadOffset is the position of the same
// bytes in the preload image.
struct RangeLayout {
    std::int32_t firstByte = 0;
    std::int32_t lastByte = 0;
    std::uint32_t preloadOffset = 0;
};

// Where and how the data of one sample is stored. For a sample that links to another, everything
// stays at its default and ownData is false.
struct SampleLayout {
    bool ownData = false;
    // Counts from the first byte after the header of the PCM file, not from the start of the file.
    std::uint32_t dataOffset = 0;
    int bytesPerSample = 2;
    int frameBytes = 2;
    std::vector<std::uint8_t> bytes;           // as stored
    std::vector<EncodedChannel> encoded;       // per channel, encoded data only
    std::vector<RangeLayout> ranges;
};

// The result of LayOut. samples runs parallel to the samples of the design, and files is indexed
// by a sample's fileIndex.
struct BankLayout {
    std::uint8_t owner = 255;
    // True for every owner but 2, so a bank with owner 255 is masked and identified like a factory
    // bank.
    bool factory = true;
    bool preload = false;
    std::vector<SampleLayout> samples;
    std::vector<std::vector<std::uint8_t>> files;   // data after the header, padding included
    std::vector<std::uint8_t> image;                // the preload image, padding included
};

// DamageName uses the enumerator's value as index and ParseDamage turns an index back into a
// Damage, so this list must keep the order of the enumeration.
constexpr const char* kDamageNames[] = {"None", "WrongIdentifier", "Truncated", "MissingRequiredField",
    "DataOffsetOutsideFile", "StartCacheOutsideFile", "StartCacheReversedRange", "PreloadOffsetOutsideImage",
    "NegativeFileIndex", "LinkCycle", "LinkOutOfRange", "MissingPcmFile", "UnsupportedFrameLayout",
    "StartPointOutsideSample", "ShortPreloadFile", "PreloadLengthBeyondFile", "GarbageBytes"};

// These damages change the preload file or offsets into it, so LayOut builds the image for them
// even when the design asks for none.
bool NeedsPreload(Damage damage)
{
    return damage == Damage::PreloadOffsetOutsideImage || damage == Damage::ShortPreloadFile
        || damage == Damage::PreloadLengthBeyondFile;
}

// Returns false so that a caller can report and leave in one statement. A null error drops the
// text.
bool Fail(std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
    return false;
}

// A xorshift generator: the same seed gives the same bytes on each run. A state of zero would stay
// zero for ever, so seeds must not be zero.
std::uint64_t NextRandom(std::uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// The start frames of a sample in record order, each once.
std::vector<std::uint32_t> StartPoints(const SampleContent& sample)
{
    // With start 0, offsets 400 and 800, legato start 200 and loop-only start 0 the result is 0,
    // 400, 800, 200.
    std::vector<std::uint32_t> points{sample.start};
    points.insert(points.end(), sample.startOffsets.begin(), sample.startOffsets.end());
    points.push_back(sample.legatoStart);
    points.push_back(sample.loopOnlyStart);
    // Sorting would be shorter but lose the order. The list holds nine points at most after
    // CheckBankContent, so the repeated search costs little.
    std::vector<std::uint32_t> unique;
    for (const std::uint32_t point : points)
        if (std::find(unique.begin(), unique.end(), point) == unique.end())
            unique.push_back(point);
    return unique;
}

// Computes one channel as 16-bit values. The result depends only on the arguments, so a bank can
// be produced again bit for bit. The period must be at least 1, as it divides below.
std::vector<std::int16_t> GenerateChannel(const SampleContent& sample, int sampleIndex, int channel)
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(sample.frames));
    const std::int64_t period = sample.periodFrames;
    // Channel 1 runs a quarter period ahead so that the two sides of a stereo sample differ: with
    // a period of 100 it is 25 frames ahead and a sine starts at its peak. Noise and impulse do
    // not use the shift.
    const std::int64_t shift = channel == 1 ? period / 4 : 0;
    // Mixes sample index and channel so that noise differs between samples and between the
    // channels of one sample.
    std::uint64_t random = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(sampleIndex + 1)
        ^ static_cast<std::uint64_t>(channel + 1) * 0xD1B54A32D192ED03ull;
    for (std::int64_t frame = 0; frame < sample.frames; ++frame) {
        const double t = static_cast<double>((frame + shift) % period) / static_cast<double>(period);
        double wave = 0.0;
        switch (sample.waveform) {
        case Waveform::Sine:
            wave = std::sin(2.0 * std::numbers::pi * t);
            break;
        case Waveform::Saw:
            // Rises from -1 at the start of a period; with a period of 100 the last frame reaches
            // 0.98 before the wave drops back.
            wave = 2.0 * t - 1.0;
            break;
        case Waveform::Noise:
            // The shift leaves 53 random bits, which a double holds exactly. Dividing by 2^52
            // gives 0 up to just below 2, and subtracting 1 gives -1 up to just below 1.
            wave = static_cast<double>(NextRandom(random) >> 11) / 4503599627370496.0 - 1.0;
            break;
        case Waveform::Impulse:
            wave = frame == 0 ? 1.0 : 0.0;
            break;
        }
        // An amplitude of 0.5 at a wave value of 1 gives 16383.5, rounded to 16384. An amplitude
        // above 1 is cut off at the 16-bit limits by the clamp instead of wrapping round.
        const long value = std::lround(static_cast<double>(sample.amplitude) * 32767.0 * wave);
        values[static_cast<std::size_t>(frame)] = static_cast<std::int16_t>(std::clamp(value, -32768L, 32767L));
    }
    return values;
}

// Generates the channels and stores them interleaved, frame by frame: left 0, right 0, left 1,
// right 1. Also sets the sizes from which LayOut computes byte positions.
void FillSampleData(const BankLayout& bank, const SampleContent& sample, int sampleIndex, SampleLayout& layout)
{
    std::vector<std::vector<std::int16_t>> channels;
    for (int channel = 0; channel < sample.channels; ++channel)
        channels.push_back(GenerateChannel(sample, sampleIndex, channel));
    const auto frames = static_cast<std::size_t>(sample.frames);
    // Each 16-bit value becomes a one-byte code. The encoder's results are kept as well, because
    // the index needs their coefficients and the decoder states at the start points.
    if (sample.encoded) {
        layout.bytesPerSample = 1;
        for (const std::vector<std::int16_t>& values : channels)
            layout.encoded.push_back(EncodeChannel(values));
        layout.bytes.reserve(frames * channels.size());
        for (std::size_t frame = 0; frame < frames; ++frame)
            for (const EncodedChannel& channel : layout.encoded)
                layout.bytes.push_back(static_cast<std::uint8_t>(channel.codes[frame]));
    } else {
        layout.bytesPerSample = 2;
        // XOR with 0 leaves the words of a user bank as they are. A reader gets factory words back
        // by the same XOR; encoded data is not masked.
        const std::uint16_t mask = bank.factory ? Quorvane::kFactorySampleWordMask : 0;
        layout.bytes.reserve(frames * channels.size() * 2);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (const std::vector<std::int16_t>& values : channels) {
                const auto word = static_cast<std::uint16_t>(static_cast<std::uint16_t>(values[frame]) ^ mask);
                // Low byte first, whatever the machine: the word 0x1234 is stored as 34 12.
                layout.bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
                layout.bytes.push_back(static_cast<std::uint8_t>(word >> 8));
            }
        }
    }
    // A stereo 16-bit frame takes 4 bytes, an encoded mono frame 1.
    layout.frameBytes = layout.bytesPerSample * sample.channels;
}

// Fixes every byte position in passes that build on each other: sample bytes first, then their
// offsets in the files, then the start ranges, which need those offsets, and last the preload
// image, which copies the ranges out of the finished files. The design must have passed
// CheckBankContent.
BankLayout LayOut(const BankContent& design, Damage damage)
{
    BankLayout bank;
    bank.owner = EffectiveOwner(design);
    bank.factory = bank.owner != 2;
    bank.preload = design.writePreloadFile || NeedsPreload(damage);
    bank.samples.resize(design.samples.size());

    // There is at least one file, and the highest index used decides the count. With indices 0 and
    // 2 in use, file 1 is still made and holds padding alone.
    int fileCount = 1;
    for (std::size_t i = 0; i < design.samples.size(); ++i) {
        const SampleContent& sample = design.samples[i];
        if (sample.linkTo >= 0)
            continue;
        bank.samples[i].ownData = true;
        FillSampleData(bank, sample, static_cast<int>(i), bank.samples[i]);
        fileCount = std::max(fileCount, sample.fileIndex + 1);
    }

    bank.files.resize(static_cast<std::size_t>(fileCount));
    for (std::size_t i = 0; i < design.samples.size(); ++i) {
        SampleLayout& layout = bank.samples[i];
        if (!layout.ownData)
            continue;
        std::vector<std::uint8_t>& file = bank.files[static_cast<std::size_t>(design.samples[i].fileIndex)];
        // The size before appending is the offset, so samples sharing a file lie back to back in
        // index order. If a mono 16-bit sample of 4800 frames comes first, the next one starts at
        // 9600.
        layout.dataOffset = static_cast<std::uint32_t>(file.size());
        file.insert(file.end(), layout.bytes.begin(), layout.bytes.end());
    }
    // Added after all offsets are taken, so padding lies at the end of a file and never between
    // samples.
    for (std::vector<std::uint8_t>& file : bank.files)
        file.resize(file.size() + kDataPadding, 0);

    for (std::size_t i = 0; i < design.samples.size(); ++i) {
        SampleLayout& layout = bank.samples[i];
        const SampleContent& sample = design.samples[i];
        if (!layout.ownData || sample.startCacheBytes <= 0)
            continue;
        // Samples playing this one's data start from their own points, so
        // their ranges are kept here too.
        std::vector<std::uint32_t> points = StartPoints(sample);
        // One level is enough, because CheckBankContent rejects a link to another link.
        for (const SampleContent& other : design.samples)
            if (other.linkTo == static_cast<int>(i))
                for (const std::uint32_t point : StartPoints(other))
                    if (std::find(points.begin(), points.end(), point) == points.end())
                        points.push_back(point);
        // Ends before the padding, so no range reaches into it. The sums are made in 64 bits and
        // narrowed when stored.
        const std::int64_t dataEnd = std::int64_t{layout.dataOffset} + static_cast<std::int64_t>(layout.bytes.size());
        for (const std::uint32_t point : points) {
            // A link is checked against its own length, which may exceed that of this data; a
            // point of that kind has no bytes here.
            if (point >= sample.frames)
                continue;
            const std::int64_t first = std::int64_t{layout.dataOffset} + std::int64_t{point} * layout.frameBytes;
            // Subtracting 1 makes the end inclusive. Point 4800 of a mono 16-bit sample at offset
            // 9600 with 4096 cache bytes gives 19200 to 23295; a range near the end of the data is
            // cut short.
            const std::int64_t last = std::min(first + sample.startCacheBytes - 1, dataEnd - 1);
            layout.ranges.push_back({static_cast<std::int32_t>(first), static_cast<std::int32_t>(last), 0});
        }
    }

    if (bank.preload) {
        for (std::size_t i = 0; i < design.samples.size(); ++i) {
            SampleLayout& layout = bank.samples[i];
            if (layout.ranges.empty())
                continue;
            const std::vector<std::uint8_t>& file = bank.files[static_cast<std::size_t>(design.samples[i].fileIndex)];
            for (RangeLayout& range : layout.ranges) {
                // Taken before the bytes are appended, so it names the place where this range
                // begins. Ranges that overlap in the file are copied separately.
                range.preloadOffset = static_cast<std::uint32_t>(bank.image.size());
                // The end iterator is exclusive while lastByte is inclusive, hence the + 1.
                bank.image.insert(bank.image.end(), file.begin() + range.firstByte, file.begin() + range.lastByte + 1);
            }
        }
        bank.image.resize(bank.image.size() + kDataPadding, 0);
    }
    return bank;
}

// The sample whose record a damage changes.
int DamageTarget(const BankContent& design, const BankLayout& bank, Damage damage)
{
    // Returns the sample index, or -1 when the damage concerns no single sample. WriteBank reports
    // the same number to its caller that BuildSample acts on.
    switch (damage) {
    case Damage::DataOffsetOutsideFile:
    case Damage::StartCacheOutsideFile:
    case Damage::StartCacheReversedRange:
    case Damage::PreloadOffsetOutsideImage:
    case Damage::NegativeFileIndex:
    case Damage::UnsupportedFrameLayout:
    case Damage::StartPointOutsideSample: {
        int firstOwn = -1;
        for (std::size_t i = 0; i < bank.samples.size(); ++i) {
            if (!bank.samples[i].ownData)
                continue;
            // Kept as a fallback: a sample that has start ranges is preferred, because several of
            // these damages alter a range.
            if (firstOwn < 0)
                firstOwn = static_cast<int>(i);
            if (!bank.samples[i].ranges.empty())
                return static_cast<int>(i);
        }
        return firstOwn;
    }
    // The cycle starts at sample 0; BuildSample changes sample 1 along with it.
    case Damage::LinkCycle:
        return design.samples.empty() ? -1 : 0;
    // An existing link is the natural place for a bad index. Without one, sample 0 is turned into
    // a link.
    case Damage::LinkOutOfRange:
        for (std::size_t i = 0; i < design.samples.size(); ++i)
            if (design.samples[i].linkTo >= 0)
                return static_cast<int>(i);
        return design.samples.empty() ? -1 : 0;
    default:
        return -1;
    }
}

// An ownerless bank never gets this far, since both callers leave the owner text out then.
const char* OwnerText(std::uint8_t owner)
{
    switch (owner) {
    case 0: return "Zarn";
    case 1: return "QEL";
    case 2: return "User";
    default: return "Other";
    }
}

// Collects the decoder state of each channel at one frame, so that decoding can begin there and
// not at the start of the data. A frame past the last stored state takes the last one, which can
// happen when a link is longer than its data.
flatbuffers::Offset<zb::ChannelStateList> BuildStates(flatbuffers::FlatBufferBuilder& builder,
                                                      const SampleLayout& source, std::uint32_t frame)
{
    std::vector<flatbuffers::Offset<zb::ChannelState>> states;
    for (const EncodedChannel& channel : source.encoded) {
        const std::size_t at = std::min<std::size_t>(frame, channel.prev1.size() - 1);
        states.push_back(zb::CreateChannelState(builder, channel.prev1[at], channel.prev2[at]));
    }
    return zb::CreateChannelStateList(builder, builder.CreateVector(states));
}

// Writes the record of a sample with its own data. FlatBuffers allows no table or vector to be
// started inside an open table, so ranges and channels are finished before the record builder is
// created.
flatbuffers::Offset<zb::PcmDataRecord> BuildPcmData(flatbuffers::FlatBufferBuilder& builder, const BankLayout& bank,
                                                    const SampleContent& sample, const SampleLayout& layout,
                                                    Damage damage)
{
    // A copy, so that a damaged range stays out of the layout from which the files are written.
    std::vector<RangeLayout> ranges = layout.ranges;
    const std::int64_t fileSize = static_cast<std::int64_t>(bank.files[static_cast<std::size_t>(sample.fileIndex)].size());
    const bool rangeDamage = damage == Damage::StartCacheOutsideFile || damage == Damage::StartCacheReversedRange
        || damage == Damage::PreloadOffsetOutsideImage;
    // Without a start cache there would be nothing to damage, so a range of one byte at the start
    // of the data stands in.
    if (rangeDamage && ranges.empty())
        ranges.push_back({static_cast<std::int32_t>(layout.dataOffset), static_cast<std::int32_t>(layout.dataOffset), 0});
    // Each case breaks one value and leaves the others valid. The file size includes the padding,
    // so the first case ends well past the data, the second ends 16 bytes before its own start,
    // and the third points behind the preload image.
    if (damage == Damage::StartCacheOutsideFile)
        ranges[0].lastByte = static_cast<std::int32_t>(fileSize + 4096);
    else if (damage == Damage::StartCacheReversedRange)
        ranges[0].lastByte = ranges[0].firstByte - 16;
    else if (damage == Damage::PreloadOffsetOutsideImage)
        ranges[0].preloadOffset = static_cast<std::uint32_t>(bank.image.size() + 4096);

    // Stays a null offset when there are no ranges; the field is then left out of the record, not
    // written as an empty vector.
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<zb::StartCacheRange>>> caches;
    if (!ranges.empty()) {
        std::vector<flatbuffers::Offset<zb::StartCacheRange>> records;
        for (const RangeLayout& range : ranges)
            records.push_back(zb::CreateStartCacheRange(builder, bank.preload ? range.preloadOffset : 0,
                                                        range.firstByte, range.lastByte));
        caches = builder.CreateVector(records);
    }
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<zb::ChannelRecord>>> channels;
    if (!layout.encoded.empty()) {
        std::vector<flatbuffers::Offset<zb::ChannelRecord>> records;
        for (const EncodedChannel& channel : layout.encoded) {
            const std::vector<std::int32_t> state{channel.coefficientA, channel.coefficientB};
            records.push_back(zb::CreateChannelRecord(builder, builder.CreateVector(state), 1.0f));
        }
        channels = builder.CreateVector(records);
    }

    zb::PcmDataRecordBuilder record(builder);
    // CheckBankContent keeps the index within 0 to 127, so it fits the signed byte and -1 appears
    // through the damage alone.
    record.add_file_index(static_cast<std::int8_t>(damage == Damage::NegativeFileIndex ? -1 : sample.fileIndex));
    std::uint32_t dataOffset = layout.dataOffset;
    if (damage == Damage::DataOffsetOutsideFile)
        dataOffset = static_cast<std::uint32_t>(fileSize + 4096);
    record.add_data_offset(dataOffset);
    // The data written here has 1 byte per sample when encoded and 2 otherwise, so 3 matches
    // neither. The stored bytes do not change.
    record.add_bytes_per_sample(static_cast<std::uint8_t>(damage == Damage::UnsupportedFrameLayout ? 3 : layout.bytesPerSample));
    record.add_channel_count(static_cast<std::uint8_t>(sample.channels));
    record.add_encoding(sample.encoded ? 1 : 0);
    if (!channels.IsNull())
        record.add_channels(channels);
    record.add_pitch_offset(sample.pitchOffset);
    if (!caches.IsNull())
        record.add_start_caches(caches);
    return record.Finish();
}

// Writes one sample record, whose source is either a link or PCM data. The damage passed in is
// meant for the whole bank; target says which sample it applies to.
flatbuffers::Offset<zb::SampleRecord> BuildSample(flatbuffers::FlatBufferBuilder& builder, const BankContent& design,
                                                  const BankLayout& bank, int index, Damage damage, int target)
{
    const SampleContent& sample = design.samples[static_cast<std::size_t>(index)];
    // Other samples see None here, so the damage stays in one record. The link cycle is the
    // exception and looks at the unfiltered value too.
    const Damage own = index == target ? damage : Damage::None;

    int link = sample.linkTo;
    // Samples 0 and 1 are made to link to each other through 1 - index; a lone sample links to
    // itself. The out-of-range case points ten past the count, so with 10 samples the link names
    // 20.
    if (own == Damage::LinkCycle || (damage == Damage::LinkCycle && index == 1))
        link = design.samples.size() > 1 ? 1 - index : 0;
    else if (own == Damage::LinkOutOfRange)
        link = static_cast<int>(design.samples.size()) + 10;

    // A union is stored as a type and an offset. Both are chosen in the same branch, since a
    // reader picks the table to read by the type.
    zb::SampleSource sourceType = zb::SampleSource_NONE;
    flatbuffers::Offset<void> source;
    if (link >= 0) {
        sourceType = zb::SampleSource_SampleLink;
        source = zb::CreateSampleLink(builder, static_cast<std::uint16_t>(link), 0).Union();
    } else {
        sourceType = zb::SampleSource_PcmDataRecord;
        source = BuildPcmData(builder, bank, sample, bank.samples[static_cast<std::size_t>(index)], own).Union();
    }

    flatbuffers::Offset<flatbuffers::Vector<std::uint32_t>> offsets;
    if (!sample.startOffsets.empty())
        offsets = builder.CreateVector(sample.startOffsets);

    // Decoder states belong to the record: a link to encoded data needs
    // them at its own start points.
    const int dataIndex = sample.linkTo >= 0 ? sample.linkTo : index;
    // Follows the design's link and not the damaged one above, so a broken link does not change
    // which states are written.
    const SampleLayout* data = dataIndex >= 0 && dataIndex < static_cast<int>(bank.samples.size())
        ? &bank.samples[static_cast<std::size_t>(dataIndex)] : nullptr;
    flatbuffers::Offset<zb::StartPointStates> states;
    if (data != nullptr && data->ownData && !data->encoded.empty()) {
        // Mind the argument order, which is not the one StartPoints uses: start, loop-only,
        // legato.
        const auto start = BuildStates(builder, *data, sample.start);
        const auto loopOnly = BuildStates(builder, *data, sample.loopOnlyStart);
        const auto legato = BuildStates(builder, *data, sample.legatoStart);
        std::vector<flatbuffers::Offset<zb::ChannelStateList>> offsetStates;
        // One entry per start offset in the same order, repeated offsets included, so a reader can
        // use one index for both lists.
        for (const std::uint32_t frame : sample.startOffsets)
            offsetStates.push_back(BuildStates(builder, *data, frame));
        flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<zb::ChannelStateList>>> offsetVector;
        if (!offsetStates.empty())
            offsetVector = builder.CreateVector(offsetStates);
        states = zb::CreateStartPointStates(builder, start, loopOnly, legato, offsetVector);
    }

    zb::SampleRecordBuilder record(builder);
    record.add_source_type(sourceType);
    record.add_source(source);
    // end is one past the last frame. For a sample of 4800 frames the damaged start becomes 4800,
    // the first position outside the data.
    const auto end = static_cast<std::uint32_t>(sample.frames);
    record.add_start(own == Damage::StartPointOutsideSample ? end : sample.start);
    record.add_loop_start(static_cast<std::uint32_t>(sample.loopStart));
    record.add_end(end);
    record.add_legato_start(sample.legatoStart);
    record.add_loop_only_start(sample.loopOnlyStart);
    if (!offsets.IsNull())
        record.add_start_offsets(offsets);
    record.add_loop_tune(sample.loopTune);
    record.add_reversed(sample.reversed);
    // Stored the other way round from the design: the record says that looping is off.
    record.add_loop_off(!sample.loops);
    record.add_gain_boost(sample.gainBoost);
    if (!states.IsNull())
        record.add_start_states(states);
    return record.Finish();
}

// Writes one multisample with its key zones. The position in the bank goes into the identifier, so
// moving a multisample changes its identifier.
flatbuffers::Offset<zb::MultiSampleRecord> BuildMultiSample(flatbuffers::FlatBufferBuilder& builder,
                                                            const BankContent& design, const BankLayout& bank,
                                                            int position, bool omitName)
{
    const MultiSampleContent& multi = design.multisamples[static_cast<std::size_t>(position)];
    std::vector<flatbuffers::Offset<zb::KeyZoneRecord>> zones;
    for (const KeyZoneContent& zone : multi.zones) {
        // The zone's sample fits 16 bits because CheckBankContent bounds it by the sample count,
        // which is at most 0xFFFF.
        const auto link = zb::CreateSampleLink(builder, static_cast<std::uint16_t>(zone.sample),
                                               static_cast<std::int8_t>(zone.channel));
        flatbuffers::Offset<flatbuffers::Vector<float>> levels;
        if (!zone.levelOffsets.empty())
            levels = builder.CreateVector(zone.levelOffsets);
        zones.push_back(zb::CreateKeyZoneRecord(builder, link, static_cast<std::int8_t>(zone.bottomKey),
                                                static_cast<std::int8_t>(zone.topKey),
                                                static_cast<std::int8_t>(zone.rootKey), zone.zoneSwitch,
                                                zone.fineTune, levels));
    }
    const auto zoneVector = builder.CreateVector(zones);

    // Factory multisamples carry their maker identifier; of a user bank's,
    // every second one carries an identifier of another maker and the rest
    // none, so that both ways of naming a multisample occur.
    flatbuffers::Offset<flatbuffers::Vector<std::uint8_t>> uuid;
    if (bank.factory) {
        const auto id = BankIdentifier(bank.owner, design.bankNumber, kIdentifierKindMultiSample,
                                       static_cast<std::uint32_t>(position));
        uuid = builder.CreateVector(id.data(), id.size());
    } else if (position % 2 == 1) {
        // Bytes not listed are zero. Bank number and position follow with the low byte first: bank
        // 0x0102 and position 3 give 02 01 03 00 from byte 10 on.
        std::array<std::uint8_t, 16> id{'U', 's', 'e', 'r', 2, 0, 0x51, 0x56, 0, kIdentifierKindMultiSample};
        id[10] = static_cast<std::uint8_t>(design.bankNumber & 0xFF);
        id[11] = static_cast<std::uint8_t>(design.bankNumber >> 8);
        id[12] = static_cast<std::uint8_t>(position & 0xFF);
        id[13] = static_cast<std::uint8_t>((position >> 8) & 0xFF);
        uuid = builder.CreateVector(id.data(), id.size());
    }
    // Left out for an ownerless bank and for owner 0, so records without an owner name occur as
    // well.
    flatbuffers::Offset<flatbuffers::String> ownerName;
    if (!design.ownerless && bank.owner != 0)
        ownerName = builder.CreateString(OwnerText(bank.owner));
    const auto texts = builder.CreateVector(std::vector<flatbuffers::Offset<flatbuffers::String>>{
        builder.CreateString("Quorvane test multisample")});

    if (omitName) {
        // By hand: the generated builder insists on the required name.
        const flatbuffers::uoffset_t start = builder.StartTable();
        // The zones and the offset count are still written, so the name is the required field that
        // is missing. Owner name, identifier and texts are in the buffer already, but this table
        // does not refer to them.
        builder.AddOffset(zb::MultiSampleRecord::VT_KEY_ZONES, zoneVector);
        builder.AddElement<std::int8_t>(zb::MultiSampleRecord::VT_START_OFFSET_COUNT,
                                        static_cast<std::int8_t>(multi.startOffsetCount), 0);
        return flatbuffers::Offset<zb::MultiSampleRecord>(builder.EndTable(start));
    }
    // Strings must be finished before their table starts. Creating the name here keeps it out of
    // the buffer when it is to be omitted.
    const auto name = builder.CreateString(multi.name);
    return zb::CreateMultiSampleRecord(builder, name, zoneVector, static_cast<std::int8_t>(multi.startOffsetCount),
                                       ownerName, uuid, texts);
}

// Builds the index from the leaves up, as FlatBuffers needs the offset of a child before its
// parent is written, then applies the damages that concern the buffer as a whole.
std::vector<std::uint8_t> BuildIndexFromLayout(const BankContent& design, const BankLayout& bank, Damage damage)
{
    flatbuffers::FlatBufferBuilder builder(64 * 1024);
    const int target = DamageTarget(design, bank, damage);

    std::vector<flatbuffers::Offset<zb::MultiSampleRecord>> multisamples;
    for (std::size_t i = 0; i < design.multisamples.size(); ++i)
        multisamples.push_back(BuildMultiSample(builder, design, bank, static_cast<int>(i),
                                                damage == Damage::MissingRequiredField && i == 0));
    const auto multiVector = builder.CreateVector(multisamples);
    std::vector<flatbuffers::Offset<zb::SampleRecord>> samples;
    for (std::size_t i = 0; i < design.samples.size(); ++i)
        samples.push_back(BuildSample(builder, design, bank, static_cast<int>(i), damage, target));
    const auto sampleVector = builder.CreateVector(samples);
    flatbuffers::Offset<flatbuffers::String> owner;
    if (!design.ownerless)
        owner = builder.CreateString(OwnerText(bank.owner));
    const auto name = builder.CreateString(design.name);
    const auto indexText = builder.CreateString("Quorvane test bank index");
    const auto root = zb::CreateSampleBankIndex(builder, 0, design.bankNumber, owner, name, multiVector, sampleVector,
                                                indexText);
    zb::FinishSampleBankIndexBuffer(builder, root);

    // The builder frees its memory when this function returns, so the bytes are copied out.
    std::vector<std::uint8_t> buffer(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
    switch (damage) {
    case Damage::WrongIdentifier:
        // Byte 4 is the first of the four identifier characters that follow the root offset; the
        // rest of the index stays intact.
        buffer[4] = 'Q';
        break;
    case Damage::Truncated:
        buffer.resize(buffer.size() / 2);
        break;
    case Damage::GarbageBytes: {
        // The fixed seed makes the garbage repeatable. The first 8 bytes, root offset and
        // identifier, are kept, so the buffer still passes an identifier check and fails only
        // further in.
        std::uint64_t random = 0x2545F4914F6CDD1Dull;
        for (std::size_t i = 8; i < buffer.size(); ++i)
            buffer[i] = static_cast<std::uint8_t>(NextRandom(random) >> 56);
        break;
    }
    default:
        break;
    }
    return buffer;
}

// Builds the header shared by PCM and preload files: text from byte 0 and the length word in bytes
// 60 to 63, low byte first, so 0x00012345 is stored as 45 23 01 00. kPcmHeaderSize must be at
// least 64.
std::vector<std::uint8_t> FileHeader(const std::string& tag, std::uint32_t lengthWord)
{
    std::vector<std::uint8_t> header(kPcmHeaderSize, 0);
    // A longer tag is cut at 48 characters; the zeros that follow end the text.
    std::copy_n(tag.begin(), std::min<std::size_t>(tag.size(), 48), header.begin());
    for (int i = 0; i < 4; ++i)
        header[static_cast<std::size_t>(60 + i)] = static_cast<std::uint8_t>(lengthWord >> (8 * i));
    return header;
}

// Replaces an existing file with head followed by body. The body can be the whole content, as the
// index is written with an empty head.
bool WriteFile(const fs::path& path, const std::vector<std::uint8_t>& head, const std::vector<std::uint8_t>& body,
               std::string* error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
        // Closing flushes the buffered bytes, so a write that fails this late still sets the
        // stream state tested below. A file that could not be opened ends in the same test.
        out.close();
    }
    if (!out)
        return Fail(error, "cannot write " + path.string());
    return true;
}

} // namespace

// Gives the 36-character form with dashes after bytes 4, 6, 8 and 10. An identifier that begins
// with the letters Zarn starts with "5a61726e-". The results serve as file names.
std::string IdentifierText(const std::array<std::uint8_t, 16>& id)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kDigits[id[i] >> 4];
        text += kDigits[id[i] & 0x0F];
    }
    return text;
}

// Byte 4 holds the owner, byte 9 the kind, bytes 10 and 11 the bank and 12 to 15 the position,
// both low byte first. Bank 0x0102 at position 1 ends in 02 01 01 00 00 00. Different arguments
// give different identifiers, so the files in a bank folder do not collide.
std::array<std::uint8_t, 16> BankIdentifier(std::uint8_t owner, std::uint16_t bank, std::uint8_t kind, std::uint32_t position)
{
    std::array<std::uint8_t, 16> id{'Z', 'a', 'r', 'n', owner, 0, 0, 0, 0, kind};
    id[10] = static_cast<std::uint8_t>(bank & 0xFF);
    id[11] = static_cast<std::uint8_t>(bank >> 8);
    for (int i = 0; i < 4; ++i)
        id[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(position >> (8 * i));
    return id;
}

// Owners 0 to 2 pass through; a larger value or an ownerless design becomes 255. Folder,
// identifiers and masking follow this value and not design.owner.
std::uint8_t EffectiveOwner(const BankContent& design)
{
    return design.ownerless || design.owner > 2 ? 255 : design.owner;
}

// Owner 2 with bank 1 gives "02-0001". The argument types limit the text to seven characters, so
// the buffer is large enough.
std::string BankFolderName(std::uint8_t owner, std::uint16_t bank)
{
    char name[16];
    std::snprintf(name, sizeof name, "%02X-%04X", static_cast<unsigned>(owner), static_cast<unsigned>(bank));
    return name;
}

// The unsigned cast turns a negative value into a huge index, so one comparison catches values out
// of range on both sides.
const char* DamageName(Damage damage)
{
    const auto index = static_cast<std::size_t>(damage);
    return index < std::size(kDamageNames) ? kDamageNames[index] : "Unknown";
}

// The match is exact, including case. On failure *damage is left as it was; the pointer must not
// be null.
bool ParseDamage(const std::string& name, Damage* damage)
{
    for (std::size_t i = 0; i < std::size(kDamageNames); ++i) {
        if (name == kDamageNames[i]) {
            *damage = static_cast<Damage>(i);
            return true;
        }
    }
    return false;
}

// The distance in semitones from the wave's own pitch at 48000 frames per second to 440 Hz. A
// period of 100 frames is 480 Hz and gives about -1.51; 200 frames are 240 Hz and give about
// 10.49. The period must be above zero.
float PitchOffsetForPeriod(int periodFrames)
{
    return static_cast<float>(12.0 * std::log2(440.0 / (48000.0 / periodFrames)));
}

// Stops at the first fault and describes it in error, which may be null. The limits follow from
// the later steps: divisions by the period, indexing by file and sample, and narrow fields in the
// index.
bool CheckBankContent(const BankContent& design, std::string* error)
{
    if (design.samples.empty())
        return Fail(error, "the bank has no samples");
    if (design.samples.size() > 0xFFFF)
        return Fail(error, "too many samples");
    for (std::size_t i = 0; i < design.samples.size(); ++i) {
        const SampleContent& s = design.samples[i];
        const std::string which = "sample " + std::to_string(i) + ": ";
        // A link must name another sample that has data of its own, which rules out chains and
        // cycles. Channels, period and file index of a link are not checked, as it produces no
        // data.
        if (s.linkTo >= 0) {
            if (s.linkTo >= static_cast<int>(design.samples.size()) || s.linkTo == static_cast<int>(i)
                || design.samples[static_cast<std::size_t>(s.linkTo)].linkTo >= 0)
                return Fail(error, which + "links to no sample with data");
        } else {
            if (s.channels != 1 && s.channels != 2)
                return Fail(error, which + "channels must be 1 or 2");
            if (s.periodFrames < 1)
                return Fail(error, which + "period must be at least one frame");
            if (s.fileIndex < 0 || s.fileIndex > 127)
                return Fail(error, which + "file index outside 0..127");
            // Limits the data to 1 GiB at two bytes per value, also for encoded samples that take
            // half of it. For stereo that is 268435456 frames.
            if (s.frames * s.channels * 2 > 0x40000000)
                return Fail(error, which + "too long");
        }
        // The upper bound comes from the 32-bit end field of the record. It applies to links too,
        // which skip the size limit above.
        if (s.frames < 1 || s.frames > 0xFFFFFFFFll)
            return Fail(error, which + "frames must be at least 1");
        if (s.loopStart < 0 || s.loopStart >= s.frames)
            return Fail(error, which + "loop start outside the data");
        if (s.startOffsets.size() > 6)
            return Fail(error, which + "more than six additional starts");
        // Covers start, offsets, legato start and loop-only start, against the sample's own
        // length.
        for (const std::uint32_t point : StartPoints(s))
            if (point >= s.frames)
                return Fail(error, which + "start point at or past the end");
    }
    for (std::size_t m = 0; m < design.multisamples.size(); ++m) {
        for (const KeyZoneContent& zone : design.multisamples[m].zones) {
            const std::string which = "multisample " + std::to_string(m) + ": ";
            if (zone.sample < 0 || zone.sample >= static_cast<int>(design.samples.size()))
                return Fail(error, which + "key zone names no sample");
            // Keys are stored as signed bytes, and 127 is the largest value that fits.
            if (zone.bottomKey < 0 || zone.bottomKey > 127 || zone.topKey < 0 || zone.topKey > 127
                || zone.rootKey < 0 || zone.rootKey > 127)
                return Fail(error, which + "key outside 0..127");
        }
    }
    return true;
}

// Gives the index bytes without touching the disk, through the same steps WriteBank uses. A design
// that fails the check gives an empty vector and no reason.
std::vector<std::uint8_t> BuildIndex(const BankContent& design, Damage damage)
{
    if (!CheckBankContent(design, nullptr))
        return {};
    return BuildIndexFromLayout(design, LayOut(design, damage), damage);
}

// Creates the bank folder below dataRoot and writes PCM files, preload file and index in that
// order. A failure part way leaves the files already written on disk and *written unchanged.
bool WriteBank(const std::string& dataRoot, const BankContent& design, Damage damage, WrittenBank* written, std::string* error)
{
    if (!CheckBankContent(design, error))
        return false;
    const BankLayout bank = LayOut(design, damage);
    const std::vector<std::uint8_t> index = BuildIndexFromLayout(design, bank, damage);

    WrittenBank result;
    const fs::path folder = fs::path(dataRoot) / "Internal" / "Collections" / "Sample"
        / BankFolderName(bank.owner, design.bankNumber);
    // With an error code the call reports failure without throwing. A folder that already exists
    // is no error, so a bank can be written again in place.
    std::error_code code;
    fs::create_directories(folder, code);
    if (code)
        return Fail(error, "cannot create " + folder.string() + ": " + code.message());
    result.folder = folder.string();
    result.damagedSample = DamageTarget(design, bank, damage);
    // Prefers file 1, so that a bank with several files keeps file 0 readable.
    if (damage == Damage::MissingPcmFile)
        result.missingFile = bank.files.size() > 1 ? 1 : 0;

    for (std::size_t i = 0; i < bank.files.size(); ++i) {
        const fs::path path = folder / IdentifierText(BankIdentifier(bank.owner, design.bankNumber, kIdentifierKindFile,
                                                                     static_cast<std::uint32_t>(i)));
        result.pcmPaths.push_back(path.string());
        if (static_cast<int>(i) == result.missingFile) {
            // An earlier run may have left this file behind. The result of the removal is ignored,
            // as the file is usually absent; the empty entry keeps pcmData in step with pcmPaths.
            fs::remove(path, code);
            result.pcmData.emplace_back();
            continue;
        }
        // The length word counts the bytes after the header, padding included.
        const std::vector<std::uint8_t> header = FileHeader("Quorvane test bank PCM file " + std::to_string(i),
                                                            static_cast<std::uint32_t>(bank.files[i].size()));
        if (!WriteFile(path, header, bank.files[i], error))
            return false;
        result.pcmData.push_back(bank.files[i]);
    }

    const fs::path preloadPath = folder / IdentifierText(BankIdentifier(bank.owner, design.bankNumber, kIdentifierKindFile,
                                                                        kIdentifierPositionPreload));
    if (bank.preload) {
        auto length = static_cast<std::uint32_t>(bank.image.size());
        // The header then claims 4096 bytes more than the file holds.
        if (damage == Damage::PreloadLengthBeyondFile)
            length += 4096;
        std::vector<std::uint8_t> header = FileHeader("Quorvane test bank preload file", length);
        std::vector<std::uint8_t> body = bank.image;
        if (damage == Damage::ShortPreloadFile) {
            // 40 bytes end before the length word at byte 60, so not even the header is complete.
            header.resize(40);
            body.clear();
        }
        if (!WriteFile(preloadPath, header, body, error))
            return false;
        result.preloadPath = preloadPath.string();
    } else {
        // Removes the preload file of an earlier run, which would no longer match the new data.
        fs::remove(preloadPath, code);
    }

    // Written last, so on a first write a failure before this point leaves no index behind.
    result.indexPath = (folder / IdentifierText(BankIdentifier(bank.owner, design.bankNumber, kIdentifierKindIndex,
                                                               kIdentifierPositionBank))).string();
    if (!WriteFile(result.indexPath, {}, index, error))
        return false;
    if (written != nullptr)
        *written = std::move(result);
    return true;
}

// Supplies ten samples and six multisamples that cover plain, linked, encoded, stereo, reversed
// and looped data in two files. Links and key zones name samples by position, so a new sample
// belongs at the end; inserting one shifts the numbers below.
BankContent MakeStandardBank(std::uint8_t owner, std::uint16_t bankNumber)
{
    BankContent bank;
    bank.owner = owner;
    bank.bankNumber = bankNumber;
    bank.name = "Test Bank " + std::to_string(bankNumber);

    // Sets what the periodic samples have in common and leaves the other fields at their defaults.
    // The pitch offset follows from the period, so it matches the generated wave.
    auto periodic = [](Waveform waveform, int period, std::int64_t frames, int channels, std::int64_t loopStart,
                       int file) {
        SampleContent sample;
        sample.waveform = waveform;
        sample.periodFrames = period;
        sample.frames = frames;
        sample.channels = channels;
        sample.loopStart = loopStart;
        sample.fileIndex = file;
        sample.pitchOffset = PitchOffsetForPeriod(period);
        return sample;
    };

    // 0: mono looped sine, 480 Hz.
    bank.samples.push_back(periodic(Waveform::Sine, 100, 4800, 1, 0, 0));
    // 1: mono sine whose loop begins past the start cache (2048 frames).
    SampleContent lateLoop = periodic(Waveform::Sine, 200, 9600, 1, 4800, 0);
    lateLoop.loopTune = 3.0f;
    bank.samples.push_back(lateLoop);
    // 2: stereo looped saw with every kind of start point.
    SampleContent saw = periodic(Waveform::Saw, 100, 4800, 2, 1000, 0);
    // All points lie within the 4800 frames, as CheckBankContent requires. In 4-byte frames, point
    // 400 begins 1600 bytes into the data.
    saw.startOffsets = {400, 800, 1200};
    saw.legatoStart = 200;
    saw.loopOnlyStart = 1000;
    bank.samples.push_back(saw);
    // 3: five seconds of stereo saw (937.5 KiB): streams.
    bank.samples.push_back(periodic(Waveform::Saw, 100, 240000, 2, 120000, 1));
    // 4: one-shot mono noise.
    SampleContent noise = periodic(Waveform::Noise, 100, 24000, 1, 0, 1);
    noise.loops = false;
    // Noise has no pitch, so the offset computed from the period is dropped.
    noise.pitchOffset = 0.0f;
    bank.samples.push_back(noise);
    // 5: plays the noise of sample 4.
    SampleContent noiseLink = noise;
    // The copy keeps length and start points equal to those of sample 4. Only the link is new, and
    // it makes the waveform fields irrelevant.
    noiseLink.linkTo = 4;
    bank.samples.push_back(noiseLink);
    // 6: encoded mono sine with start points.
    SampleContent encodedSine = periodic(Waveform::Sine, 100, 9600, 1, 4800, 1);
    encodedSine.encoded = true;
    // Each start point of an encoded sample gets its own decoder states in the index, so these
    // points exercise BuildStates away from frame 0.
    encodedSine.startOffsets = {2400};
    encodedSine.legatoStart = 1200;
    encodedSine.loopOnlyStart = 4800;
    bank.samples.push_back(encodedSine);
    // 7: encoded stereo saw.
    SampleContent encodedSaw = periodic(Waveform::Saw, 200, 4800, 2, 0, 0);
    encodedSaw.encoded = true;
    bank.samples.push_back(encodedSaw);
    // 8: reversed one-shot sine with gain boost.
    SampleContent reversed = periodic(Waveform::Sine, 50, 2400, 1, 0, 1);
    reversed.loops = false;
    reversed.reversed = true;
    reversed.gainBoost = true;
    bank.samples.push_back(reversed);
    // 9: plays the stereo saw of sample 2 from the same points.
    SampleContent sawLink = saw;
    // The points equal those of sample 2, so LayOut adds no further start ranges for this link.
    sawLink.linkTo = 2;
    bank.samples.push_back(sawLink);

    // A zone lists sample, lowest key, highest key and root key, then optionally fine tune,
    // channel, zone switch and level offsets. The zones of each multisample here join without a
    // gap from key 0 to 127.
    bank.multisamples.push_back({"Sine", {{0, 0, 59, 69}, {1, 60, 127, 69, 0.0f, 0}}, 0});
    // The last number is the count of additional starts and equals the three startOffsets of
    // samples 2 and 9.
    bank.multisamples.push_back({"Saw", {{2, 0, 47, 69}, {3, 48, 95, 69}, {9, 96, 127, 69, 0.0f, 2}}, 3});
    bank.multisamples.push_back({"Noise", {{4, 0, 63, 60}, {5, 64, 127, 60, 0.0f, 0, true}}, 0});
    // A count of 1 matches the single start offset of sample 6; sample 7 has none.
    bank.multisamples.push_back({"Encoded", {{6, 0, 63, 69}, {7, 64, 127, 69, 0.0f, 1}}, 1});
    bank.multisamples.push_back({"Sine Reversed", {{8, 0, 63, 69, 0.0f, 0, false, {0.0f, -6.0f}},
                                                   {0, 64, 127, 69, 10.0f}}, 0});
    // 5: the clean 440 Hz sine of sample 0 over the whole keyboard (two
    // zones of the same sample), which the factory defaults play.
    bank.multisamples.push_back({"Sine A4", {{0, 0, 63, 69}, {0, 64, 127, 69}}, 0});
    return bank;
}

} // namespace QuorvaneTools
