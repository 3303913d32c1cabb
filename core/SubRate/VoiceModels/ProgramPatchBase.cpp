/*
 * Runs the common life of a program patch: parameters, activation, notes, voice starts, per-block
 * rendering and storage. Activation reserves cost and a patch slot, then finishes at once or waits
 * while StepActivation asks again from block to block. HandleNote turns a message into voice
 * states, the start methods build parameter blocks and a DSP in a voice's vector, and the three
 * synthesis phases step the patch, render the vectors in mLists and close the block. Atomic flags
 * pass requests and results between the synthesis and control sides, while slot bookkeeping runs
 * under the fixed-cost mutex.
 */
#include "SubRate/VoiceModels/ProgramPatchBase.h"

#include <algorithm>
#include <mutex>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "Parameter/Catalogue/ProgramPatchDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/ProgramPatchOwner.h"
#include "SubRate/VoiceModels/VoiceAudioRateParamsBase.h"
#include "SubRate/VoiceModels/VoiceDspBase.h"
#include "SubRate/VoiceModels/VoiceModelBase.h"
#include "SubRate/VoiceModels/VoiceModelPatchCommon.pb.h"
#include "SubRate/VoiceModels/VoiceSubRateParamsBase.h"

namespace Quorvane {

namespace {

// The gain of one of k layers, 1/sqrt(k) to six significant digits; entry 0
// is 1.
constexpr float kLayerGains[ProgramPatchBase::kMaxLayerCount + 1] = {
    1.0f,      1.0f,     0.707107f, 0.57735f,  0.5f,     0.447214f, 0.408248f, 0.377964f, 0.353553f,
    0.333333f, 0.316228f, 0.301511f, 0.288675f, 0.27735f, 0.267261f, 0.258199f, 0.25f,
};

// The catalogue hands out const descriptors, while the parameter set-up is given mutable pointers.
// The cast passes the catalogue's own object, not a copy, so a write through the result would
// reach other users of that descriptor.
template <class Descriptor>
ParameterDescriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

// Tells the messages whose first data byte is a key number, so that HandleNote transposes these
// and hands others, such as control changes, on as they came. Poly pressure belongs here too, but
// its second byte is a pressure and takes no velocity offset.
bool CarriesKey(std::uint8_t command)
{
    return command == MidiMessage::kNoteOn || command == MidiMessage::kNoteOff || command == MidiMessage::kPolyPressure;
}

// The lowered velocity of the velocity offset: e - d when d < e, else 1.
std::uint8_t Lowered(int velocity, int offset)
{
    // The floor of 1 keeps the result above 0, which GetNoteZoneGain would read as 64 in a
    // note-on. Velocity 100 with offset 12 gives 88, and velocity 5 with offset 8 gives 1.
    const int lowered = offset < velocity ? velocity - offset : 1;
    return static_cast<std::uint8_t>(lowered > 127 ? 127 : lowered);
}

} // namespace

// The owner may be null. The modulation context is then null too, and the methods below test
// mOwner before they use it, falling back to neutral values such as a transpose of 0.
ProgramPatchBase::ProgramPatchBase(VoiceModelBase& model, ProgramPatchOwner* owner, bool withRandomPan)
    : ServerObject("Object")
    , DynamicModulatorOwner<CommonModulatorList>(owner ? owner->GetModulationContext() : nullptr,
                                                 "Modulation Source Patch", "Modulation Target Patch", 575, 702,
                                                 "Patch")
    , mModel(model)
    , mOwner(owner)
    , mOutput("Output", withRandomPan)
    , mCostTracker(GetContext().GetSystemCost())
{
}

ProgramPatchBase::~ProgramPatchBase()
{
    // The listener was added only if InitializeParameters found trigger support, so its removal
    // hangs on the same stored flag.
    if (mHasTriggerOnKeyOff)
        mTriggerOnKeyOff.RemoveListener(&mQuickReleaseListener);
    // Voices still placed in the patch's vectors end with it.
    if (VoicePool* pool = GetVoicePool()) {
        for (VoiceVectorList& list : mLists) {
            // The first vector is read anew each time round, because freeing its last voice takes
            // it off the list. A vector that is still first afterwards, for instance one without
            // voices, is removed by hand, or the loop would not end.
            while (SoundingVoiceVector* vector = list.GetFirst()) {
                for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane)
                    if (Voice* voice = vector->GetVoice(lane))
                        pool->FreeVoice(*voice);
                if (list.GetFirst() == vector)
                    list.Remove(vector);
            }
        }
    }
    if (GetActivationState() != OFF) {
        // ReleaseResources returns at once unless the pending flag is set, so a patch destroyed
        // while active or waiting raises it here to give back slot, modulators and cost. A release
        // still pending from an earlier Deactivate is carried out by the same call.
        SetActivationState(OFF);
        mReleasePending.store(true, std::memory_order_release);
    }
    ReleaseResources();
}

// ----- Set-up -----

