/*
 * Drives the allocator with note-ons, note-offs, controller messages and settings, then reads the
 * outcome back from its cluster list, from counts of voices by state and from the fake patch's
 * counters. Each test builds its own VoiceFixture with a chosen pool size, and program fields such
 * as voicesPerNote and delayBlocks are set before the note-on they are meant to shape. Loudness is
 * written into the voices by hand, so the choice of a victim can be predicted. fixture.Advance()
 * moves time on by one block, which lets waiting voices start and loudness be estimated again. The
 * mono priority and loudness rules run from tables of cases.
 */
#include "Engine/Voice/TimbreVoiceAllocator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Engine/Voice/ClusterPeaks.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane {
namespace {

using Testing::FakeVoicePatch;
using Testing::VoiceFixture;

// Lists the notes of the clusters not yet released, in list order, which the tests compare with
// literals, so the order matters. A key that is up but kept by a pedal or by hold still appears,
// because its released flag stays false. A key stacked twice appears twice.
std::vector<int> HeldNotes(const TimbreVoiceAllocator& allocator)
{
    std::vector<int> notes;
    for (const VoiceCluster* c = allocator.GetClusters().GetFirst(); c; c = VoiceClusterList::GetNext(c))
        if (!c->released)
            notes.push_back(c->note);
    return notes;
}

// Walks from the front of the list, so for a stacked key the oldest cluster is found, and a
// released cluster that still rings counts too. Callers that dereference the result directly rely
// on the note being in the list.
const VoiceCluster* FindCluster(const TimbreVoiceAllocator& allocator, int note)
{
    for (const VoiceCluster* c = allocator.GetClusters().GetFirst(); c; c = VoiceClusterList::GetNext(c))
        if (c->note == note)
            return c;
    return nullptr;
}

// Every voice of the cluster of `note` reports this peak.
void SetPeak(const TimbreVoiceAllocator& allocator, int note, float peak)
{
    const VoiceCluster* cluster = FindCluster(allocator, note);
    // A failed ASSERT in a helper returns from the helper alone: the calling test is marked as
    // failed but runs on.
    ASSERT_NE(cluster, nullptr);
    Testing::SetClusterPeak(*cluster, peak);
}

// Counts notifications, so a test can tell one call for a whole note from one call per voice.
class CountingListener : public TimbreVoiceAllocator::Listener {
public:
    void OnVoicesEnded(TimbreVoiceAllocator&) override { ++ended; }
    int ended = 0;
};

TEST(TimbreVoiceAllocatorTest, NoteOnStartsAClusterAndNoteOffReleasesIt)
{
    VoiceFixture fixture(16);
    // Three voices for one key keep the two counts below apart: one cluster, three started voices.
    fixture.program.voicesPerNote = 3;  // e.g. unison 3
    CountingListener listener;
    fixture.allocator.SetListener(&listener);
    fixture.allocator.HandleMidiMessage(MidiMessage(0x90, 60, 100));
    EXPECT_TRUE(fixture.allocator.HasStartedNote());
    EXPECT_EQ(fixture.allocator.GetActiveVoiceClusterCount(), 1);
    EXPECT_EQ(fixture.CountVoices(VoiceState::STARTED), 3);

    fixture.allocator.HandleMidiMessage(MidiMessage(0x90, 60, 0));  // velocity 0 is a note-off
    EXPECT_EQ(fixture.CountVoices(VoiceState::RELEASED), 3);
    EXPECT_TRUE(HeldNotes(fixture.allocator).empty());
    EXPECT_EQ(fixture.allocator.GetActiveVoiceClusterCount(), 1);  // still ringing

    // Frees the three released voices one by one. A cluster lives as long as it has voices, so its
    // count drops to 0 with the last of them, and the listener is called once rather than three
    // times.
    for (std::size_t i = 0; i < fixture.pool.GetVoiceCount(); ++i)
        if (fixture.pool.GetVoice(i).HasStarted())
            fixture.pool.FreeVoice(fixture.pool.GetVoice(i));  // the patch saw the lanes finish
    EXPECT_EQ(fixture.allocator.GetActiveVoiceClusterCount(), 0);
    EXPECT_EQ(listener.ended, 1);
}

TEST(TimbreVoiceAllocatorTest, DroppedRequestPlaysNothing)
{
    VoiceFixture fixture(4);
    // Zero voices for the note: the program is still asked, as its request count shows, but no
    // cluster may stay behind and no initial state may remain in use.
    fixture.program.voicesPerNote = 0;
    fixture.allocator.NoteOn(0, 60, 100);
    EXPECT_EQ(fixture.program.requests, 1);
    EXPECT_EQ(fixture.allocator.GetActiveVoiceClusterCount(), 0);
    EXPECT_FALSE(fixture.allocator.HasStartedNote());
    EXPECT_EQ(fixture.initialStates.GetUsedCount(), 0u);
}

// Controller 64 is the damper pedal. Key 60 goes down before the pedal and key 64 after it, and
// both must be held. In NoteOff(64, 64) the first number is the key, unrelated to the controller
// of the same number.
TEST(TimbreVoiceAllocatorTest, DamperHoldsReleasedKeysUntilItComesUp)
{
    VoiceFixture fixture(8);
    TimbreVoiceAllocator& allocator = fixture.allocator;
    allocator.NoteOn(0, 60, 100);
    allocator.HandleMidiMessage(MidiMessage(0xB0, 64, 127));
    allocator.NoteOn(0, 64, 100);
    allocator.NoteOff(60, 64);
    allocator.NoteOff(64, 64);
    EXPECT_EQ(fixture.CountVoices(VoiceState::STARTED), 2);
    // Pedal value 0 lets go of both notes at once, since their keys are already up.
    allocator.HandleMidiMessage(MidiMessage(0xB0, 64, 0));
    EXPECT_EQ(fixture.CountVoices(VoiceState::RELEASED), 2);
}

// Controller 66 is the sostenuto pedal. Only 60 is down when it is pressed, so 64, played
// afterwards, is released by its own key-off while 60 stays held with its sustained flag set.
TEST(TimbreVoiceAllocatorTest, SostenutoHoldsOnlyTheKeysDownWhenPressed)
{
    VoiceFixture fixture(8);
    TimbreVoiceAllocator& allocator = fixture.allocator;
    allocator.NoteOn(0, 60, 100);
    allocator.HandleMidiMessage(MidiMessage(0xB0, 66, 127));
    allocator.NoteOn(0, 64, 100);
    allocator.NoteOff(60, 64);
    allocator.NoteOff(64, 64);
    EXPECT_EQ(HeldNotes(allocator), std::vector<int>{60});
    EXPECT_TRUE(FindCluster(allocator, 60)->sustained);
    allocator.HandleMidiMessage(MidiMessage(0xB0, 66, 0));
    EXPECT_TRUE(HeldNotes(allocator).empty());
}

// The range takes in its ends: 48 is holdBottom itself and is kept, while 60 lies one above
// holdTop and is released by its key-off.
TEST(TimbreVoiceAllocatorTest, HoldKeepsKeysInItsRange)
{
    VoiceFixture fixture(8);
    TimbreVoiceAllocator::Settings settings;
    settings.hold = true;
    settings.holdBottom = 48;
    settings.holdTop = 59;
    fixture.allocator.SetSettings(settings);
    fixture.allocator.NoteOn(0, 48, 100);
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.allocator.NoteOff(48, 64);
    fixture.allocator.NoteOff(60, 64);
    EXPECT_EQ(HeldNotes(fixture.allocator), std::vector<int>{48});
    fixture.allocator.ReleaseAllNotes();  // releases held notes too
    EXPECT_TRUE(HeldNotes(fixture.allocator).empty());
}

TEST(TimbreVoiceAllocatorTest, NoteLimitReleasesTheQuietestHeldNote)
{
    VoiceFixture fixture(16);
    TimbreVoiceAllocator::Settings settings;
    settings.maxNotes = 2;
    fixture.allocator.SetSettings(settings);
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.allocator.NoteOn(0, 62, 100);
    SetPeak(fixture.allocator, 60, 0.5f);
    SetPeak(fixture.allocator, 62, 0.1f);
    fixture.allocator.NoteOn(0, 64, 100);
    EXPECT_EQ(HeldNotes(fixture.allocator), (std::vector<int>{60, 64}));
}

// Uses the same notes and peaks as the test above, but stealingPriority makes age decide: 60 goes
// although it is the louder one, leaving 62 and 64.
TEST(TimbreVoiceAllocatorTest, NoteLimitWithStealingPriorityReleasesTheOldestNote)
{
    VoiceFixture fixture(16);
    TimbreVoiceAllocator::Settings settings;
    settings.maxNotes = 2;
    settings.stealingPriority = true;
    fixture.allocator.SetSettings(settings);
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.allocator.NoteOn(0, 62, 100);
    SetPeak(fixture.allocator, 60, 0.5f);
    SetPeak(fixture.allocator, 62, 0.1f);
    fixture.allocator.NoteOn(0, 64, 100);
    EXPECT_EQ(HeldNotes(fixture.allocator), (std::vector<int>{62, 64}));
}

// The notes still sounding, oldest first.
std::vector<int> SoundingNotes(const TimbreVoiceAllocator& allocator)
{
    // Unlike HeldNotes, this includes released clusters, so a note vanishes from the result only
    // when its cluster has left the list, as after a steal.
    std::vector<int> notes;
    for (const VoiceCluster* c = allocator.GetClusters().GetFirst(); c; c = VoiceClusterList::GetNext(c))
        notes.push_back(c->note);
    return notes;
}

TEST(TimbreVoiceAllocatorTest, StealsInOneBlockTakeTheQuietestReleasedNoteEachTime)
{
    // A full pool of four one-voice notes, all released: the note-ons of one
    // block steal them quietest first, a note released in between joins in
    // with its own loudness, and a later block estimates again.
    VoiceFixture fixture(4);
    TimbreVoiceAllocator& allocator = fixture.allocator;
    const int keys[] = {60, 62, 64, 65};
    // From quietest to loudest the keys are 62, 65, 64, 60. This differs from their age order, so
    // a steal by age would take 60 first and fail the first check.
    const float peaks[] = {0.4f, 0.1f, 0.3f, 0.2f};
    for (int key : keys)
        allocator.NoteOn(0, key, 100);
    for (int i = 0; i < 4; ++i) {
        SetPeak(allocator, keys[i], peaks[i]);
        allocator.NoteOff(keys[i], 64);
    }
    allocator.NoteOn(0, 70, 100);  // takes 62 (0.1)
    EXPECT_EQ(SoundingNotes(allocator), (std::vector<int>{60, 64, 65, 70}));
    allocator.NoteOn(0, 71, 100);  // takes 65 (0.2)
    EXPECT_EQ(SoundingNotes(allocator), (std::vector<int>{60, 64, 70, 71}));
    // 70 started with cleared peaks: released, it is the quietest.
    allocator.NoteOff(70, 64);
    // The candidates are 60 (0.4), 64 (0.3) and the just released 70, which has no peak. 71 is
    // still held and is passed over while released notes remain.
    allocator.NoteOn(0, 72, 100);
    EXPECT_EQ(SoundingNotes(allocator), (std::vector<int>{60, 64, 71, 72}));

    // The next block: the voices rendered, 60 faded below 64.
    fixture.Advance();
    // With its old peak of 0.4, note 60 would outlast 64 at 0.3. At 0.05 it has to go first, which
    // happens only if loudness is measured anew in this block.
    SetPeak(allocator, 60, 0.05f);
    allocator.NoteOn(0, 73, 100);
    EXPECT_EQ(SoundingNotes(allocator), (std::vector<int>{64, 71, 72, 73}));
    // The four stolen voices belonged to 62, 65, 70 and 60, in that order.
    EXPECT_EQ(fixture.pool.GetStolenVoiceCount(), 4u);
}

TEST(TimbreVoiceAllocatorTest, HeldCountAndVictimsFollowReleasesStealsAndStops)
{
    // Released notes are stolen first; once none is left a held one is; a
    // stolen released note's record comes back as a held note.
    VoiceFixture fixture(2);
    TimbreVoiceAllocator& allocator = fixture.allocator;
    allocator.NoteOn(0, 60, 100);
    allocator.NoteOn(0, 62, 100);
    SetPeak(allocator, 60, 0.5f);
    SetPeak(allocator, 62, 0.1f);
    EXPECT_EQ(allocator.GetHeldClusterCount(), 2);
    allocator.NoteOff(60, 64);
    EXPECT_EQ(allocator.GetHeldClusterCount(), 1);
    // Being released outweighs loudness: 60 at 0.5 is taken while the held 62 at 0.1 stays. The
    // held count goes from 1 to 2 because the steal removes no held note and the new note adds
    // one.
    allocator.NoteOn(0, 64, 100);  // the released 60, though louder
    EXPECT_EQ(SoundingNotes(allocator), (std::vector<int>{62, 64}));
    EXPECT_EQ(allocator.GetHeldClusterCount(), 2);
    SetPeak(allocator, 64, 0.3f);
    // Both notes are held now, so loudness decides between 62 at 0.1 and 64 at 0.3.
    allocator.NoteOn(0, 65, 100);  // no released note: the quietest held, 62
    EXPECT_EQ(SoundingNotes(allocator), (std::vector<int>{64, 65}));
    allocator.NoteOff(65, 64);
    allocator.NoteOff(64, 64);
    EXPECT_EQ(allocator.GetHeldClusterCount(), 0);
    // Stopping removes released clusters at once instead of letting them ring, so the next two
    // notes find both voices free.
    allocator.StopAllVoices();
    EXPECT_EQ(allocator.GetActiveVoiceClusterCount(), 0);
    allocator.NoteOn(0, 67, 100);
    allocator.NoteOn(0, 69, 100);
    // 67 and 69 are both held and no peak was set for either, so the older one, 67, gives way. The
    // held count loses one to the steal, gains one from the new note and stays at 2.
    allocator.NoteOn(0, 71, 100);  // the records of the stopped notes hold nothing released
    EXPECT_EQ(SoundingNotes(allocator), (std::vector<int>{69, 71}));
    EXPECT_EQ(allocator.GetHeldClusterCount(), 2);
}

using Priority = TimbreVoiceAllocator::Settings::MonoPriority;

// One row of the mono table: the keys go down in the given order, then the last one pressed comes
// up again.
struct MonoCase {
    const char* name;
    int priority;
    std::vector<int> keysDown;
    int sounding;  // the key that sounds once all are down
    // The key that comes up is the last in keysDown, not the highest: for {60, 67, 64} it is 64.
    int afterTopKeyUp;  // the key that sounds after the last pressed key is released
};

class TimbreVoiceAllocatorMonoTest : public ::testing::TestWithParam<MonoCase> {};

// Mono mode leaves one held cluster however many keys are down, so both checks compare with a list
// of a single note. Releasing a key that is not sounding changes nothing: with low priority and
// {60, 67, 64}, 60 plays on when 64 comes up.
TEST_P(TimbreVoiceAllocatorMonoTest, HeldKeyOfPrioritySounds)
{
    const MonoCase& param = GetParam();
    VoiceFixture fixture(8);
    TimbreVoiceAllocator::Settings settings;
    settings.mode = TimbreVoiceAllocator::Settings::MODE_MONO;
    settings.monoPriority = param.priority;
    fixture.allocator.SetSettings(settings);
    for (int key : param.keysDown)
        fixture.allocator.NoteOn(0, key, 100);
    EXPECT_EQ(HeldNotes(fixture.allocator), std::vector<int>{param.sounding});
    fixture.allocator.NoteOff(param.keysDown.back(), 64);
    EXPECT_EQ(HeldNotes(fixture.allocator), std::vector<int>{param.afterTopKeyUp});
}

// When the sounding key comes up, the priority chooses again among the keys still down. In "Last",
// letting go of 64 leaves 60 and 67, and 67 was pressed later. In "HighLastIsHighest", letting go
// of 67 leaves 60 and 64, so 64 sounds. Googletest builds the test names from the lambda's result,
// so row names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, TimbreVoiceAllocatorMonoTest,
    ::testing::Values(MonoCase{"Last", Priority::MONO_PRIORITY_LAST, {60, 67, 64}, 64, 67},
                      MonoCase{"Low", Priority::MONO_PRIORITY_LOW, {60, 67, 64}, 60, 60},
                      MonoCase{"LowLastIsLowest", Priority::MONO_PRIORITY_LOW, {64, 67, 60}, 60, 64},
                      MonoCase{"High", Priority::MONO_PRIORITY_HIGH, {60, 67, 64}, 67, 67},
                      MonoCase{"HighLastIsHighest", Priority::MONO_PRIORITY_HIGH, {60, 64, 67}, 67, 64}),
    [](const ::testing::TestParamInfo<MonoCase>& info) { return std::string(info.param.name); });

