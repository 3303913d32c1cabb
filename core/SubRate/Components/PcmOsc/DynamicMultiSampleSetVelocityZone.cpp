/*
 * Holds one velocity layer whose concrete zone can be exchanged, and forwards storing, recalling
 * and cache queries to whichever zone is current. The type parameter drives the exchange:
 * recalling an entry or assigning a multisample sets the type first and fetches the zone
 * afterwards, because the earlier zone pointer belongs to the replaced object. A type change is
 * then reported to the nearest multisample set above, as the new zone may answer the
 * loadable-cache question differently.
 */
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"

#include "Database/MultiSampleSet.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VelocityZoneDescriptors.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"

namespace Quorvane {

DynamicMultiSampleSetVelocityZone::DynamicMultiSampleSetVelocityZone(int index)
    : Slot("", const_cast<NameStringParameterDescriptor*>(&GetSharedValueDescriptors().nameString)), mIndex(index)
{
    // Runs in this body because a virtual call made from the base constructor would not yet reach
    // this class's CreateObject.
    Initialize(&GetVelocityZoneDescriptors().zoneType, ParameterValue(std::int32_t{kMultiSampleType}));
}

MultiSampleSetVelocityZoneBase* DynamicMultiSampleSetVelocityZone::CreateObject(int type)
{
    switch (type) {
    case kMultiSampleType:
        return new MultiSampleSetVelocityZone("Multisample Velocity Zone");
    case kWaveSequenceType:
        return new WaveSequenceVelocityZone("Wave Sequence", GetIndex());
    default:
        // An unknown type yields no object, so the methods below test the zone for null before
        // using it.
        return nullptr;
    }
}

std::string DynamicMultiSampleSetVelocityZone::GetDefaultName()
{
    const MultiSampleSetVelocityZoneBase* zone = GetZone();
    return zone != nullptr ? zone->GetNamePrefix() : std::string();
}

void DynamicMultiSampleSetVelocityZone::PauseSubrateWhileRunningTask(const std::function<void()>& task)
{
    auto* parent = dynamic_cast<ServerObject*>(GetParent());
    // The pauses nest: the slot's own is outermost, the parent's lies inside it, and the task runs
    // innermost. Without a ServerObject parent the task runs directly, after a test for an empty
    // function, since calling one would throw.
    Slot::PauseSubrateWhileRunningTask([&] {
        if (parent != nullptr)
            parent->PauseSubrateWhileRunningTask(task);
        else if (task)
            task();
    });
}

int DynamicMultiSampleSetVelocityZone::GetIndex()
{
    Object* parent = GetParent();
    if (parent == nullptr)
        return mIndex;
    // A negative result means the parent does not list this slot, so the construction index stands
    // in for it.
    const int index = parent->GetChildIndex(this);
    return index >= 0 ? index : mIndex;
}

int DynamicMultiSampleSetVelocityZone::TypeOfEntry(const Entry& entry)
{
    return entry.zone_multisample_type_case() == Entry::kWaveSequencer ? kWaveSequenceType : kMultiSampleType;
}

void DynamicMultiSampleSetVelocityZone::StoreZone(Entry& entry) const
{
    if (const MultiSampleSetVelocityZoneBase* zone = GetZone())
        zone->Store(entry);
}

void DynamicMultiSampleSetVelocityZone::RecallZone(const Entry& entry)
{
    const int type = TypeOfEntry(entry);
    // An equal type keeps the present zone object, and the entry is recalled into it in place.
    if (type != GetType())
        GetTypeParameter().SetValue(ParameterValue(std::int32_t{type}), DIRECT);
    if (MultiSampleSetVelocityZoneBase* zone = GetZone())
        zone->Recall(entry);
}

void DynamicMultiSampleSetVelocityZone::SetZoneMultiSample(const Uuid& multisample)
{
    if (GetType() != kMultiSampleType)
        GetTypeParameter().SetValue(ParameterValue(std::int32_t{kMultiSampleType}), DIRECT);
    // The cast is made after the type change, so it sees the new zone; if that is no multisample
    // zone, nothing is set.
    if (auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(GetZone()))
        zone->GetMultiSampleParameter().SetValue(ParameterValue(multisample), DIRECT);
}

void DynamicMultiSampleSetVelocityZone::TypeChanged()
{
    // The base handles the change first, then the search upwards stops at the first set; a slot
    // outside any set notifies nobody.
    Slot::TypeChanged();
    for (Object* owner = GetParent(); owner != nullptr; owner = owner->GetParent()) {
        if (auto* set = dynamic_cast<MultiSampleSet*>(owner)) {
            set->UpdateUsesLoadableCaches();
            return;
        }
    }
}

bool DynamicMultiSampleSetVelocityZone::ZoneUsesLoadableCaches() const
{
    const MultiSampleSetVelocityZoneBase* zone = GetZone();
    return zone != nullptr && zone->UsesLoadableCaches();
}

} // namespace Quorvane
