/*
 * Writes sample banks into a temporary root and checks them from three sides: the index as a
 * FlatBuffers buffer, the PCM and preload files as raw bytes, and the command-line program by its
 * exit status and output. A typical test takes a design from MakeStandardBank, alters it, passes
 * it to Write and compares what it reads back with the design. Expected sample values come from a
 * waveform formula and a decoder kept here, so the writer's encoder is not its own measure. Fixed
 * sample numbers such as 2, 6 and 7 are positions in the standard bank, so reordering that bank
 * breaks these tests.
 */
#include "SampleBankWriter/SampleBankWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "Bank/PCM/SampleBankIndex_generated.h"
#include "Bank/PCM/SampleWordMask.h"
#include "TestSupport/BuildPaths.h"

namespace QuorvaneTools {
namespace {

namespace fs = std::filesystem;
namespace BuildPaths = Quorvane::TestSupport::BuildPaths;
namespace zb = ZarnSampleBank;

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into fixed positions.
std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian, with no bounds check: the caller must have made sure of four bytes from the given
// position. The top byte is widened to unsigned before its shift, since 0x80 or more moved up by
// 24 bits would not fit a signed int. For example, 10 02 00 00 reads as 0x210, which is 528.
std::uint32_t ReadU32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

// Factory words are stored XORed with a mask, and the same XOR brings them back; a mask of 0
// leaves the word as it is. The bytes FF 7F with mask 0 give 0x7FFF, which is 32767. The sign is
// applied last, after the bits are right.
std::int16_t ReadWord(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t mask)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)) ^ mask);
}

// Checks the buffer's structure and its file identifier, not whether the numbers in it make sense.
// An index can therefore verify and still point outside its files, which the damage test relies
// on.
bool Verifies(const std::vector<std::uint8_t>& index)
{
    flatbuffers::Verifier verifier(index.data(), index.size());
    return zb::VerifySampleBankIndexBuffer(verifier);
}

// Gives null for a sample that is a link to another one, so loops over all samples have to skip
// that case.
const zb::PcmDataRecord* DataOf(const zb::SampleBankIndex* index, int sample)
{
    return index->samples()->Get(static_cast<flatbuffers::uoffset_t>(sample))->source_as_PcmDataRecord();
}

// The unrounded value in 16-bit steps that a frame should have. The second channel runs a quarter
// period ahead: with a period of 100, its frame 0 equals frame 25 of the first channel, the peak
// of a sine. Whatever is not a sine is computed as a saw rising from -1, so a period of 4 gives
// -1, -0.5, 0, 0.5. Impulses do not fit this formula and have their own test.
double Expected(const SampleContent& sample, std::int64_t frame, int channel)
{
    const std::int64_t shift = channel == 1 ? sample.periodFrames / 4 : 0;
    const double t = static_cast<double>((frame + shift) % sample.periodFrames) / sample.periodFrames;
    const double wave = sample.waveform == Waveform::Sine ? std::sin(2.0 * std::numbers::pi * t) : 2.0 * t - 1.0;
    return sample.amplitude * 32767.0 * wave;
}

// The 8-bit predictive decoder as the format defines it, for one channel.
struct ReferenceDecoder {
    // The two weights of the prediction, in units of 1/32768, and below them the last two outputs
    // kept at 32 bits.
    std::int16_t a = 0, b = 0;
    std::int32_t prev1 = 0, prev2 = 0;

    // Codes are logarithmic: the size grows by a factor tied to 2 for each 16 codes, so small
    // steps are fine and large ones coarse. Code 0 gives 0; code 16 gives 2^31 / 255 rounded up,
    // 8421505, which is about 128.5 steps of 16 bits.
    static std::int64_t Residual(int code)
    {
        // The formula would give -2147483648 for this code; the fixed value lies five short of
        // that.
        if (code == -128)
            return -2147483643;
        const double magnitude = std::ceil(std::ldexp(std::exp2(std::abs(code) / 16.0) - 1.0, 31) / 255.0);
        return code < 0 ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    }

    // Predicts the next value from the last two, adds the decoded residual and keeps the result as
    // state. The weighted sum is doubled, so a 16-bit weight can stand for a factor of nearly 2.
    // With a = 16384, b = 0 and prev1 = 65536 the prediction is 32768, doubled 65536, so code 0
    // repeats the output 1.
    std::int16_t Next(std::int8_t code)
    {
        const std::int64_t prediction = ((std::int64_t{prev1} * a + 0x4000) >> 15) + ((std::int64_t{prev2} * b + 0x4000) >> 15);
        // Limited before doubling, so the result stays within 32 bits: 0x40000000 would double to
        // one more than the largest value, while -0x40000000 still fits exactly.
        const std::int64_t doubled = prediction > 0x3FFFFFFF ? 0x7FFFFFFF
            : prediction < -0x40000000                         ? -0x80000000ll
                                                               : 2 * prediction;
        const std::int64_t value = std::clamp<std::int64_t>(Residual(code) + doubled, -0x80000000ll, 0x7FFFFFFF);
        // The older value has to be saved before prev1 is overwritten. The output is the top 16
        // bits, but the state keeps the lower ones too, so they still count in the next
        // prediction.
        prev2 = prev1;
        prev1 = static_cast<std::int32_t>(value);
        return static_cast<std::int16_t>(prev1 >> 16);
    }
};