void ProgramPatchBase::InitializeParameters()
{
    const ProgramPatchDescriptors& patch = GetProgramPatchDescriptors();
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    ParameterDescriptor* const boolean = Writable(shared.boolNonModulatable);
    const ParameterValue zero(std::int32_t{0});
    AddParameter(&mTranspose, "Transpose", Writable(patch.pitchTranspose), zero, 1);
    AddParameter(&mDamperControl, "Damper Control", boolean, zero, 1);
    // The answers about optional parameters are kept in flags, because the destructor, the note
    // code and the storage methods must later agree on whether the parameter was added.
    mHasHalfDamper = SupportsHalfDamper();
    if (mHasHalfDamper)
        AddParameter(&mEnableHalfDamper, "Enable Half-Damper", boolean,
                     ParameterValue(std::int32_t{GetHalfDamperDefault() != 0 ? 1 : 0}), 1);
    mHasTriggerOnKeyOff = SupportsTriggerOnKeyOff();
    if (mHasTriggerOnKeyOff) {
        AddParameter(&mTriggerOnKeyOff, "Trigger on Key Off", boolean, zero, 1);
        mTriggerOnKeyOff.AddListener(&mQuickReleaseListener);
    }
    AddParameter(&mDelay, "Delay", Writable(patch.patchDelayTime), zero, 1);
    mKeyZone.AddValueParameters("Bottom Key", "Top Key", Writable(shared.nonModulatableMidiKey), "Bottom Fade Range",
                                "Top Fade Range", "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type",
                                "Top Curve Type", Writable(patch.keyFadeRange), false, Writable(patch.keyFadeRange));
    AddChildObject(&mKeyZone);
    mVelocityZone.AddValueParameters("Bottom Velocity", "Top Velocity", Writable(shared.nonModulatableVelocity),
                                     "Bottom Fade Range", "Top Fade Range", "Bottom Fade Start", "Top Fade Start",
                                     "Bottom Curve Type", "Top Curve Type", Writable(patch.velocityFadeRange), false,
                                     Writable(patch.velocityFadeRange));
    AddChildObject(&mVelocityZone);
    AddChildObject(&GetModulators());
    ApplyEnablement();
}

// Keeps two modes apart: with key-off triggering on, delay and damper control are disabled, and
// with damper control on, the key-off trigger is disabled.
void ProgramPatchBase::ApplyEnablement()
{
    // Should SetEnabled report a change back through HandleChildValueChanged, the nested call
    // stops here instead of recursing.
    if (mApplyingEnablement)
        return;
    mApplyingEnablement = true;
    const bool keyOffTrigger = mHasTriggerOnKeyOff && mTriggerOnKeyOff.IsOn();
    mDelay.SetEnabled(!keyOffTrigger);
    mDamperControl.SetEnabled(!keyOffTrigger);
    if (mHasTriggerOnKeyOff)
        mTriggerOnKeyOff.SetEnabled(!mDamperControl.IsOn());
    mApplyingEnablement = false;
}

void ProgramPatchBase::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ServerObject::HandleChildValueChanged(child, changeType);
    if (child == &mDamperControl || child == &mTriggerOnKeyOff)
        ApplyEnablement();
}

int ProgramPatchBase::GetTotalTranspose()
{
    return mTranspose.GetIntValue() + (mOwner ? mOwner->GetTranspose() : 0);
}

// EstimateVectorCost adds the first two counters and subtracts the third, so the order of the
// arguments matters.
void ProgramPatchBase::SetVoiceCounters(int first, int second, int third)
{
    mVoiceCounters[0] = first;
    mVoiceCounters[1] = second;
    mVoiceCounters[2] = third;
}

VoicePool* ProgramPatchBase::GetVoicePool() const
{
    return GetContext().GetComponent<VoicePool>();
}

VoiceInitialStatePool* ProgramPatchBase::GetVoiceInitialStatePool() const
{
    return GetContext().GetComponent<VoiceInitialStatePool>();
}

PatchSlotManager* ProgramPatchBase::GetSlotManager() const
{
    return GetContext().GetComponent<PatchSlotManager>();
}

// ----- Voices (sub-rate pass) -----

void ProgramPatchBase::BuildBlocks(SoundingVoiceVector& vector)
{
    const VoiceBlockSizes sizes = mModel.GetBlockSizes();
    const SoundingVoiceVector::Storage& storage = vector.GetStorage();
    const int index = std::max(mModel.GetRegistryIndex(), 0);
    VoiceSubRateParamsBase* subRate = nullptr;
    // Each block is created inside the vector's own storage, and only if it fits the size there.
    // One that does not fit stays null and is recorded as null, so code that reads the blocks has
    // to test them, as CopyLane does.
    if (storage.subRate && sizes.subRate <= storage.subRateSize)
        subRate = mModel.CreateSubRateParams(storage.subRate);
    if (subRate)
        subRate->SetModelIndex(index);
    VoiceAudioRateParamsBase* audioRate = nullptr;
    if (storage.audioRate && sizes.audioRate <= storage.audioRateSize)
        audioRate = mModel.CreateAudioRateParams(storage.audioRate);
    if (audioRate)
        audioRate->SetModelIndex(index);
    vector.SetBlocks(subRate, audioRate, index);
    SetUpVector(vector);
}

void ProgramPatchBase::AttachVoiceDsp(SoundingVoiceVector& vector)
{
    const VoiceBlockSizes sizes = mModel.GetBlockSizes();
    const SoundingVoiceVector::Storage& storage = vector.GetStorage();
    SoundingVoiceVector::DspHolder& holder = vector.GetDspHolder();
    VoiceDspBase* dsp = nullptr;
    if (storage.dsp && sizes.dsp <= storage.dspSize)
        dsp = mModel.CreateDsp(storage.dsp);
    holder.dsp = dsp;
    holder.modelIndex = std::max(mModel.GetRegistryIndex(), 0);
    // One block of ramps from the vector's stamp on.
    if (dsp) {
        holder.holdCount = 1;
        holder.lastSeenStamp = vector.GetStamp() - 1;
    }
}

