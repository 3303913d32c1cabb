/*
 * Exercises the pool that places voices into vectors of four lanes, spreads those vectors over a
 * patch's lists, compacts them and finds voices to steal when it runs out. Most tests allocate
 * through a small helper, without an allocator or cluster, and then look at the patch's lists and
 * at the links between voice, vector and lane. The stealing tests go through allocators instead,
 * because the pool asks a steal handler first and then the allocator that wants the voice. The
 * published counts are a snapshot that changes only when the fixture advances by a block.
 */
#include "Engine/Voice/VoicePool.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Voice/VoiceTrackView.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane {
namespace {

using Testing::FakeVoicePatch;
using Testing::VoiceFixture;

// Acquires an initial state for the fixture's patch and has the pool place a voice with it,
// without an owner. The voice is placed in a lane but not started, so tests that need it running
// call Start themselves.
Voice* Allocate(VoiceFixture& fixture, int note, VoiceCluster* cluster = nullptr)
{
    VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, note, 100));
    return fixture.pool.AllocateVoice(state, cluster, nullptr);
}

// Counts the occupied lanes of each vector and sorts the counts, since compaction may change the
// order of the vectors and the tests using this care only about how full they are.
std::vector<int> Occupancy(const VoiceVectorList& list)
{
    std::vector<int> lanes;
    for (const SoundingVoiceVector* v = list.GetFirst(); v; v = VoiceVectorList::GetNext(v))
        lanes.push_back(v->CountOccupiedLanes());
    std::sort(lanes.begin(), lanes.end());
    return lanes;
}

TEST(VoicePoolTest, VoicesFillAVectorBeforeTheNextOpensAndTheListsStayWithinOneVector)
{
    VoiceFixture fixture(16);
    // Gives the number of vectors in each list, so {1, 1, 0} means that list 2 has none yet.
    const auto counts = [&] {
        std::vector<std::size_t> vectors;
        for (int list = 0; list < VoicePatch::kListCount; ++list)
            vectors.push_back(fixture.patch.GetVoiceList(list).GetCount());
        return vectors;
    };
    for (int note = 0; note < 7; ++note)
        ASSERT_NE(Allocate(fixture, 60 + note), nullptr);
    // Four in list 0's vector, the other three in a vector of list 1.
    EXPECT_EQ(Occupancy(fixture.patch.GetVoiceList(0)), std::vector<int>{4});
    EXPECT_EQ(Occupancy(fixture.patch.GetVoiceList(1)), std::vector<int>{3});
    EXPECT_EQ(counts(), (std::vector<std::size_t>{1, 1, 0}));
    EXPECT_EQ(fixture.pool.GetFreeVoiceCount(), 9u);

    // Sixteen voices take four full vectors, the lists within one vector of
    // each other.
    for (int note = 7; note < 16; ++note)
        ASSERT_NE(Allocate(fixture, 60 + note), nullptr);
    // The eighth voice fills the vector of list 1, the next four go to list 2, and the last four
    // open a second vector in list 0.
    EXPECT_EQ(counts(), (std::vector<std::size_t>{2, 1, 1}));
    for (int list = 0; list < VoicePatch::kListCount; ++list) {
        const VoiceVectorList& vectors = fixture.patch.GetVoiceList(list);
        for (const SoundingVoiceVector* v = vectors.GetFirst(); v; v = VoiceVectorList::GetNext(v)) {
            // The vector has to know the list it is linked into as well as its patch, or the two
            // views would disagree.
            EXPECT_EQ(v->GetListIndex(), list);
            EXPECT_EQ(v->GetPatch(), &fixture.patch);
            EXPECT_EQ(v->CountOccupiedLanes(), 4);
        }
    }
}

// A vector taken by an owner reads the owner's track view until the vector
// goes back to the pool; an ownerless voice's vector reads none.
TEST(VoicePoolTest, AVectorReadsItsOwnersTrackViewWhileTheOwnerHoldsIt)
{
    VoiceFixture fixture(16);
    VoiceTrackView view;
    VoiceVectorOwner owner;
    owner.trackView = &view;
    VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, 60, 100));
    // The owner is passed at allocation, and the vector taken for the voice reads its track view
    // through it.
    Voice* first = fixture.pool.AllocateVoice(state, nullptr, &owner);
    ASSERT_NE(first, nullptr);
    SoundingVoiceVector* vector = first->GetVector();
    EXPECT_EQ(vector->GetOwner(), &owner);
    EXPECT_EQ(vector->GetTrackView(), &view);

    // This was the only voice in the vector, so freeing it sends the vector back to the pool,
    // which must drop the link to the owner. The pointer can still be read because the pool keeps
    // its vectors.
    fixture.pool.FreeVoice(*first);
    EXPECT_EQ(vector->GetOwner(), nullptr);
    EXPECT_EQ(vector->GetTrackView(), nullptr);

    // The pool may hand out the same vector again, so this also shows that a former owner's view
    // does not reach a voice without one.
    Voice* ownerless = Allocate(fixture, 62);
    ASSERT_NE(ownerless, nullptr);
    EXPECT_EQ(ownerless->GetVector()->GetTrackView(), nullptr);
}

