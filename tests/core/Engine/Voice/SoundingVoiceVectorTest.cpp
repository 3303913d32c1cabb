/*
 * Checks a vector of four voice lanes: when it counts as sounding, how it keeps peaks, where its
 * tempo comes from and what it reports as modulation source data. Per-lane answers come from the
 * voices in the lanes, while channel-wide ones come through the owner and fall back to zero or
 * null without one. Some tests use a bare vector; the others let a fixture's allocator or pool
 * fill the lanes. The velocity test repeats one comparison after each change to a voice, so lanes
 * and voice records must agree at every step.
 */
#include "Engine/Voice/SoundingVoiceVector.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "Engine/EngineContext.h"
#include "MIDI/MidiSyncManager.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane {
namespace {

TEST(SoundingVoiceVectorTest, SoundingNeedsAnActiveLaneAndTheOwnersStamp)
{
    Testing::VoiceFixture fixture(4);
    // A stamp that the vector will not have, so the first check fails on the stamp although a lane
    // is active.
    fixture.allocator.GetVectorOwner().stamp = 7;
    fixture.blockCount.Advance();
    fixture.allocator.NoteOn(0, 60, 100);
    SoundingVoiceVector* vector = fixture.allocator.GetClusters().GetFirst()->voices.GetFirst()->GetVector();
    EXPECT_EQ(vector->GetOwner(), &fixture.allocator.GetVectorOwner());
    EXPECT_FALSE(vector->IsSounding());  // stamp 1, owner 7
    // Equal stamps are what was lacking: the voice has not changed since the check above.
    fixture.allocator.GetVectorOwner().stamp = vector->GetStamp();
    EXPECT_TRUE(vector->IsSounding());
    // The stamps were just made equal, so this isolates the other condition, an active lane.
    fixture.allocator.StopAllVoices();
    EXPECT_FALSE(vector->IsSounding());
}

TEST(SoundingVoiceVectorTest, PeakRingKeepsSixteenBlocks)
{
    SoundingVoiceVector vector;
    const float loud[4] = {0.9f, 0.1f, 0.0f, 0.0f};
    const float quiet[4] = {0.2f, 0.2f, 0.0f, 0.0f};
    vector.RecordBlockPeak(loud, 5);
    // Blocks 6 to 20 are 15 quiet entries. With block 5 they fill the 16 places, so the loud peak
    // still counts.
    for (std::uint32_t block = 6; block < 6 + 15; ++block)
        vector.RecordBlockPeak(quiet, block);
    EXPECT_FLOAT_EQ(vector.GetLanePeak(0), 0.9f);
    vector.RecordBlockPeak(quiet, 21);  // block 21 & 15 == 5: overwrites the loud entry
    EXPECT_FLOAT_EQ(vector.GetLanePeak(0), 0.2f);
    // Lane 1 held 0.2 from the quiet blocks, so the zero comes from the clearing.
    vector.ClearLanePeaks(1);
    EXPECT_FLOAT_EQ(vector.GetLanePeak(1), 0.0f);
}

TEST(SoundingVoiceVectorTest, TempoFollowsTheMidiSyncManagerOfTheOwnersSlot)
{
    EngineContext context;
    Context::ScopedInstall install(&context);
    // The two slots get different tempos, so a read from the wrong slot shows.
    context.GetMidiSyncManager().SetSlotTempo(0, 120.0);
    context.GetMidiSyncManager().SetSlotTempo(1, 90.0);
    SoundingVoiceVector vector;
    EXPECT_NEAR(vector.GetTempo(), 120.0, 1e-6);  // no owner: slot 0
    VoiceVectorOwner owner;
    owner.tempoIndex = 1;
    vector.SetOwner(&owner);
    EXPECT_NEAR(vector.GetTempo(), 90.0, 1e-6);
}

// Copies the four lanes out of the native vector type so that a test can index them. The size is
// that of the array, 4 * 4 = 16 bytes, which the native type must at least fill.
std::array<std::int32_t, 4> Lanes(Int4 value)
{
    std::array<std::int32_t, 4> lanes;
    const Int4Native native = value.GetNative();
    std::memcpy(lanes.data(), &native, sizeof(lanes));
    return lanes;
}

// Channel data as the vector's owner hands it on: only the voice count.
class FakeChannelData : public ModulationSourceData {
public:
    std::int8_t GetTrackChannel() const override { return 0; }
    const ProgramMacroModifiers* const* GetProgramMacroModifiers() const override { return nullptr; }
    SoundingVoiceVector* GetVoiceVector() const override { return nullptr; }
    Int4 GetNoteNumbers() const override { return Int4(0); }
    Int4 GetKeyPitches() const override { return Int4(0); }
    bool IsPreviousBlock() const override { return false; }
    // The object's own address serves as a marker. The tests compare this pointer and do not read
    // through it.
    const ChannelValues* GetChannelValues() const override { return reinterpret_cast<const ChannelValues*>(this); }
    // Differs from the 0 that a vector without an owner reports, so a 5 must have come through the
    // owner.
    int GetChannelVoiceCount() const override { return 5; }
    int GetPatchVoiceCount() const override { return 0; }
    const ChannelOwnerData* GetOwnerData() const override { return nullptr; }
    Int4 GetVelocities() const override { return Int4(0); }
    Int4 GetReleaseVelocities() const override { return Int4(0); }
    Int4 GetLegatoMask() const override { return Int4(0); }
    bool IsVoiceVector() const override { return false; }
    // The opposite of what the vector answers, which shows that the vector does not pass this
    // question on to its channel.
    bool GetPerChannelFlag() const override { return true; }
    double GetTempo() const override { return 0.0; }
};

TEST(SoundingVoiceVectorTest, AsModulationSourceDataItReadsItsLanesAndItsOwner)
{
    Testing::VoiceFixture fixture(4);
    FakeChannelData channel;
    // Again only an address to compare, not an object to read.
    const ProgramMacroModifiers* modifiers = reinterpret_cast<const ProgramMacroModifiers*>(&channel);
    VoiceVectorOwner& owner = fixture.allocator.GetVectorOwner();
    owner.channelValues = &channel;
    owner.macroModifiers = modifiers;
    // The fake channel reports 0, so the 3 expected below has to come from this field of the
    // owner.
    owner.trackChannel = 3;
    fixture.blockCount.Advance();
    fixture.allocator.NoteOn(0, 60, 100);
    // Key and velocity differ from the first note, so swapped lanes would be noticed.
    fixture.allocator.NoteOn(0, 72, 64);
    Voice* first = fixture.allocator.GetClusters().GetFirst()->voices.GetFirst();
    SoundingVoiceVector* vector = first->GetVector();
    const ModulationSourceData& data = *vector;

    // The layers below the engine name the vector by the same address.
    EXPECT_EQ(VoiceVectorAsSourceData(vector), &data);
    EXPECT_TRUE(data.IsVoiceVector());
    EXPECT_FALSE(data.GetPerChannelFlag());
    EXPECT_FALSE(data.IsPreviousBlock());
    EXPECT_EQ(data.GetVoiceVector(), vector);
    EXPECT_EQ(data.GetTrackChannel(), 3);
    ASSERT_NE(data.GetProgramMacroModifiers(), nullptr);
    // The vector hands out a pointer to the owner's pointer, hence the one dereference before
    // comparing.
    EXPECT_EQ(*data.GetProgramMacroModifiers(), modifiers);
    EXPECT_EQ(data.GetChannelValues(), reinterpret_cast<const ChannelValues*>(&channel));
    EXPECT_EQ(data.GetChannelVoiceCount(), 5);
    EXPECT_EQ(data.GetPatchVoiceCount(), 0);

    int seen = 0;
    for (std::size_t i = 0; i < fixture.pool.GetVoiceCount(); ++i) {
        const Voice& voice = fixture.pool.GetVoice(i);
        if (voice.GetVector() == nullptr)
            continue;
        ++seen;
        // Each voice is checked through its own vector, so the loop does not depend on both notes
        // sharing one.
        const ModulationSourceData& own = *voice.GetVector();
        const auto lane = static_cast<std::size_t>(voice.GetVectorLane());
        EXPECT_EQ(Lanes(own.GetNoteNumbers())[lane], voice.GetNote());
        EXPECT_EQ(Lanes(own.GetVelocities())[lane], voice.GetNote() == 60 ? 100 : 64);
        EXPECT_EQ(Lanes(own.GetKeyPitches())[lane], voice.GetVector()->GetStartPitch(voice.GetVectorLane()));
    }
    // Guards against a loop that skipped every voice and so checked nothing.
    EXPECT_EQ(seen, 2);
    for (int lane = 0; lane < 4; ++lane) {
        if (vector->GetVoice(lane) == nullptr) {
            EXPECT_EQ(Lanes(data.GetVelocities())[static_cast<std::size_t>(lane)], 0);
        }
    }

    fixture.allocator.NoteOff(60, 90);
    // The reference taken before the note-off is read again: the data follows the voices and is no
    // snapshot.
    const auto releases = Lanes(data.GetReleaseVelocities());
    EXPECT_EQ(releases[static_cast<std::size_t>(first->GetVectorLane())], 90);
    EXPECT_EQ(Lanes(data.GetLegatoMask())[static_cast<std::size_t>(first->GetVectorLane())], 0);
    // Any linked note turns the lane's mask from 0 to -1, which is all bits set; a link of -1
    // means none.
    first->SetLinkedNote(59);
    EXPECT_EQ(Lanes(data.GetLegatoMask())[static_cast<std::size_t>(first->GetVectorLane())], -1);
    first->SetLinkedNote(-1);
    fixture.allocator.StopAllVoices();
}

// Per lane the record's velocity and release velocity, 0 without a voice.
void ExpectVelocitiesFollowTheRecords(const SoundingVoiceVector& vector, const char* step)
{
    const ModulationSourceData& data = vector;
    const auto velocities = Lanes(data.GetVelocities());
    const auto releases = Lanes(data.GetReleaseVelocities());
    for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane) {
        const Voice* voice = vector.GetVoice(lane);
        const auto i = static_cast<std::size_t>(lane);
        EXPECT_EQ(velocities[i], voice ? voice->GetVelocity() : 0) << step << ", lane " << lane;
        EXPECT_EQ(releases[i], voice ? voice->GetReleaseVelocity() : 0) << step << ", lane " << lane;
    }
}