void ProgramPatchBase::StartVoice(Voice& voice)
{
    SoundingVoiceVector* vector = voice.GetVector();
    if (!vector)
        return;
    // An idle vector's block link was reset by the pool (the engine marks
    // the lane active before the patch is called, so the active mask cannot
    // tell).
    const bool idle = IsIdle(*vector);
    // The answer is taken once, before BuildBlocks sets the link it depends on, because the DSP
    // step after the voice start needs it as well.
    if (idle)
        BuildBlocks(*vector);
    StartPatchVoice(voice);
    if (idle)
        AttachVoiceDsp(*vector);
    // Without a DSP the lane start is skipped, but the owner is still told of the voice.
    if (void* dsp = vector->GetDspHolder().dsp)
        static_cast<VoiceDspBase*>(dsp)->StartLanes(*vector, 1u << (voice.GetVectorLane() & 3));
    if (mOwner)
        mOwner->OnVoiceStarted(voice);
}

void ProgramPatchBase::StartPatchVoice(Voice& voice)
{
    PrepareVoice(voice);
    StartLane(voice);
}

// First half of a batched start. The first voice on an idle vector builds the blocks and records
// the vector, so that later voices of the batch do not build them again over lanes already
// prepared. The DSP is left to StartVoiceLanes. Since one vector is remembered at a time, a
// vector's voices have to be begun and started before the next idle vector is begun.
void ProgramPatchBase::BeginVoiceStart(Voice& voice)
{
    SoundingVoiceVector* vector = voice.GetVector();
    if (!vector)
        return;
    if (IsIdle(*vector) && vector != mBuildingVector) {
        BuildBlocks(*vector);
        mBuildingVector = vector;
    }
    BeginPatchVoice(voice);
}

void ProgramPatchBase::BeginPatchVoice(Voice& voice)
{
    PrepareVoice(voice);
    BeginLane(voice);
}

// Second half of a batched start, for voices that have been through BeginVoiceStart. The vector is
// taken from the first voice, so the voices passed in one call must share it. An empty batch does
// nothing.
void ProgramPatchBase::StartVoiceLanes(Voice* const* voices, int count)
{
    SoundingVoiceVector* vector = count > 0 ? voices[0]->GetVector() : nullptr;
    if (!vector)
        return;
    StartLanes(voices, count);
    if (vector == mBuildingVector) {
        AttachVoiceDsp(*vector);
        mBuildingVector = nullptr;
    }
    // One DSP lane start for all the vector's starting lanes: each lane's
    // start reads and writes that lane only.
    if (void* dsp = vector->GetDspHolder().dsp) {
        // Voices in lanes 1 and 3 give 0b0010 | 0b1000 = 0b1010.
        std::uint32_t lanes = 0;
        for (int i = 0; i < count; ++i)
            lanes |= 1u << (voices[i]->GetVectorLane() & 3);
        static_cast<VoiceDspBase*>(dsp)->StartLanes(*vector, lanes);
    }
    if (mOwner)
        for (int i = 0; i < count; ++i)
            mOwner->OnVoiceStarted(*voices[i]);
}

void ProgramPatchBase::CopyLane(SoundingVoiceVector& target, int targetLane, SoundingVoiceVector& source,
                                int sourceLane)
{
    // An idle target has nothing to copy into yet, so its blocks and DSP are built first. Each of
    // the three parts is then copied only when both vectors have it.
    if (IsIdle(target)) {
        BuildBlocks(target);
        AttachVoiceDsp(target);
    }
    auto* toSubRate = static_cast<VoiceSubRateParamsBase*>(target.GetSubRateBlock());
    auto* fromSubRate = static_cast<const VoiceSubRateParamsBase*>(source.GetSubRateBlock());
    if (toSubRate && fromSubRate)
        toSubRate->CopyLane(targetLane, sourceLane, *fromSubRate);
    auto* toAudioRate = static_cast<VoiceAudioRateParamsBase*>(target.GetAudioRateBlock());
    auto* fromAudioRate = static_cast<const VoiceAudioRateParamsBase*>(source.GetAudioRateBlock());
    if (toAudioRate && fromAudioRate)
        toAudioRate->CopyLane(targetLane, sourceLane, *fromAudioRate);
    auto* toDsp = static_cast<VoiceDspBase*>(target.GetDspHolder().dsp);
    auto* fromDsp = static_cast<const VoiceDspBase*>(source.GetDspHolder().dsp);
    if (toDsp && fromDsp)
        toDsp->CopyLane(targetLane, sourceLane, *fromDsp);
}

bool ProgramPatchBase::IsReadyToStartVoices()
{
    const ActivationState state = GetActivationState();
    return state == RUNNING || state == DEACTIVATION_PENDING;
}

// ----- Costs -----

std::uint32_t ProgramPatchBase::GetVoiceVectorCost()
{
    return mModel.GetVoiceVectorCost();
}

// Adds the patch's own tracked amount to that of each occupied modulator slot and returns the sum
// as the second number; the first is 0.
std::pair<std::uint32_t, std::uint32_t> ProgramPatchBase::GetTotalFixedCost()
{
    std::uint32_t synthesis = mCostTracker.GetAmount();
    CommonModulatorList& modulators = GetModulators();
    for (int i = 0; i < modulators.GetSlotCount(); ++i)
        if (const DynamicCommonModulator* slot = modulators.GetTypedSlot(i))
            synthesis += slot->GetCostTracker().GetAmount();
    return {0u, synthesis};
}

