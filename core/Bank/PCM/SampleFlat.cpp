/*
 * Reads one sample's points, flags and tuning from its index record and resolves which data source
 * supplies its frames. Set must run first and SetLinks after it, because Set resets the link and
 * points the resolved source back at the sample's own. From then on the accessors only read the
 * record, and GetDataSource answers without walking the link chain. Without a record the accessors
 * give zero or false, and the last frame is -1.
 */
#include "Bank/PCM/SampleFlat.h"

#include "Bank/PCM/SampleBankIndex_generated.h"
#include "Bank/PCM/SampleStartCache.h"
#include "Bank/PCM/SaturatingConversion.h"

namespace Quorvane {

namespace {

const ZarnSampleBank::ChannelStateList* StatesOfChoice(const ZarnSampleBank::StartPointStates& states, int choice)
{
    // The choices are numbered as in GetStartOffset, so a start frame and its decoder state belong
    // to the same choice.
    switch (choice) {
    case 0: return states.start();
    case 7: return states.legato();
    case 8: return states.loop_only();
    default: break;
    }
    if (choice < 1 || choice > 6 || states.offsets() == nullptr)
        return nullptr;
    // Choice 1 is entry 0. With a list of 4 entries, choice 5 gives index 4 and therefore null.
    const auto index = static_cast<flatbuffers::uoffset_t>(choice - 1);
    return index < states.offsets()->size() ? states.offsets()->Get(index) : nullptr;
}

int UpperHalf(std::int32_t value)
{
    // The shift is done on the unsigned value and the sign is restored from 16 bits: 0x8001FFFF
    // gives 0x8001, which is -32767.
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(value) >> 16);
}

} // namespace

SampleFlat::~SampleFlat() = default;

void SampleFlat::Set(SampleBankBase* bank, const ZarnSampleBank::SampleRecord* record)
{
    mRecord = record;
    // The union accessor gives null when the record's source is of another type, so a linked
    // sample's own source stays without a record.
    mDataSource.Set(bank, record != nullptr ? record->source_as_PcmDataRecord() : nullptr);
    mLinked = nullptr;
    mResolvedSource = &mDataSource;
}

void SampleFlat::SetLinks(SampleFlat* linked, SampleFlat* dataSample)
{
    mLinked = linked;
    // This points into another sample, which must therefore stay alive and at its address as long
    // as this one is used.
    mResolvedSource = dataSample != nullptr ? &dataSample->mDataSource : &mDataSource;
}

SampleDataSourceBase* SampleFlat::GetDataSource() const
{
    return mResolvedSource;
}

bool SampleFlat::IsAvailable() const
{
    // The record is tested first because the resolved source is null until Set has run, and then
    // the record is null too.
    return mRecord != nullptr && mRecord->end() > 0 && mResolvedSource->GetRecord() != nullptr;
}

int SampleFlat::GetLoopTuneTenthCents() const
{
    // 1.25 cents become 12.5 and then 12; -1.25 cents become -12.
    return mRecord != nullptr ? TruncateToInt32(static_cast<double>(mRecord->loop_tune()) * 10.0) : 0;
}

bool SampleFlat::IsLoopOff() const
{
    return mRecord != nullptr && mRecord->loop_off();
}

bool SampleFlat::IsReversed() const
{
    return mRecord != nullptr && mRecord->reversed();
}

bool SampleFlat::HasGainBoost() const
{
    return mRecord != nullptr && mRecord->gain_boost();
}

bool SampleFlat::GetOption14() const
{
    return mRecord != nullptr && mRecord->option_14();
}

std::uint32_t SampleFlat::GetStartOffset(int choice) const
{
    if (mRecord == nullptr)
        return 0;
    switch (choice) {
    case 0: return mRecord->start();
    case 7: return mRecord->legato_start();
    case 8: return mRecord->loop_only_start();
    default: break;
    }
    // A start that the record does not hold falls back to frame 0, not to the normal start point.
    if (choice < 1 || choice > 6 || mRecord->start_offsets() == nullptr)
        return 0;
    const auto index = static_cast<flatbuffers::uoffset_t>(choice - 1);
    return index < mRecord->start_offsets()->size() ? mRecord->start_offsets()->Get(index) : 0;
}

std::int64_t SampleFlat::GetLastFrame() const
{
    // Widened before the subtraction, so an end of 0 gives -1 and does not wrap to 4294967295.
    return (mRecord != nullptr ? static_cast<std::int64_t>(mRecord->end()) : 0) - 1;
}

std::uint32_t SampleFlat::GetLoopStart() const
{
    return mRecord != nullptr ? mRecord->loop_start() : 0;
}

std::int64_t SampleFlat::GetReverseStartFrame() const
{
    // The stored end is exclusive: 1000 starts reverse playback at frame 999. A stored 0 counts as
    // not set and selects the sample's last frame.
    if (mRecord != nullptr && mRecord->reverse_end() != 0)
        return static_cast<std::int64_t>(mRecord->reverse_end()) - 1;
    return GetLastFrame();
}

std::uint32_t SampleFlat::GetReverseEndFrame() const
{
    // Here too 0 counts as not set, and reverse playback then ends at the normal start point.
    if (mRecord != nullptr && mRecord->reverse_start() != 0)
        return mRecord->reverse_start();
    return GetStartOffset(0);
}

void SampleFlat::GetStartDecoderState(int choice, int channel, int& a, int& b) const
{
    a = 0;
    b = 0;
    const ZarnSampleBank::StartPointStates* states = mRecord != nullptr ? mRecord->start_states() : nullptr;
    // A negative channel is rejected here, before the cast to the unsigned index type below.
    if (states == nullptr || channel < 0)
        return;
    const ZarnSampleBank::ChannelStateList* list = StatesOfChoice(*states, choice);
    if (list == nullptr || list->channels() == nullptr ||
        static_cast<flatbuffers::uoffset_t>(channel) >= list->channels()->size())
        return;
    const ZarnSampleBank::ChannelState* state = list->channels()->Get(static_cast<flatbuffers::uoffset_t>(channel));
    a = UpperHalf(state->a());
    b = UpperHalf(state->b());
}

} // namespace Quorvane
