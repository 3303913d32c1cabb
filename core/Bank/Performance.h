#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Bank/ActiveNoteTable.h"
#include "Bank/Loading/ProgressItem.h"
#include "Bank/Performance.pb.h"
#include "Bank/PerformanceAudioBusChannelList.h"
#include "Bank/PerformanceBusList.h"
#include "Bank/PerformanceChannelValues.h"
#include "Bank/PerformanceTouchPadBlock.h"
#include "Bank/PerformanceTrackList.h"
#include "Bank/ProgramProduct.h"
#include "Bank/ScaleAndKeyList.h"
#include "Bank/SstStateMachine.h"
#include "Bank/TrackPerformance.h"
#include "Database/DatabaseObject.h"
#include "MIDI/ChordProcessor.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IdParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ObjectIndex.h"
#include "Parameter/StringParameter.h"
#include "Storage/FixedSizeObjectGroup.h"
#include "Storage/ObjectListener.h"
#include "Storage/PoolObject.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/TypedStorableObjectBase.h"
#include "Storage/UndoManager.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.h"
#include "SubRate/Components/Modulator/CommonModulatorList.h"
#include "SubRate/Components/Modulator/DynamicModulatorOwner.h"
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysics.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"
#include "SubRate/Mixer/AudioInputChannel.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/DirtyFlag.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerPerformance.h"
#include "SubRate/Modulation/AssignableMacroParameterModulationList.h"
#include "SubRate/Modulation/ChannelOwnerData.h"
#include "SubRate/Modulation/ModulationMatrix.h"
#include "SubRate/Modulation/PerformanceAssignableMacroParameterModulation.h"