class SampleBankWriterTest : public ::testing::Test {
protected:
    // mkdtemp fills in the name in place, so the pattern is a local array and not a pointer to a
    // literal.
    void SetUp() override
    {
        char pattern[] = "/tmp/sample-bank-writer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mRoot = pattern;
    }
    void TearDown() override { fs::remove_all(mRoot); }

    // Failures are recorded with the writer's message, and the result is returned in any case
    // because an ASSERT cannot be used here. The result carries the paths and the PCM data without
    // file headers, which the tests index by the file number found in the index.
    WrittenBank Write(const BankContent& design, Damage damage = Damage::None)
    {
        WrittenBank written;
        std::string error;
        EXPECT_TRUE(WriteBank(mRoot.string(), design, damage, &written, &error)) << error;
        return written;
    }

    fs::path mRoot;
};

TEST(SampleBankIdentifierTest, TextAndBytes)
{
    // The groups show the layout: kind 4, then bank 5 as 0500 and position 1 as 01000000, both
    // with the low byte first. In the next case owner 2 appears as 0200 and bank 0x12AB as ab12.
    const auto id = BankIdentifier(0, 5, kIdentifierKindFile, 1);
    EXPECT_EQ(IdentifierText(id), "5a61726e-0000-0000-0004-050001000000");
    const std::string index = IdentifierText(BankIdentifier(2, 0x12AB, kIdentifierKindIndex, kIdentifierPositionBank));
    EXPECT_EQ(index, "5a61726e-0200-0000-0001-ab12ffffffff");
    ASSERT_EQ(index.size(), 36u);
    EXPECT_EQ(index.substr(19, 5), "0001-");
    EXPECT_EQ(IdentifierText(BankIdentifier(1, 3, kIdentifierKindFile, kIdentifierPositionPreload)).substr(28), "feffffff");
    // Folder names put the high digits first and use capitals, unlike the identifiers in the file
    // names.
    EXPECT_EQ(BankFolderName(0, 5), "00-0005");
    EXPECT_EQ(BankFolderName(255, 0xBEEF), "FF-BEEF");
}

TEST_F(SampleBankWriterTest, MakersBankFiveHasItsFolderAndFileNames)
{
    BankContent design = MakeStandardBank(0, 5);
    design.writePreloadFile = true;
    const WrittenBank written = Write(design);
    const fs::path folder = mRoot / "Internal" / "Collections" / "Sample" / "00-0005";
    EXPECT_EQ(fs::path(written.folder), folder);
    // The index carries the position ffffffff, PCM files are numbered from 0, and the preload file
    // ends in feffffff, so the names within one folder cannot clash.
    EXPECT_EQ(fs::path(written.indexPath), folder / "5a61726e-0000-0000-0001-0500ffffffff");
    ASSERT_EQ(written.pcmPaths.size(), 2u);
    EXPECT_EQ(fs::path(written.pcmPaths[0]), folder / "5a61726e-0000-0000-0004-050000000000");
    EXPECT_TRUE(written.pcmPaths[1].ends_with("050001000000"));
    EXPECT_TRUE(written.preloadPath.ends_with("0500feffffff"));
    for (const std::string& path : written.pcmPaths)
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_TRUE(fs::is_regular_file(written.indexPath));

    const std::vector<std::uint8_t> index = ReadBytes(written.indexPath);
    // FlatBuffers puts the four-character file identifier right after the 4-byte root offset.
    EXPECT_EQ(std::string(index.begin() + 4, index.begin() + 8), "ZBnk");
    EXPECT_TRUE(Verifies(index));
    // The file must equal a freshly built index byte for byte, so building has to give the same
    // result each time. Other tests can then use BuildIndex without writing files.
    EXPECT_EQ(index, BuildIndex(design));
}

TEST_F(SampleBankWriterTest, OwnerlessAndUnknownOwnersUseFolderFF)
{
    // Owner 2 is still set in the design, so the test shows that the ownerless flag wins: the
    // folder becomes FF and the owner field is left out, which reads back as null, while the bank
    // number stays.
    BankContent design = MakeStandardBank(2, 7);
    design.ownerless = true;
    const WrittenBank written = Write(design);
    EXPECT_EQ(fs::path(written.folder).filename(), "FF-0007");
    const std::vector<std::uint8_t> index = ReadBytes(written.indexPath);
    ASSERT_TRUE(Verifies(index));
    EXPECT_EQ(zb::GetSampleBankIndex(index.data())->owner(), nullptr);
    EXPECT_EQ(zb::GetSampleBankIndex(index.data())->bank_number(), 7);
}

