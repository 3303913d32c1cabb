/*
 * Starts freshly allocated voices and checks how they reach the patch: a vector's voices in one
 * call, or each voice alone. BatchFixture hands out voices that fill one vector after another, and
 * TogetherPatch records each call it gets, so the tests can compare the records with allocation
 * order. Voices are started by three routes: a VoiceStartBatch filled voice by voice, a direct
 * Voice::StartTogether, and the allocator's NoteOn. The recorded pointers stay comparable because
 * no test frees a voice before its checks are done.
 */
#include "Engine/Voice/VoiceStartBatch.h"

#include <vector>

#include <gtest/gtest.h>

#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane {
namespace {

using Testing::FakeVoicePatch;
using Testing::FakeVoiceProgram;

// A patch that starts a vector's lanes together when `together` is set and
// records the calls: the voices of each BeginVoiceStart and of each
// StartVoiceLanes, with the start pitch each voice's lane held when its part
// began.
class TogetherPatch : public FakeVoicePatch {
public:
    bool StartsVoicesTogether() override { return together; }
    void BeginVoiceStart(Voice& voice) override
    {
        begun.push_back(&voice);
        // The pitch is copied during the call because a read after the start could not show
        // whether the lane was filled before or after this point.
        beginPitches.push_back(voice.GetVector()->GetStartPitch(voice.GetVectorLane()));
    }
    void StartVoiceLanes(Voice* const* voices, int count) override
    {
        // The pointers are copied into a vector of their own, so the record does not depend on how
        // long the caller's array lives.
        calls.emplace_back(voices, voices + count);
        // Each voice still goes through StartVoice, so started and the START count cover both
        // paths: a call with four voices adds one entry to calls and four to started.
        for (int i = 0; i < count; ++i)
            StartVoice(*voices[i]);
    }
    void StartVoice(Voice& voice) override
    {
        FakeVoicePatch::StartVoice(voice);
        started.push_back(&voice);
    }

    // Tests that want the one-by-one path clear this before they start a voice.
    bool together = true;
    std::vector<Voice*> begun;
    std::vector<std::int32_t> beginPitches;
    std::vector<std::vector<Voice*>> calls;
    std::vector<Voice*> started;
};

// Members are built in declaration order, and the order matters: the pool is given blockCount and
// initialStates, the program the patch, and the allocator the pool and initialStates. Moving one
// above what it is built from would hand over an object not yet constructed.
struct BatchFixture {
    explicit BatchFixture(std::size_t voices = 16)
        : initialStates(voices * 2)
        , pool(blockCount, initialStates, voices)
        , program(patch)
        , allocator(pool, initialStates)
    {
        // Voices fill one list's vectors in order.
        patch.singleList = true;
        // NoteOn goes through this program; Allocate passes the patch to the pool directly
        // instead.
        allocator.SetProgram(&program);
    }

    // Returns the voices allocated but not started. A null from the pool is left out, so the
    // result can be shorter than count.
    std::vector<Voice*> Allocate(int count)
    {
        std::vector<Voice*> voices;
        for (int i = 0; i < count; ++i) {
            // Notes count up from 60, which gives each voice a start pitch of its own and lets a
            // mixed-up lane show in beginPitches.
            VoiceInitialState* state = initialStates.Acquire(&patch, MidiMessage(0x90, 60 + i, 100));
            if (Voice* voice = pool.AllocateVoice(state, nullptr, nullptr))
                voices.push_back(voice);
        }
        return voices;
    }