namespace Quorvane {

class DynamicTrack;
class SoundingTrackData;
class TrackDataList;
class InstrumentTrack;
class Track;
class SystemPreferences;
struct PerformanceMixerRecord;
class PerformanceSlotAudio;
class MidiSyncManager;
class VectorEGPool;
class WaveSequencerSubRateParamsPool;

using PerformanceStoredBase = TypedStorableObjectBase<ZarnProtocolMessage::Performance, DatabaseObject<ServerObject>>;

// What the player selects and plays: up to four tracks, up to four buses,
// a channel per audio input and output of the mixer, two common effect LFOs,
// the performance's modulators, a vector envelope, a touch-pad physics
// modulator, a chord processor, twelve macro modifiers, a scale list and the
// global tempo and keyboard settings.
//
// Children, in order: "Name", "Loading Performance Data" (0 to 100),
// "Tracks", "Buses", "Audio Inputs", "Audio Outputs" (both locked), "Common
// Effect LFO" ("0" and "1"), the vector envelope, the touch-pad physics,
// "Chord Processor", "Modulators" (source ids 311 to 438), "Modulation
// Matrix", "Tempo" (hundredths of a BPM, 12000), "Octave Shift" (0),
// "Transpose" (0), "Random Pitch Range" (tenths of a cent, 0), "Macro
// Modifiers" (at most 12), "Use Performance Scale" (Off), "Scale List" and
// "Scale" (both disabled until "Use Performance Scale" is on) and "Hold"
// (Off).
//
// It is at the same time a record of the sound database (the performance
// data type), a pooled object of the "Performances" pool loaded in the
// background, the sounding-track state machine of its sounding, and the
// modulation context "Performance". Every edit inside it is undone in its
// own history (limits 1000 units, no minimum of transactions); the history
// records edits only while the performance sounds (not Inactive).
//
// Stored as the message `Performance`, version 2. Reading first creates
// every track with its kind and every bus with its name, and only then lets
// the tracks read their entries, so routing into buses and other tracks
// survives; entries beyond four tracks, four buses and twelve macros are
// dropped. The panel state is written with the product's model code while
// the product has a front panel (the panel's current state while this is its
// performance), and a recalled one is kept only when it carries this
// product's code; without a front panel nothing is written and a recalled
// state is dropped.
//
// Threads: control side under the object-tree lock; the state machine's
// tick, the channel values and the lists' signal accessors on the sub-rate
// pass. Structural work that the audio side must not see half done runs
// inside PauseSubrateWhileRunningTask.
class Performance : public PerformanceStoredBase,
                    public SstStateMachine,
                    public PoolObject,
                    public DynamicModulatorOwner<CommonModulatorList>,
                    public PoolObject::LoadStatusListener,
                    public PerformanceSignalListListener,
                    public ObjectListener,
                    public MixerPerformance,
                    public TrackPerformance,
                    public ChannelOwnerData {
public:
    using Message = ZarnProtocolMessage::Performance;
    template <class Channel, class Ports>
    using AudioBusChannelList = PerformanceAudioBusChannelList<Channel, Ports>;
    using AudioInputList = AudioBusChannelList<AudioInputChannel, Mixer::AudioBusList<AudioInput, Mixer::kMaxInputs>>;
    using AudioOutputList =
        AudioBusChannelList<AudioOutputChannel, Mixer::AudioBusList<AudioOutput, Mixer::kMaxOutputs>>;
    using MacroList = AssignableMacroParameterModulationList<PerformanceAssignableMacroParameterModulation, 12>;
    using CommonFxLfoGroup = FixedSizeObjectGroup<CommonFxLfo, 2>;
    using PerformanceChannelValues = ::Quorvane::PerformanceChannelValues;

    static constexpr int kMaxTracks = 4;
    static constexpr int kMaxBuses = 4;
    static constexpr int kMaxMacros = 12;
    static constexpr int kFirstModulatorSourceId = 311;
    static constexpr int kLastModulatorSourceId = 438;
    static constexpr int kFirstVectorEGSourceId = 439;
    static constexpr int kLastVectorEGSourceId = 442;
    static constexpr int kFirstPhysicsSourceId = 443;
    static constexpr int kLastPhysicsSourceId = 446;
    static constexpr int kFirstMacroSourceId = 256;
    static constexpr int kUndoMaximumUnits = 1000;
    static constexpr int kUndoMinimumTransactions = 0;
    // The voice model whose patch the built-in default's program holds.
    static constexpr int kDefaultVoiceModelType = 2;
    static constexpr const char* kProgressName = "Loading Performance Data";

    explicit Performance(const char* name = "Pool Object");
    ~Performance() override;

    // ----- Object interface -----
    int GetStorageVersion() override { return Message::CURRENT_VERSION; }
    // The performance data type, then the end mark 0.
    const int* GetDatabaseTypes() override;
    // The defaults file of the type when there is one, else the built-in
    // default: one instrument track whose program holds one patch of voice
    // model 2. Never recorded for undo; always true.
    bool RecallDefaultSettings() override;
    UndoManagerBase* GetUndoManager() override { return &mUndoManager; }
    ModulationContext* GetModulationContext() override { return this; }
    ServerObject* GetOwnerObject() const override { return const_cast<Performance*>(this); }
    Performance* GetPerformance() override { return this; }
    // ----- ChannelOwnerData (what the modulation sources read through the
    // performance's channel values; sub-rate pass) -----
    // Output n (0 .. 3: X+, X-, Y+, Y-) of the shared vector envelope of the
    // performance's sounding slot (zeros when the context has no pool).
    Float4 GetPerformanceVectorEGOutput(int outputIndex) const override;
    // Not Inactive.
    bool IsPerformanceActive() override;
    // Inactive, already paused, or called on one of the engine's audio or
    // sub-rate threads.
    bool CanModifyDirectly() override;
    // The pause depth that the macro list's pauser raises and lowers.
    void AdjustSubratePauseCount(int delta) override;
    // Runs `task` at once when the performance does not sound, is paused
    // already or the caller is an audio thread; otherwise raises the pause
    // count on the sub-rate side, runs the task and lowers it again (also
    // when the task throws). An empty task throws std::bad_function_call.
    void PauseSubrateWhileRunningTask(const std::function<void()>& task) override;

    // ----- Database object and storage -----
    void FillObjectInfo(ObjectInfo& info) override;
    bool IsPooled() const { return true; }
    // Re-keys the pool entry under the new row id; an old id other than 0
    // gets a new pool object of its own, queued for loading.
    void DatabaseRowIdChanged(std::int64_t oldRowId, std::int64_t newRowId) override;
    void Store(Message& message) const override;
    void Recall(const Message& message) override;
    // With a row id its record (FAILED when it does not read); without one
    // the defaults file, else the built-in default. Runs while the sub-rate
    // processing is paused.
    int DoBackgroundLoad(std::atomic<bool>* abort) override;

    // ----- Modulation context -----
    // 439 .. 442 the process-wide vector-envelope source, 443 .. 446 the
    // touch-pad physics source, each only for an output it has (output
    // (id + 1) mod 4); 256 + i the macro modifier i while it exists; every
    // other id the context's own lookup.
    ModulationSource* FindModulationSource(int id) const override;
    int GetLastSourceId() const override { return kLastPhysicsSourceId; }

    // ----- State machine hooks -----
    // Every running instrument track data (current and older) gives voices
    // back; the sum of what they freed.
    int StealVoices(const VoiceStealRequest& request) override;
    // The tracks' sum, plus every audio output channel's two racks and own
    // amount, plus the common modulators' fixed costs.
    SstHeldCosts GetHeldCosts() const override;
    int GetHeldTrackSlots() const override;
    // The audio outputs' racks' effects holding a slot plus the tracks' sum.
    int GetHeldEffectSlots() const override;
    int GetHeldPatchSlots() const override;
    // True when every track reports that nothing holds its notes.
    bool IsReleased() const override;
    bool HasStartedNotes() const override { return mNoteActivity.load(std::memory_order_relaxed); }

    // ----- Signal-list listener: membership changes set the mixer order dirty -----
    void ChildrenAdded(int index, int count) override;
    void ChildrenAboutToBeRemoved(int, int) override {}
    void ChildrenRemoved(int index, int count) override;
    void ChildrenRearranged(const std::vector<int>& oldToNew) override;

    // ----- MixerPerformance -----
    int GetNumTracks() override { return mTracks.GetSignalCount(); }
    MixerTrack* GetTrack(int index) override { return mTracks.GetSignal(index); }
    void AddTrackListListener(PerformanceSignalListListener* listener) override;
    void RemoveTrackListListener(PerformanceSignalListListener* listener) override;
    int GetNumBuses() override { return mBuses.GetSignalCount(); }
    Bus* GetBus(int index) override { return mBuses.GetSignal(index); }
    void AddBusListListener(PerformanceSignalListListener* listener) override;
    void RemoveBusListListener(PerformanceSignalListListener* listener) override;
    int GetPerformanceSlot() override { return mSlotIndex.load(std::memory_order_relaxed); }
    int GetInsertEffectCount() override;
    DirtyFlag& GetRoutingDirtyFlag() override { return mMixerOrderFlag; }
    FixedCostFreer* GetFixedCostFreer() override;
    bool ReportActivationFailure(Object* owner, const char* message) override;

    // ----- TrackPerformance -----
    bool IsSoloActive() override { return mSoloActive.load(std::memory_order_relaxed); }
    int GetGlobalMidiChannel() override;
    // The system preferences' "Master Tune" while the performance sounds.
    int GetMasterTuneCents() override;
    // The system key shift and the layers' choice from the preferences found
    // at activation (none while the performance does not sound), and the
    // performance's "Transpose" and "Octave Shift".
    KeyShifts GetKeyShifts() override;
    // "Scale List" and "Scale" while "Use Performance Scale" is on.
    PerformanceScale GetPerformanceScale() override;

    // ----- Performance -----
    // System transpose + 12 x system octave shift + "Transpose" + 12 x
    // "Octave Shift".
    void UpdateTranspose();
    int GetTotalTranspose() const { return mTotalTranspose.load(std::memory_order_relaxed); }
    // Unsaved edits in the history or a changed panel state.
    bool IsModified();
    // The record (its stored file through Store, so with the panel's
    // state); then the performance keeps the panel's current state and the
    // panel-state-changed flag is cleared.
    std::int64_t WriteToDatabase(std::int64_t rowId, const Uuid* uuid) override;
    bool HasUnsavedEdits() { return IsModified(); }
    void ClearUndoHistory() { mUndoManager.ClearUndoHistory(); }
    void SetMixerOrderDirty() { mMixerOrderFlag.Set(); }
    // Sub-rate side, at the end of the performance's pass: while the mixer
    // order is dirty, one rebuild is queued for the edit thread (lock-free,
    // nothing allocated).
    void RequestMixerOrder();
    void SetSoloActive(bool active) { mSoloActive.store(active, std::memory_order_relaxed); }
    void SetNoteActivity(bool active) { mNoteActivity.store(active, std::memory_order_relaxed); }
    void SetPerformanceSlot(int slot) { mSlotIndex.store(slot, std::memory_order_relaxed); }
    int GetPauseCount() const { return mPauseCount.load(std::memory_order_relaxed); }
    int GetPauseDepth() const { return mPauseDepth.load(std::memory_order_relaxed); }
    const std::string& GetPanelState() const { return mPanelState; }
    void SetPanelState(std::string state) { mPanelState = std::move(state); }
    bool IsPanelStateChanged() const { return mPanelStateChanged; }
    void SetPanelStateChanged(bool changed) { mPanelStateChanged = changed; }

    // ----- Children and members -----
    StringParameter& GetNameParameter() { return mName; }
    ProgressItem& GetProgress() { return mProgress; }
    ObjectIdParameter& GetProgressReference() { return mProgressReference; }
    PerformanceTrackList& GetTracks() { return mTracks; }
    PerformanceBusList& GetBuses() { return mBuses; }
    AudioInputList& GetAudioInputs() { return mAudioInputs; }
    AudioOutputList& GetAudioOutputs() { return mAudioOutputs; }
    CommonFxLfoGroup& GetCommonFxLfos() { return mCommonFxLfos; }
    ClassicVectorEG& GetVectorEG() { return mVectorEG; }
    GryzePhysics& GetPhysics() { return mPhysics; }
    ChordProcessor& GetChordProcessor() { return mChordProcessor; }
    ModulationMatrix& GetMatrix() { return mMatrix; }
    IntParameter& GetTempo() { return mTempo; }
    IntParameter& GetOctaveShift() { return mOctaveShift; }
    IntParameter& GetTranspose() { return mTranspose; }
    IntParameter& GetRandomPitchRange() { return mRandomPitchRange; }
    MacroList& GetMacroModifiers() { return mMacros; }
    BoolParameter& GetUsePerformanceScale() { return mUseScale; }
    ScaleAndKeyList& GetScaleList() { return mScaleList; }
    ObjectIndex& GetScale() { return mScale; }
    BoolParameter& GetHold() { return mHold; }
    UndoManager& GetOwnUndoManager() { return mUndoManager; }
    // The two channel-value sets (0 and 1).
    PerformanceChannelValues& GetChannelValues(int index) { return index == 0 ? mChannelValues0 : mChannelValues1; }

    // "Use Performance Scale" enables "Scale List" and "Scale"; "Transpose"
    // and "Octave Shift" update the total transposition; "Hold" switched off
    // sends what it held back and, when no key is down, releases every note.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    // The system preferences' "Transpose" and "Octave Shift" (registered
    // while the performance sounds).
    void ObjectValueChanged(Object* object) override;
    void ObjectDeleted(Object* object) override;

    // ----- Sounding (control side) -----

    // What the performance asks of its tracks while it sounds: the tracks'
    // sounding side. The default entry forwards to the tracks themselves;
    // tests install a recording one (SetTrackEntry).
    class TrackEntry {
    public:
        virtual ~TrackEntry() = default;
        // Control side: the track's new sounding data (SST-active) when it
        // is enabled and able to sound, else null.
        virtual SoundingTrackData* PrepareActivation(DynamicTrack& track) = 0;
        // Sub-rate side: installs `data` and activates it with `argument`;
        // returns what the track gave back (deleted on the control side).
        virtual SoundingTrackData* Activate(DynamicTrack& track, SoundingTrackData* data, int argument) = 0;
        // Sub-rate side: every sounding data of the track moves to `removed`
        // (deleted on the control side) and its channel values are reset.
        virtual void Deactivate(DynamicTrack& track, TrackDataList& removed) = 0;
        // Whether the dynamic track is in an active state.
        virtual bool IsActive(DynamicTrack& track) = 0;
        // The track's MIDI entry (sub-rate side).
        virtual void HandleMidiMessage(DynamicTrack& track, const MidiMessageContext& context,
                                       const MidiMessage& message) = 0;
        // Releases every note of the current and older sounding data of an
        // instrument track in an active state, tells its arpeggiator and,
        // with `forgetHeldKeys`, empties their held-key lists.
        virtual void ReleaseAllNotes(DynamicTrack& track, bool forgetHeldKeys) = 0;
        // Nothing holds the track's notes (no key, pedal or voice).
        virtual bool IsReleased(DynamicTrack& track) = 0;
        // The current sounding data still has active voice clusters.
        virtual bool HasActiveVoices(DynamicTrack& track) = 0;
        // Stops every voice of the track at once (sub-rate side).
        virtual void StopAllVoices(DynamicTrack& track) = 0;
        virtual int StealVoices(DynamicTrack& track, const VoiceStealRequest& request) = 0;
        virtual SstHeldCosts GetHeldCosts(DynamicTrack& track) = 0;
        virtual int GetHeldTrackSlots(DynamicTrack& track) = 0;
        virtual int GetHeldEffectSlots(DynamicTrack& track) = 0;
        virtual int GetHeldPatchSlots(DynamicTrack& track) = 0;
        // The per-block passes (sub-rate side, "Mixer" for ProcessMixer).
        virtual void LatchChannelValues(DynamicTrack& track) = 0;
        // The track's arpeggiator, before the track's own step (nothing
        // unless the entry drives it).
        virtual void ProcessArpeggiator(DynamicTrack&) {}
        virtual void ProcessSubRate(DynamicTrack& track) = 0;
        virtual void ProcessMixer(DynamicTrack& track) = 0;
        // Back to the default channel values (sub-rate side).
        virtual void ResetChannelValues(DynamicTrack& track) = 0;
        // Control side (SST timer): destroys the track's finished data.
        virtual void PruneDeadTrackData(DynamicTrack& track) = 0;
    };

    // The system preferences the performance follows while it sounds (null:
    // those under the engine context's server root, found at activation).
    void SetSystemPreferences(SystemPreferences* preferences) { mPreferences = preferences; }

    // The entry in use; null puts back the default one.
    void SetTrackEntry(TrackEntry* entry);
    TrackEntry& GetTrackEntry() const { return *mTrackEntry; }

    // Into sounding slot `slot` (0 or 1), the tracks' data activated with
    // `argument` (their start mode): the tracks build their data, the
    // audio side takes them (execute-and-wait), then the listeners on the
    // lists and the system key shift are registered.
    void ActivateFromEditThread(int slot, int argument);
    // Out of its slot (nothing while Inactive); the removed data are
    // destroyed here, on the control side.
    void DeactivateFromEditThread();
    // The SST manager's timer step (control side, object-tree write lock):
    // the tracks destroy their finished data, and the mixer order is rebuilt
    // when it is dirty.
    void ProcessTimer();
    // The bounded wait of PauseSubrateWhileRunningTask for voices to end
    // after it released every note, and its poll interval.
    static constexpr int kPauseReleaseWaitMs = 500;
    static constexpr int kPauseReleasePollMs = 24;

    // Control side: every instrument track's program is loaded again from
    // its sound-database row (or the row it was copied from) through a
    // program change of the track, between the product's before- and
    // after-reload hooks. `namesBefore` and `namesAfter` (when given) get
    // one name per instrument track; a program without a row gets
    // "(!!! missing in database !!! UUID: <uuid>)" in `namesAfter`.
    void ReloadProgramsFromDatabase(std::vector<std::string>* namesBefore, std::vector<std::string>* namesAfter);

    // Pad flag, x and y (0..1) and their velocities into the slot's
    // touch-pad block (execute-and-wait; nothing while Inactive).
    void SetGryzePhysicsPosition(bool padPressed, float x, float y, float velocityX, float velocityY);
    // The read-back: false while Inactive, else the pad flag and the values
    // (x and y 0..1, velocities as written).
    struct GryzePhysicsPosition {
        bool padPressed = false;
        float x = 0.0f;
        float y = 0.0f;
        float velocityX = 0.0f;
        float velocityY = 0.0f;
    };
    bool GetGryzePhysicsPosition(GryzePhysicsPosition& position) const;

    // ----- Sounding (sub-rate side) -----

    // One incoming message, in this order: system messages ignored; a
    // performance that is not Active takes only the release messages; the
    // product's MIDI handler; "Hold"; direct messages; the chord processor
    // for notes of the global channel; then RouteMidiMessage.
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message);
    // Channel values, vector envelope, the tracks, the audio channels, and
    // the start of the hold once nothing holds the notes.
    void RouteMidiMessage(const MidiMessageContext& context, const MidiMessage& message);
    // Picks the tracks by source kind: the keyboard path (kind 1) reaches the
    // tracks whose MIDI channel is the message's; the other kinds reach the
    // tracks that listen on the global channel. Note-offs follow the
    // active-note table.
    void RouteToTracks(const MidiMessageContext& context, const MidiMessage& message);
    // Velocity zone, transposition, key zone; the message on channel 0 to
    // the track, and its entry in the active-note table.
    void SendNoteOnToTrack(const MidiMessageContext& context, const MidiMessage& message, DynamicTrack& track);
    // Every active note of `channel` (1..16; clamped) from `source` (null:
    // any) ends on its track.
    void AllNotesOff(const MidiInputDevice* source, int channel) override;
    // Every instrument track in an active state releases its notes; with
    // `forgetHeldKeys` their held keys are forgotten as well.
    void ReleaseAllNotes(bool forgetHeldKeys);
    // The active notes of `track` are forgotten (its track was replaced).
    void RemoveTrackNotes(const Track* track) override;
    // Sends what "Hold" held back through RouteMidiMessage and empties it.
    void FlushSuppressedEvents();
    // Once per block while "Hold" is on and the performance is released:
    // runs the countdown of "SST Hold Time", then flushes at every block.
    void CountDownAndFlush();