// Each patch list's voice count follows its vectors' occupied lanes through
// placement, freeing, a move into a vector of another list and compaction.
TEST(VoicePoolTest, EachListCountsTheVoicesOfItsVectors)
{
    VoiceFixture fixture(16);
    // Counts the occupied lanes by walking the vectors and compares the sum with the number the
    // list keeps for itself. The trace names the step after which they differ.
    const auto expectCounts = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int list = 0; list < VoicePatch::kListCount; ++list) {
            const VoiceVectorList& vectors = fixture.patch.GetVoiceList(list);
            std::size_t voices = 0;
            for (const SoundingVoiceVector* v = vectors.GetFirst(); v; v = VoiceVectorList::GetNext(v))
                voices += static_cast<std::size_t>(v->CountOccupiedLanes());
            EXPECT_EQ(vectors.GetVoiceCount(), voices) << "list " << list;
        }
    };
    std::vector<Voice*> voices;
    // Eleven voices fill the lists with 4, 4 and 3: indexes 0 to 3 go to list 0, 4 to 7 to list 1
    // and 8 to 10 to list 2.
    for (int note = 0; note < 11; ++note)
        voices.push_back(Allocate(fixture, 60 + note));
    ASSERT_EQ(std::count(voices.begin(), voices.end(), nullptr), 0);
    expectCounts("placed");
    EXPECT_EQ(fixture.patch.GetVoiceList(0).GetVoiceCount(), 4u);

    // One voice leaves list 0 and one leaves list 2, so the counts become 3, 4 and 2.
    fixture.pool.FreeVoice(*voices[1]);
    fixture.pool.FreeVoice(*voices[9]);
    expectCounts("freed");

    // A voice of list 0 into the vector of list 2, which has room.
    SoundingVoiceVector* target = fixture.patch.GetVoiceList(2).GetFirst();
    ASSERT_NE(target, nullptr);
    ASSERT_GE(target->FindFreeLane(), 0);
    // The move has to change two counts: list 0 falls from 3 to 2 and list 2 rises from 2 to 3.
    ASSERT_TRUE(fixture.pool.MoveVoice(*voices[0], *target, target->FindFreeLane()));
    expectCounts("moved");

    // The next voice goes to the list with the fewest voices among those with
    // room; its count tells which without walking the vectors.
    voices.push_back(Allocate(fixture, 80));
    // With counts of 2, 4 and 3, the new voice belongs in list 0.
    ASSERT_NE(voices.back(), nullptr);
    expectCounts("placed again");

    // Compaction works on one list at a time, so each list needs its own call, and moving voices
    // within a list must leave its count as it was.
    for (int list = 0; list < VoicePatch::kListCount; ++list)
        fixture.pool.CompactVoiceVectors(fixture.patch.GetVoiceList(list));
    expectCounts("compacted");

    fixture.allocator.StopAllVoices();
    for (Voice* voice : voices)
        fixture.pool.FreeVoice(*voice);
    expectCounts("all freed");
    for (int list = 0; list < VoicePatch::kListCount; ++list)
        EXPECT_EQ(fixture.patch.GetVoiceList(list).GetVoiceCount(), 0u);
}

