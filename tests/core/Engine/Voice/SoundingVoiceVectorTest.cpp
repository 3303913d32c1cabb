#include "Engine/Voice/SoundingVoiceVector.h"

#include <gtest/gtest.h>

#include "Engine/EngineContext.h"
#include "MIDI/MidiSyncManager.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane {
namespace {

TEST(SoundingVoiceVectorTest, SoundingNeedsAnActiveLaneAndTheOwnersStamp)
{
    Testing::VoiceFixture fixture(4);
    fixture.allocator.GetVectorOwner().stamp = 7;
    fixture.blockCount.Advance();
    fixture.allocator.NoteOn(0, 60, 100);
    SoundingVoiceVector* vector = fixture.allocator.GetClusters().GetFirst()->voices.GetFirst()->GetVector();
    EXPECT_EQ(vector->GetOwner(), &fixture.allocator.GetVectorOwner());
    EXPECT_FALSE(vector->IsSounding());  // stamp 1, owner 7
    fixture.allocator.GetVectorOwner().stamp = vector->GetStamp();
    EXPECT_TRUE(vector->IsSounding());
    fixture.allocator.StopAllVoices();
    EXPECT_FALSE(vector->IsSounding());
}

TEST(SoundingVoiceVectorTest, PeakRingKeepsSixteenBlocks)
{
    SoundingVoiceVector vector;
    const float loud[4] = {0.9f, 0.1f, 0.0f, 0.0f};
    const float quiet[4] = {0.2f, 0.2f, 0.0f, 0.0f};
    vector.RecordBlockPeak(loud, 5);
    for (std::uint32_t block = 6; block < 6 + 15; ++block)
        vector.RecordBlockPeak(quiet, block);
    EXPECT_FLOAT_EQ(vector.GetLanePeak(0), 0.9f);
    vector.RecordBlockPeak(quiet, 21);  // block 21 & 15 == 5: overwrites the loud entry
    EXPECT_FLOAT_EQ(vector.GetLanePeak(0), 0.2f);
    vector.ClearLanePeaks(1);
    EXPECT_FLOAT_EQ(vector.GetLanePeak(1), 0.0f);
}

TEST(SoundingVoiceVectorTest, TempoFollowsTheMidiSyncManagerOfTheOwnersSlot)
{
    EngineContext context;
    Context::ScopedInstall install(&context);
    context.GetMidiSyncManager().SetSlotTempo(0, 120.0);
    context.GetMidiSyncManager().SetSlotTempo(1, 90.0);
    SoundingVoiceVector vector;
    EXPECT_NEAR(vector.GetTempo(), 120.0, 1e-6);  // no owner: slot 0
    VoiceVectorOwner owner;
    owner.tempoIndex = 1;
    vector.SetOwner(&owner);
    EXPECT_NEAR(vector.GetTempo(), 90.0, 1e-6);
}

} // namespace
} // namespace Quorvane
