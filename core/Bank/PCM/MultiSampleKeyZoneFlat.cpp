/*
 * Answers queries about one key zone straight from its index record, without copying any field out
 * beforehand. Set supplies the record and the sample; after that the getters read the record
 * afresh on every call. With a null record, as before Set, they give zero or false instead of
 * following the pointer.
 */
#include "Bank/PCM/MultiSampleKeyZoneFlat.h"

#include "Bank/PCM/SampleBankIndex_generated.h"
#include "Bank/PCM/SaturatingConversion.h"

namespace Quorvane {

MultiSampleKeyZoneFlat::~MultiSampleKeyZoneFlat() = default;

void MultiSampleKeyZoneFlat::Set(const ZarnSampleBank::KeyZoneRecord* record, SampleBase* sample)
{
    mRecord = record;
    mSample = sample;
}

int MultiSampleKeyZoneFlat::GetFineTuneTenthCents() const
{
    // Scales by ten in double before rounding, so a stored 2.5 becomes 25.
    return mRecord != nullptr ? RoundToInt32(static_cast<double>(mRecord->fine_tune()) * 10.0) : 0;
}

int MultiSampleKeyZoneFlat::GetRootKey() const
{
    return mRecord != nullptr ? mRecord->root_key() : 0;
}

int MultiSampleKeyZoneFlat::GetBottomKey() const
{
    return mRecord != nullptr ? mRecord->bottom_key() : 0;
}

int MultiSampleKeyZoneFlat::GetTopKey() const
{
    return mRecord != nullptr ? mRecord->top_key() : 0;
}

bool MultiSampleKeyZoneFlat::GetZoneSwitch() const
{
    return mRecord != nullptr && mRecord->zone_switch();
}

std::pair<float, float> MultiSampleKeyZoneFlat::GetLevelOffsets() const
{
    // The list may be absent or short: entries it lacks stay 0, and entries past the second are
    // not read. Values are scaled by 0.01, so a list holding just 50 gives 0.5 and 0.
    std::pair<float, float> offsets{0.0f, 0.0f};
    const auto* values = mRecord != nullptr ? mRecord->level_offsets() : nullptr;
    if (values == nullptr)
        return offsets;
    if (values->size() > 0)
        offsets.first = values->Get(0) * 0.01f;
    if (values->size() > 1)
        offsets.second = values->Get(1) * 0.01f;
    return offsets;
}

// Pastes the number into both the getter's name and the record accessor, so GetExtraValue3 reads
// value3. A zone without the extra table gives 0, which HasExtraValues can tell apart from a
// stored 0.
#define QUORVANE_KEY_ZONE_EXTRA(number)                                                                        \
    int MultiSampleKeyZoneFlat::GetExtraValue##number() const                                                  \
    {                                                                                                          \
        const ZarnSampleBank::KeyZoneExtra* extra = mRecord != nullptr ? mRecord->extra() : nullptr;          \
        return extra != nullptr ? RoundToInt32(extra->value##number()) : 0;                                    \
    }

QUORVANE_KEY_ZONE_EXTRA(0)
QUORVANE_KEY_ZONE_EXTRA(1)
QUORVANE_KEY_ZONE_EXTRA(2)
QUORVANE_KEY_ZONE_EXTRA(3)
QUORVANE_KEY_ZONE_EXTRA(4)
QUORVANE_KEY_ZONE_EXTRA(5)
QUORVANE_KEY_ZONE_EXTRA(6)

#undef QUORVANE_KEY_ZONE_EXTRA

int MultiSampleKeyZoneFlat::GetChannelSelect() const
{
    const ZarnSampleBank::SampleLink* link = mRecord != nullptr ? mRecord->sample() : nullptr;
    return link != nullptr ? link->channel() : 0;
}

bool MultiSampleKeyZoneFlat::HasExtraValues() const
{
    return mRecord != nullptr && mRecord->extra() != nullptr;
}

} // namespace Quorvane
