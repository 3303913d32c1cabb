/*
 * Checks how an instrument track on the sounding rig routes notes, answers idle and reports the
 * end of its loads. Activate gives the track a recording data object, whose messages show what got
 * past the arpeggiator and whose released flag stands for the sound's state. The load callbacks
 * are called directly, so these tests need no real load.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Bank/ArpeggiatorSlot.h"
#include "Bank/ProgramChangeLoadedDataEvent.h"
#include "core/Bank/TrackSoundingRig.h"

namespace Quorvane::Testing {
namespace {

class InstrumentTrackSoundingTest : public TrackSoundingRig {
protected:
    InstrumentTrack& Instrument() { return *dynamic_cast<InstrumentTrack*>(&TrackOf(kInstrument)); }
    std::shared_ptr<ProgramChangeLoadedDataEvent> LoadedData()
    {
        return Instrument().GetProgramContainer().GetProgramChanges().GetLoadedDataEvent();
    }
};

TEST_F(InstrumentTrackSoundingTest, GeneratedNotesTakeTheDefaultDispatch)
{
    RecordingTrackData& data = Activate(kInstrument);
    // The arpeggiator is still off here, so the note handed to it reaches the track data once and
    // unchanged.
    Instrument().GetArpeggiator().HandleArpeggiatorMidiMessage(MidiMessage(0x90, 64, 90));
    ASSERT_EQ(data.messages.size(), 1u);
    EXPECT_EQ(data.messages[0], MidiMessage(0x90, 64, 90));
    EXPECT_EQ(Instrument().GetArpeggiator().GetTrackChannelValues(), &Instrument().GetTrackChannelValues());
}

TEST_F(InstrumentTrackSoundingTest, ARunningArpeggiatorTakesTheKeysItPlays)
{
    DynamicArpeggiator& arpeggiator = Instrument().GetArpeggiator();
    // The type has to be set first: it decides which slot the arpeggiator has, and the slot must
    // exist before it can be enabled.
    arpeggiator.GetTypeParameter().SetValue(TrackValue(1), Object::DIRECT);
    ArpeggiatorSlot* slot = arpeggiator.GetStandardSlot();
    ASSERT_NE(slot, nullptr);
    slot->FindObjectByPath("Enable")->SetValue(TrackValue(1), Object::DIRECT);
    RecordingTrackData& data = Activate(kInstrument);
    ASSERT_TRUE(slot->IsActive());

    Instrument().HandleMidiMessage(MidiMessageContext{}, MidiMessage(0x90, 60, 100));
    EXPECT_TRUE(data.messages.empty());
    EXPECT_FALSE(Instrument().IsIdle());  // a key is held
}

TEST_F(InstrumentTrackSoundingTest, IdleFollowsTheDataWhileTheArpeggiatorIsOff)
{
    RecordingTrackData& data = Activate(kInstrument);
    // The "Off" slot never answers idle and never runs: the data decide.
    data.released = false;
    EXPECT_FALSE(Instrument().IsIdle());
    data.released = true;
    EXPECT_TRUE(Instrument().IsIdle());
}

TEST_F(InstrumentTrackSoundingTest, EveryEndOfTheWatchedLoadsSetsTheLoadedDataEvent)
{
    auto event = LoadedData();
    Instrument().AllLoaded();
    EXPECT_TRUE(event->IsSet());
    // Without the reset the event would still be set from AllLoaded, and the next check would
    // prove nothing about LoadFailed.
    event->Reset();
    Instrument().LoadFailed(nullptr, PoolObject::FAILED);
    EXPECT_TRUE(event->IsSet());
    EXPECT_TRUE(Instrument().GetEnable().IsOn());  // only PCM memory switches the track off
}

TEST_F(InstrumentTrackSoundingTest, OutOfPcmMemorySwitchesTheTrackOffWithoutUndo)
{
    const int undoBefore = performance.undo.GetNumTransactions();
    Instrument().LoadFailed(nullptr, PoolObject::FAILED_NO_MEMORY);
    EXPECT_FALSE(Instrument().GetEnable().IsOn());
    EXPECT_EQ(performance.undo.GetNumTransactions(), undoBefore);
    EXPECT_TRUE(LoadedData()->IsSet());
}

TEST_F(InstrumentTrackSoundingTest, DeletingTheTrackSetsTheLoadedDataEvent)
{
    // Fetched before the type change, which deletes the track; the shared pointer keeps the event
    // alive for the check afterwards.
    auto event = LoadedData();
    ASSERT_FALSE(event->IsSet());
    Dynamic(kInstrument).GetTrackTypeParameter().SetValue(TrackValue(static_cast<int>(TrackType::Off)),
                                                          Object::DIRECT);
    EXPECT_TRUE(event->IsSet());
}

} // namespace
} // namespace Quorvane::Testing