    // The per-block passes (nothing while paused).
    void LatchChannelValues();
    void ProcessSubRate();
    void ProcessMixer();

    // Both channel-value sets and the touch-pad block to their defaults,
    // and every track's channel values (sub-rate side).
    void ResetChannelValues();
    // Insert effects in the audio outputs' racks and the tracks.
    int CountInsertEffects() { return GetInsertEffectCount(); }

    ActiveNoteTable& GetActiveNotes() { return mActiveNotes; }
    const ActiveNoteTable& GetActiveNotes() const { return mActiveNotes; }
    // The slot's block of the touch-pad physics (null while never activated).
    PerformanceTouchPadBlock* GetTouchPadBlock() const { return mTouchPadBlock; }
    // The slot's record in the mixer (null without a mixer).
    PerformanceMixerRecord* GetSlotAudioBlock() const;
    // The instrument track at `index` (null when that track is of another
    // kind or absent).
    InstrumentTrack* GetInstrumentTrack(int index);

private:
    // Deletes every track, then builds one instrument track whose program
    // holds one patch of voice model 2 (not recorded).
    void BuildBuiltInDefault();
    // Removes every common modulator, then deletes the tracks, the buses and
    // the modulators (not recorded).
    void ClearContent();
    // Sets the mixer-order flag on any membership change of a list.
    void ListMembershipChanged() { mMixerOrderFlag.Set(); }