// Without monoLegato the second key gets a voice of its own and the first one is released to ring
// out, so two voices exist and the patch is never asked to restart one.
TEST(TimbreVoiceAllocatorTest, MonoReleasesTheCurrentNoteForANewKey)
{
    VoiceFixture fixture(8);
    TimbreVoiceAllocator::Settings settings;
    settings.mode = TimbreVoiceAllocator::Settings::MODE_MONO;
    fixture.allocator.SetSettings(settings);
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.allocator.NoteOn(0, 62, 100);
    EXPECT_EQ(fixture.CountVoices(VoiceState::RELEASED), 1);
    EXPECT_EQ(fixture.CountVoices(VoiceState::STARTED), 1);
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::RESTART], 0);
}

TEST(TimbreVoiceAllocatorTest, MonoLegatoMovesTheSoundingVoiceToTheNewKey)
{
    VoiceFixture fixture(8);
    TimbreVoiceAllocator::Settings settings;
    settings.mode = TimbreVoiceAllocator::Settings::MODE_MONO;
    settings.monoLegato = true;
    fixture.allocator.SetSettings(settings);
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.allocator.NoteOn(0, 62, 100);
    EXPECT_EQ(fixture.CountVoices(VoiceState::STARTED), 1);
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::RESTART], 1);
    // The cluster is found under 62 although it began as 60, because its note follows the restart.
    // The pointer stays usable after the next note-off, since the same cluster is moved back
    // instead of being replaced.
    const VoiceCluster* cluster = FindCluster(fixture.allocator, 62);
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(cluster->voices.GetFirst()->GetNote(), 62);
    // The linked note is the key the voice came from.
    EXPECT_EQ(cluster->voices.GetFirst()->GetLinkedNote(), 60);
    fixture.allocator.NoteOff(62, 64);  // back to the key still held
    EXPECT_EQ(cluster->voices.GetFirst()->GetNote(), 60);

    fixture.patch.legato = false;  // a patch that cannot: a fresh note
    fixture.allocator.NoteOn(0, 65, 100);
    // The first restart was 60 to 62 and the second the return to 60. Key 65 adds none: the old
    // voice is released and a new one starts.
    EXPECT_EQ(fixture.patch.counts[FakeVoicePatch::RESTART], 2);
    EXPECT_EQ(fixture.CountVoices(VoiceState::RELEASED), 1);
}