std::uint64_t ProgramPatchBase::EstimateVectorCost(VectorCostRecord& record, int& totalVectors)
{
    std::uint64_t sum = 0;
    for (int i = 0; i < record.itemCount && record.itemCosts; ++i)
        sum += record.itemCosts[i];
    // C++ keeps the sign of the dividend, as the rule asks.
    const int held = (mVoiceCounters[0] + mVoiceCounters[1] - mVoiceCounters[2]) % 4;
    // With counters 5, 2 and 1 the remainder is 6 % 4 = 2, so a record asking for 7 voices comes
    // to 5, and (5 + 3) >> 2 rounds that up to 2 vectors. When nothing is needed, record.vectors
    // and totalVectors keep the values they came with.
    const int needed = record.voicesNeeded - held;
    if (needed <= 0)
        return sum;
    const int vectors = (needed + 3) >> 2;
    record.vectors = vectors;
    totalVectors += vectors;
    return sum + static_cast<std::uint64_t>(GetVoiceVectorCost()) * static_cast<std::uint64_t>(vectors);
}

// ----- Activation -----

void ProgramPatchBase::Activate(bool force, bool wait)
{
    // What an earlier deactivation on the audio side left to give back.
    ReleaseResources();
    // A patch that is waiting or running already holds its reservation and its place in the slot
    // counts; going on would take them a second time.
    if (GetActivationState() != OFF)
        return;
    PatchSlotManager* slots = GetSlotManager();
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        bool pending = false;
        // The reservation comes first, so a patch whose cost does not fit leaves before it has
        // touched modulators or slot counts. TryFinishActivation commits it later.
        if (!mCostTracker.Reserve(mModel.GetPatchFixedCost(), pending)) {
            DelayedActivationBase::ReportActivationFailure(nullptr, kCostFailureMessage);
            return;
        }
    }
    const ModulationSourceData* channelData = mOwner ? mOwner->GetChannelData() : nullptr;
    if (channelData && !GetModulators().ActivateModulators(channelData)) {
        // Nothing of the activation stays held.
        GetModulators().DeactivateModulators();
        mCostTracker.Release();
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        if (slots) {
            const int room = PatchSlotManager::kSlotCount - slots->GetUsedCount();
            // With 7 slots used and nobody waiting there is room for 1, so the owner is not asked
            // and the patch may finish at once. With 8 used and no release pending the test reads
            // 0 >= 0 + 0 and the owner is asked for one. Unless that frees a slot straight away, 1
            // waiting patch against 0 free slots makes this one wait.
            if (slots->GetWaitingCount() >= room + slots->GetPendingReleaseCount() && mOwner)
                mOwner->FreeFixedCost(0, 0, 1);
            slots->AddWaiting();
            mWaitingForSlot = true;
            if (slots->GetWaitingCount() > PatchSlotManager::kSlotCount - slots->GetUsedCount())
                wait = true;
        } else {
            // Without a slot manager there is no slot to allocate, so finishing at once is ruled
            // out.
            wait = true;
        }
    }
    if (NeedsActivationTask()) {
        // Queued without allocating, so that a track's activation in the
        // sub-rate pass can start the patch too; a task that finds no room
        // does not hold the patch back.
        mActivationTaskPending.store(true, std::memory_order_release);
        void* trackData = mOwner ? mOwner->GetTrackDataArea() : nullptr;
        // The pending flag goes up before the post. Raised afterwards, it could overwrite the
        // clearing by a task that had already run, and IsReadyToActivate would go on returning
        // false.
        const bool posted = GetContext().GetSubrateTaskQueue().PostFromAudio(GetID(), [this, trackData, force] {
            PrepareForActivation(trackData, force);
            mActivationTaskPending.store(false, std::memory_order_release);
        });
        if (!posted)
            mActivationTaskPending.store(false, std::memory_order_release);
        // The preparation runs later on the sub-rate queue, so the patch takes the waiting path
        // even if slot and cost are free now.
        wait = true;
    }
    SubrateTransactionFifo& fifo = GetContext().GetSubrateTransactionFifo();
    // A failed attempt falls through to the waiting path and keeps whatever part it obtained.
    if (!wait && TryFinishActivation()) {
        fifo.ExecuteAndWait([this] {
            SetActivationState(RUNNING);
            OnActivationComplete();
            if (GetDeactivateAfterActivation())
                Deactivate();
        });
        // If the transaction ended in Deactivate, a release is pending and is carried out here;
        // otherwise this returns at once.
        ReleaseResources();
        return;
    }
    fifo.ExecuteAndWait([this] {
        SetActivationState(WAITING_FOR_RESOURCES);
        // StepActivation sends its first finish request once this stamp is reached, and moves the
        // stamp on with each request.
        SetActivationStamp(GetContext().GetBlockCount() + 2);
    });
}

// Commits the reserved cost and takes a slot, and keeps either part when the other fails. A later
// attempt then seeks just what is missing: a committed cost is not committed again and a held slot
// is not allocated twice. The outcome is published in mResourcesGranted, which IsReadyToActivate
// reads without taking the mutex.
bool ProgramPatchBase::TryFinishActivation()
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    const bool committed =
        mCostTracker.GetState() == FixedCostAllocationTrackerBase::State::COMMITTED || mCostTracker.Commit();
    if (mSlot.load(std::memory_order_relaxed) < 0) {
        PatchSlotManager* slots = GetSlotManager();
        const int slot = slots ? slots->Allocate() : kNoSlot;
        if (slot == kNoSlot) {
            mResourcesGranted.store(false, std::memory_order_release);
            return false;
        }
        // The waiting count goes down under the same lock that allocated the slot, so other
        // activations do not see this patch both as waiting and as holding a slot.
        if (mWaitingForSlot)
            slots->RemoveWaiting();
        mWaitingForSlot = false;
        mSlot.store(slot, std::memory_order_release);
    }
    mResourcesGranted.store(committed, std::memory_order_release);
    return committed;
}

