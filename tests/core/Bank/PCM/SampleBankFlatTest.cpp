/*
 * Loads sample banks from index files in a temporary data root and checks the objects that read
 * those files in place. Some indices are built by hand with FlatBuffers, for field values and zone
 * layouts that need exact control, and others come from the bank writer, which can also introduce
 * a chosen damage. Loading reads the index into a buffer and hands it to SampleBankFlat::Create,
 * which refuses a bad index by returning null. A bank marked for preloading in the collection
 * registry starts without start caches and gets them from PreloadSampleCache, using memory of the
 * shared PCM heap. A bank without that mark has caches that load from the PCM files.
 */
#include "Bank/PCM/SampleBankFlat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankIndexReader.h"
#include "Bank/PCM/SampleBankIndex_generated.h"
#include "core/Bank/PCM/SampleBankTestSupport.h"
#include "Bank/PCM/SampleStartCache.h"
#include "Bank/PCM/SampleWordMask.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/LoadProgressItem.h"

namespace Quorvane {
namespace {

namespace zb = ZarnSampleBank;
using Testing::CountErrorLines;
using Testing::TemporaryDataRoot;

// The index path of a bank, as the writer and the bank name it.
std::string IndexPath(std::uint8_t owner, std::uint16_t bank)
{
    // The folder depends on the data root in force, so a TemporaryDataRoot has to exist before
    // this is called.
    return GetSampleBankFolderPath(owner, bank) + "/" +
           ZarnUuid(owner, bank, ZarnUuid::kKindBankIndex, ZarnUuid::kPositionBank).ToString();
}

// Writes `index` as the bank's index file and PCM files of `dataSizes`
// bytes of data (after the header) for the file indices 0, 1, ...
std::string WriteHandBank(const std::vector<std::uint8_t>& index, std::uint8_t owner, std::uint16_t bank,
                          const std::vector<std::int64_t>& dataSizes)
{
    const std::string path = IndexPath(owner, bank);
    Testing::WriteFile(path, index);
    // The position part of the identifier is the file index, so the PCM files of a bank differ
    // only there.
    const ZarnUuid files(owner, bank, ZarnUuid::kKindBankFile, ZarnUuid::kPositionBank);
    for (std::size_t i = 0; i < dataSizes.size(); ++i) {
        // A negative size skips that index, which allows a bank with a PCM file missing in the
        // middle.
        if (dataSizes[i] >= 0)
            Testing::WriteSizedFile(GetSampleBankFolderPath(owner, bank) + "/" +
                                        files.WithPosition(static_cast<std::uint32_t>(i)).ToString(),
                                    dataSizes[i] + SampleDataSourceBase::kPcmHeaderSize);
    }
    return path;
}

// Null stands for two failures, an index that could not be read and one that Create refused. On
// success the buffer moves into the bank, whose accessors read from it.
std::unique_ptr<SampleBankFlat> Load(const std::string& path)
{
    std::optional<std::vector<std::uint8_t>> buffer = ReadSampleBankIndex(path, true);
    if (!buffer)
        return nullptr;
    return SampleBankFlat::Create(std::move(*buffer), path);
}

// One bank laid out by hand, for the accessors the writer does not reach.
// Samples: 0 with its own data and every field, 1 without frames, 2 a link
// to 0 with reverse points. Multisamples: "Piano" (zones 0-59 and 60-127)
// without identifier and owner, "Other" with a user identifier.
std::vector<std::uint8_t> BuildAccessorIndex()
{
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<zb::ChannelRecord>> channels;
    {
        // This vector is finished before the table builder starts, because FlatBuffers does not
        // allow a nested object to be created while a table is open. The value 0x12345 needs more
        // than 16 bits on purpose: the accessor keeps the low 16 and returns 0x2345.
        const std::vector<std::int32_t> state{0x12345, -2};
        const auto values = b.CreateVector(state);
        zb::ChannelRecordBuilder channel(b);
        channel.add_initial_state(values);
        channels.push_back(channel.Finish());
    }
    const auto channelVector = b.CreateVector(channels);
    // The last argument is the pitch in semitones; 1.5 reads back as 1.5 · 65536 = 98304.
    const auto data0 = zb::CreatePcmDataRecord(b, 0, 64, 77, 0, 2, 1, 0, channelVector, 0, 1.5f);
    // Decoder states of start points keep their value in the upper 16 bits, so 0x00030000 reads as
    // 3 and 0xFFFE0000 as -2. The channel state above uses the lower bits instead.
    const auto startStates = zb::CreateChannelStateList(
        b, b.CreateVector(std::vector<flatbuffers::Offset<zb::ChannelState>>{
               zb::CreateChannelState(b, 0x00030000, static_cast<std::int32_t>(0xFFFE0000u))}));
    const auto states = zb::CreateStartPointStates(b, startStates);
    const auto offsets = b.CreateVector(std::vector<std::uint32_t>{20, 30});
    // Start points come from three places: 10 is the start itself, the vector holds 20 and 30, and
    // 40 and 50 have fields of their own. The reverse points stay 0, which makes the sample fall
    // back to its normal range.
    const auto sample0 = zb::CreateSampleRecord(b, zb::SampleSource_PcmDataRecord, data0.Union(), 10, 100, 1000, 40,
                                                50, offsets, 0, 0, -12.35f, true, true, true, true, states);
    const auto data1 = zb::CreatePcmDataRecord(b, 0, 0, 0, 0, 2, 1);
    const auto sample1 = zb::CreateSampleRecord(b, zb::SampleSource_PcmDataRecord, data1.Union());
    const auto link = zb::CreateSampleLink(b, 0);
    // The link has no PCM record of its own. Its 300 and 5 are explicit reverse points, unlike the
    // zeros of sample 0.
    const auto sample2 = zb::CreateSampleRecord(b, zb::SampleSource_SampleLink, link.Union(), 0, 0, 500, 0, 0, 0,
                                                300, 5);

    // The fractions 1.4 and -2.6 show that extra values round to the nearest integer, giving 1 and
    // -3.
    const auto extra = zb::CreateKeyZoneExtra(b, 1.4f, 0, 0, 0, 0, 0, -2.6f);
    // Only one level is stored, as a percentage: 50 reads as 0.5, and the absent second level
    // reads as 0.
    const auto levels = b.CreateVector(std::vector<float>{50.0f});
    // The zone link's second number is the channel selection, here 2. The tuning of 12.34 cents is
    // read in tenths of a cent as 123.
    const auto zone0 = zb::CreateKeyZoneRecord(b, zb::CreateSampleLink(b, 0, 2), 0, 59, 60, true, 12.34f, levels,
                                               extra);
    const auto zone1 = zb::CreateKeyZoneRecord(b, zb::CreateSampleLink(b, 2, 0), 60, 127, 69);
    const auto texts = b.CreateVector(
        std::vector<flatbuffers::Offset<flatbuffers::String>>{b.CreateString("one"), b.CreateString("two")});
    // Passing 0 for the identifier and the owner leaves both fields out, so the accessors have to
    // supply the factory defaults.
    const auto piano = zb::CreateMultiSampleRecord(b, b.CreateString("Piano"), b.CreateVector({zone0, zone1}), 3, 0, 0,
                                                   texts);
    const std::uint8_t userId[16] = {'U', 's', 'e', 'r', 2, 0, 1, 2, 0, 2};
    const auto zone2 = zb::CreateKeyZoneRecord(b, zb::CreateSampleLink(b, 1, 0), 0, 127, 69);
    const auto other = zb::CreateMultiSampleRecord(b, b.CreateString("Other"), b.CreateVector({zone2}), 0,
                                                   b.CreateString("User"), b.CreateVector(userId, 16));

    // The number field has a bit set above its low 16, yet the test expects bank number 7. The
    // owner text is left out, which must read as an empty string.
    const auto root = zb::CreateSampleBankIndex(b, 0, 0x10007, 0, b.CreateString("Hand Bank"),
                                                b.CreateVector({piano, other}),
                                                b.CreateVector({sample0, sample1, sample2}));
    zb::FinishSampleBankIndexBuffer(b, root);
    // The bytes are copied out of the builder, whose memory ends with this function.
    return {b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()};
}

TEST(SampleBankFlatTest, AccessorsReadTheIndexInPlaceWithFieldDefaults)
{
    TemporaryDataRoot root;
    // Sample 0 needs 1000 frames of 2 bytes, so 4096 bytes of data hold it with room to spare.
    const std::string path = WriteHandBank(BuildAccessorIndex(), 255, 7, {4096});
    const std::unique_ptr<SampleBankFlat> bank = Load(path);
    ASSERT_NE(bank, nullptr);

    EXPECT_EQ(bank->GetOwner(), 255);
    EXPECT_EQ(bank->GetBankNumber(), 7);
    // The key puts the owner above the 16-bit bank number: 255 · 65536 + 7 = 16711687.
    EXPECT_EQ(bank->GetBankKey(), 255 * 65536 + 7);
    EXPECT_EQ(bank->GetFolderPath(), root.GetPath() + "/Internal/Collections/Sample/FF-0007");
    EXPECT_EQ(bank->GetName(), "Hand Bank");
    EXPECT_EQ(bank->GetOwnerText(), "");
    EXPECT_EQ(bank->GetMultiSampleCount(), 2);
    EXPECT_EQ(bank->GetSampleCount(), 3);
    // Indices outside the range give null on either side, one past the end here and a negative one
    // below.
    EXPECT_EQ(bank->GetMultiSample(2), nullptr);
    EXPECT_EQ(bank->GetSample(-1), nullptr);
    EXPECT_EQ(bank->GetPcmFileCount(), 1);
    EXPECT_FALSE(bank->AreAllMultiSamplesFactory());
    EXPECT_FALSE(bank->IsSampleCachePreloaded());

    MultiSampleBase* piano = bank->GetMultiSample(0);
    EXPECT_EQ(piano->GetName(), "Piano");
    EXPECT_EQ(piano->GetOwnerName(), "Zarn");
    // No identifier was stored, so it is composed from the owner, the bank and the multisample's
    // position, and that in turn makes it count as factory.
    EXPECT_EQ(piano->GetUuid(), ZarnUuid(255, 7, ZarnUuid::kKindMultiSample, 0));
    EXPECT_EQ(piano->GetStartOffsetCount(), 3);
    EXPECT_TRUE(piano->IsFactoryBank());
    EXPECT_EQ(static_cast<MultiSampleFlat*>(piano)->GetTexts(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(bank->GetMultiSample(1)->GetOwnerName(), "User");
    EXPECT_FALSE(bank->GetMultiSample(1)->GetUuid().IsMaker());

    MultiSampleKeyZoneBase* zone0 = piano->GetKeyZone(0);
    MultiSampleKeyZoneBase* zone1 = piano->GetKeyZone(1);
    EXPECT_EQ(piano->GetKeyZone(2), nullptr);
    // Both ends of a zone are inclusive, so 59 still belongs to the first zone and 60 already to
    // the second.
    EXPECT_EQ(piano->FindKeyZone(60), zone1);
    EXPECT_EQ(piano->FindKeyZone(59), zone0);
    EXPECT_EQ(piano->FindKeyZone(-1), nullptr);
    EXPECT_EQ(zone0->GetFineTuneTenthCents(), 123);
    EXPECT_EQ(zone0->GetRootKey(), 60);
    EXPECT_TRUE(zone0->GetZoneSwitch());
    EXPECT_EQ(zone0->GetLevelOffsets(), std::make_pair(0.5f, 0.0f));
    EXPECT_EQ(zone1->GetLevelOffsets(), std::make_pair(0.0f, 0.0f));
    EXPECT_TRUE(zone0->HasExtraValues());
    EXPECT_EQ(zone0->GetExtraValue0(), 1);
    EXPECT_EQ(zone0->GetExtraValue6(), -3);
    EXPECT_FALSE(zone1->HasExtraValues());
    EXPECT_EQ(zone1->GetExtraValue0(), 0);
    EXPECT_EQ(zone0->GetChannelSelect(), 2);
    EXPECT_EQ(zone0->GetSample(), bank->GetSample(0));
    // 1.5 semitones of the data, 12.3 cents, root 60.
    EXPECT_EQ(zone0->GetPitchOffset16(), 98304 + 123 * 65536 / 1000 + 9 * 65536);
    // The link plays sample 0's data, with its pitch.
    EXPECT_EQ(zone1->GetPitchOffset16(), 98304);

    SampleBase* sample0 = bank->GetSample(0);
    // The stored -12.35 cents are -123.5 tenths, and the fraction is dropped toward zero.
    EXPECT_EQ(sample0->GetLoopTuneTenthCents(), -123);
    EXPECT_TRUE(sample0->IsLoopOff());
    EXPECT_TRUE(sample0->IsReversed());
    EXPECT_TRUE(sample0->HasGainBoost());
    EXPECT_TRUE(sample0->GetOption14());
    // Choice 0 is the sample start, 1 and 2 come from the offset vector, and 7 and 8 from the
    // separate fields. Choices 3 to 6 have no vector entry and read 0, as do numbers past 8.
    const std::uint32_t expectedStarts[] = {10, 20, 30, 0, 0, 0, 0, 40, 50, 0, 0};
    for (int choice = 0; choice <= 10; ++choice)
        EXPECT_EQ(sample0->GetStartOffset(choice), expectedStarts[choice]) << choice;
    EXPECT_EQ(sample0->GetStartOffset(-1), 0u);
    // The record stores an exclusive end of 1000, while the accessor returns the last playable
    // frame.
    EXPECT_EQ(sample0->GetLastFrame(), 999);
    EXPECT_EQ(sample0->GetLoopStart(), 100u);
    // Without reverse points, reversed playback runs from the last frame back to the start frame.
    EXPECT_EQ(sample0->GetReverseStartFrame(), 999);
    EXPECT_EQ(sample0->GetReverseEndFrame(), 10u);
    int a = 9;
    int b = 9;
    sample0->GetStartDecoderState(0, 0, a, b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, -2);
    // These pairs have no stored state: channel 1 is beyond the single channel of choice 0, and
    // choices 1, 7 and 9 have no list. The accessor must write zeros to its outputs instead of
    // leaving them unset.
    for (const auto& [choice, channel] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {7, 0}, {9, 0}}) {
        sample0->GetStartDecoderState(choice, channel, a, b);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 0);
    }

    SampleDataSourceBase* source = sample0->GetDataSource();
    EXPECT_EQ(source->GetHeaderSize(), 64);
    EXPECT_EQ(source->GetFileIndex(), 0);
    EXPECT_EQ(source->GetDataOffset(), 64u);
    EXPECT_EQ(source->GetValueA(), 77u);
    EXPECT_EQ(source->GetBytesPerSample(), 2);
    EXPECT_EQ(source->GetChannelCount(), 1);
    EXPECT_EQ(source->GetPitchOffset16(), 98304);
    EXPECT_FALSE(source->IsEncoded());
    // The channel record exists but its gain was never written, so the schema default of 0 is
    // read. Channel 1 has no record at all and gets a neutral gain of 1.
    EXPECT_EQ(source->GetChannelGain(0), 0.0f);
    EXPECT_EQ(source->GetChannelGain(1), 1.0f);
    source->GetChannelDecoderState(0, a, b);
    // Only the low 16 bits survive, so 0x12345 becomes 0x2345, while -2 keeps its sign.
    EXPECT_EQ(a, 0x2345);
    EXPECT_EQ(b, -2);
    source->GetChannelDecoderState(1, a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(source->GetSampleWordMask(), kFactorySampleWordMask);
    EXPECT_EQ(source->GetBank(), bank.get());
    EXPECT_EQ(source->GetPcmFilePath(), bank->GetPcmFilePath(0));
    EXPECT_EQ(bank->GetPcmFilePath(1).substr(bank->GetFolderPath().size()), "/5a61726e-ff00-0000-0004-070001000000");
    // The file index fills the last eight hex digits with the low byte first, so 1 ends in
    // 01000000 and -2 in feffffff. The 29 skipped characters are the slash and the 28 characters
    // before those digits.
    EXPECT_EQ(bank->GetPcmFilePath(-2).substr(bank->GetFolderPath().size() + 29), "feffffff");

    SampleBase* empty = bank->GetSample(1);
    // A sample without frames has an exclusive end of 0, so its last frame is -1 and it does not
    // count as available.
    EXPECT_EQ(empty->GetLastFrame(), -1);
    EXPECT_FALSE(empty->IsAvailable());
    EXPECT_TRUE(sample0->IsAvailable());

    SampleBase* link = bank->GetSample(2);
    EXPECT_TRUE(link->HasLinkedSample());
    EXPECT_FALSE(sample0->HasLinkedSample());
    // The link returns the very same source object as sample 0, so caches and file handles are
    // shared between them.
    EXPECT_EQ(link->GetDataSource(), source);
    // The reverse start of 300 is exclusive like the normal end and becomes 299, while the reverse
    // end of 5 is taken as it is.
    EXPECT_EQ(link->GetReverseStartFrame(), 299);
    EXPECT_EQ(link->GetReverseEndFrame(), 5u);
}

TEST(SampleBankFlatTest, PcmFileHandlesOpenOnDemandAndCountFromTheLargestIndex)
{
    TemporaryDataRoot root;
    QuorvaneTools::BankContent design = QuorvaneTools::MakeStandardBank(2, 3);
    // Putting all samples on file 0 gives a bank with one PCM file, the simplest case for the
    // handle checks.
    for (QuorvaneTools::SampleContent& sample : design.samples)
        sample.fileIndex = 0;
    QuorvaneTools::WrittenBank written;
    std::string error;
    ASSERT_TRUE(QuorvaneTools::WriteBank(root.GetPath(), design, QuorvaneTools::Damage::None, &written, &error)) << error;
    std::unique_ptr<SampleBankFlat> bank = Load(written.indexPath);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetPcmFileCount(), 1);
    EXPECT_TRUE(bank->ArePcmFilesPresent());
    // A user bank's data carries no mask.
    EXPECT_EQ(bank->GetSample(0)->GetDataSource()->GetSampleWordMask(), 0);

    SampleDataSourceBase* source = bank->GetSample(0)->GetDataSource();
    // Asking for the open handle never opens the file; it stays -1 until GetPcmFileHandle is
    // called. Source and bank then agree on one descriptor for the same file.
    EXPECT_EQ(source->GetOpenPcmFileHandle(), -1);
    const int handle = source->GetPcmFileHandle();
    EXPECT_GE(handle, 0);
    EXPECT_EQ(source->GetOpenPcmFileHandle(), handle);
    EXPECT_EQ(bank->GetPcmFileHandle(0), handle);
    // Index 5 lies beyond the bank's one file, so nothing is opened.
    EXPECT_EQ(bank->OpenPcmFile(5), -1);
    bank.reset();
    // The bank closed what it opened.
    EXPECT_EQ(::fcntl(handle, F_GETFD), -1);

    // Samples with their own data move to file 2 and links keep 0, so no sample uses file 1. The
    // count is the largest index plus one, 2 + 1 = 3, and does not depend on how many files are in
    // use.
    for (QuorvaneTools::SampleContent& sample : design.samples)
        sample.fileIndex = sample.linkTo >= 0 ? 0 : 2;
    ASSERT_TRUE(QuorvaneTools::WriteBank(root.GetPath(), design, QuorvaneTools::Damage::None, &written, &error)) << error;
    bank = Load(written.indexPath);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetPcmFileCount(), 3);
    EXPECT_TRUE(bank->ArePcmFilesPresent());
    // File 1 is still required although no sample refers to it, because the presence check covers
    // all indices below the count.
    std::filesystem::remove(bank->GetPcmFilePath(1));
    EXPECT_FALSE(bank->ArePcmFilesPresent());
    // A directory at the file's path must not pass for a PCM file, so existence alone is not
    // enough.
    std::filesystem::create_directory(bank->GetPcmFilePath(1));
    EXPECT_FALSE(bank->ArePcmFilesPresent());
}

TEST(SampleBankFlatTest, FindKeyZoneSearchesFromTheNotesPlace)
{
    TemporaryDataRoot root;
    flatbuffers::FlatBufferBuilder b;
    const auto data = zb::CreatePcmDataRecord(b, 0, 0, 0, 0, 2, 1);
    const auto sample = zb::CreateSampleRecord(b, zb::SampleSource_PcmDataRecord, data.Union(), 0, 0, 10);
    // Builds one complete zone vector per call. These calls have to finish before a multisample
    // table is started, since FlatBuffers objects cannot be nested while under construction.
    auto zones = [&](const std::vector<std::pair<int, int>>& ranges) {
        std::vector<flatbuffers::Offset<zb::KeyZoneRecord>> records;
        for (const auto& [bottom, top] : ranges)
            records.push_back(zb::CreateKeyZoneRecord(b, zb::CreateSampleLink(b, 0), static_cast<std::int8_t>(bottom),
                                                      static_cast<std::int8_t>(top)));
        return b.CreateVector(records);
    };
    const auto gaps = zones({{0, 20}, {25, 40}, {41, 60}, {70, 100}, {110, 127}});
    // Both zones cover the notes 10 to 20, which makes the order of the zones decide.
    const auto overlapping = zones({{10, 20}, {0, 127}});
    const auto none = zones({});
    const auto multisamples = b.CreateVector({zb::CreateMultiSampleRecord(b, b.CreateString("gaps"), gaps),
                                              zb::CreateMultiSampleRecord(b, b.CreateString("overlap"), overlapping),
                                              zb::CreateMultiSampleRecord(b, b.CreateString("none"), none)});
    const auto index = zb::CreateSampleBankIndex(b, 0, 1, b.CreateString("User"), b.CreateString("Zones"),
                                                 multisamples, b.CreateVector({sample}));
    zb::FinishSampleBankIndexBuffer(b, index);
    // Ten frames of 2 bytes need 20 bytes, so a file with 64 bytes of data lets the bank pass its
    // range checks.
    const std::string path =
        WriteHandBank({b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()}, 2, 1, {64});
    const std::unique_ptr<SampleBankFlat> bank = Load(path);
    ASSERT_NE(bank, nullptr);

    struct Case {
        int multisample;
        int note;
        int zone;  // -1: none
    };
    // Notes in a gap match nothing: 22 lies between the zones ending at 20 and starting at 25. In
    // the overlapping set note 15 fits both zones and the one with the lower index wins, while
    // note 5 fits only the second. Notes -1 and 128 lie outside the key range, and an empty zone
    // list finds nothing.
    const Case cases[] = {{0, -1, -1}, {0, 0, 0},  {0, 20, 0},  {0, 22, -1}, {0, 25, 1},   {0, 40, 1},
                          {0, 45, 2},  {0, 65, -1}, {0, 70, 3}, {0, 105, -1}, {0, 127, 4}, {0, 128, -1},
                          {1, 5, 1},   {1, 15, 0},  {1, 100, 1}, {2, 60, -1}};
    for (const Case& c : cases) {
        const MultiSampleBase* multisample = bank->GetMultiSample(c.multisample);
        const MultiSampleKeyZoneBase* expected = c.zone >= 0 ? multisample->GetKeyZone(c.zone) : nullptr;
        EXPECT_EQ(multisample->FindKeyZone(c.note), expected) << "multisample " << c.multisample << " note " << c.note;
    }
}

// Every damage the writer knows is refused with one error line naming the
// index, or (the preload file's) leaves the bank without a preload.
class SampleBankDamageTest : public testing::TestWithParam<QuorvaneTools::Damage> {};

TEST_P(SampleBankDamageTest, IsRefusedWithOneErrorLine)
{
    using QuorvaneTools::Damage;
    const Damage damage = GetParam();
    TemporaryDataRoot root;
    // The registry marks the collection for preloading, without which the damages to the preload
    // file would not come into play. It has to be in place before Load.
    Testing::TestCollectionRegistry registry(true);
    QuorvaneTools::BankContent design = QuorvaneTools::MakeStandardBank(0, 5);
    QuorvaneTools::WrittenBank written;
    std::string error;
    ASSERT_TRUE(QuorvaneTools::WriteBank(root.GetPath(), design, damage, &written, &error)) << error;

    // Only Load runs while stderr is captured, so the counted lines come from opening the bank and
    // not from the writer.
    testing::internal::CaptureStderr();
    std::unique_ptr<SampleBankFlat> bank = Load(written.indexPath);
    const std::string errors = testing::internal::GetCapturedStderr();

    const bool preloadDamage = damage == Damage::ShortPreloadFile || damage == Damage::PreloadLengthBeyondFile ||
                               damage == Damage::PreloadOffsetOutsideImage;
    // The undamaged bank is the control case: it shows that the refusals below come from the
    // damage and not from the design or the setup.
    if (damage == Damage::None) {
        EXPECT_NE(bank, nullptr);
        EXPECT_EQ(CountErrorLines(errors), 0) << errors;
        return;
    }
    // Exactly one line is expected, so a failure may not be reported again by the callers further
    // up.
    EXPECT_EQ(CountErrorLines(errors), 1) << errors;
    EXPECT_NE(errors.find(written.indexPath), std::string::npos) << errors;
    if (!preloadDamage) {
        EXPECT_EQ(bank, nullptr);
        return;
    }
    ASSERT_NE(bank, nullptr);
    // Damage to the preload file costs only the preload. The bank itself loads, has nothing
    // pending, and a preload call returns false.
    EXPECT_FALSE(bank->IsPreloadPending());
    EXPECT_FALSE(bank->PreloadSampleCache(nullptr, nullptr));
    EXPECT_FALSE(bank->IsSampleCachePreloaded());
    // The caches load from the PCM files instead.
    EXPECT_FALSE(bank->GetSample(0)->GetDataSource()->GetStartCaches().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Damages, SampleBankDamageTest,
    testing::Values(QuorvaneTools::Damage::None, QuorvaneTools::Damage::WrongIdentifier,
                    QuorvaneTools::Damage::Truncated, QuorvaneTools::Damage::MissingRequiredField,
                    QuorvaneTools::Damage::DataOffsetOutsideFile, QuorvaneTools::Damage::StartCacheOutsideFile,
                    QuorvaneTools::Damage::StartCacheReversedRange, QuorvaneTools::Damage::PreloadOffsetOutsideImage,
                    QuorvaneTools::Damage::NegativeFileIndex, QuorvaneTools::Damage::LinkCycle,
                    QuorvaneTools::Damage::LinkOutOfRange, QuorvaneTools::Damage::MissingPcmFile,
                    QuorvaneTools::Damage::UnsupportedFrameLayout, QuorvaneTools::Damage::StartPointOutsideSample,
                    QuorvaneTools::Damage::ShortPreloadFile, QuorvaneTools::Damage::PreloadLengthBeyondFile,
                    QuorvaneTools::Damage::GarbageBytes),
    [](const testing::TestParamInfo<QuorvaneTools::Damage>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique within the suite, so DamageName has to keep to that.
        return std::string(QuorvaneTools::DamageName(info.param));
    });

TEST(SampleBankFlatTest, StandardBankFramesAndCachesLieInsideTheWrittenData)
{
    TemporaryDataRoot root;
    QuorvaneTools::WrittenBank written;
    std::string error;
    ASSERT_TRUE(QuorvaneTools::WriteBank(root.GetPath(), QuorvaneTools::MakeStandardBank(0, 9),
                                         QuorvaneTools::Damage::None, &written, &error))
        << error;
    const std::unique_ptr<SampleBankFlat> bank = Load(written.indexPath);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetOwnerText(), "");
    EXPECT_TRUE(bank->AreAllMultiSamplesFactory());
    EXPECT_TRUE(bank->ArePcmFilesPresent());
    EXPECT_EQ(bank->GetPcmFileCount(), static_cast<int>(written.pcmPaths.size()));
    // Walks the samples and compares their ranges with the bytes the writer reports, so the
    // writer's layout and the reader's position arithmetic check each other.
    for (int i = 0; i < bank->GetSampleCount(); ++i) {
        SampleBase* sample = bank->GetSample(i);
        ASSERT_TRUE(sample->IsAvailable()) << i;
        const SampleDataSourceBase* source = sample->GetDataSource();
        const auto& data = written.pcmData[static_cast<std::size_t>(source->GetFileIndex())];
        // The frame after the last one gives the exclusive end in bytes, which may equal the data
        // size but not exceed it.
        EXPECT_LE(source->GetBytePosition(sample->GetLastFrame() + 1), static_cast<std::int64_t>(data.size())) << i;
        // The mask applies only to plain factory data; an encoded source must report 0.
        EXPECT_EQ(source->GetSampleWordMask(), source->IsEncoded() ? 0 : kFactorySampleWordMask) << i;
        for (const auto& cache : source->GetStartCaches()) {
            EXPECT_GE(cache->GetFirstByte(), 0);
            // The last byte is inclusive, hence strictly less than the size. No registry is
            // installed here, so the caches exist as ranges that nothing has loaded yet.
            EXPECT_LT(cache->GetLastByte(), static_cast<std::int64_t>(data.size()));
            EXPECT_FALSE(cache->IsLoaded());
        }
    }
}

class CountingProgress final : public LoadProgressItem {
public:
    void SetTotal(std::int64_t total, bool restart) override {}
    // Adds up the reported steps so that the test can compare their sum with the size of the
    // image. Totals and completion are ignored.
    void AddProgress(std::int64_t count) override { done += count; }
    void SetComplete() override {}
    std::int64_t done = 0;
};

class SampleBankPreloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        QuorvaneTools::BankContent design = QuorvaneTools::MakeStandardBank(0, 6);
        // The preload file has to be asked for in the design; the tests of this fixture need it on
        // disk, including the one that expects it to go unused.
        design.writePreloadFile = true;
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteBank(mRoot.GetPath(), design, QuorvaneTools::Damage::None, &mWritten, &error))
            << error;
    }
    // The heap is shared by the process, so its pool would otherwise carry over into the next
    // test. The banks are local to the test bodies and are gone by the time this runs.
    void TearDown() override { PcmDynamicHeap::GetInstance()->ReleasePool(); }

    TemporaryDataRoot mRoot;
    QuorvaneTools::WrittenBank mWritten;
};