    // Plays the chord processor's notes through RouteMidiMessage.
    class ChordOutput final : public ChordProcessor::Output {
    public:
        explicit ChordOutput(Performance& performance) : mPerformance(performance) {}
        void Play(const MidiMessageContext& source, const MidiMessage& message) override;

    private:
        Performance& mPerformance;
    };

    // "Hold": true when the message went no further.
    bool HandleHold(const MidiMessageContext& context, const MidiMessage& message);
    // Whether channel value set 0 records a message of this context.
    static bool RecordsChannelValues(const MidiMessageContext& context)
    {
        return !context.direct && context.kind != kMidiSourceKeyboard;
    }
    // The tracks a message of `context` on `channel` reaches.
    bool TrackHears(DynamicTrack& track, const MidiMessageContext& context, int channel);
    void StartHoldWhenReleased();
    // Drops the entries of a note whose release was held back, without
    // sending anything.
    void ForgetActiveNote(int note, const MidiInputDevice* source, int channel);
    // The performance transposition a message of `context` gets: none for a
    // message from outside that does not ask for it.
    int PerformanceTransposeFor(const MidiMessageContext& context) const;
    void WatchSystemKeyShift(bool watch);
    void WriteSlotGain();
    // Sub-rate side: the audio-side half of DeactivateFromEditThread.
    void DeactivateSubRate(TrackDataList& removed);

