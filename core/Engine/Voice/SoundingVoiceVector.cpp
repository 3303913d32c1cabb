/*
 * Keeps the per-lane state of four voices that are processed together and serves it to the
 * modulation sources as whole vectors. A voice is attached to a lane, marked started, and later
 * freed and detached; the occupied, running and active marks change at different steps of that
 * path and are not interchangeable. Values that belong to the channel or track are read through
 * the owner, and those getters fall back to null or zero when no owner is set.
 */
#include "Engine/Voice/SoundingVoiceVector.h"

#include <algorithm>
#include <cstring>

#include "Engine/Context/Context.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoicePatch.h"
#include "MIDI/MidiSyncManager.h"

namespace Quorvane {

// An active lane alone is not enough: a vector whose stamp has fallen behind its owner's current
// block answers false even while lane bits are still set.
bool SoundingVoiceVector::IsSounding() const
{
    return (mActiveMask & kAllLanes) != 0 && mOwner && mStamp == mOwner->stamp;
}

double SoundingVoiceVector::GetTempo() const
{
    const Context* context = Context::sContext;
    const MidiSyncManager* sync = context ? context->GetComponent<MidiSyncManager>() : nullptr;
    // Without an owner the tempo of index 0 is used; 0.0 comes back only when the context or the
    // sync manager is missing.
    return sync ? sync->GetTempo(mOwner ? mOwner->tempoIndex : 0) : 0.0;
}

namespace {

Int4 LoadLanes(const std::int32_t* lanes)
{
    Int4Native value;
    static_assert(sizeof(value) == 4 * sizeof(std::int32_t));
    std::memcpy(&value, lanes, sizeof(value));
    return Int4(value);
}

} // namespace

std::int8_t SoundingVoiceVector::GetTrackChannel() const
{
    return mOwner ? mOwner->trackChannel : 0;
}

// Hands out the address of the owner's field, not its value, so a reader sees later changes of the
// pointer. A null result means no owner, while a pointer to null means an owner without modifiers.
const ProgramMacroModifiers* const* SoundingVoiceVector::GetProgramMacroModifiers() const
{
    return mOwner ? &mOwner->macroModifiers : nullptr;
}

Int4 SoundingVoiceVector::GetNoteNumbers() const
{
    return LoadLanes(mNotes.data());
}

Int4 SoundingVoiceVector::GetKeyPitches() const
{
    return LoadLanes(mStartPitches.data());
}

const ChannelValues* SoundingVoiceVector::GetChannelValues() const
{
    return mOwner && mOwner->channelValues ? mOwner->channelValues->GetChannelValues() : nullptr;
}

int SoundingVoiceVector::GetChannelVoiceCount() const
{
    return mOwner && mOwner->channelValues ? mOwner->channelValues->GetChannelVoiceCount() : 0;
}

int SoundingVoiceVector::GetPatchVoiceCount() const
{
    return mPatch ? mPatch->GetVoiceCount() : 0;
}

const ChannelOwnerData* SoundingVoiceVector::GetOwnerData() const
{
    return mOwner ? mOwner->ownerData : nullptr;
}

Int4 SoundingVoiceVector::GetVelocities() const
{
    return LoadLanes(mVelocityLanes.data());
}

Int4 SoundingVoiceVector::GetReleaseVelocities() const
{
    return LoadLanes(mReleaseVelocityLanes.data());
}

Int4 SoundingVoiceVector::GetLegatoMask() const
{
    // Note 0 is a valid linked note, hence the test against >= 0. The value -1 sets all 32 bits,
    // which makes the lane usable as a bit mask.
    std::int32_t lanes[kLaneCount];
    for (int i = 0; i < kLaneCount; ++i)
        lanes[i] = mVoices[Lane(i)] && mVoices[Lane(i)]->GetLinkedNote() >= 0 ? -1 : 0;
    return LoadLanes(lanes);
}

void SoundingVoiceVector::RecordBlockPeak(const float peaks[kLaneCount], std::uint32_t block)
{
    // The mask works as a modulo because the ring size is a power of two: block 35 lands in entry
    // 3 and overwrites what block 19 left there.
    float* entry = mPeaks[block & (kPeakRingSize - 1)];
    for (int lane = 0; lane < kLaneCount; ++lane)
        entry[lane] = peaks[lane];
}

float SoundingVoiceVector::GetLanePeak(int lane) const
{
    float peak = 0.0f;
    for (const auto& entry : mPeaks)
        peak = std::max(peak, entry[Lane(lane)]);
    return peak;
}

void SoundingVoiceVector::ClearLanePeaks(int lane)
{
    for (auto& entry : mPeaks)
        entry[Lane(lane)] = 0.0f;
}

// Only prepares the lane: the running flag is cleared and the active bit is left alone until
// MarkStarted. A null voice clears the occupied bit and zeroes the integer velocities.
void SoundingVoiceVector::AttachVoice(int lane, Voice* voice, std::int32_t note, float velocity)
{
    const std::size_t i = Lane(lane);
    mVoices[i] = voice;
    mOccupiedLanes = voice != nullptr ? mOccupiedLanes | (1u << i) : mOccupiedLanes & ~(1u << i);
    mRunning[i] = 0;
    mNotes[i] = note;
    mVelocities[i] = velocity;
    mVelocityLanes[i] = voice ? voice->GetVelocity() : 0;
    mReleaseVelocityLanes[i] = voice ? voice->GetReleaseVelocity() : 0;
    // Note 69 is the zero point, so note 60 gives -9 * 65536 = -589824.
    mStartPitches[i] = (note - 69) * 65536;
}

void SoundingVoiceVector::DetachVoice(int lane)
{
    const std::size_t i = Lane(lane);
    mVoices[i] = nullptr;
    mOccupiedLanes &= ~(1u << i);
    mRunning[i] = 0;
    mVelocityLanes[i] = 0;
    mReleaseVelocityLanes[i] = 0;
    mActiveMask &= ~(1u << i);
}

void SoundingVoiceVector::MarkStarted(int lane, std::uint32_t stamp)
{
    mRunning[Lane(lane)] = kRunning;
    mActiveMask |= 1u << Lane(lane);
    mStamp = stamp;
}

void SoundingVoiceVector::MarkFreed(int lane, std::uint32_t stamp)
{
    mRunning[Lane(lane)] = 0;
    mActiveMask &= ~(1u << Lane(lane));
    mStamp = stamp;
}

// Drops only the links to the blocks and the DSP; mStorage keeps its pointers and sizes.
void SoundingVoiceVector::ResetBlocks()
{
    mSubRateBlock = nullptr;
    mAudioRateBlock = nullptr;
    mAudioRateBlockIndex = -1;
    mDsp.dsp = nullptr;
    mDsp.holdCount = 0;
    mDsp.modelIndex = -1;
}

// The voice pointer and the occupied bit are not copied. AttachVoice zeroes the running flag, so
// calling it on the target lane after this copy would lose the flag just taken over.
void SoundingVoiceVector::CopyLaneState(int lane, const SoundingVoiceVector& source, int sourceLane)
{
    const std::size_t to = Lane(lane);
    const std::size_t from = Lane(sourceLane);
    mRunning[to] = source.mRunning[from];
    mNotes[to] = source.mNotes[from];
    mVelocities[to] = source.mVelocities[from];
    mVelocityLanes[to] = source.mVelocityLanes[from];
    mReleaseVelocityLanes[to] = source.mReleaseVelocityLanes[from];
    mStartPitches[to] = source.mStartPitches[from];
    for (int entry = 0; entry < kPeakRingSize; ++entry)
        mPeaks[entry][to] = source.mPeaks[entry][from];
    if (source.mActiveMask & (1u << from))
        mActiveMask |= 1u << to;
    else
        mActiveMask &= ~(1u << to);
}

} // namespace Quorvane
