#pragma once

#include "Database/MultiSampleSet.h"

namespace Quorvane {

class DynamicMultiSampleSetVelocityZone;

// The velocity layers of a multisample set as DynamicMultiSampleSetVelocityZone
// slots. The set's "Velocity Layers" group (MultiSampleSet::VelocityLayers)
// makes its children through the process-wide zone factory; Install puts
// this layer's factory there, so that every set holds these slots, each
// made with its index and named by it ("0" .. "2999", ">2999" above).
//
// Threads: Install at start-up (or in a test's set-up) before any set makes
// zones; the queries on the control side under the object-tree lock.
class DynamicMultiSampleSetVelocityZoneList {
public:
    // Installs the factory of DynamicMultiSampleSetVelocityZone slots.
    static void Install();
    // Removes every factory (sets then make no zones).
    static void Uninstall();
    // Whether this layer's factory is the one installed.
    static bool IsInstalled();

    // The slot at `index` of the set's layers; null outside the list or for
    // a child of another kind.
    static DynamicMultiSampleSetVelocityZone* GetZone(MultiSampleSet& set, int index);
    static DynamicMultiSampleSetVelocityZone* GetZone(MultiSampleSet::VelocityLayers& layers, int index);
};

// Start-up: installs the velocity-zone factory for every multisample set.
void InstallVelocityZoneFactory();

} // namespace Quorvane