    StringParameter mName;
    ProgressItem mProgress;
    ObjectIdParameter mProgressReference;
    PerformanceTrackList mTracks;
    PerformanceBusList mBuses;
    AudioInputList mAudioInputs;
    AudioOutputList mAudioOutputs;
    CommonFxLfoGroup mCommonFxLfos;
    ModulationMatrix mMatrix;
    IntParameter mTempo;
    IntParameter mOctaveShift;
    IntParameter mTranspose;
    IntParameter mRandomPitchRange;
    BoolParameter mUseScale;
    ScaleAndKeyList mScaleList;
    ObjectIndex mScale;
    ClassicVectorEG mVectorEG;
    MacroList mMacros;
    BoolParameter mHold;
    GryzePhysics mPhysics;
    ChordProcessor mChordProcessor;

    UndoManager mUndoManager;
    DirtyFlag mMixerOrderFlag;
    // A rebuild of the mixer order is queued for the edit thread.
    std::atomic<bool> mMixerOrderRequested{false};
    PerformanceChannelValues mChannelValues0;
    PerformanceChannelValues mChannelValues1;
    std::string mPanelState;
    bool mPanelStateChanged = false;

    std::atomic<bool> mSoloActive{false};
    std::atomic<bool> mNoteActivity{false};
    std::atomic<int> mPauseCount{0};
    std::atomic<int> mPauseDepth{0};
    std::atomic<int> mSlotIndex{0};
    std::atomic<int> mTotalTranspose{0};

