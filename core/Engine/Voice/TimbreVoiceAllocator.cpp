/*
 * Turns a track's MIDI messages into clusters of voices, one cluster per started note, and decides
 * when each is held, released, cut off or stolen. A note-on clears conflicting notes, enforces the
 * note limit, asks the pool for room and then starts its voices, while ProcessBlock starts those
 * that had to wait for a delay or a patch. A note-off releases the cluster or, if a pedal or hold
 * setting keeps it, marks it sustained for ReleaseSustained to pick up later. Mono mode runs
 * beside this with a stack of pressed keys. The cluster lists, the per-key counts and the change
 * counter must move together, so clusters change state through the small helpers such as
 * SetKeyDown, MarkReleased and RemoveCluster.
 */
#include "Engine/Voice/TimbreVoiceAllocator.h"

#include <algorithm>

#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/Voice/VoiceProgram.h"
#include "Engine/Voice/VoiceRequest.h"
#include "Engine/Voice/VoiceStartBatch.h"

namespace Quorvane {

// Shared by every allocator. Relaxed ordering is enough because the value stands alone and no
// other data is published with it.
std::atomic<int> TimbreVoiceAllocator::sEngineSameKeyPolicy{TimbreVoiceAllocator::SAME_KEY_STACK};

namespace {

constexpr int kDamperController = 64;
constexpr int kSostenutoController = 66;
constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;

} // namespace

TimbreVoiceAllocator::TimbreVoiceAllocator(VoicePool& pool, VoiceInitialStatePool& initialStates)
    : mPool(pool)
    , mInitialStates(initialStates)
    , mVictimOrder(pool.GetVoiceCount())
{
}

// The listener is dropped first, since freeing the voices would otherwise call OnVoicesEnded with
// an allocator that is being destroyed.
TimbreVoiceAllocator::~TimbreVoiceAllocator()
{
    mListener = nullptr;
    StopAllVoices();
}

void TimbreVoiceAllocator::SetEngineSameKeyPolicy(int policy)
{
    // Anything but retrigger is stored as stack. SAME_KEY_ENGINE can therefore never be stored,
    // and ResolveSameKeyPolicy always gets a concrete policy when it falls back to this value.
    sEngineSameKeyPolicy.store(policy == SAME_KEY_RETRIGGER ? SAME_KEY_RETRIGGER : SAME_KEY_STACK,
                               std::memory_order_relaxed);
}

int TimbreVoiceAllocator::GetEngineSameKeyPolicy()
{
    return sEngineSameKeyPolicy.load(std::memory_order_relaxed);
}

// Resets pedals and mono keys but leaves the clusters alone. The per-key counts in
// mKeyDownClusters stay too, because they mirror clusters that are still in the list.
void TimbreVoiceAllocator::Ready()
{
    mStartedNote = false;
    mDamper = false;
    mSostenuto = false;
    mSostenutoKeys.fill(false);
    mKeyCount = 0;
    mMonoKey = -1;
}

float TimbreVoiceAllocator::EstimateLoudness(const VoiceCluster& cluster)
{
    float loudness = 0.0f;
    for (const Voice* voice = cluster.voices.GetFirst(); voice; voice = VoiceList::GetNext(voice)) {
        // A voice that has not started has no peaks yet. Counting it as full level keeps a note
        // that is about to sound from looking like the quietest victim.
        float part = 1.0f;
        if (voice->HasStarted() && voice->GetVector()) {
            const float gain = voice->GetPatch() ? voice->GetPatch()->GetLaneOutputGain(*voice) : 1.0f;
            const float level = voice->GetVector()->GetLanePeak(voice->GetVectorLane()) * gain;
            part = level * level;
        }
        loudness += part;
        if (loudness >= 1.0f)
            return 1.0f;
    }
    return loudness;
}

// Relies on mReleasedClusters being a subset of mClusters, which MarkReleased and RemoveCluster
// maintain. Sustained clusters still count as held.
int TimbreVoiceAllocator::GetHeldClusterCount() const
{
    return static_cast<int>(mClusters.GetCount() - mReleasedClusters.GetCount());
}

void TimbreVoiceAllocator::HandleMidiMessage(const MidiMessage& message)
{
    const std::uint8_t command = message.GetCommand();
    const int channel = message.GetChannel();
    switch (command) {
    case MidiMessage::kNoteOn:
        // A note-on with velocity 0 is a note-off in MIDI; it carries no release velocity, so the
        // middle value 64 is passed.
        if (message.GetData2() == 0)
            NoteOff(message.GetData1(), 64);
        else
            NoteOn(channel, message.GetData1(), message.GetData2());
        break;
    case MidiMessage::kNoteOff:
        NoteOff(message.GetData1(), message.GetData2());
        break;
    case MidiMessage::kControlChange:
        switch (message.GetData1()) {
        case kDamperController:
            // Pedal values 0 to 63 mean up and 64 to 127 mean down.
            SetDamper(message.GetData2() >= 64);
            break;
        case kSostenutoController:
            SetSostenuto(message.GetData2() >= 64);
            break;
        case kAllSoundOff:
            // Frees the voices at once, whereas all-notes-off below lets them go through their
            // release.
            StopAllVoices();
            break;
        case kAllNotesOff:
            ReleaseAllNotes();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void TimbreVoiceAllocator::NoteOn(int channel, int note, int velocity)
{
    if (note < 0 || note > 127)
        return;
    velocity = std::clamp(velocity, 1, 127);
    // Remembered because a note-off may have to start a voice in mono mode, and NoteOff receives
    // no channel.
    mChannel = channel;
    const MidiMessage noteOn(static_cast<std::uint8_t>(MidiMessage::kNoteOn | (channel & 0x0F)),
                             static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity));
    if (mSettings.mode == Settings::MODE_MONO) {
        MonoNoteOn(channel, note, velocity, noteOn);
        return;
    }
    // Conflicting notes are cut before the limit is checked, so a retriggered key no longer counts
    // as held and does not cost another note its place.
    CutOffSameKey(note);
    EnforceNoteLimit();
    StartCluster(channel, note, velocity, noteOn);
}

void TimbreVoiceAllocator::NoteOff(int note, int releaseVelocity)
{
    if (note < 0 || note > 127)
        return;
    releaseVelocity = std::clamp(releaseVelocity, 0, 127);
    if (mSettings.mode == Settings::MODE_MONO) {
        MonoNoteOff(note, releaseVelocity);
        return;
    }
    ReleaseKeyClusters(note, releaseVelocity);
}

// Does nothing when the state is unchanged, so callers may repeat it without upsetting the count.
// The count is indexed by cluster.note, so the note must not change while keyDown is true.
void TimbreVoiceAllocator::SetKeyDown(VoiceCluster& cluster, bool down)
{
    if (cluster.keyDown == down)
        return;
    cluster.keyDown = down;
    std::uint16_t& count = mKeyDownClusters[static_cast<std::size_t>(cluster.note & 0x7F)];
    count = static_cast<std::uint16_t>(down ? count + 1 : count - 1);
}

// The key count is corrected while the cluster's note is still valid, and the released list is
// left before the main one. The record itself stays allocated: the caller hands it back to the
// pool.
void TimbreVoiceAllocator::RemoveCluster(VoiceCluster& cluster)
{
    SetKeyDown(cluster, false);
    ++mVoiceChanges;
    if (mReleasedClusters.Contains(&cluster))
        mReleasedClusters.Remove(&cluster);
    mClusters.Remove(&cluster);
}

void TimbreVoiceAllocator::MarkReleased(VoiceCluster& cluster)
{
    // A cluster enters the released list once at most, and only while it is in the main list; a
    // second call leaves both lists as they are.
    if (!cluster.released && mClusters.Contains(&cluster)) {
        mReleasedClusters.PushBack(&cluster);
        mVictimOrder.Note(cluster);
    }
    cluster.released = true;
}

// Called whenever a cluster's voices change in a way that outdates its estimate. A released
// cluster is noted again in the victim order, because its place there rests on the loudness.
void TimbreVoiceAllocator::ForgetLoudness(VoiceCluster& cluster)
{
    cluster.loudnessKnown = false;
    if (cluster.released)
        mVictimOrder.Note(cluster);
}

// The key counts as up even when the note goes on sounding. The sustained mark is what lets
// ReleaseSustained find the note once nothing holds it any more.
void TimbreVoiceAllocator::ReleaseKeyCluster(VoiceCluster& cluster, int releaseVelocity)
{
    SetKeyDown(cluster, false);
    if (IsHeld(cluster))
        cluster.sustained = true;
    else
        ReleaseCluster(cluster, releaseVelocity);
}

void TimbreVoiceAllocator::ReleaseKeyClusters(int note, int releaseVelocity)
{
    // Taken before any release, because SetKeyDown lowers the stored count during the walk. With 0
    // neither branch finds work, so a note-off without a matching note is ignored.
    int down = mKeyDownClusters[static_cast<std::size_t>(note & 0x7F)];
    if (down == 1) {
        // The one cluster of the key, looked for from the newest end, where
        // the notes still held lie behind those ringing out.
        for (VoiceCluster* cluster = mClusters.GetLast(); cluster; cluster = VoiceClusterList::GetPrevious(cluster))
            if (cluster->note == note && cluster->keyDown) {
                ReleaseKeyCluster(*cluster, releaseVelocity);
                return;
            }
        return;
    }
    // Several: oldest first, until each was let go.
    VoiceCluster* cluster = mClusters.GetFirst();
    while (cluster && down > 0) {
        VoiceCluster* next = VoiceClusterList::GetNext(cluster);
        if (cluster->note == note && cluster->keyDown) {
            --down;
            ReleaseKeyCluster(*cluster, releaseVelocity);
        }
        cluster = next;
    }
}

// Any one reason is enough to hold: damper, a key caught by the sostenuto, the hold range with
// both ends included, or a patch that holds one of the voices.
bool TimbreVoiceAllocator::IsHeld(const VoiceCluster& cluster) const
{
    if (mDamper)
        return true;
    if (mSostenuto && mSostenutoKeys[static_cast<std::size_t>(cluster.note & 0x7F)])
        return true;
    if (mSettings.hold && cluster.note >= mSettings.holdBottom && cluster.note <= mSettings.holdTop)
        return true;
    for (const Voice* voice = cluster.voices.GetFirst(); voice; voice = VoiceList::GetNext(voice))
        if (voice->GetPatch() && voice->GetPatch()->IsVoiceHeld(*voice))
            return true;
    return false;
}

void TimbreVoiceAllocator::SetDamper(bool down)
{
    // The flag must change before ReleaseSustained runs, since that asks IsHeld again for each
    // cluster and would otherwise keep all of them.
    mDamper = down;
    if (!down)
        ReleaseSustained();
}

void TimbreVoiceAllocator::SetSostenuto(bool down)
{
    // Keys are caught only on the change from up to down. Repeated down messages do not add keys
    // pressed since then.
    if (down && !mSostenuto) {
        mSostenutoKeys.fill(false);
        for (const VoiceCluster* c = mClusters.GetFirst(); c; c = VoiceClusterList::GetNext(c))
            if (c->keyDown)
                mSostenutoKeys[static_cast<std::size_t>(c->note & 0x7F)] = true;
    }
    mSostenuto = down;
    if (!down) {
        mSostenutoKeys.fill(false);
        ReleaseSustained();
    }
}

// Lifting one pedal releases only what nothing else holds: with the damper up, a note caught by
// the sostenuto stays sustained until a later call.
void TimbreVoiceAllocator::ReleaseSustained()
{
    VoiceCluster* cluster = mClusters.GetFirst();
    while (cluster) {
        VoiceCluster* next = VoiceClusterList::GetNext(cluster);
        if (cluster->sustained && !cluster->released && !IsHeld(*cluster)) {
            cluster->sustained = false;
            ReleaseCluster(*cluster, 64);
        }
        cluster = next;
    }
    // With no key pressed there is no current mono key, so the next note-on cannot mistake an old
    // key for one that is still sounding.
    if (mSettings.mode == Settings::MODE_MONO && mKeyCount == 0)
        mMonoKey = -1;
}

// The patch answer with the highest numeric value wins, so the order of the policy constants
// matters. The engine setting is consulted only if SAME_KEY_ENGINE is that highest answer.
int TimbreVoiceAllocator::ResolveSameKeyPolicy(int note) const
{
    int policy = SAME_KEY_STACK;
    if (mProgram) {
        for (int i = 0; i < mProgram->GetPatchCount(); ++i)
            if (VoicePatch* patch = mProgram->GetPatch(i))
                policy = std::max(policy, patch->GetSameKeyPolicy(note));
    }
    return policy == SAME_KEY_ENGINE ? GetEngineSameKeyPolicy() : policy;
}

// The first patch with a non-zero group decides for the note; 0 means the note belongs to no
// group.
int TimbreVoiceAllocator::ExclusiveGroupOf(int note) const
{
    if (!mProgram)
        return 0;
    for (int i = 0; i < mProgram->GetPatchCount(); ++i)
        if (VoicePatch* patch = mProgram->GetPatch(i))
            if (const int group = patch->GetExclusiveGroup(note))
                return group;
    return 0;
}

void TimbreVoiceAllocator::CutOffSameKey(int note)
{
    const bool retrigger = mSettings.singleTrigger || ResolveSameKeyPolicy(note) == SAME_KEY_RETRIGGER;
    const int group = ExclusiveGroupOf(note);
    if (!retrigger && group == 0)
        return;
    VoiceCluster* cluster = mClusters.GetFirst();
    while (cluster) {
        // The next pointer is read first, because a quick release may free the last voice and with
        // it the cluster.
        VoiceCluster* next = VoiceClusterList::GetNext(cluster);
        const bool sameKey = retrigger && cluster->note == note;
        // The same key is left out here, so repeating a note within its own group follows the
        // same-key policy alone.
        const bool sameGroup = group != 0 && cluster->note != note && ExclusiveGroupOf(cluster->note) == group;
        if (sameKey || sameGroup)
            QuickReleaseCluster(*cluster);
        cluster = next;
    }
}

// Clusters without voices are passed over, since taking one would free nothing. Null means there
// is no candidate.
VoiceCluster* TimbreVoiceAllocator::ChooseVictim(bool releasedOnly) const
{
    // The quietest, the oldest of equals (sequences are unique, so the order
    // in which the candidates are seen does not matter).
    VoiceCluster* best = nullptr;
    float bestLoudness = 0.0f;
    const std::uint32_t block = mPool.GetBlock();
    // Released notes: the steals of one pass take them from one order.
    if (releasedOnly)
        return mVictimOrder.Choose(mReleasedClusters, block, mSequence);
    const auto consider = [&](VoiceCluster* c) {
        if (c->voices.IsEmpty())
            return;
        // An estimate is kept for the pass (ReleasedVictimOrder::GetLoudness).
        const float loudness = ReleasedVictimOrder::GetLoudness(*c, block);
        if (!best || loudness < bestLoudness ||
            (loudness == bestLoudness && static_cast<std::int32_t>(c->sequence - best->sequence) < 0)) {
            best = c;
            bestLoudness = loudness;
        }
    };
    for (VoiceCluster* c = mClusters.GetFirst(); c; c = VoiceClusterList::GetNext(c)) {
        if (c->released)
            continue;
        if (!mSettings.stealingPriority) {
            consider(c);
            continue;
        }
        // "Stealing Priority": the oldest held note.
        if (!c->voices.IsEmpty() && (!best || static_cast<std::int32_t>(c->sequence - best->sequence) < 0))
            best = c;
    }
    return best;
}

void TimbreVoiceAllocator::EnforceNoteLimit()
{
    if (mSettings.maxNotes <= 0)
        return;
    // Runs until there is room for the coming note: with a limit of 4 and 4 held notes, one is
    // released. Each pass moves a cluster to the released side, so the held count falls and the
    // loop ends.
    while (GetHeldClusterCount() >= mSettings.maxNotes) {
        VoiceCluster* victim = ChooseVictim(false);
        if (!victim)
            break;
        SetKeyDown(*victim, false);
        victim->sustained = false;
        // Releases directly instead of through ReleaseKeyCluster, so pedals and hold settings
        // cannot keep the victim above the limit.
        ReleaseCluster(*victim, 64);
    }
}

void TimbreVoiceAllocator::StartCluster(int channel, int note, int velocity, const MidiMessage& noteOn)
{
    if (!mProgram)
        return;
    VoiceRequest request(mInitialStates);
    if (!mProgram->BuildVoiceRequest(noteOn, request) || request.voiceTotal < 1)
        return;  // the note is dropped; the request gives its states back

    // Room first: stealing frees whole clusters, so a cluster record is free
    // whenever a voice is.
    mPool.MakeRoom(VoiceStealRequest{request.voiceTotal, this});
    VoiceCluster* cluster = mPool.AllocateCluster(this);
    if (!cluster)
        return;
    cluster->note = note;
    cluster->channel = channel;
    cluster->velocity = static_cast<std::uint8_t>(velocity);
    cluster->sequence = ++mSequence;
    cluster->startBlock = mPool.GetBlock();
    // Set to false first so that SetKeyDown below sees a change and counts the key.
    cluster->keyDown = false;
    mClusters.PushBack(cluster);
    SetKeyDown(*cluster, true);

    const std::uint32_t block = mPool.GetBlock();
    // The voices that start at once start by vector, each vector's lanes in
    // one call.
    VoiceStartBatch starts(block);
    for (int g = 0; g < request.groupCount; ++g) {
        VoiceRequest::Group& group = request.groups[g];
        // Each state popped from the request has to end up somewhere: AllocateVoice takes it for a
        // voice, or it is released back to its pool when no voice is available.
        while (VoiceInitialState* state = group.states.PopFront()) {
            if (!state->patch)
                state->patch = group.patch;
            Voice* voice = mPool.AllocateVoice(state, cluster, &mVectorOwner);
            if (!voice) {
                mInitialStates.Release(state);
                continue;
            }
            // Set for each allocated voice, even one that starts right away. The next ProcessBlock
            // finds out whether any is really waiting.
            mVoicesMayWait = true;
            if (state->startMode == VoiceStartMode::ON_KEY_ON && state->delayBlocks == 0 &&
                state->patch->IsReadyToStartVoices())
                starts.Add(*voice);
        }
    }
    starts.Flush();
    ++mVoiceChanges;
    // If no voice could be had, the cluster is undone by hand, because OnClusterVoiceFreed runs
    // only when a voice is freed.
    if (cluster->voices.IsEmpty()) {
        RemoveCluster(*cluster);
        mPool.FreeCluster(cluster);
        return;
    }
    mStartedNote = true;
}

void TimbreVoiceAllocator::ReleaseCluster(VoiceCluster& cluster, int releaseVelocity)
{
    // The cluster is marked before its voices are touched, so it already counts as released while
    // they change state.
    MarkReleased(cluster);
    SetKeyDown(cluster, false);
    ForgetLoudness(cluster);
    const std::uint32_t block = mPool.GetBlock();
    for (Voice* voice = cluster.voices.GetFirst(); voice; voice = VoiceList::GetNext(voice)) {
        voice->SetKeyReleased(true);
        const VoiceInitialState* state = voice->GetInitialState();
        // Voices triggered by key-off have waited silently since the note-on. They start here
        // instead of being released.
        if (state && state->startMode == VoiceStartMode::ON_KEY_OFF && !voice->HasStarted()) {
            voice->Start(block);  // trigger on key-off: sounds from now on
            ++mVoiceChanges;
            continue;
        }
        voice->Release(static_cast<std::uint8_t>(releaseVelocity), block);
    }
}

// Voices that have not started are freed outright, including those waiting for key-off, which
// therefore never sound when their note is cut.
void TimbreVoiceAllocator::QuickReleaseCluster(VoiceCluster& cluster)
{
    MarkReleased(cluster);
    SetKeyDown(cluster, false);
    cluster.sustained = false;
    ForgetLoudness(cluster);
    const std::uint32_t block = mPool.GetBlock();
    Voice* voice = cluster.voices.GetFirst();
    while (voice) {
        Voice* next = VoiceList::GetNext(voice);
        voice->SetKeyReleased(true);
        if (!voice->HasStarted())
            mPool.FreeVoice(*voice);  // may free the cluster: `next` was taken first
        else
            voice->QuickRelease(block);
        voice = next;
    }
}

void TimbreVoiceAllocator::FreeCluster(VoiceCluster& cluster)
{
    // The last FreeVoice hands the cluster back (OnClusterVoiceFreed).
    while (Voice* voice = cluster.voices.GetFirst())
        mPool.FreeVoice(*voice);
}

// Handles the end of a cluster in one place for each path that frees a voice. Only the last voice
// removes the cluster and informs the listener, and that happens after the record has gone back to
// the pool.
void TimbreVoiceAllocator::OnClusterVoiceFreed(VoiceCluster& cluster, Voice&)
{
    ForgetLoudness(cluster);
    ++mVoiceChanges;
    if (!cluster.voices.IsEmpty())
        return;
    if (mClusters.Contains(&cluster))
        RemoveCluster(cluster);
    mPool.FreeCluster(&cluster);
    if (mListener)
        mListener->OnVoicesEnded(*this);
}

void TimbreVoiceAllocator::ProcessBlock()
{
    // Must be refreshed in each block, ahead of the early return: SoundingVoiceVector::IsSounding
    // compares a vector's stamp with its owner's.
    mVectorOwner.stamp = mPool.GetBlock();
    // Held notes whose voices all started leave nothing to do: the walk runs
    // while some voice of a cluster may still wait for its delay or patch.
    if (!mVoicesMayWait)
        return;
    // Cleared before the walk and set again by each voice found waiting. A voice that starts in
    // this walk also sets it, which costs one more walk that then finds nothing.
    mVoicesMayWait = false;
    const std::uint32_t block = mPool.GetBlock();
    for (VoiceCluster* c = mClusters.GetFirst(); c; c = VoiceClusterList::GetNext(c)) {
        for (Voice* voice = c->voices.GetFirst(); voice; voice = VoiceList::GetNext(voice)) {
            if (voice->HasStarted())
                continue;
            const VoiceInitialState* state = voice->GetInitialState();
            // Key-off voices do not keep the walk alive; ReleaseCluster starts them, not the block
            // clock.
            if (!state || state->startMode == VoiceStartMode::ON_KEY_OFF)
                continue;
            mVoicesMayWait = true;
            if (voice->GetStartDelay() > 0) {
                voice->SetStartDelay(voice->GetStartDelay() - 1);
                // A remaining delay of 2 becomes 1 in this block and the voice waits; in the next
                // block it reaches 0 and the voice may start at once if its patch is ready.
                if (voice->GetStartDelay() > 0)
                    continue;
            }
            if (voice->GetPatch() && voice->GetPatch()->IsReadyToStartVoices()) {
                voice->Start(block);
                ++mVoiceChanges;
                ForgetLoudness(*c);
            }
        }
    }
}

// Goes past IsHeld, so notes kept by a pedal or the hold range are released as well.
void TimbreVoiceAllocator::ReleaseAllNotes()
{
    VoiceCluster* cluster = mClusters.GetFirst();
    while (cluster) {
        VoiceCluster* next = VoiceClusterList::GetNext(cluster);
        cluster->sustained = false;
        if (!cluster->released)
            ReleaseCluster(*cluster, 64);
        cluster = next;
    }
    mKeyCount = 0;
    mMonoKey = -1;
}

void TimbreVoiceAllocator::StopAllVoices()
{
    while (VoiceCluster* cluster = mClusters.GetFirst()) {
        // FreeCluster does nothing for a cluster without voices, so without this branch the loop
        // would meet the same first cluster forever.
        if (cluster->voices.IsEmpty()) {
            RemoveCluster(*cluster);
            mPool.FreeCluster(cluster);
            continue;
        }
        FreeCluster(*cluster);
    }
    mKeyCount = 0;
    mMonoKey = -1;
}

void TimbreVoiceAllocator::QuickReleasePatch(const VoicePatch* patch)
{
    const std::uint32_t block = mPool.GetBlock();
    VoiceCluster* cluster = mClusters.GetFirst();
    while (cluster) {
        VoiceCluster* nextCluster = VoiceClusterList::GetNext(cluster);
        Voice* voice = cluster->voices.GetFirst();
        bool clusterGone = false;
        while (voice && !clusterGone) {
            Voice* next = VoiceList::GetNext(voice);
            if (voice->GetPatch() == patch) {
                ForgetLoudness(*cluster);
                const VoiceState state = voice->GetState();
                if (state < VoiceState::STARTED) {
                    // Worked out before the free: when this is the cluster's last voice, FreeVoice
                    // also gives back the cluster, which must not be used afterwards.
                    clusterGone = cluster->voices.GetCount() == 1;
                    mPool.FreeVoice(*voice);
                } else if (state == VoiceState::STARTED || state == VoiceState::RELEASED) {
                    voice->QuickRelease(block);
                }
            }
            voice = next;
        }
        cluster = nextCluster;
    }
}

Voice* TimbreVoiceAllocator::GetMostRecentStartedVoice(const VoicePatch* patch, int list) const
{
    // Every list of the patch asks once a block, and held notes change
    // nothing: the walk over every voice runs again only after a change.
    NewestAnswer& answer = mNewest[static_cast<std::size_t>(list >= 0 && list < VoicePatch::kListCount ? list : 0)];
    // The answer holds only while the patch and the change counter are both the same. Code that
    // starts, restarts or frees voices must raise mVoiceChanges, or a stale voice pointer would be
    // returned here.
    if (answer.known && answer.patch == patch && answer.changes == mVoiceChanges)
        return answer.voice;
    Voice* best = nullptr;
    for (const VoiceCluster* c = mClusters.GetFirst(); c; c = VoiceClusterList::GetNext(c))
        for (Voice* voice = c->voices.GetFirst(); voice; voice = VoiceList::GetNext(voice))
            if (voice->GetPatch() == patch && voice->HasStarted() &&
                (!best || static_cast<std::int32_t>(voice->GetStartBlock() - best->GetStartBlock()) >= 0))
                best = voice;
    answer.known = true;
    answer.patch = patch;
    answer.changes = mVoiceChanges;
    answer.voice = best;
    return best;
}

// Takes released notes first and held ones only when none is left. Whole clusters go, so the
// result can exceed the request: asking for 3 with clusters of two voices frees 4.
int TimbreVoiceAllocator::StealVoices(const VoiceStealRequest& request)
{
    int freed = 0;
    while (freed < request.voices) {
        VoiceCluster* victim = ChooseVictim(true);
        if (!victim)
            victim = ChooseVictim(false);
        if (!victim)
            break;
        // Read before FreeCluster, which empties the cluster and returns it to the pool.
        const int count = static_cast<int>(victim->voices.GetCount());
        if (mSettings.mode == Settings::MODE_MONO && !victim->released)
            mMonoKey = -1;
        FreeCluster(*victim);
        freed += count;
    }
    return freed;
}

// One patch without support is enough to refuse, because a legato switch reuses the whole sounding
// cluster. Without a program the answer is false.
bool TimbreVoiceAllocator::AllPatchesSupportLegato() const
{
    if (!mProgram)
        return false;
    for (int i = 0; i < mProgram->GetPatchCount(); ++i)
        if (VoicePatch* patch = mProgram->GetPatch(i))
            if (!patch->SupportsLegatoRestart())
                return false;
    return true;
}

void TimbreVoiceAllocator::PushKey(int note, int velocity)
{
    // Removing the key first keeps each key in the stack once and makes the last entry the most
    // recent press. A key that finds the stack full is not stored.
    RemoveKey(note);
    if (mKeyCount < static_cast<int>(mKeyStack.size())) {
        mKeyStack[static_cast<std::size_t>(mKeyCount)] = static_cast<std::uint8_t>(note);
        mKeyVelocity[static_cast<std::size_t>(mKeyCount)] = static_cast<std::uint8_t>(velocity);
        ++mKeyCount;
    }
}

void TimbreVoiceAllocator::RemoveKey(int note)
{
    for (int i = 0; i < mKeyCount; ++i) {
        if (mKeyStack[static_cast<std::size_t>(i)] != note)
            continue;
        // Closes the gap in both arrays in step, so that press order survives and each velocity
        // stays with its key.
        for (int j = i + 1; j < mKeyCount; ++j) {
            mKeyStack[static_cast<std::size_t>(j - 1)] = mKeyStack[static_cast<std::size_t>(j)];
            mKeyVelocity[static_cast<std::size_t>(j - 1)] = mKeyVelocity[static_cast<std::size_t>(j)];
        }
        --mKeyCount;
        return;
    }
}

int TimbreVoiceAllocator::VelocityOfKey(int note) const
{
    for (int i = 0; i < mKeyCount; ++i)
        if (mKeyStack[static_cast<std::size_t>(i)] == note)
            return mKeyVelocity[static_cast<std::size_t>(i)];
    return 64;
}

// Only the first mKeyCount entries are valid. With keys 60, 48 and 55 pressed in that order, low
// priority gives 48, high gives 60 and the default gives 55.
int TimbreVoiceAllocator::SelectMonoKey() const
{
    if (mKeyCount == 0)
        return -1;
    switch (mSettings.monoPriority) {
    case Settings::MONO_PRIORITY_LOW:
        return *std::min_element(mKeyStack.begin(), mKeyStack.begin() + mKeyCount);
    case Settings::MONO_PRIORITY_HIGH:
        return *std::max_element(mKeyStack.begin(), mKeyStack.begin() + mKeyCount);
    default:
        return mKeyStack[static_cast<std::size_t>(mKeyCount - 1)];
    }
}

// Searches from the newest end. A note kept only by a pedal is not released, so it qualifies and
// can be taken over by a legato switch.
VoiceCluster* TimbreVoiceAllocator::FindSoundingMonoCluster() const
{
    for (VoiceCluster* c = mClusters.GetLast(); c; c = VoiceClusterList::GetPrevious(c))
        if (!c->released && !c->voices.IsEmpty())
            return c;
    return nullptr;
}

void TimbreVoiceAllocator::MonoSwitchTo(int channel, int note, int velocity)
{
    const MidiMessage noteOn(static_cast<std::uint8_t>(MidiMessage::kNoteOn | (channel & 0x0F)),
                             static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity));
    VoiceCluster* sounding = FindSoundingMonoCluster();
    if (mSettings.monoLegato && sounding && AllPatchesSupportLegato()) {
        const std::uint32_t block = mPool.GetBlock();
        bool restarted = false;
        for (Voice* voice = sounding->voices.GetFirst(); voice; voice = VoiceList::GetNext(voice)) {
            // The old note is read before Restart, so that the link made afterwards names the note
            // the voice came from. GetLegatoMask reports voices with such a link.
            const int previous = voice->GetNote();
            if (voice->Restart(noteOn, block)) {
                voice->SetLinkedNote(previous);
                restarted = true;
            }
        }
        if (restarted) {
            ++mVoiceChanges;
            ForgetLoudness(*sounding);
            // The key count is moved from the old note to the new one: down to up under the old
            // number, then up to down under the new. Changing the note in between keeps both
            // counts right.
            SetKeyDown(*sounding, false);
            sounding->note = note;
            SetKeyDown(*sounding, true);
            sounding->sustained = false;
            mMonoKey = note;
            return;
        }
    }
    // Every current note of the track is released before the new key sounds.
    VoiceCluster* cluster = mClusters.GetFirst();
    while (cluster) {
        VoiceCluster* next = VoiceClusterList::GetNext(cluster);
        if (!cluster->released)
            ReleaseCluster(*cluster, 64);
        cluster = next;
    }
    mMonoKey = note;
    StartCluster(channel, note, velocity, noteOn);
}

void TimbreVoiceAllocator::MonoNoteOn(int channel, int note, int velocity, const MidiMessage&)
{
    PushKey(note, velocity);
    const int selected = SelectMonoKey();
    // With low priority and key 48 sounding, pressing 60 selects 48 again and nothing starts; 60
    // stays in the stack for when 48 is let go. The cluster check matters because the sounding
    // note may have ended on its own.
    if (selected != note && selected == mMonoKey && FindSoundingMonoCluster())
        return;  // a key of higher priority keeps sounding
    MonoSwitchTo(channel, selected, selected == note ? velocity : VelocityOfKey(selected));
}

void TimbreVoiceAllocator::MonoNoteOff(int note, int releaseVelocity)
{
    RemoveKey(note);
    // Letting go of a key that is not the sounding one only takes it off the stack.
    if (note != mMonoKey)
        return;
    if (mKeyCount > 0) {
        const int selected = SelectMonoKey();
        // Falls back to a key that is still down, at the velocity it was pressed with: hold 60,
        // play and release 64 with last-key priority, and 60 sounds again.
        MonoSwitchTo(mChannel, selected, VelocityOfKey(selected));
        return;
    }
    // The last key goes through the normal key release, so a pedal can still sustain it although
    // no mono key is current any more.
    ReleaseKeyClusters(note, releaseVelocity);
    mMonoKey = -1;
}

} // namespace Quorvane