bool ProgramPatchBase::IsReadyToActivate()
{
    if (mActivationTaskPending.load(std::memory_order_acquire))
        return false;
    return mResourcesGranted.load(std::memory_order_acquire);
}

void ProgramPatchBase::OnActivationComplete()
{
    // The phase noted here decides in which blocks StepActivation runs ProcessBlockHook.
    mBlockPhase.store(mModel.GetBlockPhase(), std::memory_order_relaxed);
    OnActivated();
    ResetPortamento();
    AfterActivation();
}

// Turns the patch off but leaves its resources to a queued ReleaseResources, since this can run in
// the synthesis pass, where the mutex should not be taken. The clean-up task is posted only for a
// patch that had reached RUNNING; one still waiting just gives its resources back.
void ProgramPatchBase::Deactivate()
{
    const ActivationState state = GetActivationState();
    BeforeDeactivation();
    SubrateTaskQueue& tasks = GetContext().GetSubrateTaskQueue();
    if (NeedsActivationTask() && (state == RUNNING || state == DEACTIVATION_PENDING))
        tasks.PostFromAudio(GetID(), [this] { CleanUpAfterDeactivation(); });
    OnDeactivating();
    mResourcesGranted.store(false, std::memory_order_release);
    // Both flags are written before PostRelease, which stores its own result in mReleasePosted. If
    // the queue has no room, pending without posted is what tells StepActivation to try again.
    mReleasePending.store(true, std::memory_order_release);
    mReleasePosted.store(false, std::memory_order_release);
    SetActivationState(OFF);
    SetDeactivateAfterActivation(false);
    PostRelease();
}

bool ProgramPatchBase::PostRelease()
{
    const bool posted = GetContext().GetSubrateTaskQueue().PostFromAudio(GetID(), [this] { ReleaseResources(); });
    mReleasePosted.store(posted, std::memory_order_release);
    return posted;
}

bool ProgramPatchBase::PostFinishRequest()
{
    // Raised before the post so that StepActivation does not queue a second request while one is
    // under way. The task clears it when done, and a failed post clears it here, or no further
    // request would be sent.
    mRequestPending.store(true, std::memory_order_release);
    const bool posted = GetContext().GetSubrateTaskQueue().PostFromAudio(GetID(), [this] {
        TryFinishActivation();
        mRequestPending.store(false, std::memory_order_release);
    });
    if (!posted)
        mRequestPending.store(false, std::memory_order_release);
    return posted;
}

void ProgramPatchBase::DeactivateAndRelease()
{
    // The state is tested inside the transaction, right where Deactivate acts on it, and not on
    // the caller's side, where it could change before the transaction runs.
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] {
        if (GetActivationState() != OFF)
            Deactivate();
    });
    // On an audio thread the release that Deactivate queued gives the
    // resources back on the control side.
    if (!GetContext().GetSubrateTaskQueue().IsAudioPostThread())
        ReleaseResources();
}

void ProgramPatchBase::ReleaseResources()
{
    // The exchange lets one caller do the work when the queued task, Activate and
    // DeactivateAndRelease come for the same deactivation; the others return here.
    if (!mReleasePending.exchange(false, std::memory_order_acq_rel))
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        if (PatchSlotManager* slots = GetSlotManager()) {
            const int slot = mSlot.load(std::memory_order_relaxed);
            if (slot >= 0 && slots->IsUsed(slot)) {
                slots->Free(slot);
                if (slots->GetPendingReleaseCount() > 0)
                    slots->RemovePendingRelease();
            }
            // A patch that never got its slot is still counted as waiting. Leaving it in the count
            // would make later activations ask their owner for room they do not need.
            if (mWaitingForSlot) {
                if (slots->GetPendingReleaseCount() > 0)
                    slots->RemovePendingRelease();
                slots->RemoveWaiting();
            }
        }
        mSlot.store(kNoSlot, std::memory_order_release);
        mWaitingForSlot = false;
    }
    GetModulators().DeactivateModulators();
    mCostTracker.Release();
}

void ProgramPatchBase::StepActivation(int threadIndex)
{
    if (threadIndex != GetSynthesisThread())
        return;
    // This comes before the state switch because a patch whose release could not be queued is
    // already OFF.
    if (mReleasePending.load(std::memory_order_acquire) && !mReleasePosted.load(std::memory_order_acquire))
        PostRelease();
    const std::uint32_t block = GetContext().GetBlockCount();
    switch (GetActivationState()) {
    case WAITING_FOR_RESOURCES:
        if (IsReadyToActivate()) {
            SetActivationState(RUNNING);
            OnActivationComplete();
            if (GetDeactivateAfterActivation())
                Deactivate();
        } else if (!mActivationTaskPending.load(std::memory_order_acquire) &&
                   !mRequestPending.load(std::memory_order_acquire) && IsStampReached(block)) {
            // A request goes out only when neither the preparation task nor an earlier request is
            // under way. Moving the stamp to the next block limits the patch to one request per
            // block.
            PostFinishRequest();
            SetActivationStamp(block + 1);
        }
        break;
    case DEACTIVATION_PENDING:
        // The signed difference stays right when the block counter wraps: stamp 0xFFFFFFFF and
        // block 0 give 1, so the patch is deactivated.
        if (static_cast<std::int32_t>(block - GetActivationStamp()) >= 1)
            Deactivate();
        break;
    case OFF:
    case RUNNING:
        break;
    }
    // The state is read again because the switch may just have changed it. A patch that became
    // RUNNING is processed in this same block, and one that was turned off is left out.
    const ActivationState state = GetActivationState();
    if (state != RUNNING && state != DEACTIVATION_PENDING)
        return;
    GetModulators().ProcessSubRate();
    // A divider of 0 switches the hook off. Otherwise it runs in the blocks where the model's
    // phase equals the one stored at activation.
    if (mModel.GetBlockDivider() != 0 && mModel.GetBlockPhase() == mBlockPhase.load(std::memory_order_relaxed))
        ProcessBlockHook();
}