TEST_F(SampleBankWriterTest, HeadersPaddingAndPreloadLength)
{
    BankContent design = MakeStandardBank(2, 1);
    design.writePreloadFile = true;
    const WrittenBank written = Write(design);
    const std::vector<std::uint8_t> index = ReadBytes(written.indexPath);
    const auto* root = zb::GetSampleBankIndex(index.data());
    for (std::size_t file = 0; file < written.pcmPaths.size(); ++file) {
        const std::vector<std::uint8_t> bytes = ReadBytes(written.pcmPaths[file]);
        // A PCM file is a 64-byte header followed by the data. Offsets in the index count from the
        // end of that header, so 64 is added wherever whole-file bytes are addressed.
        ASSERT_EQ(bytes.size(), 64 + written.pcmData[file].size());
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "Quorvane");
        EXPECT_TRUE(std::equal(written.pcmData[file].begin(), written.pcmData[file].end(), bytes.begin() + 64));
        // Every sample's data ends at least 33 bytes before the file does.
        for (flatbuffers::uoffset_t s = 0; s < root->samples()->size(); ++s) {
            const auto* data = DataOf(root, static_cast<int>(s));
            // Links have no data of their own, and an offset has a meaning only inside the file
            // its record names.
            if (data == nullptr || static_cast<std::size_t>(data->file_index()) != file)
                continue;
            // Frames times bytes per sample times channels: 480 frames of 16-bit stereo, for
            // instance, take 1920 bytes from the data offset.
            const std::size_t end = data->data_offset()
                + root->samples()->Get(s)->end() * data->bytes_per_sample() * data->channel_count();
            EXPECT_GE(written.pcmData[file].size(), end + 33) << "sample " << s;
        }
    }
    const std::vector<std::uint8_t> preload = ReadBytes(written.preloadPath);
    ASSERT_GE(preload.size(), 64u);
    // The last four bytes of the preload header hold the length of the image behind it. The size
    // is asserted first because ReadU32 does not check bounds.
    EXPECT_EQ(ReadU32(preload, 60), preload.size() - 64);
}

// A bank's ownership and the mask its 16-bit PCM words are expected to carry.
struct MaskCase {
    std::uint8_t owner;
    bool ownerless;
    std::uint16_t mask;
};

TEST_F(SampleBankWriterTest, FactoryPlainDataIsMaskedUserDataIsNot)
{
    // Owners 0 and 1 are masked, and so is owner 2 once the bank is ownerless; owner 2 as a stated
    // owner gets plain words.
    const MaskCase cases[] = {{0, false, Quorvane::kFactorySampleWordMask}, {1, false, Quorvane::kFactorySampleWordMask},
                              {2, true, Quorvane::kFactorySampleWordMask}, {2, false, 0}};
    for (const MaskCase& c : cases) {
        BankContent design = MakeStandardBank(c.owner, 9);
        design.ownerless = c.ownerless;
        const WrittenBank written = Write(design);
        // Sample 0 (mono sine) is the first of file 0, at data offset 0.
        const SampleContent& sine = design.samples[0];
        int exact = 0;
        for (std::int64_t frame = 0; frame < sine.frames; ++frame) {
            const std::int16_t word = ReadWord(written.pcmData[0], static_cast<std::size_t>(frame) * 2, c.mask);
            // Matches are counted and compared once, so a wrong mask gives a single failure
            // instead of one for each frame.
            exact += word == static_cast<std::int16_t>(std::lround(Expected(sine, frame, 0)));
        }
        // The owner is cast because an eight-bit integer would be printed as a character.
        EXPECT_EQ(exact, sine.frames) << "owner " << int(c.owner) << (c.ownerless ? " ownerless" : "");
    }
}

TEST_F(SampleBankWriterTest, LoopsSpanWholePeriodsAndRepeatTheirData)
{
    const BankContent design = MakeStandardBank(0, 2);
    const WrittenBank written = Write(design);
    const std::vector<std::uint8_t> index = ReadBytes(written.indexPath);
    const auto* root = zb::GetSampleBankIndex(index.data());
    ASSERT_EQ(root->samples()->size(), design.samples.size());
    int looped = 0;
    for (std::size_t s = 0; s < design.samples.size(); ++s) {
        const auto* record = root->samples()->Get(static_cast<flatbuffers::uoffset_t>(s));
        const SampleContent& sample = design.samples[s];
        EXPECT_EQ(record->end(), sample.frames);
        EXPECT_EQ(record->loop_off(), !sample.loops);
        const auto* data = DataOf(root, static_cast<int>(s));
        if (record->loop_off() || data == nullptr)
            continue;
        ++looped;
        // A loop must hold a whole number of periods, or the jump from its end to its start would
        // break the wave. With a period of 100, a loop from 200 to 4800 has 4600 frames, which is
        // 46 periods.
        const std::uint32_t length = record->end() - record->loop_start();
        EXPECT_EQ(length % sample.periodFrames, 0u) << "sample " << s;
        // The period before the loop end equals the one from the loop start.
        const std::size_t frameBytes = data->bytes_per_sample() * data->channel_count();
        const std::vector<std::uint8_t>& file = written.pcmData[static_cast<std::size_t>(data->file_index())];
        // Encoded bytes depend on the decoder's state, so equal stretches of sound need not have
        // equal codes; the decoding test covers them. They still count as looped, since the
        // counter has already moved.
        if (data->encoding() == 1)
            continue;
        // Turns a frame number into a place in the file's data, stepping over all channels of a
        // frame at once.
        const auto at = [&](std::uint32_t frame) { return file.begin() + data->data_offset() + frame * frameBytes; };
        EXPECT_TRUE(std::equal(at(record->loop_start()), at(record->loop_start() + sample.periodFrames),
                               at(record->end() - sample.periodFrames)))
            << "sample " << s;
    }
    // Guards against passing with nothing checked, should the bank lose its loops.
    EXPECT_GE(looped, 4);
    const auto* sine = DataOf(root, 0);
    // The ratio 440 / 480 in semitones, about -1.506.
    EXPECT_NEAR(sine->pitch_offset(), 12.0 * std::log2(440.0 / 480.0), 1e-5);
}

