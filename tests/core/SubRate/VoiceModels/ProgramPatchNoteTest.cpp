/*
 * Follows a note through a patch in two stages. The first group of tests calls HandleNote directly
 * and reads the voice initial states it appends: whether the zones and the channel let the note
 * in, and which key, velocity, gain, delay and start mode each state carries. The second group
 * activates the patch and plays through the voice allocator, then looks at the voices, the
 * four-lane vectors that hold them and the DSP blocks that render them. Initial states come from a
 * pool of 64 and go back to it, so the first fixture releases whatever its list still holds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/Voice.h"
#include "TestSupport/PatchVoiceProgram.h"
#include "core/SubRate/VoiceModels/VoiceModelTestFixture.h"

namespace Quorvane::Testing {
namespace {

// The channel is ORed into the status byte, so it must stay within 0 to 15.
MidiMessage NoteOn(int key, int velocity, int channel = 0)
{
    return MidiMessage(static_cast<std::uint8_t>(MidiMessage::kNoteOn | channel), static_cast<std::uint8_t>(key),
                       static_cast<std::uint8_t>(velocity));
}

class ProgramPatchNoteTest : public VoiceModelTest {
protected:
    ProgramPatchNoteTest() { patch = MakePatch(); }
    // The pool belongs to the context in the base class, which is destroyed after this body, so
    // the states can still go back to it here.
    ~ProgramPatchNoteTest() override
    {
        while (VoiceInitialState* state = voices.PopFront())
            states->Release(state);
    }
    // The states one HandleNote appended.
    std::vector<VoiceInitialState*> Handle(const MidiMessage& message, int layers = 1)
    {
        // Clears out the previous call's states first, so the result holds this note's alone.
        // Pointers from an earlier Handle are stale from here on.
        while (VoiceInitialState* state = voices.PopFront())
            states->Release(state);
        patch->HandleNote(message, layers, voices);
        std::vector<VoiceInitialState*> added;
        for (VoiceInitialState* s = voices.GetFirst(); s; s = VoiceInitialStateList::GetNext(s))
            added.push_back(s);
        return added;
    }
    void SetZone(SlopedDiscreteRange& zone, int bottom, int top)
    {
        zone.GetMinimum().SetValue(ParameterValue(std::int32_t{bottom}), Object::DIRECT);
        zone.GetMaximum().SetValue(ParameterValue(std::int32_t{top}), Object::DIRECT);
    }

    std::unique_ptr<TestPatch> patch;
    VoiceInitialStateList voices;
};

// The gain is 1 / sqrt(layers) with the layer count held within 1 to 16: 3 layers give 0.57735, 0
// counts as 1, and 40 counts as 16, which gives 0.25.
TEST_F(ProgramPatchNoteTest, TheZoneGainDividesByTheSquareRootOfTheLayers)
{
    struct Case {
        int layers;
        float gain;
    };
    for (const Case& c : {Case{0, 1.0f}, Case{1, 1.0f}, Case{2, 0.707107f}, Case{3, 0.57735f}, Case{16, 0.25f},
                          Case{40, 0.25f}}) {
        SCOPED_TRACE(c.layers);
        const auto added = Handle(NoteOn(60, 100), c.layers);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_FLOAT_EQ(added[0]->zoneGain, c.gain);
    }
}

TEST_F(ProgramPatchNoteTest, ANoteOutsideAZoneStartsNoVoice)
{
    SetZone(patch->GetKeyZone(), 36, 72);
    SetZone(patch->GetVelocityZone(), 20, 100);
    // Each refused case breaks one bound only, so a failure points at the zone that was misjudged.
    struct Case {
        const char* name;
        int key;
        int velocity;
        bool voice;
    };
    for (const Case& c : {Case{"inside", 60, 64, true}, Case{"below the key zone", 35, 64, false},
                          Case{"above the key zone", 73, 64, false}, Case{"above the velocity zone", 60, 101, false},
                          Case{"velocity 0 counts as 64", 60, 0, true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Handle(NoteOn(c.key, c.velocity)).size(), c.voice ? 1u : 0u);
    }
    // The track's zones, its key zone shifted by its octaves.
    track.keyBottom = 48;
    // One octave lifts the track's bottom key from 48 to 60, so 59 is out and 60 is in. Both keys
    // lie inside the patch's own zone of 36 to 72, which leaves the decision to the track.
    track.octaveShift = 1;
    EXPECT_EQ(Handle(NoteOn(59, 64)).size(), 0u);
    EXPECT_EQ(Handle(NoteOn(60, 64)).size(), 1u);
}

TEST_F(ProgramPatchNoteTest, TransposesAndTheChannelTest)
{
    patch->GetTranspose().SetValue(ParameterValue(std::int32_t{5}), Object::DIRECT);
    track.transpose = -12;
    auto added = Handle(NoteOn(60, 90));
    ASSERT_EQ(added.size(), 1u);
    // Patch and track transposes add up: 60 + 5 - 12 = 53.
    EXPECT_EQ(added[0]->noteEvent.GetData1(), 53);
    EXPECT_EQ(patch->GetTotalTranspose(), -7);
    track.transpose = 100;
    added = Handle(NoteOn(60, 90));
    ASSERT_EQ(added.size(), 1u);
    // 60 + 5 + 100 would be 165; the key is held at 127, the highest a MIDI data byte can carry.
    EXPECT_EQ(added[0]->noteEvent.GetData1(), 127);
    // The model takes one channel: channel 0 only.
    EXPECT_EQ(Handle(NoteOn(60, 90, 1)).size(), 0u);
}

TEST_F(ProgramPatchNoteTest, TheVelocityOffsetFromControllerValue64On)
{
    struct Case {
        int controller;
        int velocity;
        int expected;
    };
    // d = ((v x 7 - 441) >> 6) + 8: 8 at 64, 15 at 127.
    for (const Case& c : {Case{0, 100, 100}, Case{63, 100, 100}, Case{64, 100, 92}, Case{127, 100, 85},
                          Case{127, 15, 1}, Case{127, 16, 1}, Case{127, 0, 49}, Case{100, 50, 38}}) {
        // Controller values below 64 leave the velocity alone. At 100, d is (259 >> 6) + 8 = 12,
        // so velocity 50 becomes 38. The result is held at 1 or more: 15 - 15 gives 1, not 0.
        // Velocity 0 is first read as 64, hence 64 - 15 = 49.
        SCOPED_TRACE(testing::Message() << c.controller << " " << c.velocity);
        track.velocityOffsetValue = c.controller;
        const auto added = Handle(NoteOn(60, c.velocity));
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0]->noteEvent.GetData2(), c.expected);
    }
}

TEST_F(ProgramPatchNoteTest, AnExhaustedPoolStartsNoVoiceAndGivesBackWhatWasTaken)
{
    // The note needs two states while one is left, so the first acquisition succeeds and the
    // second fails.
    patch->voicesPerNote = 2;
    std::vector<VoiceInitialState*> held;
    while (states->GetFreeCount() > 1)
        held.push_back(states->Acquire(patch.get(), NoteOn(1, 1)));
    EXPECT_EQ(Handle(NoteOn(60, 100)).size(), 0u);
    // Still one free: the state taken before the failure went back to the pool and none reached
    // the list.
    EXPECT_EQ(states->GetFreeCount(), 1u);
    for (VoiceInitialState* state : held)
        states->Release(state);
    EXPECT_EQ(Handle(NoteOn(60, 100)).size(), 2u);
}

TEST_F(ProgramPatchNoteTest, TheDelayAndTheKeyOffTriggerGoIntoTheVoiceStates)
{
    patch->GetDelay().SetValue(ParameterValue(std::int32_t{375}), Object::DIRECT);
    auto added = Handle(NoteOn(60, 100));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->delayBlocks, 375u);
    EXPECT_EQ(added[0]->startMode, VoiceStartMode::ON_KEY_ON);
    // The delay was set to 375 above and the test does not reset it; with this trigger on, the
    // states must carry 0 all the same.
    patch->GetTriggerOnKeyOff().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    EXPECT_FALSE(patch->GetDelay().IsEnabled());
    EXPECT_FALSE(patch->GetDamperControl().IsEnabled());
    added = Handle(NoteOn(60, 100));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->delayBlocks, 0u);
    EXPECT_EQ(added[0]->startMode, VoiceStartMode::ON_KEY_OFF);
}

// The test before this one covers the trigger disabling the damper control; this one covers the
// other direction, and that switching off enables the partner again.
TEST_F(ProgramPatchNoteTest, DamperControlAndTriggerOnKeyOffDisableEachOther)
{
    EXPECT_TRUE(patch->GetTriggerOnKeyOff().IsEnabled());
    patch->GetDamperControl().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    EXPECT_FALSE(patch->GetTriggerOnKeyOff().IsEnabled());
    patch->GetDamperControl().SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    EXPECT_TRUE(patch->GetTriggerOnKeyOff().IsEnabled());
}

// The cost is the sum of the items, 100 + 200, plus 131400 for each new vector. With no room in
// the counters, 5 voices need two vectors of four lanes. The third counter offers no room: with
// {0, 0, 1} a single voice still needs a vector.
TEST_F(ProgramPatchNoteTest, EstimateVectorCostPricesTheVectorsBeyondTheCountersRoom)
{
    const std::uint32_t items[] = {100, 200};
    struct Case {
        int counters[3];
        int voices;
        int vectors;
        std::uint64_t cost;
    };
    for (const Case& c : {Case{{0, 0, 0}, 5, 2, 300 + 2 * 131400}, Case{{1, 0, 0}, 1, 0, 300},
                          Case{{2, 1, 0}, 4, 1, 300 + 131400}, Case{{0, 0, 1}, 1, 1, 300 + 131400}}) {
        patch->SetVoiceCounters(c.counters[0], c.counters[1], c.counters[2]);
        ProgramPatchBase::VectorCostRecord record{patch.get(), items, 2, c.voices, 0};
        // Starts at 10 to show that the call adds its vectors to the running total and does not
        // overwrite it.
        int total = 10;
        EXPECT_EQ(patch->EstimateVectorCost(record, total), c.cost);
        EXPECT_EQ(record.vectors, c.vectors);
        EXPECT_EQ(total, 10 + c.vectors);
    }
}

class ProgramPatchLaneTest : public VoiceModelTest {
protected:
    // The allocator reaches the patch through the program, and the patch must be active before a
    // note can start a voice.
    ProgramPatchLaneTest()
    {
        patch = MakePatch();
        program.patches.push_back(patch.get());
        allocator.SetProgram(&program);
        track.allocator = &allocator;
        patch->Activate(false, false);
    }
    // Stops the voices while the patch and the program they were started from still exist.
    ~ProgramPatchLaneTest() override { allocator.StopAllVoices(); }

    std::unique_ptr<TestPatch> patch;
    TestSupport::PatchVoiceProgram program;
    TimbreVoiceAllocator allocator{*pool, *states};
};

TEST_F(ProgramPatchLaneTest, TheFirstVoiceBuildsTheBlocksInTheVectorStorage)
{
    allocator.NoteOn(0, 60, 100);
    ASSERT_EQ(pool->CountSoundingVoices(), 1u);
    SoundingVoiceVector* vector = patch->GetVoiceList(0).GetFirst();
    // The test does not assume which of the three lists the new vector went into, so it searches
    // them in turn.
    for (int list = 1; !vector && list < 3; ++list)
        vector = patch->GetVoiceList(list).GetFirst();
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->GetSubRateBlock(), vector->GetStorage().subRate);
    EXPECT_EQ(vector->GetAudioRateBlock(), vector->GetStorage().audioRate);
    EXPECT_EQ(vector->GetDspHolder().dsp, vector->GetStorage().dsp);
    EXPECT_EQ(vector->GetDspHolder().modelIndex, 1);
    EXPECT_EQ(vector->GetDspHolder().holdCount, 1);
    // Checked before RenderList below: a fresh holder stands one stamp behind its vector.
    EXPECT_EQ(vector->GetDspHolder().lastSeenStamp, vector->GetStamp() - 1);
    EXPECT_EQ(static_cast<TestSubRateBlock*>(vector->GetSubRateBlock())->GetModelIndex(), 1);
    EXPECT_EQ(patch->startedLanes, 1);
    patch->RenderList(vector->GetListIndex());
    EXPECT_EQ(static_cast<TestDsp*>(vector->GetDspHolder().dsp)->blocks, 1);
}

// A list's rendering vectors go to the first one's DSP as one run, in list
// order, and each of them renders its block once.
TEST_F(ProgramPatchLaneTest, AListRendersItsVectorsAsOneRunInListOrder)
{
    // Sixteen notes fill four vectors of four lanes. No list can then hold more than four, which
    // fits the eight entries a TestDsp records.
    for (int note = 40; note < 56; ++note)
        allocator.NoteOn(0, note, 100);
    ASSERT_EQ(pool->CountSoundingVoices(), 16u);
    int vectors = 0;
    for (int list = 0; list < 3; ++list) {
        VoiceVectorList& lists = patch->GetVoiceList(list);
        if (lists.IsEmpty())
            continue;
        patch->RenderList(list);
        auto* first = static_cast<TestDsp*>(lists.GetFirst()->GetDspHolder().dsp);
        // Only the first vector's DSP is handed the run; the count of blocks on each vector's own
        // DSP below shows that the others were rendered through it.
        EXPECT_EQ(first->runs, 1) << list;
        int index = 0;
        for (SoundingVoiceVector* vector = lists.GetFirst(); vector; vector = VoiceVectorList::GetNext(vector)) {
            EXPECT_EQ(static_cast<TestDsp*>(vector->GetDspHolder().dsp)->blocks, 1) << list << " " << index;
            EXPECT_EQ(first->run[index], vector) << list << " " << index;
            ++index;
            ++vectors;
        }
        EXPECT_EQ(first->runLength, index) << list;
    }
    // Four vectors for 16 voices means that every lane is in use.
    EXPECT_EQ(vectors, 4);
}

TEST_F(ProgramPatchLaneTest, TheOwnerHearsOfEveryVoiceTheCallStarts)
{
    allocator.NoteOn(0, 60, 100);
    // The track is the owner MakePatch passes to the patch, so its counter shows what the patch
    // reported.
    EXPECT_EQ(track.startedVoices, 1);
    EXPECT_EQ(patch->startedLanes, 1);
    ASSERT_NE(track.lastStartedVoice, nullptr);
    EXPECT_EQ(track.lastStartedVoice->GetNote(), 60);
    EXPECT_TRUE(track.lastStartedVoice->HasStarted());
    allocator.NoteOn(0, 64, 100);
    EXPECT_EQ(track.startedVoices, 2);
    EXPECT_EQ(track.lastStartedVoice->GetNote(), 64);
}

TEST_F(ProgramPatchLaneTest, FinishedLanesAreFreedSilencedOnesToo)
{
    allocator.NoteOn(0, 60, 100);
    allocator.NoteOn(0, 64, 100);
    ASSERT_EQ(pool->CountSoundingVoices(), 2u);
    const std::size_t freeVectors = pool->GetFreeVectorCount();
    // The patch does not report its lanes as finished yet, so this call must free nothing.
    patch->ReleaseFinishedLanes();
    EXPECT_EQ(pool->CountSoundingVoices(), 2u);
    // One voice is cut off (its running flag goes); it still waits to be
    // freed.
    Voice* silenced = nullptr;
    for (std::size_t i = 0; i < pool->GetVoiceCount() && !silenced; ++i)
        if (pool->GetVoice(i).HasStarted())
            silenced = &pool->GetVoice(i);
    ASSERT_TRUE(silenced->Silence(mContext.GetBlockCount()));
    // From here on the patch answers finished for any voice it is asked about, the silenced one
    // included. A release that skipped voices without their running flag would leave that one
    // behind.
    patch->finished = true;
    patch->ReleaseFinishedLanes();
    EXPECT_EQ(pool->CountSoundingVoices(), 0u);
    EXPECT_EQ(pool->GetFreeVoiceCount(), pool->GetVoiceCount());
    // The earlier count was taken while two voices sounded, so freeing them must not lower it.
    EXPECT_GE(pool->GetFreeVectorCount(), freeVectors);
}

TEST_F(ProgramPatchLaneTest, NoVoiceStartsBeforeThePatchIsActive)
{
    // Undoes the activation made by the fixture; the program and the allocator stay connected, so
    // only the patch's state can stop the note.
    patch->DeactivateAndRelease();
    allocator.NoteOn(0, 60, 100);
    EXPECT_EQ(pool->CountSoundingVoices(), 0u);
}

} // namespace
} // namespace Quorvane::Testing