// The setting is switched on while two notes are already stacked on the key, and the next note-on
// cuts off both. They pass into quick release instead of vanishing, so three voices exist at the
// end.
TEST(TimbreVoiceAllocatorTest, SingleTriggerCutsOffTheSameKey)
{
    VoiceFixture fixture(8);
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.allocator.NoteOn(0, 60, 100);  // stacked by default
    EXPECT_EQ(fixture.CountVoices(VoiceState::STARTED), 2);

    TimbreVoiceAllocator::Settings settings;
    settings.singleTrigger = true;
    fixture.allocator.SetSettings(settings);
    fixture.allocator.NoteOn(0, 60, 100);
    EXPECT_EQ(fixture.CountVoices(VoiceState::QUICK_RELEASED), 2);
    EXPECT_EQ(fixture.CountVoices(VoiceState::STARTED), 1);
}

TEST(TimbreVoiceAllocatorTest, SameKeyPolicyAndExclusiveGroups)
{
    VoiceFixture fixture(8);
    fixture.patch.sameKeyPolicy = TimbreVoiceAllocator::SAME_KEY_ENGINE;
    // SAME_KEY_ENGINE makes the patch defer to this policy. It is static and so shared by all
    // allocators in the process, which is why it is set back to SAME_KEY_STACK below: later tests
    // would otherwise inherit the retrigger.
    TimbreVoiceAllocator::SetEngineSameKeyPolicy(TimbreVoiceAllocator::SAME_KEY_RETRIGGER);
    fixture.allocator.NoteOn(0, 50, 100);
    fixture.allocator.NoteOn(0, 50, 100);
    EXPECT_EQ(fixture.CountVoices(VoiceState::QUICK_RELEASED), 1);
    TimbreVoiceAllocator::SetEngineSameKeyPolicy(TimbreVoiceAllocator::SAME_KEY_STACK);

    fixture.patch.sameKeyPolicy = TimbreVoiceAllocator::SAME_KEY_STACK;
    fixture.patch.exclusiveFrom = 42;  // e.g. closed and open hi-hat
    fixture.patch.exclusiveTo = 46;
    fixture.allocator.NoteOn(0, 42, 100);
    // The two keys differ, yet the note-on of 46 releases 42 through the exclusive group. 42 is
    // still in the list afterwards because it is released, not stopped.
    fixture.allocator.NoteOn(0, 46, 100);
    EXPECT_EQ(FindCluster(fixture.allocator, 42)->released, true);
    EXPECT_EQ(FindCluster(fixture.allocator, 46)->released, false);
}

