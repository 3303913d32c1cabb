#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"

#include <atomic>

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
    return dynamic_cast<DynamicMultiSampleSetVelocityZone*>(layers.GetZone(index));
}

void InstallVelocityZoneFactory()
{
    DynamicMultiSampleSetVelocityZoneList::Install();
}

} // namespace Quorvane
