#pragma once

#include <functional>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Storage/Uuid.h"

namespace Quorvane {

class Object;

// What a multisample set needs of each of its velocity zones. A zone is an
// object of the tree (GetZoneObject, a child of the set's "Velocity Layers"
// list, which owns and deletes it through Object) that also implements this
// interface; the list finds the interface of a child with dynamic_cast.
//
// Threads: control side, under the object-tree lock, like the set.
class MultiSampleSetZone {
public:
    using Entry = ZarnProtocolMessage::MultiSampleSet::VelocityZone;

    virtual ~MultiSampleSetZone() = default;

    // The zone as the object the list holds (the same object as this).
    virtual Object& GetZoneObject() = 0;
    // Writes the zone into its entry of the set's message.
    virtual void StoreZone(Entry& entry) const = 0;
    // Sets the zone from its entry (change type DIRECT, no undo).
    virtual void RecallZone(const Entry& entry) = 0;
    // Makes the zone a multisample zone playing the multisample of the
    // sample banks with that UUID (change type DIRECT); used when a plain
    // multisample is loaded into a set.
    virtual void SetZoneMultiSample(const Uuid& multisample) = 0;
    // Whether the zone's start caches are loaded on demand (its bank does
    // not hold them preloaded). None by default.
    virtual bool ZoneUsesLoadableCaches() const { return false; }
};

// Makes the zones of every multisample set: a new zone on the heap for
// position `index` of `list` (the set's "Velocity Layers"), or null when none
// can be made. The list names the zone for its position. Installed once by
// the layer that builds the zone classes (MultiSampleSet::SetZoneFactory).
using MultiSampleSetZoneFactory = std::function<MultiSampleSetZone*(Object& list, int index)>;

} // namespace Quorvane