// A key can hold several clusters, and they need not be neighbours: 62 sits between the two
// clusters of 60, and one key-off has to reach both without touching it.
TEST(TimbreVoiceAllocatorTest, KeyOffReachesEveryClusterItsKeyHoldsDown)
{
    VoiceFixture fixture(8);
    TimbreVoiceAllocator& allocator = fixture.allocator;
    allocator.NoteOn(0, 60, 100);
    allocator.NoteOn(0, 62, 100);
    allocator.NoteOn(0, 60, 100);  // stacked on the same key
    allocator.NoteOff(60, 64);
    EXPECT_EQ(HeldNotes(allocator), std::vector<int>{62});
    EXPECT_EQ(fixture.CountVoices(VoiceState::RELEASED), 2);

    // Clusters gone while their key was down (all sound off, a voice that
    // ended by itself) leave the key to the notes played after them.
    allocator.HandleMidiMessage(MidiMessage(0xB0, 120, 0));
    EXPECT_EQ(allocator.GetActiveVoiceClusterCount(), 0);
    allocator.NoteOn(0, 64, 100);
    for (std::size_t i = 0; i < fixture.pool.GetVoiceCount(); ++i)
        if (fixture.pool.GetVoice(i).HasStarted())
            fixture.pool.FreeVoice(fixture.pool.GetVoice(i));
    // 62 and 64 were both down when their earlier clusters disappeared, with no key-off in
    // between. Playing them again checks that nothing left over from those clusters diverts the
    // next key-off from the new ones.
    allocator.NoteOn(0, 62, 100);
    allocator.NoteOn(0, 64, 100);
    allocator.NoteOff(64, 64);
    EXPECT_EQ(HeldNotes(allocator), std::vector<int>{62});
    allocator.NoteOff(62, 64);
    EXPECT_TRUE(HeldNotes(allocator).empty());

    // A key taken over by a legato mono note is let go by its own key-off.
    TimbreVoiceAllocator::Settings mono;
    mono.mode = TimbreVoiceAllocator::Settings::MODE_MONO;
    mono.monoLegato = true;
    allocator.SetSettings(mono);
    allocator.NoteOn(0, 70, 100);
    allocator.NoteOn(0, 72, 100);
    // 70 is no longer the sounding key, so its key-off leaves 72 alone. It also takes 70 off the
    // keys to return to, so the key-off of 72 then releases the note instead of moving it back.
    allocator.NoteOff(70, 64);
    EXPECT_EQ(HeldNotes(allocator), std::vector<int>{72});
    allocator.NoteOff(72, 64);
    EXPECT_TRUE(HeldNotes(allocator).empty());
}

