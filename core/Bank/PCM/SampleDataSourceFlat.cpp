/*
 * Answers the data source's questions straight from a PCM data record of the bank's index, and
 * passes file paths and descriptors on to the bank. The two pointers given to Set are all the
 * state it adds; both are borrowed, so bank and record must outlive it. Either may be null, and
 * each accessor then falls back to a neutral value. The start-cache ranges it reports are what the
 * base class builds its caches from.
 */
#include "Bank/PCM/SampleDataSourceFlat.h"

#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankIndex_generated.h"
#include "Bank/PCM/SampleStartCache.h"
#include "Bank/PCM/SampleWordMask.h"
#include "Bank/PCM/SaturatingConversion.h"
#include "System/KindNames.h"

namespace Quorvane {

// The base is default-constructed because its caches cannot be copied: each is uniquely owned and
// refers to the source it was built for.
SampleDataSourceFlat::SampleDataSourceFlat(const SampleDataSourceFlat& other)
    : SampleDataSourceBase(), mBank(other.mBank), mRecord(other.mRecord)
{
}

SampleDataSourceFlat::~SampleDataSourceFlat() = default;

void SampleDataSourceFlat::Set(SampleBankBase* bank, const ZarnSampleBank::PcmDataRecord* record)
{
    mBank = bank;
    mRecord = record;
}

int SampleDataSourceFlat::GetFileIndex() const
{
    return mRecord != nullptr ? mRecord->file_index() : 0;
}

std::uint32_t SampleDataSourceFlat::GetDataOffset() const
{
    return mRecord != nullptr ? mRecord->data_offset() : 0;
}

std::uint32_t SampleDataSourceFlat::GetValueA() const
{
    return mRecord != nullptr ? mRecord->value_a() : 0;
}

std::uint8_t SampleDataSourceFlat::GetChannelCount() const
{
    return mRecord != nullptr ? mRecord->channel_count() : 1;
}

int SampleDataSourceFlat::GetBytesPerSample() const
{
    return mRecord != nullptr ? mRecord->bytes_per_sample() : 1;
}

std::int32_t SampleDataSourceFlat::GetPitchOffset16() const
{
    // 1.25 semitones become 1.25 * 65536 = 81920, and -0.5 becomes -32768.
    return mRecord != nullptr ? TruncateToInt32(static_cast<double>(mRecord->pitch_offset()) * 65536.0) : 0;
}

bool SampleDataSourceFlat::IsEncoded() const
{
    return mRecord != nullptr && mRecord->encoding() == 1;
}

void SampleDataSourceFlat::GetChannelDecoderState(int channel, int& a, int& b) const
{
    // Zeroed first, so an early return below leaves a defined state in both outputs.
    a = 0;
    b = 0;
    if (mRecord == nullptr || mRecord->channels() == nullptr || channel < 0 ||
        static_cast<flatbuffers::uoffset_t>(channel) >= mRecord->channels()->size())
        return;
    const auto* state = mRecord->channels()->Get(static_cast<flatbuffers::uoffset_t>(channel))->initial_state();
    // Only a list of exactly two values counts as a state; with any other length both outputs stay
    // 0.
    if (state == nullptr || state->size() != 2)
        return;
    // The low 16 bits are read as a signed number: 0x12348001 gives 0x8001, which is -32767.
    // SampleFlat supplies the upper halves for a start point.
    a = static_cast<std::int16_t>(state->Get(0) & 0xFFFF);
    b = static_cast<std::int16_t>(state->Get(1) & 0xFFFF);
}

float SampleDataSourceFlat::GetChannelGain(int channel) const
{
    // The negative test comes before the cast to the unsigned index type. A gain of 1 leaves the
    // signal unchanged when the channel has no entry.
    if (mRecord == nullptr || mRecord->channels() == nullptr || channel < 0 ||
        static_cast<flatbuffers::uoffset_t>(channel) >= mRecord->channels()->size())
        return 1.0f;
    return mRecord->channels()->Get(static_cast<flatbuffers::uoffset_t>(channel))->gain();
}

std::string SampleDataSourceFlat::GetPcmFilePath() const
{
    return mBank != nullptr ? mBank->GetPcmFilePath(GetFileIndex()) : std::string();
}

int SampleDataSourceFlat::GetPcmFileHandle()
{
    return mBank != nullptr ? mBank->GetPcmFileHandle(GetFileIndex()) : -1;
}

int SampleDataSourceFlat::GetOpenPcmFileHandle() const
{
    return mBank != nullptr ? mBank->GetOpenPcmFileHandle(GetFileIndex()) : -1;
}

std::uint16_t SampleDataSourceFlat::GetSampleWordMask() const
{
    // XOR with 0 changes nothing, so a reader can apply the mask without asking which kind of bank
    // or data it has.
    if (mBank == nullptr || mBank->GetOwner() == kBankOwnerUser || IsEncoded())
        return 0;
    return kFactorySampleWordMask;
}

int SampleDataSourceFlat::GetStartCacheRangeCount() const
{
    // A count of 0 makes BuildStartCaches return without building anything.
    if (mRecord == nullptr || mRecord->start_caches() == nullptr)
        return 0;
    return static_cast<int>(mRecord->start_caches()->size());
}

void SampleDataSourceFlat::GetStartCacheRange(int i, std::int32_t& first, std::int32_t& last,
                                              std::uint32_t& preloadOffset) const
{
    first = 0;
    last = -1;
    preloadOffset = 0;
    // This check also covers a missing record or range list, for which the count is 0, so the
    // dereference below needs no test of its own.
    if (i < 0 || i >= GetStartCacheRangeCount())
        return;
    const auto* range = mRecord->start_caches()->Get(static_cast<flatbuffers::uoffset_t>(i));
    first = range->first_byte();
    last = range->last_byte();
    preloadOffset = range->preload_offset();
}

} // namespace Quorvane