TEST_F(SampleBankPreloadTest, BuildsLoadedCachesOverTheImage)
{
    PcmDynamicHeap* heap = PcmDynamicHeap::GetInstance();
    ASSERT_GT(heap->CreatePool(16 << 20), 0);
    // Taken before the bank is loaded, so the final comparison shows that destroying the bank
    // returns all heap memory it took.
    const std::int64_t freeBefore = heap->GetFreeBytes();
    Testing::TestCollectionRegistry registry(true);
    std::unique_ptr<SampleBankFlat> bank = Load(mWritten.indexPath);
    ASSERT_NE(bank, nullptr);
    ASSERT_TRUE(bank->IsPreloadPending());
    // While the preload is pending the sources have no caches at all; building them is the
    // preload's job.
    EXPECT_TRUE(bank->GetSample(0)->GetDataSource()->GetStartCaches().empty());

    CountingProgress progress;
    ASSERT_TRUE(bank->PreloadSampleCache(&progress, nullptr));
    EXPECT_TRUE(bank->IsSampleCachePreloaded());
    // A second call on a preloaded bank succeeds as well, so callers need not check first.
    EXPECT_TRUE(bank->PreloadSampleCache(nullptr, nullptr));
    EXPECT_EQ(progress.done, bank->GetPreloadImageSize());
    EXPECT_LT(heap->GetFreeBytes(), freeBefore);

    int checked = 0;
    for (int i = 0; i < bank->GetSampleCount(); ++i) {
        SampleBase* sample = bank->GetSample(i);
        SampleDataSourceBase* source = sample->GetDataSource();
        const auto& data = mWritten.pcmData[static_cast<std::size_t>(source->GetFileIndex())];
        for (const auto& cache : source->GetStartCaches()) {
            ASSERT_TRUE(cache->IsLoaded());
            // Both byte positions are inclusive, so a cache from 0 to 99 has 100 bytes.
            const std::int64_t length = cache->GetLastByte() - cache->GetFirstByte() + 1;
            // The cached bytes are compared with the PCM data the writer kept, which would expose
            // an image offset that points at another sample's bytes.
            ASSERT_EQ(std::memcmp(cache->GetBlock(), data.data() + cache->GetFirstByte(),
                                  static_cast<std::size_t>(length)),
                      0)
                << i;
            ++checked;
        }
        // Links are skipped because they share another sample's source, whose caches need not
        // cover the link's own start point.
        if (!sample->HasLinkedSample() && !source->GetStartCaches().empty()) {
            EXPECT_TRUE(source->IsStartCacheLoaded(sample->GetStartOffset(0), false)) << i;
        }
    }
    // Guards against a pass with nothing compared, which would happen if no source had any caches.
    EXPECT_GT(checked, 0);
    bank.reset();
    EXPECT_EQ(heap->GetFreeBytes(), freeBefore);
}

