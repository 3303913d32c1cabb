#pragma once

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Bank/PerformanceVectorEG.h"
#include "Bank/VectorEGNoteOrder.h"
#include "Engine/Context/Float4.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

namespace Quorvane {

class ClassicVectorEG;
class Context;
class MidiMessage;
class ModulationSourceData;
class Performance;
class RhythmicStepGeneratorStepListMapPool;
class SoundingVoiceVector;
class Voice;
class VoiceInitialStatePool;
struct VoiceInitialState;

// What GetVectorEGForPatch needs to know of the track that plays a patch:
// the sounding-performance slot of its performance, whether its program's
// voice assignment "mode" is mono and whether its "Arpeggiator" runs; and
// for BindVoiceForPatch the volume its "Vector EG Volume Control Output"
// selects (the stored values, see GetVoiceVolume; 0: "Off"). The sounding
// track data fills it in when it binds a voice.
struct VectorEGPatchTrack {
    int soundingSlot = 0;
    bool mono = false;
    bool arpeggiatorRunning = false;
    int volumeSelection = 0;
};

// The engine context's running states of the performances' vector
// envelopes: for each sounding-performance slot (0 and 1) the shared
// envelope that runs once for the whole performance, and a pool of note
// envelopes, one per played note. A voice follows one of them, chosen when
// its note is built (GetVectorEGForPatch, BindVoice); every block the
// performance's pass steps them (Process) and writes each envelope's mix of
// four volumes into it (ApplyMix), which its voices then read.
//
// Note envelopes: the pool starts with 96 (indices pushed in ascending
// order onto the free list, which is used last-in first-out, so the highest
// is taken first) and grows by 16 whenever a note-on finds none free. The
// growth step is made on the control side: one step of 16 is kept prepared
// and taken in by the note-on that needs it, and once fewer than 16 are free
// with nothing prepared the control side is asked (through the context's
// sub-rate task queue, or an installed requester) to prepare the next. Off
// the audio threads a note-on grows at once. On an audio thread with nothing
// free and nothing prepared, or past kMaxNotes, the note-on is refused and
// counted (GetRefusedCount): its voices follow the shared envelope.
//
// A note envelope: free -> allocated (note-on) -> running (first voice
// started; restarts at the next block) -> released (note-off while voices
// sound; its release runs when damper and sostenuto let it) -> freed (last
// voice gone after release, note-off with no voice, or its performance
// deactivated).
//
// Voice ends: the pool installs itself into the voice initial-state pool it
// is given, so that every initial state released while bound to an
// envelope leaves it (RemoveVoice for a voice that started, else one
// pending voice less), whatever its voice reached; it removes that hook when
// destroyed.
//
// Pedals and keys are followed per sounding slot (the damper and
// sostenuto state, the sostenuto's caught notes, the shared envelope's
// key-down memory), so that the two sounding performances of a change do
// not disturb each other.
//
// Volume mode: each envelope's mix uses the "Volume Mode" of the
// performance that runs it (a note envelope's is its own performance's).
//
// Threads: built and destroyed on the control side while the sub-rate pass
// does not run; PrepareGrowth on a control thread at any time; everything
// else on the sub-rate pass (MIDI handling, the performance's pass, voice
// start and end; FreeAllNotesOf inside the deactivation's execute-and-wait)
// without lock, allocation or system call.
class VectorEGPool {
public:
    using State = RhythmicStepGeneratorSubRateParams;

    static constexpr int kSlotCount = 2;
    static constexpr std::size_t kInitialNotes = 96;
    static constexpr std::size_t kGrowthNotes = 16;
    // The most note envelopes the pool ever holds: the held keys of both
    // sounding performances and a released note for every voice of a large
    // voice pool. The index lists are reserved for it at construction.
    static constexpr std::size_t kMaxNotes = 1024;
    // Room of a shared envelope's voice list when the context has no voice
    // pool to size it by.
    static constexpr std::size_t kDefaultSlotVoices = 256;
    // GetLatestNote when the last note-on was refused or none was played.
    static constexpr std::uint32_t kNoNote = 0xFFFFFFFFu;