// Controller 123 releases the notes and lets them ring, while 120 frees their voices at once.
// After it the pool is whole again (8 free) and no initial state is left in use.
TEST(TimbreVoiceAllocatorTest, AllSoundOffStopsAndAllNotesOffReleases)
{
    VoiceFixture fixture(8);
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.allocator.NoteOn(0, 62, 100);
    fixture.allocator.HandleMidiMessage(MidiMessage(0xB0, 123, 0));
    EXPECT_EQ(fixture.CountVoices(VoiceState::RELEASED), 2);
    fixture.allocator.HandleMidiMessage(MidiMessage(0xB0, 120, 0));
    EXPECT_EQ(fixture.allocator.GetActiveVoiceClusterCount(), 0);
    EXPECT_EQ(fixture.pool.GetFreeVoiceCount(), 8u);
    EXPECT_EQ(fixture.initialStates.GetUsedCount(), 0u);
}

// A delay of 3 means the voice still waits after two blocks and starts in the third. Until then it
// is ALLOCATED: it occupies a voice but does not sound.
TEST(TimbreVoiceAllocatorTest, DelayedVoicesStartAfterTheirDelay)
{
    VoiceFixture fixture(8);
    fixture.program.templateState.delayBlocks = 3;
    fixture.allocator.NoteOn(0, 60, 100);
    EXPECT_EQ(fixture.CountVoices(VoiceState::ALLOCATED), 1);
    fixture.Advance();
    fixture.Advance();
    EXPECT_EQ(fixture.CountVoices(VoiceState::ALLOCATED), 1);
    fixture.Advance();
    EXPECT_EQ(fixture.CountVoices(VoiceState::STARTED), 1);
}

