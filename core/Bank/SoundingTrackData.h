#pragma once

#include <cstdint>

#include "Bank/SstStateMachine.h"
#include "Engine/Context/FixedMixerCostAllocationTracker.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/DelayedActivationBase.h"

namespace Quorvane {

class Context;
class MidiMessage;
class MixerMidiControl;
class MixerPerformance;
class Track;
class TrackEffectRack;

// The part of a track that lives on the audio side while it sounds: made by
// the track when its performance is activated and again whenever the track
// changes its program or type. The track keeps its current data and up to
// three older ones that still ring out.
//
// A sounding track data is at once
// - an SstStateMachine: its level fades it in and out, its state tells the
//   sounding-track manager when it may be let go;
// - a DelayedActivationBase: its activation may wait until a mixer track
//   slot is free, and it can be deactivated later;
// - the holder of what a sounding track takes: a fixed mixer cost of
//   kFixedMixerCost and one of the mixer's eight track slots. The slot is
//   the data's mixer channel (Mixer::AllocateChannel; its strip) and its
//   voice output bus (VoiceOutputBuses).
//
// Activation states: OFF (not activated), WAITING_FOR_RESOURCES (accepted,
// polls every block until it has a track slot), RUNNING, and
// DEACTIVATION_PENDING (running until the wake block, then it deactivates
// itself).
//
// Track slots. The mixer's channel allocator counts the slots in use, the
// slots that killed sounds will give back (pending release) and the
// activations waiting for a slot. These counts, the mixer cost and the slot
// change under the context's global activation mutex and FixedCostMutex,
// taken in this order and held only for the counter updates (the kill of
// the oldest transitioning sound included, which only changes states and
// counts). Both are only tried: when another thread holds one, the step is
// taken again in the next block (a release is recorded and completed at the
// next step, at the next activation or at destruction), so the audio side
// never waits for a control thread. Callers hold neither.
//
// Threads: built and destroyed on the control side; installed, activated,
// stepped and fed MIDI on the sub-rate pass ("Main Audio") or inside a
// sub-rate transaction. Nothing there allocates or makes a system call.
class SoundingTrackData : public SstStateMachine, public DelayedActivationBase {
public:
    static constexpr std::uint32_t kFixedMixerCost = 6300;
    static constexpr int kNoTrackSlot = -1;
    static constexpr const char* kFixedCostFailureMessage = "Insufficient Fixed Cost For Track";
    // Blocks an activation that has to wait looks ahead (its wake block).
    static constexpr std::uint32_t kWaitBlocks = 2;
    // The pedals that keep notes from being released.
    static constexpr int kSostenutoController = 66;
    static constexpr int kSostenutoDownValue = 64;

    // A channel-value set built from the track: it follows the track's own
    // set for the damper and for the other controllers as the track's
    // "Enable Damper" and "Enable Other Controllers" say, else the default
    // prototype's values. It remembers which of its owner's sets (0 or 1) it
    // is.
    class SoundingTrackDataChannelValuesBase : public ChannelValues {
    public:
        // `trackValues` is the set it follows (null: the track's own).
        SoundingTrackDataChannelValuesBase(Track& track, const ChannelValuesBase* trackValues,
                                           std::uint8_t setIndex);

        // Takes the track's values again, filtered by its switches (then
        // Reset: held notes go).
        void Refresh();
        // Only what a changed switch selects (held notes stay; a damper that
        // switches to a released default runs the release update).
        void UpdateFilters();
        // Back to the prototype's values, with the filters kept.
        void ResetToDefaults();
        // Copies the latched part of `source` into this set: the held-key
        // list, the controller and key tables, the smoothed values and the
        // note-state flags and counters.
        void LatchFrom(const ChannelValuesBase& source);

        std::uint8_t GetSetIndex() const override { return mSetIndex; }
        Track& GetTrack() const { return mTrack; }

    private:
        Track& mTrack;
        const ChannelValuesBase* const mTrackValues;
        const std::uint8_t mSetIndex;
    };

    // `effectRack` is the rack whose insert effects the data counts (may be
    // null). The track's engine context gives the block count, the
    // activation mutex, the mixer, the system cost and the transition list.
    // Control side.
    SoundingTrackData(Track& track, TrackEffectRack* effectRack, bool active);
    // Gives back a track slot and a cost still held (control side).
    ~SoundingTrackData() override;