// Within its list a voice takes the first vector with room: the last one
// when only it has room, an earlier one when a voice there was freed.
TEST(VoicePoolTest, AVoiceTakesTheFirstVectorWithRoomOfItsList)
{
    VoiceFixture fixture(16);
    // With a single list, vector order alone decides the place. Ten voices make vectors of 4, 4
    // and 2, so voices[9] sits in the last one.
    fixture.patch.singleList = true;
    std::vector<Voice*> voices;
    for (int note = 0; note < 10; ++note)
        voices.push_back(Allocate(fixture, 40 + note));
    ASSERT_EQ(std::count(voices.begin(), voices.end(), nullptr), 0);
    SoundingVoiceVector* first = voices[0]->GetVector();
    SoundingVoiceVector* last = voices[9]->GetVector();
    ASSERT_EQ(fixture.patch.GetVoiceList(0).GetLast(), last);

    Voice* intoLast = Allocate(fixture, 60);
    ASSERT_NE(intoLast, nullptr);
    EXPECT_EQ(intoLast->GetVector(), last);

    // The lane is noted before the voice is freed, because it is the only free lane of the first
    // vector and the next voice must land exactly there.
    const int freedLane = voices[2]->GetVectorLane();
    fixture.pool.FreeVoice(*voices[2]);
    Voice* intoFirst = Allocate(fixture, 61);
    ASSERT_NE(intoFirst, nullptr);
    EXPECT_EQ(intoFirst->GetVector(), first);
    EXPECT_EQ(intoFirst->GetVectorLane(), freedLane);
    // The first vector is full again, so the search runs on to the last one, which has a single
    // lane left after intoLast.
    Voice* intoLastAgain = Allocate(fixture, 62);
    ASSERT_NE(intoLastAgain, nullptr);
    EXPECT_EQ(intoLastAgain->GetVector(), last);
}

TEST(VoicePoolTest, AllocationFailsCleanlyWhenNoRecordIsLeft)
{
    VoiceFixture fixture(2);
    ASSERT_NE(Allocate(fixture, 60), nullptr);
    ASSERT_NE(Allocate(fixture, 61), nullptr);
    VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, 62, 100));
    EXPECT_EQ(fixture.pool.AllocateVoice(state, nullptr, nullptr), nullptr);
    // A failed allocation does not take over the initial state, so the caller has to give it back.
    fixture.initialStates.Release(state);
    EXPECT_FALSE(fixture.pool.MakeRoom(VoiceStealRequest{3, nullptr}));  // more than the pool holds
    EXPECT_EQ(fixture.pool.AllocateVoice(nullptr, nullptr, nullptr), nullptr);
}

// One row of the compaction table. A 0 in before stands for a vector that is emptied, and so
// returned to the pool, before the compaction runs.
struct CompactionCase {
    const char* name;
    std::vector<int> before;  // occupied lanes of each vector, in list order
    std::vector<int> after;   // occupied lanes afterwards, sorted
};

class VoicePoolCompactionTest : public ::testing::TestWithParam<CompactionCase> {};

// Compaction may move a voice to another vector and lane, but its note, its state and the patch's
// data for its lane have to come along, and the links between voice and vector must agree
// afterwards.
TEST_P(VoicePoolCompactionTest, CompactionKeepsNotesStatesAndLaneData)
{
    const CompactionCase& param = GetParam();
    VoiceFixture fixture(64);
    fixture.patch.singleList = true;
    VoiceVectorList& list = fixture.patch.GetVoiceList(0);

    // Fill whole vectors, then free lanes until each vector holds its count.
    std::vector<std::vector<Voice*>> vectors;
    // Notes count up without repeating, so a note still identifies its voice after a move.
    int note = 20;
    for (std::size_t v = 0; v < param.before.size(); ++v) {
        std::vector<Voice*> lanes;
        // Vectors are filled completely first because a new voice goes into the first vector with
        // room: partly filled vectors can only be made by freeing lanes afterwards.
        for (int lane = 0; lane < 4; ++lane)
            lanes.push_back(Allocate(fixture, note++));
        vectors.push_back(lanes);
    }
    ASSERT_EQ(list.GetCount(), param.before.size());
    std::map<Voice*, int> notes;
    std::map<Voice*, VoiceState> states;
    for (std::size_t v = 0; v < vectors.size(); ++v) {
        for (int lane = 0; lane < 4; ++lane) {
            Voice* voice = vectors[v][static_cast<std::size_t>(lane)];
            if (lane >= param.before[v]) {
                fixture.pool.FreeVoice(*voice);
                continue;
            }
            // A mixture of states: started, released, and one still waiting.
            if ((lane + static_cast<int>(v)) % 3 != 2)
                voice->Start(1);
            if (lane == 1)
                voice->Release(50, 1);
            notes[voice] = voice->GetNote();
            states[voice] = voice->GetState();
        }
    }
    // Taken after the lanes were freed, so vectors that emptied on the way are already counted as
    // free and only those given up by the compaction make a difference.
    const std::size_t freeVectorsBefore = fixture.pool.GetFreeVectorCount();
    const std::size_t vectorsBefore = list.GetCount();  // an emptied vector has gone back already
    std::map<Voice*, int> dsp;
    for (const auto& [voice, n] : notes)
        dsp[voice] = fixture.patch.DspValue(*voice->GetVector(), voice->GetVectorLane());

    fixture.pool.CompactVoiceVectors(list);

    EXPECT_EQ(Occupancy(list), param.after);
    // For {3, 1} the list shrinks from two vectors to one, so one more is free. For {0, 2} it had
    // one vector before and after, so the number stays the same.
    EXPECT_EQ(fixture.pool.GetFreeVectorCount(), freeVectorsBefore + vectorsBefore - param.after.size());
    for (const auto& [voice, n] : notes) {
        SCOPED_TRACE("note " + std::to_string(n));
        EXPECT_EQ(voice->GetNote(), n);
        EXPECT_EQ(voice->GetState(), states[voice]);
        SoundingVoiceVector* vector = voice->GetVector();
        ASSERT_NE(vector, nullptr);
        EXPECT_TRUE(list.Contains(vector));
        // The link is checked from the vector's side too: the lane the voice names must hold that
        // same voice.
        EXPECT_EQ(vector->GetVoice(voice->GetVectorLane()), voice);
        EXPECT_EQ(vector->GetNote(voice->GetVectorLane()), n);
        // A moved voice that has not started must not make its new lane active or running.
        EXPECT_EQ(vector->IsLaneActive(voice->GetVectorLane()), voice->HasStarted());
        EXPECT_EQ(vector->IsLaneRunning(voice->GetVectorLane()), voice->HasStarted());
        EXPECT_EQ(fixture.patch.DspValue(*vector, voice->GetVectorLane()), dsp[voice]);
    }
}

