/*
 * Checks the zone content that wraps a wave sequencer, from the maker that creates it to the
 * messages, voices and sample caches it handles. The tests get their content through Make, which
 * registers the maker and then calls it. One test sends settings through a message into a second
 * content; another pairs the content with the fixture's per-note pool and voices. The installed
 * maker is static state, so it is put back when a test ends.
 */
#include "SubRate/Components/WaveSequencer/WaveSequencerZoneContent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Storage/PoolObjectLoadStatusListener.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/WaveSequencer/RegisterWaveSequencerZoneContent.h"
#include "WaveSequencerTestSupport.h"

namespace Quorvane::Testing {
namespace {

using EntryState = WaveSequencerSubRateParams::EntryState;

class WaveSequencerZoneContentTest : public testing::Test, public WaveSequencerFixture {
protected:
    // Reads the maker before Make can replace it, so the destructor restores what was installed
    // before the test.
    WaveSequencerZoneContentTest() : mPreviousMaker(WaveSequenceZoneContent::GetMaker()) {}
    ~WaveSequencerZoneContentTest() override { WaveSequenceZoneContent::SetMaker(mPreviousMaker); }

    // What a zone named `name` at `index` gets from the installed maker.
    std::unique_ptr<WaveSequencerZoneContent> Make(const char* name, int index)
    {
        RegisterWaveSequencerZoneContent();
        WaveSequenceZoneContent::Maker maker = WaveSequenceZoneContent::GetMaker();
        EXPECT_NE(maker, nullptr);
        // A failed EXPECT does not leave the function, and ASSERT cannot be used where a value is
        // returned, so a null maker has to be caught here before it would be called.
        if (maker == nullptr)
            return nullptr;
        // The downcast relies on the maker registered above building this very type; the raw
        // pointer it returns becomes the caller's to delete.
        return std::unique_ptr<WaveSequencerZoneContent>(static_cast<WaveSequencerZoneContent*>(maker(name, index)));
    }

private:
    WaveSequenceZoneContent::Maker mPreviousMaker;
};

TEST_F(WaveSequencerZoneContentTest, TheMakerBuildsAWaveSequencerNamedAfterTheZone)
{
    // A std::string rather than a literal, so the characters handed to the maker can be
    // overwritten afterwards.
    std::string name = "Wave Sequence Zone 2";
    std::unique_ptr<WaveSequencerZoneContent> content = Make(name.c_str(), 1);
    ASSERT_NE(content, nullptr);
    name = "gone";  // the content keeps its own copy
    EXPECT_STREQ(content->GetObject().GetName(), "Wave Sequence Zone 2");
    EXPECT_EQ(&content->GetObject(), static_cast<ServerObject*>(&content->GetSequencer()));
    EXPECT_EQ(content->GetSequencer().GetIndex(), 1);
    // The source name is the zone name plus the index counted from one, so index 1 adds a second
    // "2".
    EXPECT_EQ(content->GetSequencer().GetSourceName(), "Wave Sequence Zone 2 2");
}

TEST_F(WaveSequencerZoneContentTest, StoresAndRecallsTheSequencer)
{
    std::unique_ptr<WaveSequencerZoneContent> content = Make("Wave Sequence Zone 1", 0);
    ASSERT_NE(content, nullptr);
    QX5WaveSequencer& sequencer = content->GetSequencer();
    sequencer.GetNameParameter().SetValue(ParameterValue("Bells"), Object::DIRECT);
    sequencer.GetSyncAllNotes().SetValue(Int(1), Object::DIRECT);
    sequencer.GetLaneList().GetSlot(1)->GetTypeParameter().SetValue(Int(kLaneTypeOff), Object::DIRECT);
    ZarnProtocolMessage::WaveSequencer message;
    content->Store(message);
    EXPECT_EQ(message.name(), "Bells");
    EXPECT_TRUE(message.sync_all_notes().value());
    EXPECT_EQ(message.rhythmic_step_generator().value_lanes_size(), 6);

    std::unique_ptr<WaveSequencerZoneContent> other = Make("Wave Sequence Zone 1", 0);
    other->Recall(message);
    ZarnProtocolMessage::WaveSequencer again;
    other->Store(again);
    // A setting that Store writes but Recall loses would show as a difference between these bytes.
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
    EXPECT_EQ(other->GetSequencer().GetLaneList().GetSlot(1)->GetType(), kLaneTypeOff);
}

TEST_F(WaveSequencerZoneContentTest, AVoiceThatWillNotSoundGivesItsNoteBack)
{
    std::unique_ptr<WaveSequencerZoneContent> content = Make("Wave Sequence Zone 1", 0);
    ASSERT_NE(content, nullptr);
    QX5WaveSequencer& sequencer = content->GetSequencer();
    Note note = PrepareNote(sequencer, 1);
    ASSERT_NE(note.voices[1], nullptr);
    EXPECT_TRUE(content->AttachVoice(*note.voices[0]));
    EXPECT_EQ(note.state->attachedVoiceCount, 1u);
    PcmOscInitOverrides overrides;
    EXPECT_TRUE(content->GetCurrentSampleStep(*note.voices[0], overrides));

    // Counted while the note still holds its state, so giving that one state back must raise the
    // count by exactly one.
    const std::size_t free = pool.GetFreeCount();
    // Released through the second voice although the first is attached: the whole note goes, and
    // both initial states lose their pointer to it.
    content->ReleaseNoteState(*note.voices[1]);
    EXPECT_EQ(note.state->entryState, EntryState::kFree);
    EXPECT_EQ(pool.GetFreeCount(), free + 1);
    EXPECT_TRUE(pool.GetSlotList(1).IsEmpty());
    EXPECT_EQ(note.voices[0]->GetInitialState()->waveSequencerState, nullptr);
    EXPECT_EQ(note.voices[1]->GetInitialState()->waveSequencerState, nullptr);
    // The voices hold no note any more: nothing to give back, nothing to
    // attach.
    content->ReleaseNoteState(*note.voices[1]);
    EXPECT_EQ(pool.GetFreeCount(), free + 1);
    EXPECT_TRUE(content->AttachVoice(*note.voices[1]));
}

TEST_F(WaveSequencerZoneContentTest, TheStartCachesOfStepsWithoutSamples)
{
    std::unique_ptr<WaveSequencerZoneContent> content = Make("Wave Sequence Zone 1", 0);
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->HasReverseSample());
    EXPECT_FALSE(content->UsesLoadableCaches());
    PoolObject::LoadStatusListener listener;
    PoolObject::LoadStatusListener* const wanted = &listener;
    // With no samples to load, the listener is still recorded but no registration is made, with or
    // without reload.
    for (bool reload : {false, true}) {
        content->AcquireStartCaches(wanted, reload);
        EXPECT_EQ(content->GetUsageRecord().GetListener(), wanted);
        EXPECT_EQ(content->GetUsageRecord().GetRegistrationCount(), 0);
        content->ReleaseStartCaches();
        EXPECT_EQ(content->GetUsageRecord().GetRegistrationCount(), 0);
    }
}

} // namespace
} // namespace Quorvane::Testing
