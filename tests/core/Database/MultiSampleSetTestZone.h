#pragma once

#include "Database/MultiSampleSet.h"
#include "Database/MultiSampleSetZone.h"
#include "Storage/ServerObject.h"
#include "Storage/Uuid.h"

namespace Quorvane {

// A velocity zone for tests: it stores its multisample's UUID and its level
// only, so that the set's own rules can be seen without the real zones.
class MultiSampleSetTestZone : public ServerObject, public MultiSampleSetZone {
public:
    MultiSampleSetTestZone() : ServerObject("") {}

    Object& GetZoneObject() override { return *this; }
    void StoreZone(Entry& entry) const override
    {
        entry.mutable_multisample_reference()->set_uuid(multisample.ToBuffer());
        entry.set_level_percent(level);
    }
    void RecallZone(const Entry& entry) override
    {
        multisample = Uuid();
        UuidFromBuffer(entry.multisample_reference().uuid(), multisample);
        level = entry.level_percent();
    }
    void SetZoneMultiSample(const Uuid& uuid) override { multisample = uuid; }

    Uuid multisample;
    float level = 100.0f;
};

// Installs the test zones as every set's zone factory while it lives.
class MultiSampleSetTestZoneFactory {
public:
    MultiSampleSetTestZoneFactory()
    {
        MultiSampleSet::SetZoneFactory([](Object&, int) { return new MultiSampleSetTestZone(); });
    }
    ~MultiSampleSetTestZoneFactory() { MultiSampleSet::SetZoneFactory({}); }
    MultiSampleSetTestZoneFactory(const MultiSampleSetTestZoneFactory&) = delete;
    MultiSampleSetTestZoneFactory& operator=(const MultiSampleSetTestZoneFactory&) = delete;
};

// The zone at `index` of the set as a test zone; null for none.
inline MultiSampleSetTestZone* GetTestZone(MultiSampleSet& set, int index)
{
    return dynamic_cast<MultiSampleSetTestZone*>(set.GetVelocityLayers().GetZone(index));
}

} // namespace Quorvane