// A key-off during the delay does not cancel the note. The voice remembers it, starts after its
// two blocks and goes straight on to RELEASED.
TEST(TimbreVoiceAllocatorTest, NoteReleasedDuringItsDelayReleasesOnStart)
{
    VoiceFixture fixture(8);
    fixture.program.templateState.delayBlocks = 2;
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.allocator.NoteOff(60, 100);
    EXPECT_EQ(fixture.CountVoices(VoiceState::RELEASED_BEFORE_START), 1);
    fixture.Advance();
    fixture.Advance();
    EXPECT_EQ(fixture.CountVoices(VoiceState::RELEASED), 1);
}

// Here no count of blocks ends the wait. The voice stays ALLOCATED while the patch is not ready
// and starts in the first block after it becomes so.
TEST(TimbreVoiceAllocatorTest, VoicesWaitForTheirPatch)
{
    VoiceFixture fixture(8);
    fixture.patch.ready = false;
    fixture.program.templateState.startMode = VoiceStartMode::WHEN_PATCH_READY;
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.Advance();
    EXPECT_EQ(fixture.CountVoices(VoiceState::ALLOCATED), 1);
    fixture.patch.ready = true;
    fixture.Advance();
    EXPECT_EQ(fixture.CountVoices(VoiceState::STARTED), 1);
}