    // What the sub-rate side reads, looked up on the control side at
    // activation so that the audio side never searches the tree.
    static TrackEntry& GetDefaultTrackEntry();
    ActiveNoteTable mActiveNotes;
    TrackEntry* mTrackEntry = &GetDefaultTrackEntry();
    Mixer* mMixer = nullptr;
    PerformanceMixerRecord* mSlotRecord = nullptr;
    PerformanceSlotAudio* mSlotAudio = nullptr;
    SstTransitionList* mHoldTimeSource = nullptr;
    MidiSyncManager* mSync = nullptr;
    // The context's vector-envelope pool while the product enables the
    // performance vector envelope; null otherwise.
    VectorEGPool* mVectorEGPool = nullptr;
    WaveSequencerSubRateParamsPool* mWaveSequencerPool = nullptr;
    ProgramProduct::PerformanceMidiHandler* mProductHandler = nullptr;
    ChordOutput mChordOutput{*this};
    PerformanceTouchPadBlock* mTouchPadBlock = nullptr;
    SystemPreferences* mPreferences = nullptr;
    SystemPreferences* mWatchedPreferences = nullptr;
    // Set while the performance sounds: mWatchedPreferences is what the
    // activation found, also when it found none.
    std::atomic<bool> mPreferencesFound{false};
    Object* mWatchedTranspose = nullptr;
    Object* mWatchedOctaveShift = nullptr;
};

} // namespace Quorvane
