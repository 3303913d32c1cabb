#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"

#include <atomic>
#include <typeinfo>

#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"

namespace Quorvane {

namespace {

std::atomic<bool> sInstalled{false};

} // namespace

void DynamicMultiSampleSetVelocityZoneList::Install()
{
    MultiSampleSet::SetZoneFactory(
        [](Object&, int index) -> MultiSampleSetZone* { return new DynamicMultiSampleSetVelocityZone(index); });
    sInstalled.store(true, std::memory_order_release);
}

void DynamicMultiSampleSetVelocityZoneList::Uninstall()
{
    MultiSampleSet::SetZoneFactory({});
    sInstalled.store(false, std::memory_order_release);
}

bool DynamicMultiSampleSetVelocityZoneList::IsInstalled()
{
    return sInstalled.load(std::memory_order_acquire) && MultiSampleSet::HasZoneFactory();
}

DynamicMultiSampleSetVelocityZone* DynamicMultiSampleSetVelocityZoneList::GetZone(MultiSampleSet& set, int index)
{
    return GetZone(set.GetVelocityLayers(), index);
}

DynamicMultiSampleSetVelocityZone* DynamicMultiSampleSetVelocityZoneList::GetZone(
    MultiSampleSet::VelocityLayers& layers, int index)
{
    // Every voice start asks for its zone: a slot made by the installed
    // factory is known by its exact type, which spares the two casts
    // (through MultiSampleSetZone) the general path takes.
    if (index < 0 || index >= layers.GetNumChildren())
        return nullptr;
    Object* child = layers.GetChildObject(index);
    if (child != nullptr && typeid(*child) == typeid(DynamicMultiSampleSetVelocityZone))
        return static_cast<DynamicMultiSampleSetVelocityZone*>(child);
    return dynamic_cast<DynamicMultiSampleSetVelocityZone*>(layers.GetZone(index));
}

void InstallVelocityZoneFactory()
{
    DynamicMultiSampleSetVelocityZoneList::Install();
}

} // namespace Quorvane