    // ----- SstStateMachine: what the data holds. -----
    // (0, 0, the mixer cost held).
    SstHeldCosts GetHeldCosts() const override;
    // 1 with a track slot, else 1 while it counts as a waiting reservation,
    // else 0.
    int GetHeldTrackSlots() const override;
    // The insert effects of the effect rack that hold an effect slot.
    int GetHeldEffectSlots() const override;
    int GetHeldPatchSlots() const override { return 0; }

    // ----- The delayed activation protocol. -----
    // Reserves the fixed mixer cost ("Insufficient Fixed Cost For Track" to
    // the track, whose "Enable" goes off, when it does not fit) and a track
    // slot: RUNNING at once when one is free, else WAITING_FOR_RESOURCES
    // (first killing the oldest transitioning sound when the waiting
    // reservations reach the free slots).
    virtual void Activate(int argument);
    // Gives back the track slot, the reservation and the cost; OFF; the
    // state machine is reset.
    void Deactivate() override;
    // Commits the cost and takes a free track slot; true once both are held.
    bool IsReadyToActivate() override;
    // IsReadyToActivate, then the performance's dirty flag is set so that it
    // rebuilds its active mixer channel list.
    virtual void CompleteActivation();
    void OnActivationComplete() final { CompleteActivation(); }

    // ----- Per block and MIDI. -----
    // Drops a released activation that still waits, completes a waiting one
    // whose slot is free, ends a DEACTIVATION_PENDING one after its wake
    // block, then ticks the state machine.
    virtual void ProcessSubRate();
    virtual void ProcessSubRateLate() {}
    // `source` is the message's source kind. While RUNNING (or pending
    // deactivation) and ReleasedHeld, the hold starts once IsReleased.
    virtual void HandleMidiMessage(int source, const MidiMessage& message);

    // ----- What the kinds supply. -----
    virtual void RefreshChannelValues() = 0;
    // The set the block reads becomes the previous set.
    virtual void LatchChannelValues() = 0;
    virtual ChannelValues& GetCurrentValues() = 0;
    virtual ChannelValues& GetPreviousValues() = 0;
    virtual int GetActiveVoiceClusterCount() const = 0;
    virtual void ResetChannelValues() = 0;
    virtual void ReleaseAllNotes() = 0;
    // The switches that let controllers 7, 10 and 11 reach the track mixer.
    virtual MixerMidiControl& GetMixerMidiControl() = 0;
    // The gain the track's output volume is multiplied by.
    virtual float GetVolumeFactor() const { return 1.0f; }

    // ----- State. -----
    Track& GetTrack() const { return mTrack; }
    TrackEffectRack* GetEffectRack() const { return mEffectRack; }
    // The performance that owns the track (null outside one).
    MixerPerformance* GetPerformance() const { return mPerformance; }
    // The sounding slot (0 or 1) of the owning performance; 0 outside one.
    int GetPerformanceSlot() const;
    // The mixer channel and voice output bus held; kNoTrackSlot for none.
    int GetTrackSlot() const { return mTrackSlot; }
    bool IsCountedReservation() const { return mCountedReservation; }
    int GetActivationArgument() const { return mActivationArgument; }
    const FixedMixerCostAllocationTracker& GetMixerCost() const { return mMixerCost; }
    Context& GetDataContext() const { return mDataContext; }
    // RUNNING or DEACTIVATION_PENDING.
    bool IsRunning() const;
    // A release or a failure report that waits for its locks or the ring.
    bool IsReleasePending() const { return mReleasePending; }
    bool IsReportPending() const { return mReportPending; }

    // True when `values` hold no key, the damper is below 80 and the
    // sostenuto below 64.
    static bool ArePedalsAndKeysUp(const ChannelValuesBase& values);

protected:
    // The voice allocator's news that voices ended: the hold starts when
    // the data is ReleasedHeld.
    void VoicesEnded();

private:
    // Activate's reservation step; false when the locks were not free (it
    // is taken again in the next block).
    bool TryReserve();
    // Gives back slot, reservation and cost; false when the locks were not
    // free (recorded: mReleasePending).
    bool TryRelease();
    void FreeTrackSlotForWaiting();
    void ReportFailure();
    void SetRoutingDirty();

    Track& mTrack;
    TrackEffectRack* const mEffectRack;
    MixerPerformance* const mPerformance;
    Context& mDataContext;
    FixedMixerCostAllocationTracker mMixerCost;
    int mActivationArgument = 0;
    int mTrackSlot = kNoTrackSlot;
    bool mCountedReservation = false;
    // Activate found the locks taken: the reservation is made in a later
    // block.
    bool mReservePending = false;
    bool mReleasePending = false;
    bool mReportPending = false;
};

} // namespace Quorvane