// An impulse is its amplitude in the first frame of every channel and
// silence after it, in user and factory banks, mono and stereo, looped or
// not; the period plays no part.
TEST_F(SampleBankWriterTest, AnImpulseIsOneFrameAtItsAmplitudeThenSilence)
{
    struct Case {
        std::uint8_t owner;
        int channels;
        float amplitude;
        bool loops;
        std::int16_t first;
    };
    // The expected word for amplitude 0.5 is 0.5 * 32767 = 16383.5, rounded away from zero to
    // 16384. The cases mix user and factory banks, so both masked and plain words are read.
    const Case cases[] = {{2, 1, 1.0f, false, 32767}, {2, 2, 1.0f, true, 32767}, {0, 1, 0.5f, true, 16384},
                          {0, 2, 1.0f, false, 32767}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "owner " << int(c.owner) << ", " << c.channels << " channels");
        BankContent design;
        design.owner = c.owner;
        design.bankNumber = 4;
        SampleContent impulse;
        impulse.waveform = Waveform::Impulse;
        impulse.frames = 480;
        // Much shorter than the 480 frames, so a waveform that repeated with the period would
        // leave further non-zero words and fail the count of silent ones.
        impulse.periodFrames = 7;
        impulse.channels = c.channels;
        impulse.amplitude = c.amplitude;
        impulse.loops = c.loops;
        // The loop begins after the impulse frame, so repeating it adds only silence.
        impulse.loopStart = c.loops ? 1 : 0;
        design.samples = {impulse};
        design.multisamples = {{"Impulse", {KeyZoneContent{0}}, 0}};
        const WrittenBank written = Write(design);
        const std::vector<std::uint8_t> index = ReadBytes(written.indexPath);
        const auto* data = DataOf(zb::GetSampleBankIndex(index.data()), 0);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->channel_count(), c.channels);
        const std::uint16_t mask = c.owner == 2 ? 0 : Quorvane::kFactorySampleWordMask;
        int silent = 0;
        for (std::int64_t frame = 0; frame < impulse.frames; ++frame) {
            for (int channel = 0; channel < c.channels; ++channel) {
                // Channels are interleaved two bytes at a time: frame 3 of the second stereo
                // channel is word 7, at byte 14 from the data offset.
                const std::size_t at = data->data_offset() + static_cast<std::size_t>(frame * c.channels + channel) * 2;
                const std::int16_t word = ReadWord(written.pcmData[0], at, mask);
                if (frame == 0)
                    EXPECT_EQ(word, c.first) << "channel " << channel;
                else
                    silent += word == 0;
            }
        }
        EXPECT_EQ(silent, (impulse.frames - 1) * c.channels);
    }
}

TEST_F(SampleBankWriterTest, StandardBankHasTheContentItPromises)
{
    const BankContent design = MakeStandardBank(2, 3);
    const WrittenBank written = Write(design);
    const std::vector<std::uint8_t> index = ReadBytes(written.indexPath);
    const auto* root = zb::GetSampleBankIndex(index.data());
    ASSERT_GE(root->multisamples()->size(), 3u);
    for (const auto* multi : *root->multisamples())
        EXPECT_GE(multi->key_zones()->size(), 2u);
    // User bank: some multisamples without identifier, some with another maker's.
    int withoutId = 0, otherId = 0;
    for (const auto* multi : *root->multisamples()) {
        // An identifier of this maker has zeros in bytes 6 and 7, the third group of its text
        // form; something else there marks another maker. The length is tested before those bytes
        // are read.
        if (multi->uuid() == nullptr)
            ++withoutId;
        else if (multi->uuid()->size() == 16 && (multi->uuid()->Get(6) != 0 || multi->uuid()->Get(7) != 0))
            ++otherId;
    }
    EXPECT_GT(withoutId, 0);
    EXPECT_GT(otherId, 0);

    // The flags are collected over all samples, so a feature counts once some sample has it; no
    // sample has to have them all.
    bool stereo = false, oneShot = false, streams = false, link = false, encoded = false, lateLoop = false,
         allStarts = false;
    bool files[2] = {false, false};
    for (flatbuffers::uoffset_t s = 0; s < root->samples()->size(); ++s) {
        const auto* record = root->samples()->Get(s);
        link |= record->source_as_SampleLink() != nullptr;
        oneShot |= record->loop_off();
        allStarts |= record->legato_start() != 0 && record->loop_only_start() != 0 && record->start_offsets() != nullptr;
        const auto* data = record->source_as_PcmDataRecord();
        if (data == nullptr)
            continue;
        files[data->file_index()] = true;
        stereo |= data->channel_count() == 2;
        encoded |= data->encoding() == 1;
        // More than 131072 bytes of data, which for 16-bit stereo means more than 32768 frames.
        streams |= record->end() * data->bytes_per_sample() * data->channel_count() > 128 * 1024;
        ASSERT_NE(data->start_caches(), nullptr);
        std::int32_t lastCached = 0;
        for (const auto* range : *data->start_caches()) {
            // Both ends of a range are inclusive, so the length is their difference plus one, and
            // a range of one byte has equal ends.
            EXPECT_LE(range->first_byte(), range->last_byte());
            EXPECT_LE(range->last_byte() - range->first_byte() + 1, 4096);
            lastCached = std::max(lastCached, range->last_byte());
        }
        // A looped sample whose loop starts beyond the last cached byte, so the start caches do
        // not hold the loop's first frame.
        lateLoop |= !record->loop_off()
            && data->data_offset() + record->loop_start() * data->bytes_per_sample() * data->channel_count()
                > static_cast<std::uint32_t>(lastCached);
    }
    EXPECT_TRUE(stereo && oneShot && streams && link && encoded && lateLoop && allStarts && files[0] && files[1]);
}