// ----- Notes -----

float ProgramPatchBase::GetNoteZoneGain(const MidiMessage& message, int layerCount)
{
    const std::uint8_t command = message.GetCommand();
    const int key = message.GetData1();
    int velocity = 0;
    // A note-on with velocity 0 is weighed as velocity 64, while a note-off keeps its 0. Messages
    // of other kinds are looked up with 0.
    if (command == MidiMessage::kNoteOn)
        velocity = message.GetData2() != 0 ? message.GetData2() : 64;
    else if (command == MidiMessage::kNoteOff)
        velocity = message.GetData2();
    // Counts beyond the table are clamped, so 20 layers use entry 16, a gain of 0.25.
    const int layers = std::clamp(layerCount, 0, kMaxLayerCount);
    float gain = mKeyZone.GetValueAt(key) * mVelocityZone.GetValueAt(velocity) * kLayerGains[layers];
    // The owner's key zone is looked up with its octave shift taken out again: key 60 with a shift
    // of 1 is read as 48.
    if (mOwner)
        gain *= mOwner->GetKeyZoneValue(key - 12 * mOwner->GetOctaveShift()) * mOwner->GetVelocityZoneValue(velocity);
    return gain;
}

void ProgramPatchBase::HandleNote(const MidiMessage& message, int layerCount, VoiceInitialStateList& voices)
{
    if (message.IsChannelMessage() && message.GetChannel() >= mModel.GetMidiChannelCount())
        return;
    // The zones see the message as it arrived, before transposition and velocity offset. A gain of
    // 0 starts nothing, since the key or velocity lies outside a zone.
    const float gain = GetNoteZoneGain(message, layerCount);
    if (gain == 0.0f)
        return;
    const std::uint8_t command = message.GetCommand();
    if (!CarriesKey(command)) {
        // The old tail marks where the new states begin, so that the loop sets the gain of those
        // StartNote appends and leaves earlier entries alone. With an empty list it begins at the
        // first state. This relies on StartNote adding at the end, as AcquireVoiceStates does.
        VoiceInitialState* last = voices.GetLast();
        StartNote(message, voices);
        for (VoiceInitialState* s = last ? VoiceInitialStateList::GetNext(last) : voices.GetFirst(); s;
             s = VoiceInitialStateList::GetNext(s))
            s->zoneGain = gain;
        return;
    }
    // Transposed keys stop at the ends of the MIDI range: key 120 with a transpose of 12 becomes
    // 127, not 132.
    const int key = std::clamp(message.GetData1() + GetTotalTranspose(), 0, 127);
    int velocity = message.GetData2();
    if (!SkipsVelocityOffset() && (command == MidiMessage::kNoteOn || command == MidiMessage::kNoteOff)) {
        const int value = mOwner ? mOwner->GetVelocityOffsetValue() : 0;
        if (value >= 64) {
            // Values from 64 to 127 map to offsets 8 to 15: 64 gives 7 >> 6 = 0 and so 8, 100
            // gives 259 >> 6 = 4 and so 12, and 127 gives 448 >> 6 = 7 and so 15. Lower values
            // leave the velocity as it is.
            const int offset = ((value * 7 - 441) >> 6) + 8;
            // A note-on with velocity 0 is lowered from 64, in line with GetNoteZoneGain, so
            // offset 8 gives 56. A note-off with velocity 0 goes through Lowered and becomes 1.
            if (command == MidiMessage::kNoteOn && velocity == 0)
                velocity = 64 - offset;
            else
                velocity = Lowered(velocity, offset);
        }
    }
    const MidiMessage transposed(message.GetStatus(), static_cast<std::uint8_t>(key),
                                 static_cast<std::uint8_t>(velocity));
    VoiceInitialState* last = voices.GetLast();
    StartNote(transposed, voices);
    for (VoiceInitialState* s = last ? VoiceInitialStateList::GetNext(last) : voices.GetFirst(); s;
         s = VoiceInitialStateList::GetNext(s))
        s->zoneGain = gain;
}

// Takes all the states asked for or none, and returns count or 0. They are gathered in a list of
// their own, so a failure part of the way gives them back to the pool and leaves the caller's list
// untouched.
int ProgramPatchBase::AcquireVoiceStates(const MidiMessage& message, int count, int channels,
                                         VoiceInitialStateList& voices)
{
    VoiceInitialStatePool* pool = GetVoiceInitialStatePool();
    if (!pool || count <= 0 || pool->GetFreeCount() < static_cast<std::size_t>(count))
        return 0;
    const bool onKeyOff = mHasTriggerOnKeyOff && mTriggerOnKeyOff.IsOn();
    VoiceInitialStateList taken;
    for (int i = 0; i < count; ++i) {
        VoiceInitialState* state = pool->Acquire(this, message, channels);
        if (!state) {
            while (VoiceInitialState* back = taken.PopFront())
                pool->Release(back);
            return 0;
        }
        state->startMode = onKeyOff ? VoiceStartMode::ON_KEY_OFF : VoiceStartMode::ON_KEY_ON;
        // Voices triggered by key-off start without delay, matching the disabled delay parameter.
        // The lower bound of 0 keeps a negative value from turning into a huge unsigned delay.
        state->delayBlocks = onKeyOff ? 0u : static_cast<std::uint32_t>(std::max(mDelay.GetIntValue(), 0));
        taken.PushBack(state);
    }
    while (VoiceInitialState* state = taken.PopFront())
        voices.PushBack(state);
    return count;
}

