#pragma once

#include <vector>

#include "Storage/Object.h"

namespace Quorvane {

class Bus;
class DirtyFlag;
class FixedCostFreer;
class MixerSignalSelector;

// The selectors whose value currently selects a bus or a track. The bus or
// track that holds the list calls MixerSignalSelector::ForgetTargetUserList
// on each of them when it is destroyed, then empties it.
using MixerSignalUserList = std::vector<MixerSignalSelector*>;

// Notices of a performance's track list or bus list, in the order the list
// sends them. Called on the control side, under the object-tree lock, on the
// thread that changed the list, with the list's listener mutex released.
class PerformanceSignalListListener {
public:
    virtual ~PerformanceSignalListListener() = default;

    // `count` children were added from `index` on.
    virtual void ChildrenAdded(int index, int count) = 0;
    // `count` children from `index` on are about to be removed; they still
    // exist.
    virtual void ChildrenAboutToBeRemoved(int index, int count) = 0;
    // `count` children from `index` on were removed.
    virtual void ChildrenRemoved(int index, int count) = 0;
    // Entry i is the new position of the child that was at position i.
    virtual void ChildrenRearranged(const std::vector<int>& oldToNew) = 0;
};

// One track of a performance's track list, as the mixer and the selectors
// see it. The performance's track (a dynamic track holder whose concrete
// track changes with its "Type") implements it.
class MixerTrack {
public:
    virtual ~MixerTrack() = default;

    // The name of the track object, its list position ("0", "1", ...).
    virtual const char* GetTrackObjectName() = 0;
    // "Type": 0 "Off", 1 "Instrument", 2 "Aux". Selectors listen to it.
    virtual Object* GetTypeParameter() = 0;
    // "Name", a text. Selectors listen to it.
    virtual Object* GetNameParameter() = 0;
    // The current concrete track object (null for none). An output-bus
    // selector compares it with its own track.
    virtual Object* GetConcreteTrack() = 0;
    // The mixer channel slot that the track allocated while it sounds (its
    // concrete track is of an audio kind and its sounding data is in a
    // sounding state); -1 otherwise.
    virtual int GetSoundingChannelSlot() = 0;
    // The selectors whose value selects this track.
    virtual MixerSignalUserList& GetSelectorUserList() = 0;
};

// What the mixer, the selectors, the insert-effect groups and the channels
// need of a performance. The performance implements it; tests use stand-ins.
//
// Threads: control side under the object-tree lock, except where an
// operation says otherwise. GetNumTracks, GetTrack, GetNumBuses, GetBus and
// MixerTrack::GetSoundingChannelSlot are also called by the sub-rate pass
// (the selectors' route codes): they read the lists as the audio side sees
// them, take no lock and allocate nothing; tracks and buses are removed only
// while the sub-rate pass is paused.
class MixerPerformance {
public:
    virtual ~MixerPerformance() = default;

    // ----- "Tracks": at most 4. -----
    virtual int GetNumTracks() = 0;
    // Null for an index out of range.
    virtual MixerTrack* GetTrack(int index) = 0;
    // The track list keeps its listeners under its own mutex; a listener is
    // registered at most once, and removing one that is not registered does
    // nothing.
    virtual void AddTrackListListener(PerformanceSignalListListener* listener) = 0;
    virtual void RemoveTrackListListener(PerformanceSignalListListener* listener) = 0;

    // ----- "Buses": at most 4. -----
    virtual int GetNumBuses() = 0;
    // Null for an index out of range.
    virtual Bus* GetBus(int index) = 0;
    virtual void AddBusListListener(PerformanceSignalListListener* listener) = 0;
    virtual void RemoveBusListListener(PerformanceSignalListListener* listener) = 0;

    // ----- Mixer. -----
    // The performance slot (0 or 1) in which the performance sounds. Read
    // also by the sub-rate pass.
    virtual int GetPerformanceSlot() = 0;
    // The insert-effect slots of all the performance's insert-effect groups
    // (every audio output channel's racks and every track's rack).
    virtual int GetInsertEffectCount() = 0;
    // Set by track-level selectors whenever their routing changes; the
    // performance's periodic routing rebuild consumes it.
    virtual DirtyFlag& GetRoutingDirtyFlag() = 0;

    // ----- Cost and failures. -----
    // The sounding-track manager's cost freer (FreeFixedCost ends kept old
    // sounds until the asked-for effect slots are free); null when there is
    // none.
    virtual FixedCostFreer* GetFixedCostFreer() = 0;
    // Reports that an object of `owner` (a track rack's owner) could not get
    // its fixed cost: the owning track's "Enable" is switched off. `message`
    // is a static text. Sub-rate side: allocates nothing, waits for nothing.
    // False when the report could not be queued (try again next block); true
    // also when `owner` belongs to no track.
    virtual bool ReportActivationFailure(Object* owner, const char* message) = 0;
};

// The performance that `object` belongs to: the nearest of `object` and its
// ancestors that is a MixerPerformance, or null.
inline MixerPerformance* FindMixerPerformance(Object* object)
{
    for (Object* o = object; o != nullptr; o = o->GetParent()) {
        if (auto* performance = dynamic_cast<MixerPerformance*>(o))
            return performance;
    }
    return nullptr;
}

} // namespace Quorvane