TEST_F(SampleBankWriterTest, StartCachesFollowEveryStartPointAndFillThePreloadImage)
{
    BankContent design = MakeStandardBank(0, 4);
    design.writePreloadFile = true;
    const WrittenBank written = Write(design);
    const std::vector<std::uint8_t> index = ReadBytes(written.indexPath);
    const std::vector<std::uint8_t> preload = ReadBytes(written.preloadPath);
    const auto* root = zb::GetSampleBankIndex(index.data());
    // Sample 2: stereo saw with start, three offsets, legato and loop-only starts.
    const auto* saw = DataOf(root, 2);
    ASSERT_NE(saw, nullptr);
    // The expected order of the caches: start, the three offsets, then the legato and loop-only
    // starts. The list is not sorted by position.
    const std::vector<std::uint32_t> points{0, 400, 800, 1200, 200, 1000};
    ASSERT_EQ(saw->start_caches()->size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto* range = saw->start_caches()->Get(static_cast<flatbuffers::uoffset_t>(i));
        // One 16-bit stereo frame is 4 bytes, so point 400 begins at byte 1600 of the sample's
        // data and its full range of 4096 bytes ends at 5695.
        EXPECT_EQ(range->first_byte(), static_cast<std::int32_t>(saw->data_offset() + points[i] * 4));
        EXPECT_EQ(range->last_byte(), range->first_byte() + 4095);
    }
    // Every range's bytes stand at its preload offset.
    for (flatbuffers::uoffset_t s = 0; s < root->samples()->size(); ++s) {
        const auto* data = DataOf(root, static_cast<int>(s));
        if (data == nullptr)
            continue;
        const std::vector<std::uint8_t>& file = written.pcmData[static_cast<std::size_t>(data->file_index())];
        for (const auto* range : *data->start_caches()) {
            // Asserted before the comparison, which would otherwise read past the end of the
            // preload bytes.
            ASSERT_LE(64 + range->preload_offset() + (range->last_byte() - range->first_byte()) + 1, preload.size());
            EXPECT_TRUE(std::equal(file.begin() + range->first_byte(), file.begin() + range->last_byte() + 1,
                                   preload.begin() + 64 + range->preload_offset()))
                << "sample " << s;
        }
    }
    // A range at a sample's end is clipped to its data.
    const auto* sine = DataOf(root, 0);
    // At 2 bytes a frame, start 4700 is byte 9400. The sample's data ends at 9600, so the range
    // stops at 9599 and holds 200 bytes instead of 4096. The index alone is rebuilt, and the old
    // data offset can be used because moving a start does not move the data.
    design.samples[0].start = 4700;
    const std::vector<std::uint8_t> clipped = BuildIndex(design);
    const auto* clippedSine = DataOf(zb::GetSampleBankIndex(clipped.data()), 0);
    EXPECT_EQ(clippedSine->start_caches()->Get(0)->first_byte(), static_cast<std::int32_t>(sine->data_offset() + 9400));
    EXPECT_EQ(clippedSine->start_caches()->Get(0)->last_byte(), static_cast<std::int32_t>(sine->data_offset() + 9599));
}

// A position in the standard bank and how far its decoded values may stray from the waveform.
struct DecodeCase {
    int sample;
    double maxError;    // 16-bit steps, after the first period
};