// ----- Per-block steps -----

void ProgramPatchBase::RenderList(int threadIndex)
{
    if (threadIndex < 0 || threadIndex >= kListCount)
        return;
    const VoiceRenderTarget target{mOwner ? mOwner->GetVoiceOutputBuses() : nullptr, threadIndex,
                                   GetContext().GetBlockCount()};
    VoiceVectorList& list = mLists[threadIndex];
    // The rendering vectors in list order, each run of vectors of one voice
    // model handed to the first one's DSP at once (a DSP may render several
    // side by side). A vector's block touches no other vector's lanes or
    // DSP, so the run can be gathered before any of it renders.
    constexpr int kRunCapacity = 32;
    SoundingVoiceVector* run[kRunCapacity];
    int count = 0;
    const auto flush = [&] {
        if (count > 0)
            static_cast<VoiceDspBase*>(run[0]->GetDspHolder().dsp)->ProcessBlocks(run, count, target);
        count = 0;
    };
    for (SoundingVoiceVector* vector = list.GetFirst(); vector; vector = VoiceVectorList::GetNext(vector)) {
        if (vector->GetActiveMask() == 0 || vector->GetDspHolder().dsp == nullptr)
            continue;
        // A run ends when it is full or the model changes: 40 vectors of one model go out as 32
        // and 8, and models A, A, B, A make three calls. Vectors skipped above do not break a run.
        if (count == kRunCapacity ||
            (count > 0 && run[0]->GetDspHolder().modelIndex != vector->GetDspHolder().modelIndex))
            flush();
        run[count++] = vector;
    }
    // The last run has no following vector to push it out, so it is handed over here.
    flush();
}

// Answers for the lanes named in laneBits, one bit each, and passes over lanes without a voice.
// With laneBits 0b0111 and only lane 1 finished, the result is 0b0010.
std::uint32_t ProgramPatchBase::GetFinishedLanes(const SoundingVoiceVector& vector, std::uint32_t laneBits)
{
    std::uint32_t finished = 0;
    for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane) {
        const Voice* voice = vector.GetVoice(lane);
        if (((laneBits >> lane) & 1u) != 0 && voice != nullptr && IsLaneFinished(*voice))
            finished |= 1u << lane;
    }
    return finished;
}

void ProgramPatchBase::ReleaseFinishedLanes()
{
    const ActivationState state = GetActivationState();
    if (state != RUNNING && state != DEACTIVATION_PENDING)
        return;
    VoicePool* pool = GetVoicePool();
    if (!pool)
        return;
    const std::uint32_t block = GetContext().GetBlockCount();
    bool sounding = false;
    for (VoiceVectorList& list : mLists) {
        SoundingVoiceVector* vector = list.GetFirst();
        while (vector) {
            // Freeing the last voice hands the vector back to the pool.
            SoundingVoiceVector* next = VoiceVectorList::GetNext(vector);
            // The lanes of started voices: a lane is active from its voice's
            // start until the voice is freed (Voice::Start marks it and
            // moves the voice to STARTED in one call; a moved voice takes
            // its bit along), so the vector's mask answers without a read
            // of each voice. Silenced voices (running flag cleared) wait
            // here to be freed too.
            std::uint32_t started = 0;
            for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane)
                if (vector->GetVoice(lane) != nullptr)
                    started |= 1u << lane;
            started &= vector->GetActiveMask();
            // Every lane is tested before the first voice is freed.
            const std::uint32_t finished = started != 0 ? GetFinishedLanes(*vector, started) & started : 0;
            for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane)
                if (((finished >> lane) & 1u) != 0)
                    pool->FreeVoice(*vector->GetVoice(lane));
            // If all started lanes have finished, the vector may already be back in the pool and
            // must not be touched again. If some still sound, it gets the current block as its
            // stamp.
            if (finished != started) {
                vector->SetStamp(block);
                sounding = true;
            }
            vector = next;
        }
    }
    // Compaction waits until the walk is over, because moving voices between vectors would upset
    // the next pointers, and it is skipped when no started voice is left sounding.
    if (sounding)
        CompactVoiceVectors();
}

void ProgramPatchBase::CompactVoiceVectors()
{
    VoicePool* pool = GetVoicePool();
    if (!pool)
        return;
    for (VoiceVectorList& list : mLists)
        pool->CompactVoiceVectors(list);
}

// Called by the quick-release listener inside a sub-rate transaction. The owner's allocator does
// the release; without an owner or an allocator, or when the patch is not running, nothing
// happens.
void ProgramPatchBase::QuickReleaseVoices()
{
    const ActivationState state = GetActivationState();
    if (state != RUNNING && state != DEACTIVATION_PENDING)
        return;
    if (TimbreVoiceAllocator* allocator = mOwner ? mOwner->GetVoiceAllocator() : nullptr)
        allocator->QuickReleasePatch(this);
}

