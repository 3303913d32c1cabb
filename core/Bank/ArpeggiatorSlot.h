#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>

#include "Bank/Arpeggiator.h"
#include "Bank/Arpeggiator.pb.h"
#include "Bank/ArpeggiatorOwner.h"
#include "Bank/ArpeggiatorScanZoneParams.h"
#include "Bank/ArpeggiatorSlotBase.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane {

class ArpeggiatorTarget;
class MidiMessage;

// The "Standard" arpeggiator of an instrument track: the user's settings,
// the keys and pedals of the track's MIDI stream as the arpeggiator hears
// them, and the engine (Arpeggiator) that turns the held keys into notes.
// Once per sub-rate block the slot copies its settings into the engine and
// feeds it ticks from the track's sounding-slot clock; the engine's notes come
// back through ArpeggiatorOwner and go to the track as three-byte messages on
// channel 1.
//
// Children in order: "Enable" (off), "Sort" (on), "Latch" (off), "Sync Notes"
// (on), "Keyboard" (off), "Gate" (80), "Velocity" (127), "Use Key Velocity"
// (on, not editable), "Swing" (0), "Octave" ("1"), "Resolution" ("1/16"),
// "Step Length Modulation" (0, not editable), "Mode" ("Up"), "Scan Zone".
//
// Pedals. The damper (controller 64) counts as held at 80 or more, the
// sostenuto (controller 66) at 64 or more. A key released while the damper
// is held, or while it is in the sostenuto set, keeps its note-off pending
// until the pedal that holds it is released; pressing it again under the
// damper cancels the pending note-off. There is at most one pending note-off
// per note number (a second release updates it and makes it the newest), so
// the fixed room of 128 always suffices; pedal release sends them newest
// first. A pedal press that reached the track while the engine was not
// running is remembered, so that its release reaches the track too.
//
// Stored as the message `Arpeggiator`: every field the slot writes is
// present. Read: an absent wrapper reads as its default instance; an
// absent `tempo_resolution` takes "Resolution" from the older `resolution`
// (its value limited to 0 .. 7, with its modulations); an absent
// `sync_notes` sets "Sync Notes" on without modulations.
//
// Threads: construction, edits and storage on the control side under the
// object-tree lock; "Octave" and "Mode" reach the engine through the
// sub-rate transaction fifo (the editing thread waits). HandleMidiMessage,
// ProcessBlock, Activate, Deactivate, Reset, Panic, ReleaseAllNotes,
// UpdateControllerFilters and IsIdle run in the sub-rate pass and allocate nothing, take no lock and
// make no system call.
class ArpeggiatorSlot : public TypedStorableObjectBase<ZarnProtocolMessage::Arpeggiator, ArpeggiatorSlotBase>,
                        public ArpeggiatorOwner {
public:
    using Message = ZarnProtocolMessage::Arpeggiator;

    static constexpr int kDamperThreshold = 80;
    static constexpr int kSostenutoThreshold = 64;
    static constexpr int kMaxPendingNoteOffs = 128;

    // The slot's own channel-value set: the track's channel as the
    // arpeggiator hears it (held keys in the order pressed, controllers),
    // following the track's set or the defaults as the track's controller
    // flags say.
    class ArpeggiatorSlotChannelValues {
    public:
        explicit ArpeggiatorSlotChannelValues(ArpeggiatorSlot& slot) : mSlot(slot) {}
        ArpeggiatorSlotChannelValues(const ArpeggiatorSlotChannelValues&) = delete;
        ArpeggiatorSlotChannelValues& operator=(const ArpeggiatorSlotChannelValues&) = delete;

        ArpeggiatorSlot& GetSlot() const { return mSlot; }
        ChannelValues& GetValues() { return mValues; }
        const ChannelValues& GetValues() const { return mValues; }

        // The values of a channel that has received nothing: controllers
        // at their defaults (not received), no key held.
        void CopyDefaults();
        // Stores the flags; takes the controllers from `live` when
        // `otherControllers` is set, else the defaults, then controller 64
        // from `live` when `damper` is set, else the default; no key held
        // afterwards. A null `live` counts as the defaults.
        void SetReceiveFlags(bool damper, bool otherControllers, const ChannelValues* live);
        // Stores the flags; a flag that changed takes its values again from
        // the set it now selects (the controllers keep their own 64 when only
        // the other-controllers flag changed). Held keys stay.
        void UpdateReceiveFlags(bool damper, bool otherControllers, const ChannelValues* live);
        // One message of the track's stream: notes always; controller 64
        // only while the damper flag is set; other controllers, pressures
        // and pitch bend only while the other-controllers flag is set.
        // Controller 121 puts the controllers back to their defaults.
        void ProcessMidiMessage(const MidiMessage& message);
        // Forgets the held keys.
        void ClearHeldKeys();

        int GetController(int controller) const { return mValues.controllerValues[controller & 0x7F]; }
        int GetHeldKeyCount() const { return mValues.heldNoteCount; }
        bool ReceivesDamper() const { return mDamper; }
        bool ReceivesOtherControllers() const { return mOtherControllers; }

    private:
        void CopyControllersFrom(const ChannelValues& source, bool keepDamper);
        void CopyDamperFrom(const ChannelValues& source);

        ArpeggiatorSlot& mSlot;
        ChannelValues mValues;
        bool mDamper = true;
        bool mOtherControllers = true;
    };

    // A note-off kept back by a pedal.
    struct PendingNoteOff {
        std::uint8_t note = 0;
        std::uint8_t velocity = 0;
    };

    // `target` is the track (not owned, outlives the slot; may be null in
    // which case generated notes go nowhere); with `activate` the slot
    // starts active.
    ArpeggiatorSlot(ArpeggiatorTarget* target, bool activate);
    ~ArpeggiatorSlot() override;

    // ----- Arpeggiator operations (sub-rate pass) -----
    void ProcessBlock() override;
    bool HandleMidiMessage(const MidiMessage& message) override;
    // Stops the engine; the channel values back to the defaults.
    void Reset() override;
    // Every sounding arpeggio note off, the phrase restarted, the engine at
    // 480 ticks per quarter note again, the held keys forgotten.
    void Panic() override;
    // Every sounding arpeggio note off and the phrase restarted; with
    // `forgetHeldKeys` as Panic (the held keys forgotten, so the arpeggio
    // stops). The keys still held play on otherwise.
    void ReleaseAllNotes(bool forgetHeldKeys) override;
    void Activate() override;
    void Deactivate() override;
    bool IsActive() override { return mActive; }
    bool IsRunning() override { return mEngine.IsRunning(); }
    void UpdateControllerFilters() override;
    // No key held, damper below 80, sostenuto below 64.
    bool IsIdle() override;
    double GetPendingSyncCorrection() const override { return mSyncCorrection; }

    // ----- ArpeggiatorOwner (sub-rate pass) -----
    // Note on (0x90) or note off (0x80) on channel 1 to the target: the note
    // in 7 bits, the velocity, or 127 for the key-velocity marker.
    void NoteOn(int note, int velocity) override;
    void NoteOff(int note, int velocity) override;

    // ----- Control side -----
    // "Octave" and "Mode" reach the engine on the sub-rate side.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    void Store(Message& message) const override;
    void Recall(const Message& message) override;

    // The sounding-performance slot (0 or 1) whose clock drives the
    // arpeggio and whose wave sequences it syncs to; set by the track.
    void SetSoundingSlot(int slot) { mSoundingSlot.store(slot == 1 ? 1 : 0, std::memory_order_relaxed); }
    int GetSoundingSlot() const { return mSoundingSlot.load(std::memory_order_relaxed); }

    BoolParameter& GetEnable() { return mEnable; }
    BoolParameter& GetSort() { return mSort; }
    BoolParameter& GetLatch() { return mLatch; }
    BoolParameter& GetSyncNotes() { return mSyncNotes; }
    BoolParameter& GetKeyboard() { return mKeyboard; }
    IntParameter& GetGate() { return mGate; }
    IntParameter& GetVelocity() { return mVelocity; }
    BoolParameter& GetUseKeyVelocity() { return mUseKeyVelocity; }
    IntParameter& GetSwing() { return mSwing; }
    IntParameter& GetOctave() { return mOctave; }
    IntParameter& GetResolution() { return mResolution; }
    IntParameter& GetStepLengthModulation() { return mStepLengthModulation; }
    IntParameter& GetMode() { return mMode; }
    ArpeggiatorScanZoneParams& GetScanZone() { return mScanZone; }

    // Run-time state, for the track and for tests.
    Arpeggiator& GetEngine() { return mEngine; }
    const ArpeggiatorSlotChannelValues& GetChannelValues() const { return mChannelValues; }
    bool IsDamperHeld() const { return mDamperHeld; }
    bool IsSostenutoHeld() const { return mSostenutoHeld; }
    bool IsInSostenutoSet(int note) const { return note >= 0 && note < 128 && mSostenutoSet.test(note); }
    int GetPendingNoteOffCount() const { return mPendingCount; }
    // Oldest first.
    const PendingNoteOff& GetPendingNoteOff(int index) const { return mPending[index]; }
    double GetTickAccumulator() const { return mTickAccumulator; }
    std::int32_t GetPendingTicks() const { return mPendingTicks; }

    // The engine's resolution index for "Resolution" index `resolution` and
    // "Step Length Modulation" `modulation`.
    static int ModulatedResolutionIndex(int resolution, int modulation);

private:
    bool RunDamperRule(int value);
    bool RunSostenutoRule(int value);
    // Newest first: each through the engine's note off, then to the target.
    void ReleasePendingNoteOffs();
    // Appends (note, velocity) as the newest entry, replacing the note's
    // older entry.
    void HoldNoteOff(int note, int velocity);
    // Frees the note's entry, if it has one.
    void CancelNoteOff(int note);
    void TakePedalStates();
    void CopySettings();
    void SendToTarget(std::uint8_t status, int note, int velocity);
    void SetOnWithoutModulations(BoolParameter& parameter);

    ArpeggiatorTarget* const mTarget;
    Arpeggiator mEngine;
    ArpeggiatorSlotChannelValues mChannelValues;

    BoolParameter mEnable;
    BoolParameter mSort;
    BoolParameter mLatch;
    BoolParameter mSyncNotes;
    BoolParameter mKeyboard;
    IntParameter mGate;
    IntParameter mVelocity;
    BoolParameter mUseKeyVelocity;
    IntParameter mSwing;
    IntParameter mOctave;
    IntParameter mResolution;
    IntParameter mStepLengthModulation;
    IntParameter mMode;
    ArpeggiatorScanZoneParams mScanZone;

    std::atomic<int> mSoundingSlot{0};
    bool mActive = false;
    bool mDamperHeld = false;
    bool mSostenutoHeld = false;
    bool mDamperPass = false;
    bool mSostenutoPass = false;
    std::bitset<128> mSostenutoSet;
    std::array<PendingNoteOff, kMaxPendingNoteOffs> mPending{};
    int mPendingCount = 0;
    double mTickAccumulator = 0.0;
    std::int32_t mPendingTicks = 0;
    double mSyncCorrection = 0.0;
};

} // namespace Quorvane