    // The controller thresholds: the damper is down above 79, the
    // sostenuto above 63.
    static constexpr int kDamperController = 64;
    static constexpr int kSostenutoController = 66;
    static constexpr int kDamperDownAbove = 79;
    static constexpr int kSostenutoDownAbove = 63;
    // The release velocity of a note-on with velocity 0.
    static constexpr int kNoteOnZeroReleaseVelocity = 64;

    // `initialStates` (may be null) gets the release hook; `mapPool` (may be
    // null: randomization plays in order) goes to every state;
    // `slotVoices` is the room of each shared envelope's voice list.
    VectorEGPool(Context& context, VoiceInitialStatePool* initialStates, RhythmicStepGeneratorStepListMapPool* mapPool,
                 std::size_t slotVoices = kDefaultSlotVoices);
    ~VectorEGPool();
    VectorEGPool(const VectorEGPool&) = delete;
    VectorEGPool& operator=(const VectorEGPool&) = delete;

    // The context's pool, built as a component on first use over the
    // context's voice initial-state pool and step-map pool (the latter
    // installed first, so that it outlives the states), its shared voice
    // lists sized by the context's voice pool. Control side.
    static VectorEGPool& Install(Context& context);
    // The context's pool; null when none was installed. Any thread.
    static VectorEGPool* Find(const Context& context);

    // ----- MIDI (the performance's routing) -----
    // Note-on with velocity above 0: NoteOn; with velocity 0: NoteOff with
    // release velocity 64; note-off: NoteOff; controller 64: DamperChanged;
    // controller 66: SostenutoChanged; everything else is ignored.
    void HandleMidiMessage(Performance& performance, const MidiMessage& message);
    // Allocates a note envelope for the note; false when refused.
    bool NoteOn(Performance& performance, int note, int velocity);
    // For every active note envelope of the performance and note: with
    // voices (started or pending) it is marked released with
    // `releaseVelocity`, and its release runs now unless the sostenuto
    // caught the note or the damper is down; without any it is freed.
    void NoteOff(Performance& performance, int note, int releaseVelocity);
    // The damper as the performance's channel values hold it; once it is up
    // every released note envelope of the performance not caught by the
    // sostenuto runs its release.
    void DamperChanged(Performance& performance);
    // The sostenuto as the performance's channel values hold it: pressed, it
    // catches every note while the damper is down, else the held keys;
    // released, it lets go and (damper up) the released notes run their
    // release.
    void SostenutoChanged(Performance& performance);
    // Every released note envelope of the performance not caught by the
    // sostenuto runs its release (when the damper is up).
    void ReleaseNotesOf(Performance& performance);

    // ----- Per block (the performance's sub-rate pass) -----
    // Steps the performance's note envelopes (starting those whose first
    // voice was added) and its slot's shared envelope, and writes their
    // mixes with the performance's "Volume Mode".
    void Process(Performance& performance);
    // Deactivation: every note envelope of the performance is freed.
    void FreeAllNotesOf(Performance& performance);

    // ----- Voices -----
    // The envelope a new voice of a patch follows: the shared envelope of
    // the track's slot for a mono program, a running arpeggiator or when no
    // note envelope is active; else the most recently played note's (the
    // shared one when that note-on was refused or its envelope is freed).
    PerformanceVectorEG& GetVectorEGForPatch(const VectorEGPatchTrack& track);
    // The voice records `eg` as its envelope; eg's pending voices + 1. A
    // voice bound to another envelope leaves that one first.
    void BindVoice(PerformanceVectorEG& eg, VoiceInitialState& voice);
    // GetVectorEGForPatch, then BindVoice, then BindVolume with the track's
    // selection.
    PerformanceVectorEG& BindVoiceForPatch(const VectorEGPatchTrack& track, VoiceInitialState& voice);
    // The voice's gain follows the volume `selection` picks of eg's mix (the
    // voice's vectorEnvelopeVolume); none for "Off" and any other value.
    static void BindVolume(PerformanceVectorEG& eg, VoiceInitialState& voice, int selection);
    // What the initial-state pool's release hook does for a bound state:
    // RemoveVoice for its started voice, else one pending voice less; the
    // binding is cleared.
    void ReleaseBinding(VoiceInitialState& voice);