// Ends each voice according to how far it has come: one not yet started is freed, a started one
// gets a normal release, and one past that state is silenced. The key is marked as released in all
// three cases.
void ProgramPatchBase::ReleaseAllVoices()
{
    VoicePool* pool = GetVoicePool();
    const std::uint32_t block = GetContext().GetBlockCount();
    for (VoiceVectorList& list : mLists) {
        SoundingVoiceVector* vector = list.GetFirst();
        while (vector) {
            // Freeing the last voice hands the vector back to the pool.
            SoundingVoiceVector* next = VoiceVectorList::GetNext(vector);
            for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane) {
                Voice* voice = vector->GetVoice(lane);
                if (!voice)
                    continue;
                const VoiceState state = voice->GetState();
                voice->SetKeyReleased(true);
                if (state < VoiceState::STARTED) {
                    if (pool)
                        pool->FreeVoice(*voice);
                } else if (state == VoiceState::STARTED) {
                    voice->Release(0, block);
                } else {
                    voice->Silence(block);
                }
            }
            vector = next;
        }
    }
}

// ----- The sounding track's per-block steps -----

void ProgramPatchBase::ProcessBeforeEvents()
{
    ReleaseFinishedLanes();
}

void ProgramPatchBase::ProcessAfterSubRate()
{
    ProcessPostSubRate();
}

// Runs on the patch's synthesis thread alone, so activation steps and common modulators advance
// once per block, before the voices are computed in phase 2.
void ProgramPatchBase::RunSynthesisPhase1(int thread)
{
    if (thread != GetSynthesisThread())
        return;
    StepActivation(thread);
    EndSubRateUpdate();
}

void ProgramPatchBase::RunSynthesisPhase2(int thread)
{
    if (thread < 0 || thread >= kListCount)
        return;
    // Each thread works on the list with its own index, so threads do not share vectors in this
    // phase. Modulators run before the sub-rate pass, and both before rendering.
    VoiceVectorList& list = mLists[thread];
    if (list.GetFirst() == nullptr)
        return;
    // While the sample data is released, the modulator and sub-rate passes are skipped, but
    // RenderList still runs.
    if (!IsSampleDataReleased()) {
        ProcessVoiceModulators(list);
        ProcessSubRate(list);
    }
    RenderList(thread);
}

void ProgramPatchBase::RunSynthesisPhase3(int thread)
{
    if (thread != GetSynthesisThread())
        return;
    CloseBlock();
}

// ----- Sample data -----

void ProgramPatchBase::ReleaseSampleData()
{
    // The flag goes up before the hook runs, so a phase 2 that starts from then on already skips
    // the voice passes. A second call finds it set and does nothing.
    if (mSampleDataReleased.exchange(true, std::memory_order_acq_rel))
        return;
    OnReleaseSampleData();
}

void ProgramPatchBase::RetakeSampleData()
{
    if (!mSampleDataReleased.load(std::memory_order_acquire))
        return;
    // The data is taken back before the flag is cleared; the other way round, phase 2 could start
    // its voice passes too early.
    OnRetakeSampleData();
    mSampleDataReleased.store(false, std::memory_order_release);
}

// ----- Storage -----

void ProgramPatchBase::WriteModulatorsToMessage(ZarnProtocolMessage::VoiceModelPatchCommon& message)
{
    GetModulators().WriteToMessage(*message.mutable_common_modulator());
}

void ProgramPatchBase::ReadModulatorsFromMessage(const ZarnProtocolMessage::VoiceModelPatchCommon& message)
{
    GetModulators().ReadFromMessage(message.common_modulator());
}

void ProgramPatchBase::WriteOutputToMessage(ZarnProtocolMessage::VoiceModelPatchCommon& message)
{
    mOutput.Store(*message.mutable_pan_output());
}

void ProgramPatchBase::ReadOutputFromMessage(const ZarnProtocolMessage::VoiceModelPatchCommon& message)
{
    mOutput.Recall(message.pan_output());
}

void ProgramPatchBase::WriteCommonToMessage(ZarnProtocolMessage::VoiceModelPatchCommon& message)
{
    WriteModulatorsToMessage(message);
    mTranspose.StoreValue(*message.mutable_transpose_semitones());
    mDamperControl.StoreValue(*message.mutable_damper_control());
    mDelay.StoreValue(*message.mutable_delay_secs());
    // The optional parameters are stored and recalled under the same flags, since they were added
    // only if supported.
    if (mHasHalfDamper)
        mEnableHalfDamper.StoreValue(*message.mutable_enable_half_damper());
    if (mHasTriggerOnKeyOff)
        mTriggerOnKeyOff.StoreValue(*message.mutable_trigger_on_key_off());
    mKeyZone.Store(*message.mutable_key_zone());
    mVelocityZone.Store(*message.mutable_velocity_zone());
    WriteOutputToMessage(message);
}

void ProgramPatchBase::ReadCommonFromMessage(const ZarnProtocolMessage::VoiceModelPatchCommon& message)
{
    ReadModulatorsFromMessage(message);
    mTranspose.RecallValue(message.transpose_semitones());
    mDamperControl.RecallValue(message.damper_control());
    mDelay.RecallValue(message.delay_secs());
    if (mHasHalfDamper)
        mEnableHalfDamper.RecallValue(message.enable_half_damper());
    if (mHasTriggerOnKeyOff)
        mTriggerOnKeyOff.RecallValue(message.trigger_on_key_off());
    mKeyZone.Recall(message.key_zone());
    mVelocityZone.Recall(message.velocity_zone());
    ReadOutputFromMessage(message);
    // Recalled switches can change which controls exclude each other, so the enabled states are
    // worked out once more when all values are in place.
    ApplyEnablement();
}

} // namespace Quorvane
