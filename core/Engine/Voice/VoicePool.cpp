/*
 * Moves voice, vector and cluster records between free lists and the patches' voice lists. A
 * note-on passes through MakeRoom, which may steal, then AllocateVoice, which lets ChooseVector
 * find the lane; FreeVoice undoes this and hands an emptied vector to ReturnVector. Allocation,
 * freeing and moving all adjust the voice count of each patch list, and ChooseVector relies on
 * that count instead of walking every vector. Compaction regroups voices with MoveVoice.
 */
#include "Engine/Voice/VoicePool.h"

#include <algorithm>

#include "Engine/Context/SubrateBlockCount.h"
#include "Engine/Context/CpuInfo.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"

namespace Quorvane {

namespace {

// Rounds up to whole vectors before adding the spare ones: with four lanes, 10 voices give (10 +
// 3) / 4 = 3, plus 8, so 11 vectors.
std::size_t DefaultVectorCount(std::size_t voices)
{
    return (voices + SoundingVoiceVector::kLaneCount - 1) / SoundingVoiceVector::kLaneCount +
           VoicePool::kExtraVectors;
}

} // namespace

VoicePool::VoicePool(const SubrateBlockCount& blockCount, VoiceInitialStatePool& initialStates,
                     std::size_t voiceCount, std::size_t vectorCount)
    : mBlockCount(blockCount)
    , mInitialStates(initialStates)
    , mVoiceCount(voiceCount)
    , mVectorCount(vectorCount ? vectorCount : DefaultVectorCount(voiceCount))
    , mVoices(new Voice[voiceCount ? voiceCount : 1])
    , mVectors(new SoundingVoiceVector[mVectorCount])
    , mClusters(new VoiceCluster[voiceCount ? voiceCount : 1])
{
    // There are as many clusters as voices, so even notes of a single voice each cannot run out of
    // clusters before voices.
    for (std::size_t i = 0; i < mVoiceCount; ++i) {
        mVoices[i].mIndex = static_cast<int>(i);
        mFreeVoices.PushBack(&mVoices[i]);
        mFreeClusters.PushBack(&mClusters[i]);
    }
    for (std::size_t i = 0; i < mVectorCount; ++i) {
        mVectors[i].mIndex = static_cast<int>(i);
        mFreeVectors.PushBack(&mVectors[i]);
    }
    // A patch list can hold at most all of the pool's vectors, so compaction never outgrows this.
    mScratch.reserve(mVectorCount);
    // The seed: the cycle counter plus the seed's own address / 16.
    mRandom.SetSeed(static_cast<std::uint32_t>(CpuInfo::ReadCycleCounter() + (reinterpret_cast<std::uintptr_t>(&mRandom) >> 4)));
}

VoicePool::~VoicePool() = default;

bool VoicePool::MakeRoom(const VoiceStealRequest& request)
{
    if (request.voices <= 0)
        return true;
    // A request larger than the whole pool is refused before anything is stolen, so no sounding
    // voice is lost for a note that could not fit.
    if (static_cast<std::size_t>(request.voices) > mVoiceCount)
        return false;
    int missing = request.voices - static_cast<int>(mFreeVoices.GetCount());
    if (missing <= 0)
        return true;
    // With 6 voices asked for and 4 free, 2 are missing; if stealing frees 3, missing becomes -1
    // and the request succeeds. If it frees too few, the result is false but the stolen voices
    // stay free.
    missing -= StealFrom(request, missing);
    return missing <= 0;
}

int VoicePool::StealFrom(const VoiceStealRequest& request, int missing)
{
    // Stealing may free voices of the asker itself; guard against a stealer
    // that asks the pool for room again while it gives voices back.
    if (mStealDepth > 0)
        return 0;
    ++mStealDepth;
    const std::size_t before = mFreeVoices.GetCount();
    VoiceStealRequest part = request;
    // Progress is measured by the growth of the free list, not by what the stealers report, so
    // each stage is asked only for what is still missing.
    auto freed = [&] { return static_cast<int>(mFreeVoices.GetCount() - before); };
    if (mStealHandler) {
        part.voices = missing;
        mStealHandler->StealFromReleased(part);
        if (freed() < missing) {
            part.voices = missing - freed();
            mStealHandler->StealAndKillAll(part);
        }
    }
    if (freed() < missing && request.requester) {
        part.voices = missing - freed();
        request.requester->StealVoices(part);
    }
    --mStealDepth;
    return freed();
}

SoundingVoiceVector* VoicePool::ChooseVector(VoicePatch& patch, int& list, int& lane)
{
    // A vector costs the same with one voice as with four: fill the patch's
    // vectors first (from the list with the fewest voices among those with
    // room), and open a fresh vector only when none has room, in the list
    // with the fewest vectors, so that the lists stay within one vector of
    // each other.
    // Each list's voices and vectors are kept with it: a list has room when
    // its vectors have fewer voices than lanes, and only the chosen list is
    // walked, to its first vector with room.
    int roomList = -1;
    std::size_t roomVoices = 0;
    int freshList = -1;
    std::size_t freshVectors = 0;
    std::size_t freshVoices = 0;
    for (int t = 0; t < VoicePatch::kListCount; ++t) {
        const VoiceVectorList& vectors = patch.GetVoiceList(t);
        const std::size_t voices = vectors.GetVoiceCount();
        const std::size_t count = vectors.GetCount();
        // A list without vectors has no room (0 < 0 is false), so a list chosen for room has at
        // least one vector and GetLast below has something to return.
        const bool hasRoom = voices < count * SoundingVoiceVector::kLaneCount;
        // Voices of 7, 4 and 2 in 2, 1 and 1 vectors leave room in the first and third lists; the
        // third wins with 2 voices.
        if (hasRoom && (roomList < 0 || voices < roomVoices)) {
            roomList = t;
            roomVoices = voices;
        }
        // Equal vector counts are decided by fewer voices, and a full tie keeps the lower list
        // index.
        if (freshList < 0 || count < freshVectors || (count == freshVectors && voices < freshVoices)) {
            freshList = t;
            freshVectors = count;
            freshVoices = voices;
        }
    }
    SoundingVoiceVector* roomVector = nullptr;
    if (roomList >= 0) {
        const VoiceVectorList& vectors = patch.GetVoiceList(roomList);
        // Usually only the last vector opened has room: when its free lanes
        // are all the list's, it is the first with room.
        SoundingVoiceVector* last = vectors.GetLast();
        // Three vectors with 10 voices have 12 - 10 = 2 free lanes; if the last vector has 2 free
        // lanes itself, the others must be full and the walk is skipped.
        const std::size_t freeLanes = vectors.GetCount() * SoundingVoiceVector::kLaneCount - roomVoices;
        if (static_cast<std::size_t>(SoundingVoiceVector::kLaneCount - last->CountOccupiedLanes()) == freeLanes)
            roomVector = last;
        for (SoundingVoiceVector* v = vectors.GetFirst(); v && !roomVector; v = VoiceVectorList::GetNext(v))
            if (v->CountOccupiedLanes() < SoundingVoiceVector::kLaneCount)
                roomVector = v;
    }
    if (roomVector == nullptr) {
        if (mFreeVectors.IsEmpty())
            return nullptr;
        // The vector joins the patch list while still empty; AllocateVoice puts its first voice in
        // straight away.
        roomVector = mFreeVectors.PopFront();
        roomVector->SetPatch(&patch, freshList);
        patch.GetVoiceList(freshList).PushBack(roomVector);
        roomList = freshList;
    }
    list = roomList;
    lane = roomVector->FindFreeLane();
    return roomVector;
}

// Everything that can fail is checked before a voice record is taken, so a null result leaves the
// state with the caller and the cluster unchanged.
Voice* VoicePool::AllocateVoice(VoiceInitialState* state, VoiceCluster* cluster, const VoiceVectorOwner* owner)
{
    if (!state || !state->patch || mFreeVoices.IsEmpty())
        return nullptr;
    int list = 0;
    int lane = -1;
    SoundingVoiceVector* vector = ChooseVector(*state->patch, list, lane);
    if (!vector || lane < 0)
        return nullptr;

    Voice* voice = mFreeVoices.PopFront();
    const MidiMessage& event = state->noteEvent;
    // Transposed notes stay in the MIDI range: key 120 with an offset of 12 gives 132, clamped to
    // 127.
    const int note = std::clamp(static_cast<int>(event.GetData1()) + state->noteOffset, 0, 127);
    voice->mState = VoiceState::ALLOCATED;
    voice->mVector = vector;
    voice->mLane = lane;
    voice->mPatch = state->patch;
    voice->mInitialState = state;
    voice->mNoteEvent = event;
    voice->mNote = note;
    voice->mLinkedNote = -1;
    voice->mVelocity = event.GetData2();
    voice->mReleaseVelocity = 0;
    voice->mRandomValue = mRandom.Next();
    voice->mStartBlock = GetBlock();
    voice->mStartDelay = state->delayBlocks;
    voice->mKeyReleased = false;
    voice->mCluster = cluster;
    if (cluster)
        cluster->voices.PushBack(voice);

    // The first voice sets the vector's owner, track view and stamp, and later voices in the
    // vector leave them alone. The test must come before AttachVoice, which puts this voice in its
    // lane.
    if (vector->CountOccupiedLanes() == 0) {
        vector->SetOwner(owner);
        vector->SetTrackView(owner != nullptr ? owner->trackView : nullptr);
        vector->SetStamp(GetBlock());
    }
    vector->AttachVoice(lane, voice, note, static_cast<float>(voice->mVelocity) / 127.0f);
    // Balances the decrement in FreeVoice. If the two drifted apart, ChooseVector would misjudge
    // which lists have room.
    ++state->patch->GetVoiceList(list).mVoiceCount;
    return voice;
}

// A second call for the same voice does nothing, because the state is already FREE.
void VoicePool::FreeVoice(Voice& voice)
{
    if (voice.mState == VoiceState::FREE)
        return;
    // The patch is called first, while the voice still has its vector, lane and initial state. A
    // voice that was only allocated has nothing in the patch to end.
    if (voice.HasStarted() && voice.mPatch)
        voice.mPatch->FreeVoice(voice);
    if (SoundingVoiceVector* vector = voice.mVector) {
        vector->MarkFreed(voice.mLane, GetBlock());
        vector->DetachVoice(voice.mLane);
        // The count is lowered before ReturnVector, which clears the vector's patch and list
        // index.
        if (VoicePatch* patch = vector->GetPatch())
            --patch->GetVoiceList(vector->GetListIndex()).mVoiceCount;
        if (vector->CountOccupiedLanes() == 0)
            ReturnVector(*vector);
    }
    mInitialStates.Release(voice.mInitialState);
    // Kept in a local because the voice's own pointer is cleared before the owner is told.
    VoiceCluster* const cluster = voice.mCluster;
    if (cluster && cluster->voices.Contains(&voice))
        cluster->voices.Remove(&voice);
    voice.mState = VoiceState::FREE;
    voice.mVector = nullptr;
    voice.mLane = -1;
    voice.mInitialState = nullptr;
    voice.mCluster = nullptr;
    voice.mStartDelay = 0;
    mFreeVoices.PushBack(&voice);
    // Any voice freed while a steal is running counts as stolen, whichever stage freed it.
    if (mStealDepth > 0)
        mStolen.fetch_add(1, std::memory_order_relaxed);
    // Told last, so the owner sees a voice that is already out of the cluster and back in the free
    // list.
    if (cluster && cluster->owner)
        cluster->owner->OnClusterVoiceFreed(*cluster, voice);
}

// Returns false and changes nothing unless the target is another vector of the same patch and the
// lane is in range and empty. Lists may differ; the counts are then adjusted.
bool VoicePool::MoveVoice(Voice& voice, SoundingVoiceVector& target, int targetLane)
{
    SoundingVoiceVector* source = voice.mVector;
    if (!source || source == &target || targetLane < 0 || targetLane >= SoundingVoiceVector::kLaneCount ||
        target.GetVoice(targetLane) || target.GetPatch() != source->GetPatch())
        return false;
    const int sourceLane = voice.mLane;
    // The lane data is copied before the source lane is detached. A voice that has not started has
    // no patch data to carry over, but its lane state is copied either way.
    if (voice.mPatch && voice.HasStarted())
        voice.mPatch->CopyLane(target, targetLane, *source, sourceLane);
    target.CopyLaneState(targetLane, *source, sourceLane);
    // The lane is claimed directly, as its data has just been copied; lane 2, for example, sets
    // mask bit 1 << 2 = 4.
    target.mVoices[static_cast<std::size_t>(targetLane)] = &voice;
    target.mOccupiedLanes |= 1u << targetLane;
    source->DetachVoice(sourceLane);
    if (VoicePatch* patch = target.GetPatch(); patch && target.GetListIndex() != source->GetListIndex()) {
        --patch->GetVoiceList(source->GetListIndex()).mVoiceCount;
        ++patch->GetVoiceList(target.GetListIndex()).mVoiceCount;
    }
    // The emptied source stays in its patch list; the caller gives it back, as CompactVoiceVectors
    // does through ReleaseEmptyVectors.
    if (source->CountOccupiedLanes() == 0)
        source->ResetBlocks();
    voice.mVector = &target;
    voice.mLane = targetLane;
    return true;
}

// The list is found through the vector's patch and index, so removal comes before SetPatch clears
// them. The Contains test lets callers pass a vector they have already unlinked.
void VoicePool::ReturnVector(SoundingVoiceVector& vector)
{
    if (VoicePatch* patch = vector.GetPatch()) {
        VoiceVectorList& list = patch->GetVoiceList(vector.GetListIndex());
        if (list.Contains(&vector))
            list.Remove(&vector);
    }
    vector.ResetBlocks();
    vector.SetPatch(nullptr, -1);
    vector.SetOwner(nullptr);
    vector.SetTrackView(nullptr);
    if (!mFreeVectors.Contains(&vector))
        mFreeVectors.PushBack(&vector);
}

void VoicePool::ReleaseEmptyVectors(VoiceVectorList& list)
{
    SoundingVoiceVector* vector = list.GetFirst();
    while (vector) {
        // Read before the vector is returned, since the free list uses the same link and would
        // lead the walk astray.
        SoundingVoiceVector* next = VoiceVectorList::GetNext(vector);
        if (vector->IsEmpty()) {
            list.Remove(vector);
            ReturnVector(*vector);
        }
        vector = next;
    }
}

void VoicePool::CompactVoiceVectors(VoiceVectorList& list)
{
    if (list.GetCount() < 2) {
        ReleaseEmptyVectors(list);
        return;
    }
    // Full vectors only: nothing can move and nothing goes back; the steps
    // below would only order the vectors, equal counts in reverse, and so
    // does this without sorting.
    bool full = true;
    for (const SoundingVoiceVector* v = list.GetFirst(); v && full; v = VoiceVectorList::GetNext(v))
        full = v->CountOccupiedLanes() == SoundingVoiceVector::kLaneCount;
    // Moving each vector to the front in turn turns A, B, C into C, B, A, the order the sort below
    // gives for equal counts.
    if (full) {
        SoundingVoiceVector* vector = list.GetFirst();
        while (vector) {
            SoundingVoiceVector* next = VoiceVectorList::GetNext(vector);
            list.Remove(vector);
            list.PushFront(vector);
            vector = next;
        }
        return;
    }

    // 1. The vectors ordered by occupied lanes, fewest first; F counts the
    //    free lanes of the vectors that have an active lane.
    mScratch.clear();
    // The list is drained here and stays empty until step 6. Each vector goes in front of the
    // first with at least as many voices, so counts 3, 1, 2 become 1, 2, 3.
    while (SoundingVoiceVector* vector = list.PopFront()) {
        const int occupied = vector->CountOccupiedLanes();
        auto position = std::find_if(mScratch.begin(), mScratch.end(), [occupied](const SoundingVoiceVector* other) {
            return other->CountOccupiedLanes() >= occupied;
        });
        mScratch.insert(position, vector);  // capacity reserved: no allocation
    }
    const int count = static_cast<int>(mScratch.size());
    auto hasActiveLane = [](const SoundingVoiceVector* v) { return v->GetActiveMask() != 0; };
    int freeLanes = 0;
    for (const SoundingVoiceVector* v : mScratch)
        if (hasActiveLane(v))
            freeLanes += SoundingVoiceVector::kLaneCount - v->CountOccupiedLanes();

    // 2. The target: the most occupied vector with an active lane and room.
    auto findTarget = [&](int from, int above) {
        // Scans downwards and never reaches the source itself. Vectors without an active lane are
        // passed over, so waiting voices can move out of such a vector but nothing moves into it.
        for (int i = from; i > above; --i)
            if (hasActiveLane(mScratch[static_cast<std::size_t>(i)]) &&
                mScratch[static_cast<std::size_t>(i)]->FindFreeLane() >= 0)
                return i;
        return -1;
    };
    int source = 0;
    int target = findTarget(count - 1, source);

    // 3.-5. Empty the least occupied vectors into the target while the other
    //       vectors have room for all of the source's voices.
    while (target > source) {
        SoundingVoiceVector* from = mScratch[static_cast<std::size_t>(source)];
        const int occupied = from->CountOccupiedLanes();
        // The source's own free lanes cannot take its voices, so they are left out if they were
        // counted at all.
        const int freeOutside =
            hasActiveLane(from) ? freeLanes - (SoundingVoiceVector::kLaneCount - occupied) : freeLanes;
        // A vector is emptied completely or not touched: two active vectors of 3 voices have 1
        // lane outside the source for 3 voices, so nothing moves.
        if (freeOutside < occupied)
            break;
        // Noted before the moves, which can change the source's active mask.
        const bool wasActive = hasActiveLane(from);
        bool stuck = false;
        for (int lane = 0; lane < SoundingVoiceVector::kLaneCount && !stuck; ++lane) {
            Voice* voice = from->GetVoice(lane);
            if (!voice)
                continue;
            SoundingVoiceVector* to = mScratch[static_cast<std::size_t>(target)];
            MoveVoice(*voice, *to, to->FindFreeLane());
            if (to->FindFreeLane() < 0) {
                // The search continues below the vector just filled; those above it are full or
                // have no active lane.
                target = findTarget(target - 1, source);
                stuck = target < 0;
            }
        }
        // The moved voices used up that many lanes, and the source's own free lanes drop out with
        // it. For the single voice above, 6 - (1 + 3) leaves 2, the room in the second vector.
        freeLanes -= occupied + (wasActive ? SoundingVoiceVector::kLaneCount - occupied : 0);
        if (stuck || !from->IsEmpty())
            break;
        ++source;
        if (target < 0)
            break;
    }

    // 6. The vectors still holding voices form the list again; emptied ones
    //    go back to the pool.
    for (SoundingVoiceVector* vector : mScratch)
        list.PushBack(vector);
    mScratch.clear();
    ReleaseEmptyVectors(list);
}

// Returns null when no cluster is free. Reset leaves the voice list alone, which FreeCluster has
// already emptied.
VoiceCluster* VoicePool::AllocateCluster(VoiceClusterOwner* owner)
{
    VoiceCluster* cluster = mFreeClusters.PopFront();
    if (cluster) {
        cluster->Reset();
        cluster->owner = owner;
    }
    return cluster;
}

void VoicePool::FreeCluster(VoiceCluster* cluster)
{
    if (!cluster || mFreeClusters.Contains(cluster))
        return;
    // Voices still linked are unhooked, not ended. Clearing their pointer keeps a later FreeVoice
    // from reaching a cluster that may by then belong to another note.
    while (Voice* voice = cluster->voices.GetFirst()) {
        cluster->voices.Remove(voice);
        voice->mCluster = nullptr;
    }
    cluster->Reset();
    mFreeClusters.PushBack(cluster);
}

// Walks all records, so the cost depends on the pool's size and not on how many voices sound.
std::size_t VoicePool::CountSoundingVoices() const
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < mVoiceCount; ++i)
        count += mVoices[i].HasStarted();
    return count;
}

// The two counts are stored separately with relaxed order, so a reader on another thread may see
// them from different passes.
void VoicePool::ProcessBlock()
{
    mPublishedSounding.store(static_cast<std::uint32_t>(CountSoundingVoices()), std::memory_order_relaxed);
    mPublishedVectors.store(static_cast<std::uint32_t>(mVectorCount - mFreeVectors.GetCount()),
                            std::memory_order_relaxed);
}

// Visits every vector in index order, whether in use or free.
void VoicePool::ForEachVector(const std::function<void(SoundingVoiceVector&)>& function)
{
    for (std::size_t i = 0; i < mVectorCount; ++i)
        function(mVectors[i]);
}

} // namespace Quorvane
