/*
 * Walks a single voice through its states and checks what each change does to the voice, its
 * vector lane, the pools and the patch. The fixture's patch counts the calls it receives, which is
 * how the tests tell a change that took effect from one that was refused. A voice goes from
 * allocated through started, released, quick released and silenced back to free, and changes that
 * do not fit the current state return false. A release before the start is the exception: it is
 * accepted, remembered and carried out by the start. The refused changes are table driven, each
 * row pairing a preparation with one attempt.
 */
#include "Engine/Voice/Voice.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane {
namespace VoiceTests {

using Testing::FakeVoicePatch;
using Testing::VoiceFixture;

// The voice comes back allocated but not started. It holds one initial state from the fixture's
// pool until it is freed, so each call lowers that pool's free count by one.
Voice* Allocate(VoiceFixture& fixture, int note, int velocity = 100)
{
    VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, note, velocity));
    return fixture.pool.AllocateVoice(state, nullptr, nullptr);
}

TEST(VoiceTest, StatesThroughStartReleaseQuickReleaseSilenceAndFree)
{
    VoiceFixture fixture(8);
    fixture.blockCount.Advance();
    // Baseline for the initial state's round trip: one fewer after the allocation, the same number
    // again after FreeVoice.
    const std::size_t statesBefore = fixture.initialStates.GetFreeCount();
    Voice* voice = Allocate(fixture, 72, 90);
    ASSERT_NE(voice, nullptr);
    // The vector and lane are kept aside because the voice no longer knows its vector once freed,
    // and the lane is still inspected after that.
    SoundingVoiceVector& vector = *voice->GetVector();
    const int lane = voice->GetVectorLane();

    EXPECT_EQ(voice->GetState(), VoiceState::ALLOCATED);
    EXPECT_FALSE(voice->HasStarted());
    EXPECT_EQ(vector.GetVoice(lane), voice);
    // The lane already points at its voice here but is not active; the start is what makes it so.
    EXPECT_FALSE(vector.IsLaneActive(lane));
    EXPECT_EQ(fixture.initialStates.GetFreeCount(), statesBefore - 1);

    // The block count moves on between allocation and start, so the stamp check below would fail
    // for a stamp left over from the allocation.
    fixture.blockCount.Advance();
    ASSERT_TRUE(voice->Start(fixture.blockCount.Get()));
    EXPECT_EQ(voice->GetState(), VoiceState::STARTED);
    // The numbers are checked along with the names, here and after the later changes, so
    // reordering the states fails this test even where the names still compile.
    EXPECT_EQ(static_cast<int>(voice->GetState()), 3);
    EXPECT_EQ(vector.GetRunningFlag(lane), SoundingVoiceVector::kRunning);
    EXPECT_TRUE(vector.IsLaneActive(lane));
    // Three semitones above note 69 at 65536 units each: 196608.
    EXPECT_EQ(vector.GetStartPitch(lane), (72 - 69) * 65536);
    EXPECT_EQ(vector.GetNote(lane), 72);
    EXPECT_EQ(vector.GetStamp(), fixture.blockCount.Get());
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::START], 1);

    ASSERT_TRUE(voice->Release(33, fixture.blockCount.Get()));
    EXPECT_EQ(voice->GetState(), VoiceState::RELEASED);
    EXPECT_EQ(static_cast<int>(voice->GetState()), 4);
    EXPECT_EQ(voice->GetReleaseVelocity(), 33);
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::RELEASE], 1);

    ASSERT_TRUE(voice->QuickRelease(fixture.blockCount.Get()));
    EXPECT_EQ(static_cast<int>(voice->GetState()), 5);
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::QUICK_RELEASE], 1);

    ASSERT_TRUE(voice->Silence(fixture.blockCount.Get()));
    EXPECT_EQ(static_cast<int>(voice->GetState()), 6);
    // Silencing clears the running flag but leaves the lane active. The two are separate: a
    // silenced voice no longer runs, yet its lane cannot count as empty.
    EXPECT_EQ(vector.GetRunningFlag(lane), 0u);
    EXPECT_TRUE(vector.IsLaneActive(lane));  // still occupies its lane until freed
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::SILENCE], 1);

    // Freeing tells the patch, since this voice had started, and clears the lane. It was the
    // vector's only voice, so the audio rate block is gone as well.
    fixture.pool.FreeVoice(*voice);
    EXPECT_EQ(voice->GetState(), VoiceState::FREE);
    EXPECT_EQ(static_cast<int>(voice->GetState()), 0);
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::FREE], 1);
    EXPECT_EQ(vector.GetVoice(lane), nullptr);
    EXPECT_FALSE(vector.IsLaneActive(lane));
    EXPECT_EQ(vector.GetAudioRateBlock(), nullptr);
    EXPECT_EQ(fixture.initialStates.GetFreeCount(), statesBefore);
    EXPECT_FALSE(fixture.pool.IsVoiceInUse(*voice));
    EXPECT_EQ(voice->GetVector(), nullptr);
}

