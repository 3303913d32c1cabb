#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Bank/Loading/ProgressItem.h"
#include "Bank/Performance.pb.h"
#include "Bank/PerformanceAudioBusChannelList.h"
#include "Bank/PerformanceBusList.h"
#include "Bank/PerformanceChannelValues.h"
#include "Bank/PerformanceTrackList.h"
#include "Bank/ScaleAndKeyList.h"
#include "Bank/SstStateMachine.h"
#include "Bank/TrackPerformance.h"
#include "Database/DatabaseObject.h"
#include "MIDI/ChordProcessor.h"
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
#include "SubRate/Modulation/ModulationMatrix.h"
#include "SubRate/Modulation/PerformanceAssignableMacroParameterModulation.h"

namespace Quorvane {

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
// dropped. Nothing is written for the panel state while the instrument has
// no product with a front panel, and a recalled one is dropped.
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
                    public TrackPerformance {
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
    int DoBackgroundLoad(volatile bool* abort) override;

    // ----- Modulation context -----
    // 439 .. 442 the process-wide vector-envelope source, 443 .. 446 the
    // touch-pad physics source, each only for an output it has (output
    // (id + 1) mod 4); 256 + i the macro modifier i while it exists; every
    // other id the context's own lookup.
    ModulationSource* FindModulationSource(int id) const override;
    int GetLastSourceId() const override { return kLastPhysicsSourceId; }

    // ----- State machine hooks -----
    SstHeldCosts GetHeldCosts() const override { return {}; }
    int GetHeldTrackSlots() const override { return 0; }
    int GetHeldEffectSlots() const override { return 0; }
    int GetHeldPatchSlots() const override { return 0; }
    bool IsReleased() const override { return true; }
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
    FixedCostFreer* GetFixedCostFreer() override { return nullptr; }
    bool ReportActivationFailure(Object* owner, const char* message) override;

    // ----- TrackPerformance -----
    bool IsSoloActive() override { return mSoloActive.load(std::memory_order_relaxed); }
    int GetGlobalMidiChannel() override;

    // ----- Performance -----
    // System transpose + 12 x system octave shift + "Transpose" + 12 x
    // "Octave Shift".
    void UpdateTranspose();
    int GetTotalTranspose() const { return mTotalTranspose; }
    // Unsaved edits in the history or a changed panel state.
    bool IsModified();
    bool HasUnsavedEdits() { return IsModified(); }
    void ClearUndoHistory() { mUndoManager.ClearUndoHistory(); }
    void SetMixerOrderDirty() { mMixerOrderFlag.Set(); }
    void SetSoloActive(bool active) { mSoloActive.store(active, std::memory_order_relaxed); }
    void SetNoteActivity(bool active) { mNoteActivity.store(active, std::memory_order_relaxed); }
    void SetPerformanceSlot(int slot) { mSlotIndex.store(slot, std::memory_order_relaxed); }
    int GetPauseCount() const { return mPauseCount.load(std::memory_order_relaxed); }
    int GetPauseDepth() const { return mPauseDepth.load(std::memory_order_relaxed); }
    const std::string& GetPanelState() const { return mPanelState; }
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

    // "Use Performance Scale" enables "Scale List" and "Scale".
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

private:
    // Deletes every track, then builds one instrument track whose program
    // holds one patch of voice model 2 (not recorded).
    void BuildBuiltInDefault();
    // Removes every common modulator, then deletes the tracks, the buses and
    // the modulators (not recorded).
    void ClearContent();
    // Sets the mixer-order flag on any membership change of a list.
    void ListMembershipChanged() { mMixerOrderFlag.Set(); }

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
    PerformanceChannelValues mChannelValues0;
    PerformanceChannelValues mChannelValues1;
    std::string mPanelState;
    bool mPanelStateChanged = false;

    std::atomic<bool> mSoloActive{false};
    std::atomic<bool> mNoteActivity{false};
    std::atomic<int> mPauseCount{0};
    std::atomic<int> mPauseDepth{0};
    std::atomic<int> mSlotIndex{0};
    int mTotalTranspose = 0;
};

} // namespace Quorvane