// Vectors are merged only when that frees one. {1, 2, 3} is six voices, which fit in two vectors
// as 4 and 2. {3, 3} is also six, but they need two vectors anyway, so no voice is moved to make 4
// and 2.
INSTANTIATE_TEST_SUITE_P(
    Table, VoicePoolCompactionTest,
    ::testing::Values(CompactionCase{"ThreeAndOne", {3, 1}, {4}}, CompactionCase{"TwoAndTwo", {2, 2}, {4}},
                      CompactionCase{"ThreeSingles", {1, 1, 1}, {3}}, CompactionCase{"FullVectorsStay", {4, 4}, {4, 4}},
                      CompactionCase{"OneTwoThree", {1, 2, 3}, {2, 4}},
                      CompactionCase{"EmptyVectorGoesBack", {0, 2}, {2}},
                      CompactionCase{"TooFullToMerge", {3, 3}, {3, 3}}),
    [](const ::testing::TestParamInfo<CompactionCase>& info) { return std::string(info.param.name); });

// A compaction that can move nothing gives the vectors back in reverse
// order (equal counts sort that way), whether they are all full or too full
// to merge: the order the list's vectors render and sum in.
TEST(VoicePoolTest, CompactionThatMovesNothingReversesTheVectors)
{
    // With 4 there is no free lane at all. With 3 each vector has one, but nine voices still need
    // three vectors, so nothing can move there either.
    for (int occupied : {4, 3}) {
        SCOPED_TRACE(occupied);
        VoiceFixture fixture(64);
        fixture.patch.singleList = true;
        VoiceVectorList& list = fixture.patch.GetVoiceList(0);
        int note = 20;
        for (int v = 0; v < 3; ++v) {
            std::vector<Voice*> lanes;
            for (int lane = 0; lane < 4; ++lane)
                lanes.push_back(Allocate(fixture, note++));
            for (int lane = 0; lane < 4; ++lane) {
                if (lane >= occupied)
                    fixture.pool.FreeVoice(*lanes[static_cast<std::size_t>(lane)]);
                else
                    lanes[static_cast<std::size_t>(lane)]->Start(1);
            }
        }
        std::vector<const SoundingVoiceVector*> before;
        for (const SoundingVoiceVector* v = list.GetFirst(); v; v = VoiceVectorList::GetNext(v))
            before.push_back(v);
        ASSERT_EQ(before.size(), 3u);

        fixture.pool.CompactVoiceVectors(list);

        std::vector<const SoundingVoiceVector*> after;
        for (const SoundingVoiceVector* v = list.GetFirst(); v; v = VoiceVectorList::GetNext(v))
            after.push_back(v);
        // The same three vectors must come back in the opposite order, none dropped and none
        // added.
        EXPECT_EQ(after, std::vector<const SoundingVoiceVector*>(before.rbegin(), before.rend()));
        EXPECT_EQ(list.GetVoiceCount(), static_cast<std::size_t>(3 * occupied));
        for (const SoundingVoiceVector* v : after)
            EXPECT_TRUE(list.Contains(v));
    }
}