TEST(VoiceTest, ReleasedBeforeStartIsReleasedAsSoonAsItStarts)
{
    VoiceFixture fixture(4);
    Voice* voice = Allocate(fixture, 60);
    // The release is accepted while the voice waits to start, but the patch hears nothing of it:
    // its RELEASE count stays 0 until the start.
    ASSERT_TRUE(voice->Release(120, 0));
    EXPECT_EQ(voice->GetState(), VoiceState::RELEASED_BEFORE_START);
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::RELEASE], 0);

    ASSERT_TRUE(voice->Start(1));
    // One Start call makes both patch calls, START and RELEASE, and the voice ends up released
    // without a second Release from the caller.
    EXPECT_EQ(voice->GetState(), VoiceState::RELEASED);
    // The velocity given before the start is kept for it, but held to 64: 120 becomes 64, while
    // the 33 in the test above passed unchanged.
    EXPECT_EQ(voice->GetReleaseVelocity(), 64);  // capped
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::START], 1);
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::RELEASE], 1);
}

TEST(VoiceTest, FreeingAVoiceThatNeverStartedSkipsThePatch)
{
    VoiceFixture fixture(4);
    Voice* voice = Allocate(fixture, 60);
    fixture.pool.FreeVoice(*voice);
    // The patch never saw this voice start, so it is not told of the free either; the voice still
    // returns to the pool, making four free of four.
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::FREE], 0);
    EXPECT_EQ(fixture.pool.GetFreeVoiceCount(), 4u);
}

struct RefusedChange {
    // Becomes the test name's suffix, so it must be unique in the table and use characters
    // GoogleTest accepts in names.
    const char* name;
    // Brings a fresh voice into the state the change is tried from.
    std::function<void(Voice&)> prepare;
    // The attempt itself; its result is the voice's own answer, which has to be false.
    std::function<bool(Voice&)> change;
};

class VoiceRefusedChangeTest : public ::testing::TestWithParam<RefusedChange> {};

TEST_P(VoiceRefusedChangeTest, ChangeIsRefusedAndNothingHappens)
{
    VoiceFixture fixture(4);
    Voice* voice = Allocate(fixture, 64);
    GetParam().prepare(*voice);
    const VoiceState before = voice->GetState();
    // Taken after the preparation, so the patch calls that prepare made are part of the baseline
    // and only the refused change is measured.
    const auto counts = fixture.patch.counts;
    EXPECT_FALSE(GetParam().change(*voice));
    EXPECT_EQ(voice->GetState(), before);
    EXPECT_EQ(fixture.patch.counts, counts);
}

// Leaves the voice as Allocate returns it: allocated and not started.
const auto kNothing = [](Voice&) {};
const auto kStarted = [](Voice& v) { v.Start(1); };
// Built on a start first, since a release without one would lead to the released-before-start
// state instead.
const auto kReleased = [](Voice& v) {
    v.Start(1);
    v.Release(64, 1);
};
const auto kSilenced = [](Voice& v) {
    v.Start(1);
    v.Silence(1);
};

// The attempts use block 2 where the preparations used block 1, so a refusal does not come from
// both falling in the same block. Restart is tried from both sides of the started state: before
// the start and after the release.
INSTANTIATE_TEST_SUITE_P(
    Table, VoiceRefusedChangeTest,
    ::testing::Values(
        RefusedChange{"StartTwice", kStarted, [](Voice& v) { return v.Start(2); }},
        RefusedChange{"ReleaseTwice", kReleased, [](Voice& v) { return v.Release(64, 2); }},
        RefusedChange{"QuickReleaseBeforeStart", kNothing, [](Voice& v) { return v.QuickRelease(2); }},
        RefusedChange{"SilenceBeforeStart", kNothing, [](Voice& v) { return v.Silence(2); }},
        RefusedChange{"SilenceTwice", kSilenced, [](Voice& v) { return v.Silence(2); }},
        RefusedChange{"QuickReleaseSilenced", kSilenced, [](Voice& v) { return v.QuickRelease(2); }},
        RefusedChange{"ReleaseSilenced", kSilenced, [](Voice& v) { return v.Release(64, 2); }},
        RefusedChange{"RestartReleased", kReleased, [](Voice& v) { return v.Restart(MidiMessage(0x90, 70, 90), 2); }},
        RefusedChange{"RestartBeforeStart", kNothing,
                      [](Voice& v) { return v.Restart(MidiMessage(0x90, 70, 90), 2); }}),
    [](const ::testing::TestParamInfo<RefusedChange>& info) { return std::string(info.param.name); });

TEST(VoiceTest, LegatoRestartTakesTheNewNoteAndStartPitch)
{
    VoiceFixture fixture(4);
    Voice* voice = Allocate(fixture, 60);
    voice->Start(1);
    // The same voice takes over note 67 without a new start: the patch gets a RESTART, and the
    // lane's note and start pitch are rewritten, here to -2 × 65536 = -131072.
    ASSERT_TRUE(voice->Restart(MidiMessage(0x90, 67, 80), 2));
    EXPECT_EQ(voice->GetNote(), 67);
    EXPECT_EQ(voice->GetVector()->GetNote(voice->GetVectorLane()), 67);
    EXPECT_EQ(voice->GetVector()->GetStartPitch(voice->GetVectorLane()), (67 - 69) * 65536);
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::RESTART], 1);
    EXPECT_EQ(voice->GetState(), VoiceState::STARTED);
}

} // namespace VoiceTests
} // namespace Quorvane
