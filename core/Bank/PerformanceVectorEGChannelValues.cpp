/*
 * Answers the reads of an envelope step from the performance's channel values, with one note's
 * number and velocities put in a single lane of four. SetNoteLane stores the override and
 * WithNoteLane applies it in three getters; the others ignore it. Only a reference to the channel
 * values is held, so they must outlive this object.
 */
#include "Bank/PerformanceVectorEGChannelValues.h"

#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane {

void PerformanceVectorEGChannelValues::SetNoteLane(int lane, int note, int velocity, int releaseVelocity)
{
    // The mask keeps the lane within 0 to 3, so a larger index wraps: 6 gives lane 2.
    mLane = lane & 3;
    mNote = note;
    mVelocity = velocity;
    mReleaseVelocity = releaseVelocity;
}

Int4 PerformanceVectorEGChannelValues::WithNoteLane(std::int32_t all, std::int32_t own) const
{
    // A negative lane means no override is set, as before the first SetNoteLane.
    if (mLane < 0)
        return Int4(all);
    // With all = 60, own = 64 and lane 2, the result is 60, 60, 64, 60.
    std::int32_t lanes[4] = {all, all, all, all};
    lanes[mLane] = own;
    return Int4(lanes[0], lanes[1], lanes[2], lanes[3]);
}

std::int8_t PerformanceVectorEGChannelValues::GetTrackChannel() const { return mValues.GetTrackChannel(); }

const ProgramMacroModifiers* const* PerformanceVectorEGChannelValues::GetProgramMacroModifiers() const
{
    return mValues.GetProgramMacroModifiers();
}

Int4 PerformanceVectorEGChannelValues::GetNoteNumbers() const { return WithNoteLane(mValues.lastNote, mNote); }

Int4 PerformanceVectorEGChannelValues::GetKeyPitches() const { return mValues.GetKeyPitches(); }

bool PerformanceVectorEGChannelValues::IsPreviousBlock() const { return mValues.IsPreviousBlock(); }

int PerformanceVectorEGChannelValues::GetChannelVoiceCount() const { return mValues.GetChannelVoiceCount(); }

int PerformanceVectorEGChannelValues::GetPatchVoiceCount() const { return mValues.GetPatchVoiceCount(); }

const ChannelOwnerData* PerformanceVectorEGChannelValues::GetOwnerData() const { return mValues.GetOwnerData(); }

Int4 PerformanceVectorEGChannelValues::GetVelocities() const
{
    return WithNoteLane(mValues.lastVelocity, mVelocity);
}

Int4 PerformanceVectorEGChannelValues::GetReleaseVelocities() const
{
    return WithNoteLane(mValues.lastReleaseVelocity, mReleaseVelocity);
}

bool PerformanceVectorEGChannelValues::GetPerChannelFlag() const { return mValues.GetPerChannelFlag(); }

double PerformanceVectorEGChannelValues::GetTempo() const { return mValues.GetTempo(); }

} // namespace Quorvane
