/*
 * Turns a byte string into a sample bank and folds what its accessors return into one number.
 * ExerciseSampleBankIndex takes the bytes through reader, structure check and file check, and
 * stops at the first that refuses. It then writes the PCM files, creates the bank and hands it to
 * WalkBank, which traps if an available sample's frames end beyond the data. The folder of PCM
 * files is removed before the function returns.
 */
#pragma once

// Feeds one byte string through everything a bank index goes through: the
// reader, the structure check, the file checks (against PCM files of a
// fixed size written as sparse files), the preload-range check, the bank
// and every accessor. Shared by the libFuzzer target and the corpus replay
// test; nothing here may crash or read out of bounds, whatever the bytes.
//
// The file system's data root must be a private folder.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/SampleBankFlat.h"
#include "Bank/PCM/SampleBankIndexReader.h"
#include "Bank/PCM/SampleBankIndex_generated.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "System/KindNames.h"
#include "fuzz/WrappingSum.h"

namespace Quorvane::Fuzzing {

// Bytes of data of every PCM file the exercise writes.
constexpr std::int64_t kPcmDataSize = 1 << 20;

// Adds each value as a 64-bit number (the values come from the index).
inline void Add(std::int64_t& sum, std::initializer_list<std::int64_t> values)
{
    // The index may hold very large numbers, and signed overflow would be undefined behaviour,
    // hence AddWrapping.
    for (const std::int64_t value : values)
        AddWrapping(sum, value);
}

// Needs PCM files with kPcmDataSize bytes of data, since the trap compares with that: a last frame
// ending at byte 1048576 is allowed, one ending at 1048577 is not. Summing the results gives the
// calls a use.
inline std::int64_t WalkBank(const SampleBankFlat& bank)
{
    std::int64_t sum = static_cast<std::int64_t>(bank.GetName().size() + bank.GetOwnerText().size());
    for (int m = 0; m < bank.GetMultiSampleCount(); ++m) {
        const MultiSampleBase* multisample = bank.GetMultiSample(m);
        Add(sum, {static_cast<std::int64_t>(multisample->GetName().size() + multisample->GetOwnerName().size())});
        Add(sum, {multisample->GetUuid().GetBytes()[15], multisample->GetStartOffsetCount()});
        // Tries -1, 6, 13 and so on up to 125, so one note lies below the MIDI range. A null
        // answer is allowed and counts as 0.
        for (int note = -1; note <= 128; note += 7)
            Add(sum, {multisample->FindKeyZone(note) != nullptr});
        for (int z = 0; z < multisample->GetKeyZoneCount(); ++z) {
            const MultiSampleKeyZoneBase* zone = multisample->GetKeyZone(z);
            Add(sum, {zone->GetFineTuneTenthCents(), zone->GetRootKey(), zone->GetBottomKey(), zone->GetTopKey()});
            Add(sum, {zone->GetZoneSwitch(), zone->GetChannelSelect(), zone->HasExtraValues()});
            Add(sum, {zone->GetExtraValue0(), zone->GetExtraValue3(), zone->GetExtraValue6()});
            // The float goes in as a comparison, as a braced list of integers takes no float and
            // converting one out of range would be undefined.
            Add(sum, {(zone->GetLevelOffsets().first > 0.0f), zone->GetPitchOffset16()});
        }
    }
    for (int s = 0; s < bank.GetSampleCount(); ++s) {
        const SampleBase* sample = bank.GetSample(s);
        Add(sum, {sample->HasLinkedSample(), sample->IsAvailable(), sample->GetLoopTuneTenthCents()});
        Add(sum, {sample->IsLoopOff(), sample->IsReversed(), sample->HasGainBoost(), sample->GetOption14()});
        Add(sum, {sample->GetLastFrame(), sample->GetLoopStart(), sample->GetReverseStartFrame()});
        Add(sum, {sample->GetReverseEndFrame()});
        // Choices and channels both start at -1, so the accessors must cope with a number that is
        // no valid index.
        for (int choice = -1; choice <= 9; ++choice) {
            Add(sum, {sample->GetStartOffset(choice)});
            for (int channel = -1; channel <= 2; ++channel) {
                int a = 0;
                int b = 0;
                sample->GetStartDecoderState(choice, channel, a, b);
                Add(sum, {a, b});
            }
        }
        const SampleDataSourceBase* source = sample->GetDataSource();
        Add(sum, {source->GetFileIndex(), source->GetDataOffset(), source->GetValueA(), source->GetChannelCount()});
        Add(sum, {source->GetBytesPerSample(), source->GetPitchOffset16(), source->IsEncoded()});
        Add(sum, {source->GetSampleWordMask(), source->GetOpenPcmFileHandle()});
        for (int channel = -1; channel <= 2; ++channel) {
            int a = 0;
            int b = 0;
            source->GetChannelDecoderState(channel, a, b);
            Add(sum, {a, b, (source->GetChannelGain(channel) > 1.0f)});
        }
        // What a reader of the frames relies on.
        if (sample->IsAvailable() && source->GetBytePosition(sample->GetLastFrame() + 1) > kPcmDataSize)
            __builtin_trap();
        for (const auto& cache : source->GetStartCaches())
            Add(sum, {cache != nullptr});
    }
    return sum;
}

// Returns 0, 1 or 2 when the reader, the structure check or the file check refuses the input;
// otherwise 3 plus the sum of the walk.
inline std::int64_t ExerciseSampleBankIndex(const std::uint8_t* data, std::size_t size)
{
    std::optional<std::vector<std::uint8_t>> buffer = ReadSampleBankIndexFromBuffer(data, size, "fuzz input");
    if (!buffer)
        return 0;
    // Points into the buffer and copies nothing, so the buffer must stay until the last use of
    // index; the move into Create comes after that.
    const ZarnSampleBank::SampleBankIndex* index = ZarnSampleBank::GetSampleBankIndex(buffer->data());
    SampleBankIndexLayout layout;
    std::string fault;
    if (!CheckSampleBankIndexStructure(*index, layout, fault))
        return 1;
    // The sizes are stated, not measured, since the files are written later: three PCM files give
    // three entries of 1048576.
    const std::vector<std::int64_t> sizes(static_cast<std::size_t>(layout.pcmFileCount), kPcmDataSize);
    if (!CheckSampleBankIndexFiles(*index, layout, sizes, fault))
        return 2;
    // The answer is not used: a refusal here does not keep the bank from being created.
    CheckSampleBankPreloadRanges(*index, kPcmDataSize, fault);

    const std::uint8_t owner =
        index->owner() != nullptr ? GetBankOwnerFromName(index->owner()->str()) : kBankOwnerUnknown;
    // Keeps the low 16 bits, so 65537 becomes bank 1.
    const auto bankNumber = static_cast<std::uint16_t>(index->bank_number() & 0xFFFF);
    const std::string folder = GetSampleBankFolderPath(owner, bankNumber);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const ZarnUuid files(owner, bankNumber, ZarnUuid::kKindBankFile, ZarnUuid::kPositionBank);
    for (int i = 0; i < layout.pcmFileCount; ++i) {
        const std::string path = folder + "/" + files.WithPosition(static_cast<std::uint32_t>(i)).ToString();
        { std::ofstream out(path, std::ios::binary | std::ios::trunc); }
        // The block above has closed the file. The header's size is added so that the data after
        // it is exactly kPcmDataSize, the size the file check was given.
        std::filesystem::resize_file(path, kPcmDataSize + SampleDataSourceBase::kPcmHeaderSize, error);
    }
    std::int64_t sum = 3;
    // The sum stays 3 if Create gives no bank. The bank is destroyed at the end of this statement,
    // before its folder is removed.
    if (std::unique_ptr<SampleBankFlat> bank = SampleBankFlat::Create(std::move(*buffer), "fuzz input"))
        Add(sum, {WalkBank(*bank)});
    std::filesystem::remove_all(folder, error);
    return sum;
}

} // namespace Quorvane::Fuzzing