TEST_F(SampleBankWriterTest, EncodedSamplesDecodeToTheirWaveform)
{
    // The codes are read without a mask for the factory owner as well as the user one, so masking
    // them would make the factory case fail.
    for (const std::uint8_t owner : {std::uint8_t{0}, std::uint8_t{2}}) {
        const BankContent design = MakeStandardBank(owner, 6);
        const WrittenBank written = Write(design);
        const std::vector<std::uint8_t> index = ReadBytes(written.indexPath);
        const auto* root = zb::GetSampleBankIndex(index.data());
        // Sample 6: mono sine; sample 7: stereo saw (its jumps take a few frames to settle).
        for (const DecodeCase c : {DecodeCase{6, 16.0}, DecodeCase{7, 1000.0}}) {
            const SampleContent& sample = design.samples[static_cast<std::size_t>(c.sample)];
            const auto* record = root->samples()->Get(static_cast<flatbuffers::uoffset_t>(c.sample));
            const auto* data = record->source_as_PcmDataRecord();
            ASSERT_NE(data, nullptr);
            ASSERT_EQ(data->encoding(), 1);
            ASSERT_EQ(data->bytes_per_sample(), 1);
            ASSERT_EQ(data->channels()->size(), static_cast<flatbuffers::uoffset_t>(sample.channels));
            const std::vector<std::uint8_t>& file = written.pcmData[static_cast<std::size_t>(data->file_index())];
            const int channels = sample.channels;

            // Decodes from a start frame with that start point's states; for
            // looped data, wraps once with the states kept at the loop start.
            auto decode = [&](std::uint32_t from, const zb::ChannelStateList* states, double* maxError, double* rms) {
                // Each channel has its own weights and history and is decoded on its own, although
                // the codes are interleaved.
                std::vector<ReferenceDecoder> decoders(static_cast<std::size_t>(channels));
                for (int ch = 0; ch < channels; ++ch) {
                    const auto* channel = data->channels()->Get(static_cast<flatbuffers::uoffset_t>(ch));
                    ASSERT_EQ(channel->initial_state()->size(), 2u);
                    EXPECT_EQ(channel->gain(), 1.0f);
                    // The weights sit in the low 16 bits of the two initial values and are the
                    // same for every start point; what differs between start points is the history
                    // below.
                    decoders[ch].a = static_cast<std::int16_t>(channel->initial_state()->Get(0) & 0xFFFF);
                    decoders[ch].b = static_cast<std::int16_t>(channel->initial_state()->Get(1) & 0xFFFF);
                    const auto* state = states->channels()->Get(static_cast<flatbuffers::uoffset_t>(ch));
                    // The stored history is cut to its top 16 bits, so decoding from the middle
                    // starts with slightly less precision than a run from frame 0 would have
                    // there.
                    decoders[ch].prev1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(state->a()) & 0xFFFF0000u);
                    decoders[ch].prev2 = static_cast<std::int32_t>(static_cast<std::uint32_t>(state->b()) & 0xFFFF0000u);
                }
                // Replaced by the current states when the run arrives at the loop start.
                std::vector<ReferenceDecoder> atLoop = decoders;
                double sum = 0.0;
                std::int64_t count = 0;
                *maxError = 0.0;
                // The rest of the sample plus one full loop. From 0 with a loop from 800 to 4800,
                // that is 4800 + 4000 = 8800 frames.
                const std::int64_t total = record->end() - from + (record->end() - record->loop_start());
                std::int64_t frame = from;
                for (std::int64_t step = 0; step < total; ++step, ++frame) {
                    // The wrap comes first and the saving second: on the jump the states of the
                    // first arrival are restored, and saving them again changes nothing. They are
                    // taken before the loop's first frame is decoded, so the second pass begins as
                    // the first did.
                    if (frame == record->end()) {
                        frame = record->loop_start();
                        decoders = atLoop;
                    }
                    if (frame == record->loop_start())
                        atLoop = decoders;
                    for (int ch = 0; ch < channels; ++ch) {
                        // One signed byte for each channel, so a frame takes as many bytes as
                        // there are channels.
                        const auto code = static_cast<std::int8_t>(file[data->data_offset() + frame * channels + ch]);
                        const double error = std::abs(decoders[ch].Next(code) - Expected(sample, frame, ch));
                        // The first period is left out of the maximum so the decoder can settle,
                        // but it still counts in the mean error, which keeps that settling within
                        // limits.
                        if (step >= sample.periodFrames)
                            *maxError = std::max(*maxError, error);
                        sum += error * error;
                        ++count;
                    }
                }
                *rms = std::sqrt(sum / count);
            };

            std::vector<std::pair<std::uint32_t, const zb::ChannelStateList*>> starts{
                {record->start(), record->start_states()->start()},
                {record->legato_start(), record->start_states()->legato()},
                {record->loop_only_start(), record->start_states()->loop_only()}};
            // Offsets and their states are parallel lists, paired here by position.
            if (record->start_offsets() != nullptr)
                for (flatbuffers::uoffset_t i = 0; i < record->start_offsets()->size(); ++i)
                    starts.emplace_back(record->start_offsets()->Get(i), record->start_states()->offsets()->Get(i));
            for (const auto& [from, states] : starts) {
                ASSERT_NE(states, nullptr);
                double maxError = 0.0, rms = 0.0;
                decode(from, states, &maxError, &rms);
                EXPECT_LT(maxError, c.maxError) << "sample " << c.sample << " from " << from;
                EXPECT_LT(rms, 64.0) << "sample " << c.sample << " from " << from;
            }
        }
    }
}

// Whether the damaged index still verifies, and a byte- or field-level
// check that the damage is there.
struct DamageCase {
    Damage damage;
    bool verifies;
};

