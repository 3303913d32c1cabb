#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Bank/DynamicTrackTypeChangeAction.h"
#include "Bank/Track.h"
#include "Bank/Track.pb.h"
#include "Parameter/NamedDynamicTypedObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Mixer/MixerPerformance.h"
#include "SubRate/Modulation/DelayedActivationBase.h"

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
// Activation. The dynamic track runs its track's activation: states OFF,
// WAITING_FOR_RESOURCES, RUNNING and DEACTIVATION_PENDING (running until the
// wake block). A performance activates it with new sounding data
// (ActivateWithSoundingData) and deactivates it (DeactivateNow); in between,
// while the track is enabled and inactive, each block asks the "Edit
// Transaction" thread for new data (TriggerDeferredActivation), and
// switching "Enable" Off fades the track over 18 blocks and removes its data
// one block after the fade. The request flag (none, activation asked,
// deactivation asked) keeps one request of each kind in flight; a request
// whose task could not be queued is taken back, so the next block asks
// again.
//
// Threads: storage and edits on the control side, under the object-tree
// lock; the per-block operations on the sub-rate pass (ProcessMixer on the
// "Mixer" thread), which allocate nothing, take no lock and make no system
// call; sounding data are built and deleted on the "Edit Transaction" thread
// or the editing thread.
class DynamicTrack : public TypedStorableObjectBase<ZarnProtocolMessage::Track, DynamicTrackBase>,
                     public MixerTrack,
                     public DelayedActivationBase {
public:
    // The request flag.
    enum Request : int { kNoRequest = 0, kActivationRequested = 1, kDeactivationRequested = 2 };
    // Blocks from switching "Enable" Off to the removal: the 18-block fade
    // and one block more.
    static constexpr std::uint32_t kDisableWakeBlocks = 19;

    // `name` must outlive the track; `performance` may be null.
    DynamicTrack(const char* name, MixerPerformance* performance);
    // Removes the sounding data first; the selectors in the user list forget
    // the track, the list is emptied.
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
    // The track slot of the current sounding data while it is running; -1
    // otherwise.
    int GetSoundingChannelSlot() override;
    MixerSignalUserList& GetSelectorUserList() override { return mSelectorUsers; }

    // The stored "Type" value of a oneof case (0, 10 or 13), as a list
    // index; every other case is Off.
    static TrackType TypeOfCase(ZarnProtocolMessage::Track::TrackTypeCase trackCase);

    // ----- Activation (DelayedActivationBase) -----
    void OnActivationComplete() override {}
    // DeactivateSubRateDeferred(false).
    void Deactivate() override;
    // The engine's block counter has passed the wake block.
    bool IsReadyToActivate() override;
    // RUNNING or DEACTIVATION_PENDING.
    bool IsActive() const;
    Request GetRequest() const { return static_cast<Request>(mRequest.load(std::memory_order_acquire)); }

    // ----- What the performance calls (sub-rate pass unless noted) -----
    // Installs `data` in the concrete track (argument `start`), clears the
    // request flag, RUNNING; deactivates at once when a deactivation was
    // asked for meanwhile. The data that the track gives back (a previous
    // current data, or `data` itself for a track that does not sound) comes
    // back to the caller, who deletes it on the control side.
    SoundingTrackData* ActivateWithSoundingData(SoundingTrackData* data, int start);
    // While active: unless `keepNotes`, the performance forgets the track's
    // notes; the track's data move to `removed`; OFF, flags cleared.
    void DeactivateNow(TrackDataList& removed, bool keepNotes);
    void LatchChannelValues();
    // The per-block step: waiting activations and pending deactivations,
    // TriggerDeferredActivation, then the track's sounding step.
    void ProcessSubRate();
    void ProcessArpeggiator();
    // "Mixer" thread.
    void ProcessMixer();

    // Asks the "Edit Transaction" thread for new sounding data when the
    // track is inactive, enabled and able to sound (once; a task the queue
    // refuses clears the request so that the next block asks again).
    void TriggerDeferredActivation();
    // Asks the "Edit Transaction" thread to run DeactivateEdit (once).
    void DeactivateSubRateDeferred(bool keepNotes);
    // Control side: DeactivateNow in one sub-rate transaction, then the
    // removed data are deleted on the calling thread.
    void DeactivateEdit(bool keepNotes);
    // The concrete track's "Enable" changed (on the thread that changed it).
    void EnableChanged();
    // The old track is about to be replaced: its data go (DeactivateEdit).
    void BeforeTypeChange(Track* oldTrack);

protected:
    void AttachObject(Track* newObject) override;
    void DetachObject(Track* oldObject) override;

private:
    // Edit thread: the body of the posted activation task.
    void RunDeferredActivation();
    // Sub-rate side: RUNNING after an install; a track whose "Enable" went
    // Off meanwhile (its activation failed) fades out and is removed.
    void CompleteInstall();
    // Sub-rate side: the reaction to "Enable" Off by activation state.
    void ReactToDisable();
    // The engine block counter (0 without an engine context).
    std::uint32_t GetBlockCount();
    bool IsSubratePaused() const { return GetPauseCount() > 0; }

    MixerPerformance* mPerformance;
    MixerSignalUserList mSelectorUsers;
    std::atomic<int> mRequest{kNoRequest};
};

} // namespace Quorvane