    // ----- Outputs and mix -----
    // Output n (0 .. 3: X+, X-, Y+, Y-) of the shared envelope of the
    // performance's slot, four lanes (the source ids 439 .. 442).
    Float4 GetOutput(const Performance& performance, int n) const;
    // GetOutput of the pool of the performance's engine context; zeros when
    // the context has none. What the performance answers the modulation
    // sources with (ChannelOwnerData::GetPerformanceVectorEGOutput).
    static Float4 GetOutputFor(const Performance& performance, int n);
    // The four volumes (plus-X, minus-X, plus-Y, minus-Y) of a point (X, Y
    // in -1 .. 1) for a "Volume Mode" (VOLUME_MODE_LOUD 0: each volume v
    // becomes sin(pi/2 x sqrt(v)); VOLUME_MODE_SMOOTH 1: linear).
    static VectorEGMix ComputeMix(float x, float y, int volumeMode);
    // The mix of `state` (X = output 0, Y = output 2, lane `lane`) with the
    // four outputs, stored into `eg` for its voices.
    static void ApplyMix(PerformanceVectorEG& eg, const State& state, int lane, int volumeMode);
    // The volume a voice takes for a track's "Vector EG Volume Control
    // Output" (the stored values: VECTOR_EG_VOLUME_CONTROL_X_PLUS 1, _X_MINUS
    // 2, _Y_PLUS 3, _Y_MINUS 4); 1 for VECTOR_EG_VOLUME_CONTROL_OFF 0, for any
    // other value and for a voice that follows no envelope.
    static float GetVoiceVolume(const Voice& voice, int selection);
    static float GetInitialStateVolume(const VoiceInitialState& voice, int selection);
    // GetVoiceVolume for the four lanes of a vector (1 in lanes without a
    // voice).
    static Float4 GetLaneVolumes(const SoundingVoiceVector& vector, int selection);

    // ----- Growth (control side) -----
    // Prepares one growth step (16 note envelopes) unless one is prepared.
    void PrepareGrowth();
    bool IsGrowthPrepared() const { return mPrepared.load(std::memory_order_acquire) != nullptr; }
    using GrowthRequester = void (*)(void* target);
    // How a growth step is asked for (null: through the context's sub-rate
    // task queue). Control side, while the sub-rate pass does not run.
    void SetGrowthRequester(GrowthRequester requester, void* target);

    // ----- Inspection -----
    std::size_t GetNoteCapacity() const { return mNotes.size(); }
    std::size_t GetActiveNoteCount() const { return mOrder.GetActiveCount(); }
    std::size_t GetFreeNoteCount() const { return mFreeNotes.size(); }
    // Note-ons refused since construction (any thread).
    std::uint64_t GetRefusedCount() const { return mRefused.load(std::memory_order_relaxed); }
    // Voices a full voice list could not take (any thread).
    std::uint64_t GetOverflowCount() const;
    std::uint32_t GetLatestNote() const { return mLatestNote; }
    // The active note envelopes' indexes in the order their notes went on.
    VectorEGNoteOrder::ActiveRange GetActiveNotes() const { return mOrder.GetActive(); }
    PerformanceNoteVectorEG& GetNoteEG(std::uint32_t index) { return mNotes[index]->eg; }
    State& GetNoteState(std::uint32_t index) { return *mNotes[index]->state; }
    PerformanceVectorEG& GetSlotEG(int slot) { return *mSlotEGs[SlotIndex(slot)]; }
    State& GetSlotState(int slot) { return *mSlotStates[SlotIndex(slot)]; }
    const State& GetSlotState(int slot) const { return *mSlotStates[SlotIndex(slot)]; }
    bool IsSostenutoCaught(int slot, int note) const;
    bool IsDamperDown(int slot) const { return mSlots[SlotIndex(slot)].damperDown; }
    bool IsSostenutoDown(int slot) const { return mSlots[SlotIndex(slot)].sostenutoDown; }

private:
    friend class PerformanceNoteVectorEG;

