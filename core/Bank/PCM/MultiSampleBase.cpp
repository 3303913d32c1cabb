/*
 * Finds the key zone for a note and answers questions about the sample behind a zone. FindKeyZone
 * guesses an index from the note's place in the MIDI range and then scans outward through
 * GetKeyZone. The sample queries follow the chain from zone to sample to data source, and a
 * missing link gives null or false.
 */
#include "Bank/PCM/MultiSampleBase.h"

#include <algorithm>

#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "System/KindNames.h"

namespace Quorvane {

namespace {

bool Holds(const MultiSampleKeyZoneBase* zone, int note)
{
    return zone != nullptr && zone->GetBottomKey() <= note && note <= zone->GetTopKey();
}

} // namespace

MultiSampleBase::~MultiSampleBase() = default;

MultiSampleKeyZoneBase* MultiSampleBase::FindKeyZone(int note) const
{
    const int count = GetKeyZoneCount();
    if (note < 0 || count <= 0)
        return nullptr;
    // With 11 zones, note 64 gives 64 * 10 / 128 = 5 and note 127 gives 9, so the last zone is
    // left to the upward search. The cap covers notes above 127, and the 64-bit product cannot
    // overflow.
    const int guess = static_cast<int>(
        std::min<long long>(count - 1, static_cast<long long>(note) * (count - 1) / 128));
    MultiSampleKeyZoneBase* const zone = GetKeyZone(guess);
    auto searchDown = [&](int from) -> MultiSampleKeyZoneBase* {
        for (int i = from; i >= 0; --i) {
            if (MultiSampleKeyZoneBase* candidate = GetKeyZone(i); Holds(candidate, note))
                return candidate;
        }
        return nullptr;
    };
    auto searchUp = [&](int from) -> MultiSampleKeyZoneBase* {
        for (int i = from; i < count; ++i) {
            if (MultiSampleKeyZoneBase* candidate = GetKeyZone(i); Holds(candidate, note))
                return candidate;
        }
        return nullptr;
    };
    // Zones need not be sorted: the likelier side is scanned first, then the other, so a zone
    // holding the note is found wherever it is. Where zones overlap, the first hit wins.
    if (zone != nullptr && note < zone->GetBottomKey()) {
        MultiSampleKeyZoneBase* found = searchDown(guess - 1);
        return found != nullptr ? found : searchUp(guess + 1);
    }
    if (zone != nullptr && note <= zone->GetTopKey())
        return zone;
    MultiSampleKeyZoneBase* found = searchUp(guess + 1);
    return found != nullptr ? found : searchDown(guess - 1);
}

SampleBase* MultiSampleBase::GetSample(int index) const
{
    const MultiSampleKeyZoneBase* zone = GetKeyZone(index);
    return zone != nullptr ? zone->GetSample() : nullptr;
}

bool MultiSampleBase::IsReverseSample(int index) const
{
    const SampleBase* sample = GetSample(index);
    return sample != nullptr && sample->IsReversed();
}

bool MultiSampleBase::IsStereoSampleForChannelSelect(int index) const
{
    const MultiSampleKeyZoneBase* zone = GetKeyZone(index);
    const SampleBase* sample = zone != nullptr ? zone->GetSample() : nullptr;
    const SampleDataSourceBase* source = sample != nullptr ? sample->GetDataSource() : nullptr;
    // A non-null source implies a non-null zone, so zone needs no test of its own here.
    return source != nullptr && source->GetChannelCount() == 2 && zone->GetChannelSelect() == 0;
}

bool MultiSampleBase::IsFactoryBank() const
{
    const SampleBankBase* bank = GetBank();
    return bank != nullptr && bank->GetOwner() != kBankOwnerUser;
}

} // namespace Quorvane