    SubrateBlockCount blockCount;
    VoiceInitialStatePool initialStates;
    VoicePool pool;
    TogetherPatch patch;
    FakeVoiceProgram program;
    TimbreVoiceAllocator allocator;
};

TEST(VoiceStartBatchTest, EachVectorsVoicesStartInOneCallInTheOrderTheyCame)
{
    BatchFixture fixture;
    const std::vector<Voice*> voices = fixture.Allocate(10);
    ASSERT_EQ(voices.size(), 10u);
    {
        // The inner scope ends the batch before the final checks. Of ten voices, eight start
        // during Add as two full vectors; the last two fill only half a vector and start when the
        // batch is destroyed.
        VoiceStartBatch batch(fixture.blockCount.Get());
        for (Voice* voice : voices)
            batch.Add(*voice);
        // A vector's four lanes start as soon as they are gathered.
        EXPECT_EQ(fixture.patch.calls.size(), 2u);
    }
    ASSERT_EQ(fixture.patch.calls.size(), 3u);
    EXPECT_EQ(fixture.patch.calls[0], std::vector<Voice*>(voices.begin(), voices.begin() + 4));
    EXPECT_EQ(fixture.patch.calls[1], std::vector<Voice*>(voices.begin() + 4, voices.begin() + 8));
    EXPECT_EQ(fixture.patch.calls[2], std::vector<Voice*>(voices.begin() + 8, voices.end()));
    EXPECT_EQ(fixture.patch.begun, voices);
    for (std::size_t i = 0; i < voices.size(); ++i) {
        const Voice& voice = *voices[i];
        EXPECT_EQ(voice.GetState(), VoiceState::STARTED);
        EXPECT_TRUE(voice.GetVector()->IsLaneActive(voice.GetVectorLane()));
        // The engine's part of the start comes before the patch's.
        EXPECT_EQ(fixture.patch.beginPitches[i], (voice.GetNote() - 69) * 65536);
    }
}

TEST(VoiceStartBatchTest, APatchThatStartsVoicesAloneStartsThemOneByOneInOrder)
{
    BatchFixture fixture;
    fixture.patch.together = false;
    const std::vector<Voice*> voices = fixture.Allocate(6);
    {
        VoiceStartBatch batch(fixture.blockCount.Get());
        for (Voice* voice : voices)
            batch.Add(*voice);
    }
    // Neither grouped hook may be reached on this path; the six voices show up in started alone,
    // in the order they were added.
    EXPECT_TRUE(fixture.patch.calls.empty());
    EXPECT_TRUE(fixture.patch.begun.empty());
    EXPECT_EQ(fixture.patch.started, voices);
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::START], 6);
}

TEST(VoiceStartBatchTest, VoicesOfOneVectorStartAloneWhenOneIsReleasedBeforeItsStart)
{
    BatchFixture fixture;
    const std::vector<Voice*> voices = fixture.Allocate(3);
    // The release comes while the voice is still waiting to start, so its start has to carry out
    // the release as well.
    ASSERT_TRUE(voices[1]->Release(40, fixture.blockCount.Get()));
    // One such voice sends the whole vector down the lone path, its two neighbours included. The
    // return value counts the voices started, and the early released one is among the three.
    EXPECT_EQ(Voice::StartTogether(voices.data(), 3, fixture.blockCount.Get()), 3);
    EXPECT_TRUE(fixture.patch.calls.empty());
    EXPECT_EQ(fixture.patch.started, voices);
    EXPECT_EQ(voices[0]->GetState(), VoiceState::STARTED);
    EXPECT_EQ(voices[1]->GetState(), VoiceState::RELEASED);
    EXPECT_EQ(voices[2]->GetState(), VoiceState::STARTED);
    // Started voices are not started again.
    EXPECT_EQ(Voice::StartTogether(voices.data(), 3, fixture.blockCount.Get()), 0);
}

TEST(VoiceStartBatchTest, TheAllocatorStartsANotesVoicesByVector)
{
    BatchFixture fixture;
    fixture.program.voicesPerNote = 6;
    fixture.allocator.NoteOn(0, 60, 100);
    // Six voices at four lanes a vector make one call of four and one of two, without the test
    // building a batch itself.
    ASSERT_EQ(fixture.patch.calls.size(), 2u);
    EXPECT_EQ(fixture.patch.calls[0].size(), 4u);
    EXPECT_EQ(fixture.patch.calls[1].size(), 2u);
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::START], 6);
    EXPECT_EQ(fixture.pool.CountSoundingVoices(), 6u);
}

} // namespace
} // namespace Quorvane