    // One pool entry: the note envelope and its state.
    struct Entry {
        Entry(VectorEGPool& pool, std::uint32_t index, RhythmicStepGeneratorStepListMapPool* mapPool);
        std::unique_ptr<State> state;
        PerformanceNoteVectorEG eg;
    };
    struct Batch {
        std::vector<std::unique_ptr<Entry>> entries;
        std::unique_ptr<Batch> next;
    };
    // What is followed per sounding slot.
    struct SlotPedals {
        std::bitset<128> sostenutoNotes;
        bool damperDown = false;
        bool sostenutoDown = false;
        bool keyWasDown = false;
    };

    static constexpr std::size_t SlotIndex(int slot) { return slot == 1 ? 1 : 0; }
    static void RequestThroughTaskQueue(void* context);
    static void ReleaseFromInitialState(void* pool, VoiceInitialState& voice);
    // A state as it is built afresh (its step maps back to the pool).
    static void ResetState(State& state);
    // The volumes of a new point (x, y) or mode, and the point and mode they
    // are for; apart from ApplyMix, whose blocks mostly keep the volumes.
    [[gnu::noinline]] static void Remix(PerformanceVectorEG& eg, float x, float y, int volumeMode);

    // A batch of `count` entries (numbered when adopted).
    std::unique_ptr<Batch> MakeBatch(std::size_t count);
    // The batch's entries join the pool, numbered on from the last index
    // and pushed in ascending order onto the free list; false (nothing
    // taken) past kMaxNotes.
    bool Adopt(std::unique_ptr<Batch>& batch);
    void RequestGrowthIfLow();
    // Frees a note envelope: its state reset and inactive, its index back
    // on the free list and off the active list.
    void FreeNote(PerformanceNoteVectorEG& eg);
    // The performance's "Vector EG" note-off on the note's state.
    void ReleaseNote(PerformanceNoteVectorEG& eg);
    // Every released note envelope of the performance not caught by the
    // sostenuto runs its release.
    void ReleaseHeldBack(Performance& performance);

    Context& mContext;
    VoiceInitialStatePool* mInitialStates;
    RhythmicStepGeneratorStepListMapPool* mMapPool;

    // Every note entry, by pool index; owned by the batches.
    std::vector<Entry*> mNotes;
    // mNotes.size(), for the control side's growth step.
    std::atomic<std::size_t> mNoteCount{0};
    std::unique_ptr<Batch> mBatches;
    std::vector<std::uint32_t> mFreeNotes;
    // The active note envelopes (of both sounding performances) in the order
    // their notes went on, and those of each note not released yet.
    VectorEGNoteOrder mOrder;
    std::uint32_t mLatestNote = kNoNote;
    std::unique_ptr<State> mSlotStates[kSlotCount];
    std::unique_ptr<PerformanceVectorEG> mSlotEGs[kSlotCount];
    SlotPedals mSlots[kSlotCount];

    std::atomic<Batch*> mPrepared{nullptr};
    std::atomic<bool> mGrowthRequested{false};
    std::atomic<std::uint64_t> mRefused{0};
    GrowthRequester mRequester = nullptr;
    void* mRequesterTarget = nullptr;
};

} // namespace Quorvane
