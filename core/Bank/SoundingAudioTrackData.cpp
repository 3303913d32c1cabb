/*
 * Carries an audio track's channel values, held costs and release state. MIDI messages and the
 * sub-rate block update the current set, and LatchChannelValues copies it into the previous one.
 * Costs start from the base class's amounts, to which the track's modulators and effect rack are
 * added.
 */
#include "Bank/SoundingAudioTrackData.h"

#include "Bank/AudioTrackBase.h"
#include "SubRate/Mixer/FixedCostTriple.h"

namespace Quorvane {

// ----- Channel values -----

SoundingAudioTrackData::SoundingAudioTrackDataChannelValues::SoundingAudioTrackDataChannelValues(
    SoundingAudioTrackData& owner, Track& track, const ChannelValuesBase* trackValues, std::uint8_t setIndex)
    : SoundingTrackDataChannelValuesBase(track, trackValues, setIndex), mOwner(owner)
{
}

// ----- Construction -----

SoundingAudioTrackData::SoundingAudioTrackData(AudioTrackBase& track, bool active,
                                               const ChannelValuesBase* trackValues)
    : SoundingTrackData(track, &track.GetEffectRack(), active),
      mAudioTrack(track),
      mCurrentValues(*this, track, trackValues, 0),
      mPreviousValues(*this, track, trackValues, 1)
{
}

SoundingAudioTrackData::~SoundingAudioTrackData() = default;

// ----- SstStateMachine -----

SstHeldCosts SoundingAudioTrackData::GetHeldCosts() const
{
    // For example, base amounts of 5 in synthesis[0], 0 in synthesis[1] and 2 in mixer, with
    // modulators of 3 and 4 and a rack of 6 synthesis and 1 mixer, give 11, 7 and 3.
    SstHeldCosts costs = SoundingTrackData::GetHeldCosts();
    CommonModulatorList& modulators = mAudioTrack.GetModulators();
    for (int i = 0; i < modulators.GetSlotCount(); ++i) {
        if (const DynamicCommonModulator* slot = modulators.GetTypedSlot(i))
            costs.synthesis[1] += static_cast<int>(slot->GetCostTracker().GetAmount());
    }
    // The rack's cycle amounts; the effect slots it holds are counted by
    // GetHeldEffectSlots, not added to a cost.
    const FixedCostTriple rack = mAudioTrack.GetEffectRack().GetFixedCost();
    costs.synthesis[0] += static_cast<int>(rack.synthesisCost);
    costs.mixer += static_cast<int>(rack.mixerCost);
    return costs;
}

bool SoundingAudioTrackData::IsReleased() const
{
    // The current set decides, because the previous one may lag behind the latest key or pedal
    // message until it is latched.
    return ArePedalsAndKeysUp(mCurrentValues);
}

// ----- Per block and MIDI -----

void SoundingAudioTrackData::ProcessSubRate()
{
    SoundingTrackData::ProcessSubRate();
    mCurrentValues.UpdateBlock();
}

void SoundingAudioTrackData::HandleMidiMessage(int source, const MidiMessage& message)
{
    // The current set takes the message first, so it is already up to date when the base class
    // handles the same message.
    mCurrentValues.ProcessMidiMessage(message);
    SoundingTrackData::HandleMidiMessage(source, message);
}

void SoundingAudioTrackData::RefreshChannelValues()
{
    // Only what a changed switch selects is taken again: the held keys stay.
    mCurrentValues.UpdateFilters();
    mPreviousValues.UpdateFilters();
}

void SoundingAudioTrackData::LatchChannelValues()
{
    mPreviousValues.LatchFrom(mCurrentValues);
}

void SoundingAudioTrackData::ResetChannelValues()
{
    // Both sets are reset; otherwise the previous one would keep its old values until the next
    // latch.
    mCurrentValues.ResetToDefaults();
    mPreviousValues.ResetToDefaults();
}

MixerMidiControl& SoundingAudioTrackData::GetMixerMidiControl()
{
    return mAudioTrack.GetMixerMidiControl();
}

} // namespace Quorvane