// The key-off takes the place of the start, so the voice ends up STARTED, not RELEASED, and does
// so without waiting for another block.
TEST(TimbreVoiceAllocatorTest, KeyOffTriggeredVoicesStartWithTheRelease)
{
    VoiceFixture fixture(8);
    fixture.program.templateState.startMode = VoiceStartMode::ON_KEY_OFF;
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.Advance();
    EXPECT_EQ(fixture.CountVoices(VoiceState::ALLOCATED), 1);
    fixture.allocator.NoteOff(60, 30);
    EXPECT_EQ(fixture.CountVoices(VoiceState::STARTED), 1);
}

// The three notes stand for three situations: 60 held, 62 released, 64 still waiting out its
// delay. The first two go into quick release and keep their clusters. 64 never sounded, so it is
// freed and its cluster goes, leaving two. A voice in quick release still counts as started, hence
// 62 as the most recent.
TEST(TimbreVoiceAllocatorTest, QuickReleaseOfAPatchFreesUnstartedAndQuickReleasesTheRest)
{
    VoiceFixture fixture(8);
    fixture.allocator.NoteOn(0, 60, 100);
    fixture.allocator.NoteOn(0, 62, 100);
    fixture.allocator.NoteOff(62, 64);
    fixture.program.templateState.delayBlocks = 5;
    fixture.allocator.NoteOn(0, 64, 100);
    fixture.allocator.QuickReleasePatch(&fixture.patch);
    EXPECT_EQ(fixture.CountVoices(VoiceState::QUICK_RELEASED), 2);
    EXPECT_EQ(fixture.CountVoices(VoiceState::ALLOCATED), 0);
    EXPECT_EQ(fixture.allocator.GetActiveVoiceClusterCount(), 2);
    EXPECT_EQ(fixture.allocator.GetMostRecentStartedVoice(&fixture.patch)->GetNote(), 62);
}

TEST(TimbreVoiceAllocatorTest, TheMostRecentStartedVoiceFollowsStartsFreesDelaysAndLegato)
{
    VoiceFixture fixture(8);
    TimbreVoiceAllocator& allocator = fixture.allocator;
    // Returns the note of the newest started voice, or -1 when there is none, and on the way
    // compares the answers kept for the other lists with the first one.
    const auto newest = [&]() {
        const Voice* voice = allocator.GetMostRecentStartedVoice(&fixture.patch);
        // Each voice list (synthesis thread) keeps an answer of its own; they agree.
        for (int list = 1; list < VoicePatch::kListCount; ++list)
            EXPECT_EQ(allocator.GetMostRecentStartedVoice(&fixture.patch, list), voice) << "list " << list;
        return voice != nullptr ? voice->GetNote() : -1;
    };
    EXPECT_EQ(newest(), -1);
    allocator.NoteOn(0, 60, 100);
    EXPECT_EQ(newest(), 60);
    EXPECT_EQ(newest(), 60);  // asked again: the same answer
    fixture.Advance();
    allocator.NoteOn(0, 62, 100);
    EXPECT_EQ(newest(), 62);
    // A delayed note counts once it starts.
    fixture.program.templateState.delayBlocks = 2;
    fixture.Advance();
    allocator.NoteOn(0, 64, 100);
    EXPECT_EQ(newest(), 62);
    // Three blocks are more than the delay of 2, so 64 has certainly started.
    for (int block = 0; block < 3; ++block)
        fixture.Advance();
    EXPECT_EQ(newest(), 64);
    // Back to no delay, because the mono notes further down are expected to be the newest as soon
    // as they are played.
    fixture.program.templateState.delayBlocks = 0;
    // The newest freed by its patch: the one before it.
    for (std::size_t i = 0; i < fixture.pool.GetVoiceCount(); ++i)
        if (fixture.pool.GetVoice(i).HasStarted() && fixture.pool.GetVoice(i).GetNote() == 64)
            fixture.pool.FreeVoice(fixture.pool.GetVoice(i));
    EXPECT_EQ(newest(), 62);
    allocator.StopAllVoices();
    EXPECT_EQ(newest(), -1);

    // Mono legato: the restarted voice is the newest under its new key.
    TimbreVoiceAllocator::Settings settings;
    settings.mode = TimbreVoiceAllocator::Settings::MODE_MONO;
    settings.monoLegato = true;
    allocator.SetSettings(settings);
    allocator.NoteOn(0, 60, 100);
    EXPECT_EQ(newest(), 60);
    fixture.Advance();
    // Legato reuses the voice that was already the newest, so the answer stays the same voice but
    // has to report the new key.
    allocator.NoteOn(0, 67, 100);
    EXPECT_EQ(newest(), 67);
}

