#include "Engine/Voice/Voice.h"

#include <algorithm>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/VoicePatch.h"

namespace Quorvane {

std::int32_t VoicePatch::GetStartPitch(const Voice& voice)
{
    return (voice.GetNote() - 69) * 65536;
}

bool Voice::Start(std::uint32_t block)
{
    if (mState != VoiceState::ALLOCATED && mState != VoiceState::RELEASED_BEFORE_START)
        return false;
    if (!mVector || !mPatch)
        return false;
    const bool releasedBeforeStart = mState == VoiceState::RELEASED_BEFORE_START;
    mVector->ClearLanePeaks(mLane);
    mVector->SetStartPitch(mLane, mPatch->GetStartPitch(*this));
    mVector->MarkStarted(mLane, block);
    mPatch->StartVoice(*this);
    mState = VoiceState::STARTED;
    mStartBlock = block;
    if (releasedBeforeStart) {
        mReleaseVelocity = std::min<std::uint8_t>(mReleaseVelocity, 64);
        mVector->SetLaneReleaseVelocity(mLane, mReleaseVelocity);
        mPatch->ReleaseVoice(*this);
        mState = VoiceState::RELEASED;
    }
    return true;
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
    mVector->SetStartPitch(mLane, mPatch->GetStartPitch(*this));
    mVector->mNotes[static_cast<std::size_t>(mLane)] = mNote;
    mVector->mVelocities[static_cast<std::size_t>(mLane)] = static_cast<float>(mVelocity) / 127.0f;
    mVector->SetStamp(block);
    return true;
}

bool Voice::Release(std::uint8_t velocity, std::uint32_t block)
{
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
    mPatch->QuickReleaseVoice(*this);
    mVector->SetStamp(block);
    mState = VoiceState::QUICK_RELEASED;
    return true;
}

bool Voice::Silence(std::uint32_t block)
{
    if (mState < VoiceState::STARTED || mState == VoiceState::SILENCED || !mPatch)
        return false;
    mPatch->SilenceVoice(*this);
    mVector->SetStamp(block);
    mVector->ClearRunning(mLane);
    mState = VoiceState::SILENCED;
    return true;
}

} // namespace Quorvane
