/*
 * Moves one voice through its states. Each change checks the current state first and returns false
 * if it does not apply, then has the patch act on the sound while the vector's data for that lane
 * is kept in step. A start is split into BeginStart, the patch's own work and FinishStart, so that
 * StartTogether can do the patch's work for several lanes in one call.
 */
#include "Engine/Voice/Voice.h"

#include <algorithm>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/VoicePatch.h"

namespace Quorvane {

// Distance in keys from note 69, with 65536 per key: note 69 gives 0, note 70 gives 65536 and note
// 60 gives -589824.
std::int32_t VoicePatch::GetStartPitch(const Voice& voice)
{
    return (voice.GetNote() - 69) * 65536;
}

// The checks come before the first write, so a refused voice leaves its lane untouched. mState
// stays as it was until FinishStart.
bool Voice::BeginStart(std::uint32_t block)
{
    if (mState != VoiceState::ALLOCATED && mState != VoiceState::RELEASED_BEFORE_START)
        return false;
    if (!mVector || !mPatch)
        return false;
    mVector->ClearLanePeaks(mLane);
    mVector->SetStartPitch(mLane, mPatch->GetStartPitch(*this));
    mVector->MarkStarted(mLane, block);
    return true;
}

void Voice::FinishStart(std::uint32_t block, bool releasedBeforeStart)
{
    mState = VoiceState::STARTED;
    mStartBlock = block;
    if (releasedBeforeStart) {
        // Caps the velocity: 100 becomes 64, while 30 stays 30.
        mReleaseVelocity = std::min<std::uint8_t>(mReleaseVelocity, 64);
        mVector->SetLaneReleaseVelocity(mLane, mReleaseVelocity);
        mPatch->ReleaseVoice(*this);
        mState = VoiceState::RELEASED;
    }
}

bool Voice::Start(std::uint32_t block)
{
    // Read before the start, because FinishStart overwrites mState.
    const bool releasedBeforeStart = mState == VoiceState::RELEASED_BEFORE_START;
    if (!BeginStart(block))
        return false;
    mPatch->StartVoice(*this);
    FinishStart(block, releasedBeforeStart);
    return true;
}

int Voice::StartTogether(Voice* const* voices, int count, std::uint32_t block)
{
    // With a count of zero or less, voices[0] is never read; a count above the lane count is cut
    // so that the starting array cannot overflow.
    count = std::clamp(count, 0, SoundingVoiceVector::kLaneCount);
    VoicePatch* patch = count > 0 ? voices[0]->mPatch : nullptr;
    SoundingVoiceVector* vector = count > 0 ? voices[0]->mVector : nullptr;
    // Together only where it makes no difference: voices of one vector and
    // patch, none to be released as it starts.
    bool together = patch != nullptr && vector != nullptr && count > 1 && patch->StartsVoicesTogether();
    for (int i = 0; i < count && together; ++i)
        together = voices[i]->mPatch == patch && voices[i]->mVector == vector &&
                   voices[i]->mState != VoiceState::RELEASED_BEFORE_START;
    int started = 0;
    if (!together) {
        for (int i = 0; i < count; ++i)
            started += voices[i]->Start(block) ? 1 : 0;
        return started;
    }
    Voice* starting[SoundingVoiceVector::kLaneCount];
    // Packs the voices that can start: if the second of three is already STARTED, the array holds
    // the first and third and started is 2.
    for (int i = 0; i < count; ++i) {
        Voice& voice = *voices[i];
        if (!voice.BeginStart(block))
            continue;
        patch->BeginVoiceStart(voice);
        starting[started++] = &voice;
    }
    if (started > 0)
        patch->StartVoiceLanes(starting, started);
    for (int i = 0; i < started; ++i)
        starting[i]->FinishStart(block, false);
    return started;
}

bool Voice::Restart(const MidiMessage& noteEvent, std::uint32_t block)
{
    if (mState != VoiceState::STARTED || !mVector || !mPatch)
        return false;
    mNoteEvent = noteEvent;
    mNote = noteEvent.GetData1();
    mVelocity = noteEvent.GetData2();
    mVector->SetLaneVelocity(mLane, mVelocity);
    mPatch->RestartVoice(*this, noteEvent);
    // Comes after mNote is set, since the default GetStartPitch reads the note from the voice.
    mVector->SetStartPitch(mLane, mPatch->GetStartPitch(*this));
    mVector->mNotes[static_cast<std::size_t>(mLane)] = mNote;
    mVector->mVelocities[static_cast<std::size_t>(mLane)] = static_cast<float>(mVelocity) / 127.0f;
    mVector->SetStamp(block);
    return true;
}

bool Voice::Release(std::uint8_t velocity, std::uint32_t block)
{
    // The patch is not called yet; the velocity is kept for FinishStart, which releases the voice
    // once it has started.
    if (mState == VoiceState::ALLOCATED) {
        mReleaseVelocity = velocity;
        if (mVector)
            mVector->SetLaneReleaseVelocity(mLane, velocity);
        mState = VoiceState::RELEASED_BEFORE_START;
        return true;
    }
    if (mState != VoiceState::STARTED || !mPatch)
        return false;
    mReleaseVelocity = velocity;
    mVector->SetLaneReleaseVelocity(mLane, velocity);
    mPatch->ReleaseVoice(*this);
    mVector->SetStamp(block);
    mState = VoiceState::RELEASED;
    return true;
}

bool Voice::QuickRelease(std::uint32_t block)
{
    if ((mState != VoiceState::STARTED && mState != VoiceState::RELEASED) || !mPatch)
        return false;
    // The patch is called before mState changes, so it still sees whether the voice was STARTED or
    // RELEASED.
    mPatch->QuickReleaseVoice(*this);
    mVector->SetStamp(block);
    mState = VoiceState::QUICK_RELEASED;
    return true;
}

bool Voice::Silence(std::uint32_t block)
{
    // Relies on the order of the enum: FREE, ALLOCATED and RELEASED_BEFORE_START all lie below
    // STARTED and are refused.
    if (mState < VoiceState::STARTED || mState == VoiceState::SILENCED || !mPatch)
        return false;
    mPatch->SilenceVoice(*this);
    mVector->SetStamp(block);
    mVector->ClearRunning(mLane);
    mState = VoiceState::SILENCED;
    return true;
}

} // namespace Quorvane