TEST(SoundingVoiceVectorTest, VelocityLanesFollowTheVoiceRecordsThroughEveryChange)
{
    Testing::VoiceFixture fixture(8);
    fixture.blockCount.Advance();
    Voice* voices[5] = {};
    const int velocities[5] = {100, 30, 127, 1, 77};
    // Five voices do not fit into the four lanes of one vector, so at least two vectors are in use
    // and the later move has somewhere to go.
    for (int i = 0; i < 5; ++i) {
        VoiceInitialState* state =
            fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, 60 + i, velocities[i]));
        voices[i] = fixture.pool.AllocateVoice(state, nullptr, nullptr);
        ASSERT_NE(voices[i], nullptr);
    }
    Voice& a = *voices[0];
    Voice& b = *voices[1];
    // Goes over every vector of the pool, not just those in use, so a value left behind in an
    // emptied lane is found too.
    const auto check = [&](const char* step) {
        for (std::size_t i = 0; i < fixture.pool.GetVectorCount(); ++i)
            ExpectVelocitiesFollowTheRecords(fixture.pool.GetVectorAt(i), step);
    };
    check("allocated");

    const std::uint32_t block = fixture.blockCount.Get();
    ASSERT_TRUE(a.Release(90, block));
    check("released before its start");
    ASSERT_TRUE(a.Start(block));
    // Starting replaces the 90 given at the early release by 64, and the lanes have to show the
    // new value.
    EXPECT_EQ(a.GetReleaseVelocity(), 64);
    check("started released");

    ASSERT_TRUE(b.Start(block));
    ASSERT_TRUE(b.Restart(MidiMessage(0x90, 70, 80), block));
    // The restart takes the velocity of its own event, 80, in place of the original 30.
    EXPECT_EQ(b.GetVelocity(), 80);
    check("restarted legato");
    ASSERT_TRUE(b.Release(20, block));
    check("released");

    // Into another vector of the patch, from five voices' vectors.
    SoundingVoiceVector* target = nullptr;
    // Looks for a vector other than b's with room; a negative lane means full. The last match is
    // taken.
    for (Voice* voice : voices)
        if (voice->GetVector() != b.GetVector() && voice->GetVector()->FindFreeLane() >= 0)
            target = voice->GetVector();
    ASSERT_NE(target, nullptr);
    // Asked before the move, because afterwards b occupies this lane.
    const int freeLane = target->FindFreeLane();
    ASSERT_TRUE(fixture.pool.MoveVoice(b, *target, freeLane));
    // The lane must show b's 80 and 20 at once after the move, and the check that follows also
    // covers the lane b left.
    EXPECT_EQ(Lanes(target->GetVelocities())[static_cast<std::size_t>(freeLane)], 80);
    EXPECT_EQ(Lanes(target->GetReleaseVelocities())[static_cast<std::size_t>(freeLane)], 20);
    check("moved");

    fixture.pool.FreeVoice(a);
    check("freed");
    // Voice a was freed above, so the test for use keeps it from being freed twice.
    for (Voice* voice : voices)
        if (fixture.pool.IsVoiceInUse(*voice))
            fixture.pool.FreeVoice(*voice);
    check("all freed");
}

TEST(SoundingVoiceVectorTest, WithoutOwnerTheOwnersValuesAreAbsent)
{
    SoundingVoiceVector vector;
    const ModulationSourceData& data = vector;
    EXPECT_EQ(data.GetProgramMacroModifiers(), nullptr);
    EXPECT_EQ(data.GetChannelValues(), nullptr);
    EXPECT_EQ(data.GetOwnerData(), nullptr);
    EXPECT_EQ(data.GetChannelVoiceCount(), 0);
    EXPECT_EQ(data.GetTrackChannel(), 0);
    // The parentheses around the array keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ(Lanes(data.GetVelocities()), (std::array<std::int32_t, 4>{0, 0, 0, 0}));
}

} // namespace
} // namespace Quorvane