TEST_F(SampleBankWriterTest, EachDamageIsPresentAndBreaksVerificationWhereItShould)
{
    const DamageCase cases[] = {
        {Damage::WrongIdentifier, false}, {Damage::Truncated, false}, {Damage::MissingRequiredField, false},
        {Damage::GarbageBytes, false}, {Damage::DataOffsetOutsideFile, true}, {Damage::StartCacheOutsideFile, true},
        {Damage::StartCacheReversedRange, true}, {Damage::PreloadOffsetOutsideImage, true},
        {Damage::NegativeFileIndex, true}, {Damage::LinkCycle, true}, {Damage::LinkOutOfRange, true},
        {Damage::MissingPcmFile, true}, {Damage::UnsupportedFrameLayout, true},
        {Damage::StartPointOutsideSample, true}, {Damage::ShortPreloadFile, true},
        {Damage::PreloadLengthBeyondFile, true}};
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(DamageName(c.damage));
        // All cases use the same bank and therefore the same folder; a PCM file left by an earlier
        // case could hide that this one leaves it out.
        fs::remove_all(mRoot / "Internal");
        const BankContent design = MakeStandardBank(0, 8);
        const WrittenBank written = Write(design, c.damage);
        const std::vector<std::uint8_t> index = ReadBytes(written.indexPath);
        // Index damage must come from building, not from a later change to the file.
        EXPECT_EQ(index, BuildIndex(design, c.damage));
        ASSERT_EQ(Verifies(index), c.verifies);
        // Accessors follow the stored offsets without checking them, so an index that fails
        // verification is read no further.
        if (!c.verifies) {
            if (c.damage == Damage::WrongIdentifier) {
                EXPECT_NE(std::string(index.begin() + 4, index.begin() + 8), "ZBnk");
            }
            continue;
        }
        const auto* root = zb::GetSampleBankIndex(index.data());
        // Negative when the damage belongs to no single sample. The record may also be a link,
        // which has no data; cases that need either pointer assert it first.
        const int target = written.damagedSample;
        const auto* data = target >= 0 ? DataOf(root, target) : nullptr;
        const auto* record = target >= 0 ? root->samples()->Get(static_cast<flatbuffers::uoffset_t>(target)) : nullptr;
        const std::vector<std::uint8_t> preload = written.preloadPath.empty() ? std::vector<std::uint8_t>{}
                                                                               : ReadBytes(written.preloadPath);
        switch (c.damage) {
        case Damage::DataOffsetOutsideFile:
            ASSERT_NE(data, nullptr);
            EXPECT_GT(data->data_offset(), written.pcmData[data->file_index()].size());
            break;
        case Damage::StartCacheOutsideFile:
            ASSERT_NE(data, nullptr);
            // The last byte is inclusive, so a value equal to the size is already one past the
            // data.
            EXPECT_GE(static_cast<std::size_t>(data->start_caches()->Get(0)->last_byte()),
                      written.pcmData[data->file_index()].size());
            break;
        case Damage::StartCacheReversedRange:
            ASSERT_NE(data, nullptr);
            EXPECT_LT(data->start_caches()->Get(0)->last_byte(), data->start_caches()->Get(0)->first_byte());
            break;
        case Damage::PreloadOffsetOutsideImage:
            ASSERT_NE(data, nullptr);
            // Compared with the image length in the preload header: the first offset past the
            // image is equal to that length.
            EXPECT_GE(data->start_caches()->Get(0)->preload_offset(), ReadU32(preload, 60));
            break;
        case Damage::NegativeFileIndex:
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->file_index(), -1);
            break;
        case Damage::LinkCycle:
            // Samples 0 and 1 point at each other, so following the links would go round without
            // reaching data.
            EXPECT_EQ(root->samples()->Get(0)->source_as_SampleLink()->index(), 1);
            EXPECT_EQ(root->samples()->Get(1)->source_as_SampleLink()->index(), 0);
            break;
        case Damage::LinkOutOfRange:
            ASSERT_NE(record, nullptr);
            ASSERT_NE(record->source_as_SampleLink(), nullptr);
            EXPECT_GE(record->source_as_SampleLink()->index(), root->samples()->size());
            break;
        case Damage::MissingPcmFile:
            // The second file is missing while the first one stays, so part of the bank can still
            // be found on disk.
            ASSERT_EQ(written.missingFile, 1);
            EXPECT_FALSE(fs::exists(written.pcmPaths[1]));
            EXPECT_TRUE(fs::exists(written.pcmPaths[0]));
            break;
        case Damage::UnsupportedFrameLayout:
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->bytes_per_sample(), 3);
            break;
        case Damage::StartPointOutsideSample:
            ASSERT_NE(record, nullptr);
            EXPECT_GE(record->start(), record->end());
            break;
        case Damage::ShortPreloadFile:
            // Shorter than the 64-byte header, so the length field at byte 60 is not there at all.
            EXPECT_EQ(preload.size(), 40u);
            break;
        case Damage::PreloadLengthBeyondFile:
            ASSERT_GE(preload.size(), 64u);
            // The header is complete here but promises more image bytes than follow it.
            EXPECT_GT(ReadU32(preload, 60), preload.size() - 64);
            break;
        default:
            break;
        }
    }
}

