#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "Engine/Context/FixedSynthesisCostAllocationTracker.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/Voice/VoicePatch.h"
#include "SubRate/VoiceModels/PatchStepState.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/SlopedDiscreteRange.h"
#include "Storage/PoolObject.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/Modulator/CommonModulatorList.h"
#include "SubRate/Components/Modulator/DynamicModulatorOwner.h"
#include "SubRate/Components/PanOutput/PanOutput.h"
#include "SubRate/Modulation/DelayedActivationBase.h"
#include "SubRate/VoiceModels/PatchQuickReleaseListener.h"

namespace ZarnProtocolMessage {
class VoiceModelPatchCommon;
} // namespace ZarnProtocolMessage

namespace Quorvane {

class PatchSlotManager;
class ProgramPatchOwner;
class VoiceInitialStatePool;
class VoiceModelBase;
class VoiceModulatorList;
class VoicePool;

// One layer of a program played by one voice model: what every program patch
// has in common.
//
// Children, in order: "Transpose" (-60 .. 60), "Damper Control", "Enable
// Half-Damper" (when SupportsHalfDamper), "Trigger on Key Off" (when
// SupportsTriggerOnKeyOff), "Delay" (steps of 1/750 s), "Key Zone",
// "Velocity Zone" and the common modulators' "Modulators" (ids 575 to 702,
// prefix "Patch"). "Delay" and "Damper Control" are enabled only while
// "Trigger on Key Off" is off, and "Trigger on Key Off" only while "Damper
// Control" is off. "Output" (the pan stage) is a member that a patch with
// voice components places in its tree. The most derived constructor calls
// InitializeParameters once.
//
// Activation. States 0 off, 1 waiting, 2 active, 3 deactivation pending
// (set by the owner with a stamp). Activate (control side) reserves the
// model's patch cost, activates the common modulators, counts the patch as
// waiting for one of the eight patch slots and, when nothing has to wait,
// commits the cost, takes the slot and goes to 2; a refused cost is reported
// as "Insufficient Fixed Cost For Patch" and leaves the patch at 0. Every
// change of the cost tracker, the slot manager and the common modulators'
// activation happens on the control side under the fixed-cost mutex; the
// synthesis thread's StepActivation only reads and sets atomics (the state,
// the stamp, the resources-granted flag) and hands work to the control side
// through the engine's lock-free audio task rings: a waiting patch asks for
// its commit and slot, a deactivation hands over its release. A request
// that finds the ring full is made again in a later block.
//
// Voices. The patch's vectors are in three lists, one per synthesis thread.
// The engine starts, releases and frees voices through VoicePatch on the
// sub-rate pass; the first voice of an idle vector (one whose blocks are not
// built) builds the model's blocks and the voice DSP in the vector's storage.
// Once per block the owner runs ReleaseFinishedLanes (then compaction), and
// each synthesis thread runs, for its list, StepActivation (the patch's
// thread only), ProcessVoiceModulators, ProcessSubRate and RenderList.
//
// Notes reach the patch through HandleNote (the program's note dispatch):
// the channel test, the zone gain, the transposes, the velocity offset, then
// StartNote, which appends voice states to the caller's list.
//
// Threads: the tree, storage and Activate on the control side under the
// object-tree lock; the voice operations, HandleNote, the lane steps and the
// per-block steps on the audio side: no lock, no allocation, no system call.
class ProgramPatchBase : public ServerObject,
                         public DynamicModulatorOwner<CommonModulatorList>,
                         public DelayedActivationBase,
                         public VoicePatch {
public:
    static constexpr const char* kCostFailureMessage = "Insufficient Fixed Cost For Patch";
    static constexpr int kMaxLayerCount = 16;
    static constexpr int kNoSlot = -1;

    // What the voice allocator's per-note cost check hands in: the costs of
    // the note's items, the voices the note needs, and the vectors the
    // estimate found (written).
    struct VectorCostRecord {
        ProgramPatchBase* patch = nullptr;
        const std::uint32_t* itemCosts = nullptr;
        int itemCount = 0;
        int voicesNeeded = 0;
        int vectors = 0;
    };

    // `model` makes the patch's blocks and sets its costs; `owner` may be
    // null; `withRandomPan` builds "Output" with its "Random Pan".
    ProgramPatchBase(VoiceModelBase& model, ProgramPatchOwner* owner, bool withRandomPan);
    // Stops the patch's voices' access to it: what an activation holds is
    // given back.
    ~ProgramPatchBase() override;

    // ----- ServerObject -----
    // The patch's own context, that of its common modulators.
    ModulationContext* GetModulationContext() override { return this; }
    ServerObject* GetOwnerObject() const override { return const_cast<ProgramPatchBase*>(this); }
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // ----- VoicePatch (sub-rate pass) -----
    // List 0 for an index outside 0 .. 2.
    VoiceVectorList& GetVoiceList(int list) override { return mLists[list >= 0 && list < kListCount ? list : 0]; }
    // The index of one of this patch's lists (its synthesis thread).
    int GetListIndex(const VoiceVectorList& vectors) const { return static_cast<int>(&vectors - mLists); }
    // The first voice of an idle vector builds the sub-rate and audio-rate
    // blocks (SetUpVector follows); StartPatchVoice; then, for an idle
    // vector, the voice DSP, held for one block of ramps; then the DSP's
    // StartLanes for the lane; last the owner's OnVoiceStarted.
    void StartVoice(Voice& voice) override;
    // The voices of one vector start together when the model starts its
    // lanes together (StartsLanesTogether): BeginVoiceStart builds an idle
    // vector's blocks for the first voice, then BeginPatchVoice; once for
    // all, StartLanes, then for an idle vector the voice DSP, the DSP's
    // StartLanes for each lane and the owner's OnVoiceStarted for each voice
    // in turn: what StartVoice does for each voice in turn.
    bool StartsVoicesTogether() override { return StartsLanesTogether(); }
    void BeginVoiceStart(Voice& voice) override;
    void StartVoiceLanes(Voice* const* voices, int count) override;
    void RestartVoice(Voice& voice, const MidiMessage& noteEvent) override { RestartLane(voice); }
    void ReleaseVoice(Voice& voice) override { ReleaseLane(voice); }
    void QuickReleaseVoice(Voice& voice) override { QuickReleaseLane(voice); }
    void SilenceVoice(Voice& voice) override { SilenceLane(voice); }
    void FreeVoice(Voice& voice) override { FreeLane(voice); }
    // The three blocks' lanes move; a target vector without blocks builds
    // them first.
    void CopyLane(SoundingVoiceVector& target, int targetLane, SoundingVoiceVector& source, int sourceLane) override;
    float GetLaneOutputGain(const Voice& voice) override { return 0.0f; }
    bool SupportsLegatoRestart() override { return true; }
    int GetSameKeyPolicy(int key) override { return 2; }
    int GetExclusiveGroup(int key) override { return 0; }
    // Voices wait while the patch is not active.
    bool IsReadyToStartVoices() override;

    // ----- The patch's answers -----
    virtual bool SkipsVelocityOffset() { return false; }
    virtual bool SupportsHalfDamper() { return true; }
    virtual bool SupportsTriggerOnKeyOff() { return true; }
    // False: the program plays every patch of the note with layer count 1.
    virtual bool SharesLayerGain() { return true; }
    virtual int GetHalfDamperDefault() { return 0; }
    // The model's cost of one voice vector.
    virtual std::uint32_t GetVoiceVectorCost();
    // (mixer, synthesis): 0 and the tracker's amount plus the common
    // modulators' fixed costs.
    virtual std::pair<std::uint32_t, std::uint32_t> GetTotalFixedCost();
    // True: activation runs PrepareForActivation as a task first.
    virtual bool NeedsActivationTask() { return false; }
    virtual void PrepareForActivation(void* trackData, bool force) {}
    virtual void CleanUpAfterDeactivation() {}
    // The patch's voice modulators; none here.
    virtual VoiceModulatorList* GetVoiceModulators() { return nullptr; }
    // The panel's poll of the patch's steps (sub-rate side): fills `state`
    // with the steps playing now and answers whether a note plays them (the
    // panel's step display follows them while it does). A patch without
    // steps leaves it and answers false.
    virtual bool FillStepState(PatchStepState& state) { return false; }
    // True: the program plays the patch's notes without unison (one
    // unison voice), or without its chord (the played note only), for
    // every patch of the note.
    virtual bool RefusesUnison() { return false; }
    virtual bool RefusesChords() { return false; }
    // The program's sample-data request for the patch, reporting to
    // `listener`, and its withdrawal; nothing for a patch without sample
    // data.
    virtual void RequestSampleData(PoolObject::LoadStatusListener* listener, bool force) {}
    virtual void WithdrawSampleRequests() {}

    // ----- Lane operations (sub-rate pass) -----
    virtual void PrepareVoice(Voice& voice) { PrepareLane(voice); }
    virtual void StartPatchVoice(Voice& voice);
    // A model whose StartLane is BeginLane followed by StartLanes of the
    // one voice, and whose lanes' starts read nothing of other lanes,
    // answers true; its voices of one vector then start together.
    virtual bool StartsLanesTogether() { return false; }
    // The voice's part of a start together: PrepareVoice, BeginLane.
    virtual void BeginPatchVoice(Voice& voice);
    virtual void BeginLane(Voice& voice) {}
    // The rest of the lanes' starts for voices of one vector, which may
    // compute what the lanes share once.
    virtual void StartLanes(Voice* const* voices, int count) {}
    virtual bool IsLaneFinished(const Voice& voice) { return true; }
    // The lanes of `laneBits` whose voices IsLaneFinished answers true for,
    // as bits; a model may answer for the vector's lanes together.
    virtual std::uint32_t GetFinishedLanes(const SoundingVoiceVector& vector, std::uint32_t laneBits);
    virtual void SetUpVector(SoundingVoiceVector& vector) {}
    virtual void PrepareLane(Voice& voice) {}
    virtual void StartLane(Voice& voice) {}
    virtual void RestartLane(Voice& voice) { StartLane(voice); }
    virtual void ReleaseLane(Voice& voice) {}
    virtual void QuickReleaseLane(Voice& voice) {}
    virtual void SilenceLane(Voice& voice) {}
    virtual void FreeLane(Voice& voice) {}
    // Appends the voice states of a note that passed the zone test to
    // `voices`; starts no voice here.
    virtual void StartNote(const MidiMessage& message, VoiceInitialStateList& voices) {}

    // ----- Synthesis thread, own list -----
    virtual void ProcessVoiceModulators(VoiceVectorList& vectors) {}
    virtual void ProcessSubRate(VoiceVectorList& vectors) {}

    // ----- Activation hooks (audio side unless noted) -----
    virtual void OnActivated() {}
    virtual void OnDeactivating() {}
    virtual void ResetPortamento() {}
    virtual void AfterActivation() {}
    // Every `divider` blocks in states 2 and 3.
    virtual void ProcessBlockHook() {}
    virtual void BeforeDeactivation() {}

    // ----- DelayedActivationBase -----
    // The block phase of the model, then the hooks. The cost and the slot
    // were granted on the control side before.
    void OnActivationComplete() override;
    // Audio-side part: the hooks and state 0; what the activation holds (the
    // slot, the common modulators, the cost) is handed to the control side,
    // or given back at once on a control thread.
    void Deactivate() override;
    // False while the activation task is pending; else whether the control
    // side granted the committed cost and a slot.
    bool IsReadyToActivate() override;

    // ----- Control side -----
    // See the class comment. `wait` makes the patch wait (state 1) even when
    // the cost and a slot are free now. The sub-rate pass may call it too
    // (a sounding track's activation) while it holds the fixed-cost mutex,
    // taken with a try: then nothing in it blocks or allocates.
    void Activate(bool force, bool wait);
    // Runs Deactivate on the sub-rate side (waited for) and gives back what
    // the activation held: at once on a control thread, through the queued
    // release on an audio thread.
    void DeactivateAndRelease();
    // Commits the reserved cost and takes the lowest free slot, under the
    // fixed-cost mutex. True when the cost is committed and a slot is held.
    bool TryFinishActivation();

    // ----- Sub-rate pass and synthesis threads -----
    // The channel test, the zone gain (nothing for 0), the transposes, the
    // velocity offset, StartNote; every state StartNote appended gets the
    // zone gain.
    void HandleNote(const MidiMessage& message, int layerCount, VoiceInitialStateList& voices);
    // Key zone x velocity zone x the layer gain x the track's zones (its key
    // zone at the key less 12 x its octave shift).
    float GetNoteZoneGain(const MidiMessage& message, int layerCount);
    // The activation's step for synthesis thread `threadIndex` (only the
    // patch's own thread acts), then the common modulators and the
    // per-block hook in states 2 and 3.
    void StepActivation(int threadIndex);
    // The voice DSP's ProcessBlock of every vector of list `threadIndex`
    // with an active lane.
    void RenderList(int threadIndex);
    // States 2 and 3: frees the voices whose lanes are finished and stamps
    // the vectors whose lanes still sound; compacts when one still sounds.
    void ReleaseFinishedLanes();
    // Packs each list's voices into fewer vectors (the voice pool's rule).
    void CompactVoiceVectors();
    // States 2 and 3: the track's voice allocator quick-releases the patch's
    // voices (not started ones are freed).
    void QuickReleaseVoices();
    // Every voice of the patch ends its note: voices not started yet are
    // freed, sounding ones are released (their release phase follows) and
    // ones already releasing are silenced (freed once their lane finishes).
    void ReleaseAllVoices();

    // ----- The sounding track's per-block steps -----
    // Sub-rate pass, before the block's events: the finished lanes are freed
    // (ReleaseFinishedLanes).
    void ProcessBeforeEvents();
    // Sub-rate pass, after the performances' sub-rate pass: the model's post
    // step (ProcessPostSubRate).
    void ProcessAfterSubRate();
    // Synthesis thread `thread`, phase 1 (on the patch's own thread only):
    // the activation step with the common modulators and the per-block hook
    // (StepActivation), then EndSubRateUpdate.
    void RunSynthesisPhase1(int thread);
    // Phase 2, for list `thread` of every patch: unless the sample data is
    // released, the voice modulators and the sub-rate step of the list; then
    // the list's vectors render (RenderList).
    void RunSynthesisPhase2(int thread);
    // Phase 3 (on the patch's own thread only): CloseBlock.
    void RunSynthesisPhase3(int thread);
    virtual void ProcessPostSubRate() {}
    virtual void EndSubRateUpdate() {}
    virtual void CloseBlock() {}

    // ----- Sample data -----
    // Control side, while the patch's voices are stopped: the patch lets go
    // of the sample data it holds (OnReleaseSampleData), so that the data
    // can be replaced, and takes it again afterwards (OnRetakeSampleData).
    // In between phase 2 leaves the patch's voice lists alone.
    void ReleaseSampleData();
    void RetakeSampleData();
    bool IsSampleDataReleased() const { return mSampleDataReleased.load(std::memory_order_acquire); }
    virtual void OnReleaseSampleData() {}
    virtual void OnRetakeSampleData() {}
    // The model's vectors for the voices a note needs, beyond those the
    // patch's voice counters leave room for, priced at the vector cost,
    // plus the items' costs.
    std::uint64_t EstimateVectorCost(VectorCostRecord& record, int& totalVectors);
    // The patch's three voice counters (the voice allocator's).
    void SetVoiceCounters(int first, int second, int third);

    // ----- Storage (control side) -----
    void WriteCommonToMessage(ZarnProtocolMessage::VoiceModelPatchCommon& message);
    void ReadCommonFromMessage(const ZarnProtocolMessage::VoiceModelPatchCommon& message);
    virtual void WriteModulatorsToMessage(ZarnProtocolMessage::VoiceModelPatchCommon& message);
    virtual void ReadModulatorsFromMessage(const ZarnProtocolMessage::VoiceModelPatchCommon& message);
    virtual void WriteOutputToMessage(ZarnProtocolMessage::VoiceModelPatchCommon& message);
    virtual void ReadOutputFromMessage(const ZarnProtocolMessage::VoiceModelPatchCommon& message);

    // ----- Set-up and accessors -----
    // Adds the parameters and zones (see the class comment) and applies the
    // enablement rules.
    virtual void InitializeParameters();
    VoiceModelBase& GetVoiceModel() const { return mModel; }
    ProgramPatchOwner* GetOwner() const { return mOwner; }
    int GetTotalTranspose();
    // The patch's synthesis thread (0 .. 2).
    int GetSynthesisThread() const { return mSynthesisThread.load(std::memory_order_relaxed); }
    void SetSynthesisThread(int thread) { mSynthesisThread.store(thread, std::memory_order_relaxed); }
    // Position in the program's patch list.
    int GetPosition() const { return mPosition; }
    void SetPosition(int position) { mPosition = position; }
    int GetSlot() const { return mSlot.load(std::memory_order_acquire); }
    int GetPatchBlockPhase() const { return mBlockPhase.load(std::memory_order_relaxed); }
    bool IsRequestPending() const { return mRequestPending.load(std::memory_order_acquire); }
    bool IsReleasePending() const { return mReleasePending.load(std::memory_order_acquire); }
    const FixedSynthesisCostAllocationTracker& GetCostTracker() const { return mCostTracker; }

    PanOutput& GetOutput() { return mOutput; }
    IntParameter& GetTranspose() { return mTranspose; }
    BoolParameter& GetDamperControl() { return mDamperControl; }
    BoolParameter& GetEnableHalfDamper() { return mEnableHalfDamper; }
    BoolParameter& GetTriggerOnKeyOff() { return mTriggerOnKeyOff; }
    IntParameter& GetDelay() { return mDelay; }
    SlopedDiscreteRange& GetKeyZone() { return mKeyZone; }
    SlopedDiscreteRange& GetVelocityZone() { return mVelocityZone; }

    // The number of the vector's lanes that hold a voice of the pool.
    static int CountOccupiedLanes(const SoundingVoiceVector& vector) { return vector.CountOccupiedLanes(); }

protected:
    // Takes `count` voice states for `message` from the engine's pool, each
    // with the patch's start settings (the delay in blocks, the key-off
    // trigger) and `channels`, and appends them to `voices`. All or none:
    // when the pool runs out, the states taken are given back and 0 is
    // returned.
    int AcquireVoiceStates(const MidiMessage& message, int count, int channels, VoiceInitialStateList& voices);

    VoicePool* GetVoicePool() const;
    VoiceInitialStatePool* GetVoiceInitialStatePool() const;

private:
    enum class Request : int { FINISH_ACTIVATION = 1 };

    void ApplyEnablement();
    // No blocks of this patch are built in the vector.
    static bool IsIdle(const SoundingVoiceVector& vector) { return vector.GetDspHolder().modelIndex < 0; }
    // The model's sub-rate and audio-rate blocks in the vector's storage
    // (none where the storage is missing or too small), then SetUpVector.
    void BuildBlocks(SoundingVoiceVector& vector);
    // The DSP holder: the model's DSP, held for one block of ramps.
    void AttachVoiceDsp(SoundingVoiceVector& vector);
    // Audio side: one request at a time; false when the ring was full.
    bool PostFinishRequest();
    bool PostRelease();
    // Control side: the slot, the common modulators and the cost go back
    // (once per deactivation).
    void ReleaseResources();
    PatchSlotManager* GetSlotManager() const;

    VoiceModelBase& mModel;
    ProgramPatchOwner* const mOwner;
    PanOutput mOutput;
    IntParameter mTranspose;
    BoolParameter mDamperControl;
    BoolParameter mEnableHalfDamper;
    BoolParameter mTriggerOnKeyOff;
    IntParameter mDelay;
    SlopedDiscreteRange mKeyZone{"Key Zone"};
    SlopedDiscreteRange mVelocityZone{"Velocity Zone"};
    PatchQuickReleaseListener mQuickReleaseListener{*this};
    bool mHasHalfDamper = false;
    bool mHasTriggerOnKeyOff = false;
    bool mApplyingEnablement = false;

    VoiceVectorList mLists[kListCount];
    std::atomic<int> mSynthesisThread{0};
    int mPosition = -1;
    int mVoiceCounters[3] = {0, 0, 0};
    // The idle vector whose blocks a start together has built and whose DSP
    // it attaches after the lanes started.
    SoundingVoiceVector* mBuildingVector = nullptr;

    FixedSynthesisCostAllocationTracker mCostTracker;
    std::atomic<int> mBlockPhase{0};
    std::atomic<int> mSlot{kNoSlot};
    // Control side, under the fixed-cost mutex.
    bool mWaitingForSlot = false;
    std::atomic<bool> mActivationTaskPending{false};
    // Set by the control side when the cost is committed and a slot taken.
    std::atomic<bool> mResourcesGranted{false};
    std::atomic<bool> mRequestPending{false};
    // Set by a deactivation until the control side has given back what the
    // activation held.
    std::atomic<bool> mReleasePending{false};
    std::atomic<bool> mReleasePosted{false};
    std::atomic<bool> mSampleDataReleased{false};
};

} // namespace Quorvane
