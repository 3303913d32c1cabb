/*
 * Presents one multisample record of a flat sample bank through the MultiSampleBase interface. Set
 * builds the key zones and copies the texts; the name, owner name, UUID and start-offset count are
 * read from the record at each call. The record and the bank are kept as plain pointers, so both
 * must stay alive while this object is in use. Without a record the getters fall back to defaults.
 */
#include "Bank/PCM/MultiSampleFlat.h"

#include <algorithm>

#include "Bank/PCM/SampleBankFlat.h"
#include "Bank/PCM/SampleBankIndex_generated.h"

namespace Quorvane {

MultiSampleFlat::~MultiSampleFlat() = default;

void MultiSampleFlat::Set(SampleBankFlat* bank, std::int32_t position, const ZarnSampleBank::MultiSampleRecord* record)
{
    mBank = bank;
    mPosition = position;
    mRecord = record;
    const auto* zones = record != nullptr ? record->key_zones() : nullptr;
    mKeyZoneCount = zones != nullptr ? static_cast<int>(zones->size()) : 0;
    // Replaces the whole array, so key-zone pointers handed out before another Set become invalid.
    mKeyZones = std::make_unique<MultiSampleKeyZoneFlat[]>(static_cast<std::size_t>(mKeyZoneCount));
    for (int i = 0; i < mKeyZoneCount; ++i) {
        const ZarnSampleBank::KeyZoneRecord* zone = zones->Get(static_cast<flatbuffers::uoffset_t>(i));
        const ZarnSampleBank::SampleLink* link = zone->sample();
        // Samples are looked up once, here, so the bank's samples must be in place before Set is
        // called. A zone without a link gets a null sample.
        SampleBase* sample = link != nullptr && bank != nullptr ? bank->GetSample(link->index()) : nullptr;
        mKeyZones[static_cast<std::size_t>(i)].Set(zone, sample);
    }
    mTexts.clear();
    if (const auto* texts = record != nullptr ? record->texts() : nullptr) {
        mTexts.reserve(texts->size());
        for (flatbuffers::uoffset_t i = 0; i < texts->size(); ++i)
            mTexts.push_back(texts->Get(i)->str());
    }
}

std::string_view MultiSampleFlat::GetName() const
{
    const flatbuffers::String* name = mRecord != nullptr ? mRecord->name() : nullptr;
    return name != nullptr ? name->string_view() : std::string_view();
}

std::string_view MultiSampleFlat::GetOwnerName() const
{
    const flatbuffers::String* owner = mRecord != nullptr ? mRecord->owner_name() : nullptr;
    return owner != nullptr ? owner->string_view() : std::string_view("Zarn");
}

MultiSampleKeyZoneBase* MultiSampleFlat::GetKeyZone(int index) const
{
    if (index < 0 || index >= mKeyZoneCount)
        return nullptr;
    return &mKeyZones[static_cast<std::size_t>(index)];
}

ZarnUuid MultiSampleFlat::GetUuid() const
{
    const auto* bytes = mRecord != nullptr ? mRecord->uuid() : nullptr;
    // A stored UUID is used only when it has exactly kSize bytes. Otherwise one is built from the
    // bank's owner and number, the multisample kind and the position, so moving the multisample
    // within its bank changes that identity.
    if (bytes != nullptr && bytes->size() == ZarnUuid::kSize) {
        ZarnUuid::Bytes uuid{};
        std::copy(bytes->begin(), bytes->end(), uuid.begin());
        return ZarnUuid(uuid);
    }
    const std::uint8_t owner = mBank != nullptr ? mBank->GetOwner() : 0;
    const std::uint16_t number = mBank != nullptr ? mBank->GetBankNumber() : 0;
    return ZarnUuid(owner, number, ZarnUuid::kKindMultiSample, static_cast<std::uint32_t>(mPosition));
}

int MultiSampleFlat::GetStartOffsetCount() const
{
    return mRecord != nullptr ? mRecord->start_offset_count() : 0;
}

SampleBankBase* MultiSampleFlat::GetBank() const
{
    return mBank;
}

} // namespace Quorvane
