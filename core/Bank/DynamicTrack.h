#pragma once

#include <functional>
#include <string>

#include "Bank/DynamicTrackTypeChangeAction.h"
#include "Bank/Track.h"
#include "Bank/Track.pb.h"
#include "Parameter/NamedDynamicTypedObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Mixer/MixerPerformance.h"

namespace Quorvane {

// "Type" of a track: the list index of the "Track Type" descriptor.
enum class TrackType : int { Off = 0, Instrument = 1, Aux = 2 };

using DynamicTrackBase = NamedDynamicTypedObject<Track, TrackType, DynamicTrackTypeChangeAction>;

// One entry of a performance's "Tracks": a named slot whose "Type" ("Track
// Type": "Off", "Instrument", "Aux") decides which concrete track it holds.
// Children: "Name", "Type", "Object" (the concrete track). Changing "Type"
// replaces the concrete track in place; a user edit of it is one undoable
// DynamicTrackTypeChangeAction that also puts back the routing of the
// selectors that selected the track.
//
// While the user has not named it, the track is named after its kind with
// its ordinal among the tracks of the same kind in its list ("Instrument
// Track 2"); a name set by anyone but the track itself (also a recalled one)
// stays.
//
// Stored as the message Track: `name`, then the concrete track in the oneof
// `track_type` (`instrument_track` or `aux_track`; an off track writes no
// case). Reading sets "Type" from the case (any other case reads as "Off"),
// then "Name", then lets the concrete track read its member (the default
// message when the case is another one).
//
// It is the mixer's view of the track (MixerTrack): the selectors that
// select it register in its user list and forget it when it goes.
//
// Threads: control side, under the object-tree lock.
class DynamicTrack : public TypedStorableObjectBase<ZarnProtocolMessage::Track, DynamicTrackBase>, public MixerTrack {
public:
    // `name` must outlive the track; `performance` may be null.
    DynamicTrack(const char* name, MixerPerformance* performance);
    // The selectors in the user list forget the track, the list is emptied.
    ~DynamicTrack() override;

    // A new concrete track of `type`, bound to this dynamic track: an
    // InstrumentTrack for Instrument, an AuxTrack for Aux, an OffTrack for
    // anything else.
    Track* CreateObjectOfType(int type);
    Track* CreateObject(int type) override { return CreateObjectOfType(type); }

    // "Off Track", "Instrument Track" or "Aux Track", then, inside a list,
    // the ordinal among the list's tracks of the same "Type" up to this one.
    std::string GetDefaultName() override;

    void Store(Message& message) const override;
    void Recall(const Message& message) override;

    // A task that the audio side must not see half done runs while the
    // performance's sub-rate processing is paused (the track's own pause
    // outside a performance).
    void PauseSubrateWhileRunningTask(const std::function<void()>& task) override;

    // The concrete track (never null once constructed).
    Track* GetTrack() const { return GetObject(); }
    TrackType GetTrackType() const { return GetType(); }
    // "Type" and "Name" (the mixer's view below answers them as objects).
    DynamicObjectTypeParameter& GetTrackTypeParameter() { return DynamicTrackBase::GetTypeParameter(); }
    StringParameter& GetTrackNameParameter() { return DynamicTrackBase::GetNameParameter(); }
    MixerPerformance* GetMixerPerformance() const { return mPerformance; }
    // Moves the track, its concrete track and their selectors to another
    // performance (null: none).
    void SetPerformance(MixerPerformance* performance);

    // ----- MixerTrack -----
    const char* GetTrackObjectName() override { return GetName(); }
    Object* GetTypeParameter() override { return &DynamicTrackBase::GetTypeParameter(); }
    Object* GetNameParameter() override { return &DynamicTrackBase::GetNameParameter(); }
    Object* GetConcreteTrack() override { return GetObject(); }
    // No sounding data are built here yet: the track never holds a channel
    // slot.
    int GetSoundingChannelSlot() override { return -1; }
    MixerSignalUserList& GetSelectorUserList() override { return mSelectorUsers; }

    // The stored "Type" value of a oneof case (0, 10 or 13), as a list
    // index; every other case is Off.
    static TrackType TypeOfCase(ZarnProtocolMessage::Track::TrackTypeCase trackCase);

protected:
    void AttachObject(Track* newObject) override;
    void DetachObject(Track* oldObject) override;

private:
    MixerPerformance* mPerformance;
    MixerSignalUserList mSelectorUsers;
};

} // namespace Quorvane