TEST_F(SampleBankPreloadTest, AFullHeapFailsThePreloadCleanly)
{
    // A capacity of 4096 bytes is too small for the preload image, so the heap cannot supply the
    // memory for it.
    ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(4096 + DynamicHeap::kPoolOverhead), 0);
    Testing::TestCollectionRegistry registry(true);
    std::unique_ptr<SampleBankFlat> bank = Load(mWritten.indexPath);
    ASSERT_NE(bank, nullptr);
    // Capturing starts after Load, so the single error line belongs to the preload call.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bank->PreloadSampleCache(nullptr, nullptr));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountErrorLines(errors), 1) << errors;
    EXPECT_NE(errors.find(mWritten.indexPath), std::string::npos) << errors;
    EXPECT_FALSE(bank->IsSampleCachePreloaded());
    const auto& caches = bank->GetSample(0)->GetDataSource()->GetStartCaches();
    // After the failed preload the sources do have caches, built as unloaded ranges, so the
    // samples can still load from the PCM files.
    ASSERT_FALSE(caches.empty());
    EXPECT_FALSE(caches.front()->IsLoaded());
}

TEST_F(SampleBankPreloadTest, WithoutAPreloadMarkTheCachesLoadOnDemand)
{
    // Two ways of having no mark are covered: no registry at all, and a registry that does not
    // mark the collection. The preload file is on disk in both cases, so its presence alone must
    // not start a preload.
    for (const bool registered : {false, true}) {
        // Declared before the bank so that a registry, when there is one, is destroyed after it.
        std::unique_ptr<Testing::TestCollectionRegistry> registry;
        if (registered)
            registry = std::make_unique<Testing::TestCollectionRegistry>(false);
        std::unique_ptr<SampleBankFlat> bank = Load(mWritten.indexPath);
        ASSERT_NE(bank, nullptr);
        EXPECT_FALSE(bank->IsPreloadPending());
        // Unlike the pending case, the caches exist right after loading, because no preload will
        // come to build them.
        EXPECT_FALSE(bank->GetSample(0)->GetDataSource()->GetStartCaches().empty());
        EXPECT_FALSE(bank->PreloadSampleCache(nullptr, nullptr));
    }
}

} // namespace
} // namespace Quorvane