TEST_F(SampleBankWriterTest, AnUndamagedBankReplacesADamagedOneInTheSameFolder)
{
    Write(MakeStandardBank(2, 1), Damage::ShortPreloadFile);
    const WrittenBank written = Write(MakeStandardBank(2, 1));
    EXPECT_TRUE(written.preloadPath.empty());
    // The index and two PCM files. The damaged bank had left a preload file, and a fourth entry
    // would mean it had survived into a bank that does not use one.
    EXPECT_EQ(std::distance(fs::directory_iterator(written.folder), fs::directory_iterator()), 3);
}

TEST_F(SampleBankWriterTest, UnusableDesignsAreRefusedWithAReason)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(BankContent&);
    };
    // Each entry spoils one thing in a design that is otherwise accepted, so the refusal can be
    // traced to that change.
    const Case cases[] = {
        {"no samples", [](BankContent& s) { s.samples.clear(); }},
        {"three channels", [](BankContent& s) { s.samples[0].channels = 3; }},
        {"loop start past the end", [](BankContent& s) { s.samples[0].loopStart = s.samples[0].frames; }},
        {"start past the end", [](BankContent& s) { s.samples[0].legatoStart = 1u << 30; }},
        {"link to a link", [](BankContent& s) { s.samples[0].linkTo = 5; }},
        {"zone without sample", [](BankContent& s) { s.multisamples[0].zones[0].sample = 99; }},
        {"seven start offsets", [](BankContent& s) { s.samples[0].startOffsets.assign(7, 1); }},
    };
    for (const Case& c : cases) {
        BankContent design = MakeStandardBank(2, 1);
        c.change(design);
        std::string error;
        EXPECT_FALSE(CheckBankContent(design, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(WriteBank(mRoot.string(), design, Damage::None, nullptr, &error)) << c.what;
        // BuildIndex has no error text to fill; an empty buffer is how it refuses.
        EXPECT_TRUE(BuildIndex(design).empty()) << c.what;
    }
    // Checked after all the cases: a design must be refused before the first folder is made.
    EXPECT_FALSE(fs::exists(mRoot / "Internal"));
}

TEST(SampleBankDamageNameTest, NamesRoundTrip)
{
    // Runs up to the value GarbageBytes, so a damage added behind it in the enumeration is not
    // covered until this limit moves.
    for (int i = 0; i <= static_cast<int>(Damage::GarbageBytes); ++i) {
        Damage parsed = Damage::None;
        ASSERT_TRUE(ParseDamage(DamageName(static_cast<Damage>(i)), &parsed));
        EXPECT_EQ(parsed, static_cast<Damage>(i));
    }
    // Starts at a value other than None, so a parser that reset its output on failure would be
    // noticed.
    Damage parsed = Damage::Truncated;
    EXPECT_FALSE(ParseDamage("Broken", &parsed));
    EXPECT_EQ(parsed, Damage::Truncated);
}

// Gives the exit status with both output streams joined, or -1 when the program could not be
// started or did not exit normally. Lines longer than the buffer arrive in pieces and are put
// together again.
int RunProgram(const std::string& arguments, std::string* out)
{
    const std::string command = std::string(BuildPaths::SampleBankWriter()) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[512];
    out->clear();
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        *out += buffer;
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SampleBankWriterTest, ProgramWritesOnceWithIfMissingAndRejectsBadArguments)
{
    std::string out;
    ASSERT_EQ(RunProgram(mRoot.string() + " --owner 1 --bank 0x20 --preload --if-missing", &out), 0) << out;
    const fs::path folder = mRoot / "Internal" / "Collections" / "Sample" / "01-0020";
    EXPECT_EQ(out, folder.string() + "\n");
    // The index, two PCM files and the preload file asked for by the option.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);

    // The root already holds a bank, though with another owner and number, and that is enough for
    // --if-missing to write nothing.
    ASSERT_EQ(RunProgram(mRoot.string() + " --bank 3 --if-missing", &out), 0) << out;
    EXPECT_FALSE(fs::exists(mRoot / "Internal" / "Collections" / "Sample" / "00-0003"));

    ASSERT_EQ(RunProgram(mRoot.string() + " --bank 3 --damage Truncated", &out), 0) << out;
    // No owner was given and the folder is 00-0003, so the owner falls back to 0.
    const std::vector<std::uint8_t> index = ReadBytes(
        (mRoot / "Internal" / "Collections" / "Sample" / "00-0003" / "5a61726e-0000-0000-0001-0300ffffffff").string());
    EXPECT_FALSE(index.empty());
    EXPECT_FALSE(Verifies(index));

    for (const char* bad : {"--damage Broken", "--bank 70000", "--owner", "--colour red"}) {
        EXPECT_EQ(RunProgram(mRoot.string() + " " + bad, &out), 2) << bad;
        // Searching backwards from position 0 can match only at the very start, so the message has
        // to be the first thing printed.
        EXPECT_EQ(out.rfind("ERROR: ", 0), 0u) << bad << ": " << out;
    }
}

} // namespace
} // namespace QuorvaneTools