// One row of the loudness table. A started voice contributes the square of its peak times the
// gain, and the sum is capped at 1.
struct LoudnessCase {
    const char* name;
    std::vector<float> peaks;  // one voice per entry; negative: not started
    float gain;
    float expected;
};

class TimbreVoiceAllocatorLoudnessTest : public ::testing::TestWithParam<LoudnessCase> {};

TEST_P(TimbreVoiceAllocatorLoudnessTest, LoudnessRule)
{
    const LoudnessCase& param = GetParam();
    VoiceFixture fixture(8);
    fixture.patch.outputGain = param.gain;
    fixture.program.voicesPerNote = static_cast<int>(param.peaks.size());
    fixture.program.templateState.delayBlocks = 0;
    fixture.allocator.NoteOn(0, 60, 100);
    const VoiceCluster* cluster = FindCluster(fixture.allocator, 60);
    ASSERT_NE(cluster, nullptr);
    std::size_t i = 0;
    for (Voice* v = cluster->voices.GetFirst(); v; v = VoiceList::GetNext(v), ++i) {
        // The freed voice has left the list, so the walk cannot go on from it and the loop ends
        // here. A negative entry therefore has to be the last of its row, with a voice before it
        // that keeps the cluster alive.
        if (param.peaks[i] < 0.0f) {
            // Back to "not started": a fresh voice in its place.
            fixture.pool.FreeVoice(*v);
            VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, 60, 100));
            // Coming straight from the pool, the new voice joins the same cluster but is never
            // started. The const_cast is needed because the allocator hands out its clusters as
            // const.
            fixture.pool.AllocateVoice(state, const_cast<VoiceCluster*>(cluster), nullptr);
            break;
        }
        // The ring keeps 16 blocks; the largest entry counts. The voices may
        // share a vector: its other lanes keep their peaks.
        float peaks[4];
        // RecordBlockPeak takes the peaks of all four lanes at once, so the other lanes are read
        // first and written back unchanged.
        for (int lane = 0; lane < 4; ++lane)
            peaks[lane] = v->GetVector()->GetLanePeak(lane);
        peaks[v->GetVectorLane()] = param.peaks[i];
        v->GetVector()->RecordBlockPeak(peaks, 3);
        // The later block gets half the peak. For 0.5 that is 0.25, so a rule that took the latest
        // block would give 0.0625 where 0.25 is expected.
        peaks[v->GetVectorLane()] = param.peaks[i] / 2;
        v->GetVector()->RecordBlockPeak(peaks, 4);
    }
    EXPECT_NEAR(TimbreVoiceAllocator::EstimateLoudness(*cluster), param.expected, 1e-6);
}

// Worked rows: 0.5 at gain 0.5 is 0.25, squared 0.0625. 0.3 and 0.4 give 0.09 + 0.16 = 0.25. Two
// voices at 0.9 give 1.62, capped at 1. In the last row the started voice alone would give 0.01,
// but one voice that has not started makes the whole cluster count as 1, so a waiting note is not
// taken for a silent one.
INSTANTIATE_TEST_SUITE_P(Table, TimbreVoiceAllocatorLoudnessTest,
                         ::testing::Values(LoudnessCase{"OneVoice", {0.5f}, 1.0f, 0.25f},
                                           LoudnessCase{"GainScalesThePeak", {0.5f}, 0.5f, 0.0625f},
                                           LoudnessCase{"SumOfSquares", {0.3f, 0.4f}, 1.0f, 0.25f},
                                           LoudnessCase{"CappedAtOne", {0.9f, 0.9f}, 1.0f, 1.0f},
                                           LoudnessCase{"Silent", {0.0f, 0.0f}, 1.0f, 0.0f},
                                           LoudnessCase{"NotStartedCountsOne", {0.1f, -1.0f}, 1.0f, 1.0f}),
                         [](const ::testing::TestParamInfo<LoudnessCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Quorvane