// An old sound in transition: its own allocator holds voices that the
// sounding-track manager gives up when asked.
class FakeStealHandler : public VoiceStealHandler {
public:
    // Notes the call before doing anything, so the test sees the order in which the pool asks. The
    // result is the number of voices given up, and 0, also returned when no sound is set, sends
    // the pool on to its next source.
    int StealFromReleased(const VoiceStealRequest& request) override
    {
        order.push_back("released");
        return releasedSound ? releasedSound->StealVoices(request) : 0;
    }
    // The second thing the pool asks for, reached only when the released sound did not yield
    // enough.
    int StealAndKillAll(const VoiceStealRequest& request) override
    {
        order.push_back("all");
        return transitioningSound ? transitioningSound->StealVoices(request) : 0;
    }
    std::vector<std::string> order;
    // Borrowed pointers: the sounds belong to the test, and either may stay null.
    VoiceStealer* releasedSound = nullptr;
    VoiceStealer* transitioningSound = nullptr;
};

TEST(VoicePoolTest, ExhaustedPoolStealsFromReleasedSoundsFirst)
{
    VoiceFixture fixture(4);
    // A second allocator on the same pool and initial states, so both sounds compete for the same
    // four voices.
    TimbreVoiceAllocator oldSound(fixture.pool, fixture.initialStates);
    oldSound.SetProgram(&fixture.program);
    FakeStealHandler handler;
    handler.releasedSound = &oldSound;
    fixture.pool.SetStealHandler(&handler);

    oldSound.NoteOn(0, 40, 100);
    oldSound.NoteOn(0, 41, 100);
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.allocator.NoteOn(0, 61, 100);
    ASSERT_EQ(fixture.pool.GetFreeVoiceCount(), 0u);

    // The fifth note finds no free voice. The old sound gives up one of its two, which is enough,
    // so the transitioning sounds are never asked and the asking allocator keeps its own notes.
    fixture.allocator.NoteOn(0, 62, 100);
    EXPECT_EQ(handler.order, (std::vector<std::string>{"released"}));
    EXPECT_EQ(oldSound.GetActiveVoiceClusterCount(), 1);
    EXPECT_EQ(fixture.allocator.GetActiveVoiceClusterCount(), 3);
    EXPECT_EQ(fixture.pool.GetStolenVoiceCount(), 1u);
    EXPECT_EQ(fixture.pool.GetFreeVoiceCount(), 0u);
}

// No sound is set in the handler, so both of its answers are 0 and the pool turns to the allocator
// that asked. That one gives up its released note 61 and keeps the held 60 and 62.
TEST(VoicePoolTest, ExhaustedPoolKillsTransitioningSoundsThenStealsFromTheAsker)
{
    VoiceFixture fixture(3);
    FakeStealHandler handler;
    fixture.pool.SetStealHandler(&handler);
    for (int note = 60; note < 63; ++note)
        fixture.allocator.NoteOn(0, note, 100);
    fixture.allocator.NoteOff(61, 64);  // the released note is taken first

    fixture.allocator.NoteOn(0, 70, 100);
    EXPECT_EQ(handler.order, (std::vector<std::string>{"released", "all"}));
    EXPECT_EQ(fixture.allocator.GetActiveVoiceClusterCount(), 3);
    std::vector<int> notes;
    for (const VoiceCluster* c = fixture.allocator.GetClusters().GetFirst(); c; c = VoiceClusterList::GetNext(c))
        notes.push_back(c->note);
    EXPECT_EQ(notes, (std::vector<int>{60, 62, 70}));
    EXPECT_EQ(fixture.pool.GetStolenVoiceCount(), 1u);
}

TEST(VoicePoolTest, PublishesCountsOncePerPass)
{
    VoiceFixture fixture(8);
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.allocator.NoteOn(0, 64, 100);
    // Two notes are already playing, but the published number still reads 0 because no pass has
    // run since they started.
    EXPECT_EQ(fixture.pool.GetPublishedSoundingVoiceCount(), 0u);
    fixture.Advance();
    EXPECT_EQ(fixture.pool.GetPublishedSoundingVoiceCount(), 2u);
    EXPECT_EQ(fixture.pool.GetPublishedVectorsInUse(), 1u);  // both in one vector
    // Stopping the voices does not change the published numbers by itself either: the zeros below
    // are read after another pass.
    fixture.allocator.StopAllVoices();
    fixture.Advance();
    EXPECT_EQ(fixture.pool.GetPublishedSoundingVoiceCount(), 0u);
    EXPECT_EQ(fixture.pool.GetPublishedVectorsInUse(), 0u);  // emptied vectors went back
}

} // namespace
} // namespace Quorvane
