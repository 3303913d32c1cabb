/*
 * Exercises a pool that gives a keyed note its own vector envelope and falls back to a shared
 * envelope per performance slot. A note-on takes an envelope, voices are bound to it through their
 * initial state and then started, Process moves the envelopes on, and note-off, pedals and the end
 * of voices decide when it releases and becomes free. The fixture supplies the pool, one active
 * performance in slot 0 and a voice pool whose initial states the vector pool shares. Later tests
 * check how a point becomes four volumes and how those reach a voice. The remainder cover growth,
 * separation between performances and freedom from allocation on the audio side.
 */
#include "Bank/VectorEGPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Bank/Performance.h"
#include "Bank/PerformanceVectorEG.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "SubRate/Modulation/ChannelOwnerData.h"
#include "Engine/Context/Context.h"
#include "MIDI/MidiMessage.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/RunOnAudioThread.h"
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Mixer/Mixer.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane::Testing {
namespace {

// The two values of the volume mode, as set on a performance's GetVolumeMode() and passed to
// ComputeMix.
constexpr int kLoud = 0;
constexpr int kSmooth = 1;
// The square root of one half. In Loud mode each of the four volumes has this value at the centre,
// where Smooth gives 0.25.
constexpr float kLoudCentre = 0.70710678f;

// The pool keeps a plain function pointer plus an untyped target, so Count casts the target back.
// The pointer registered with it must therefore be a GrowthRequests. Count prepares nothing
// itself, which lets a test look at the pool between the request and the step.
struct GrowthRequests {
    static void Count(void* target) { ++static_cast<GrowthRequests*>(target)->count; }
    int count = 0;
};

// Copies the vector to an array to read one element; `lane` must be 0 to 3.
float Lane(Float4 value, int lane)
{
    float lanes[4];
    value.Store(lanes);
    return lanes[lane];
}

// The step generators' lane kinds, entered before any envelope is built.
struct RegisteredLanes {
    RegisteredLanes() { RegisterRhythmicStepGeneratorLanes(); }
    // The kinds are held by the factory itself, not by this object, so they are cleared here for
    // the next test to register afresh.
    ~RegisteredLanes() { RhythmicStepGeneratorLaneFactory::ResetKinds(); }
};

class VectorEGPoolTest : public testing::Test {
protected:
    VectorEGPoolTest()
    {
        // Runs after the members are built, so the pool's first growth step, prepared at
        // construction, is not counted as a request.
        pool.SetGrowthRequester(&GrowthRequests::Count, &requests);
        performance->SetPerformanceSlot(0);
        // The shared envelope starts on a key only while its performance is active, so the tests
        // begin with it active.
        performance->SetActive(true);
    }

    // A voice bound to `eg` as a note builds it (pending, not started).
    Voice* BindVoice(PerformanceVectorEG& eg, int note = 60)
    {
        // The initial state carries the binding between voice and envelope. None may be available,
        // in which case the caller gets null and nothing is bound.
        VoiceInitialState* state =
            voices.initialStates.Acquire(&voices.patch, MidiMessage(MidiMessage::kNoteOn, note, 100));
        if (state == nullptr)
            return nullptr;
        // Binding comes before the voice is allocated, because the binding is made on the state
        // the voice is then built from. From here the envelope counts a pending voice.
        pool.BindVoice(eg, *state);
        return voices.pool.AllocateVoice(state, nullptr, nullptr);
    }

    // The voice starts as the patch starts it.
    void StartVoice(Voice& voice)
    {
        // Start alone does not tell the envelope. The notification moves the voice from pending to
        // started and leaves the envelope's startPending set for the next Process.
        voice.Start(voices.blockCount.Get());
        PerformanceVectorEG::NotifyVoiceStarted(voice);
    }

    // Null when no initial state was free. Tests that need just the effect on the envelope ignore
    // the result.
    Voice* StartedVoice(PerformanceVectorEG& eg, int note = 60)
    {
        Voice* voice = BindVoice(eg, note);
        if (voice != nullptr)
            StartVoice(*voice);
        return voice;
    }

    // The envelope of the most recent accepted note-on. Take the reference before the next NoteOn,
    // since that changes which index is the latest.
    PerformanceNoteVectorEG& Latest() { return pool.GetNoteEG(pool.GetLatestNote()); }

    // Whether the note's state ran its release (its timing sits on the
    // release step).
    bool IsReleasing(const PerformanceNoteVectorEG& eg)
    {
        return pool.GetNoteState(eg.index).records[VectorEGPool::State::kTimingRecord].step ==
               ClassicVectorEG::kReleaseStep;
    }

    void SetController(Performance& target, int controller, int value)
    {
        // Writes the value to channel-value set 0 without telling the pool. A test must call
        // DamperChanged or SostenutoChanged afterwards for the pool to act on it.
        target.GetChannelValues(0).SetController(controller, value);
    }

    // Members are built in this order and destroyed in reverse. The lane kinds must be registered
    // before the pool builds its envelopes, the context must be installed before the mixer and the
    // performance, and the voices and map pool must exist before the pool that takes their
    // addresses.
    RegisteredLanes lanes;
    Context context;
    Context::ScopedInstall install{&context};
    Mixer& mixer = Mixer::Install(context);
    std::unique_ptr<Performance> performance = std::make_unique<Performance>("");
    VoiceFixture voices{64};
    RhythmicStepGeneratorStepListMapPool mapPool;
    // Built beside the context, not installed in it. Calls that find the pool through the context
    // do not see this one, so tests of those calls install their own.
    VectorEGPool pool{context, &voices.initialStates, &mapPool};
    GrowthRequests requests;
};

TEST_F(VectorEGPoolTest, GrowsBySixteenTakingTheHighestNewIndexAndRefusesOnTheAudioSideWhenNothingIsPrepared)
{
    // A new pool starts with 96 free envelopes and one growth step already prepared.
    EXPECT_EQ(pool.GetNoteCapacity(), 96u);
    EXPECT_EQ(pool.GetFreeNoteCount(), 96u);
    EXPECT_TRUE(pool.IsGrowthPrepared());
    // The highest index is used first.
    ASSERT_TRUE(pool.NoteOn(*performance, 60, 100));
    EXPECT_EQ(pool.GetLatestNote(), 95u);
    // Keys 1 to 95 take indexes 94 down to 0. Key 60 comes up a second time while still held and
    // gets a second envelope.
    for (int i = 1; i < 96; ++i)
        ASSERT_TRUE(pool.NoteOn(*performance, i % 128, 100));
    EXPECT_EQ(pool.GetLatestNote(), 0u);
    EXPECT_EQ(pool.GetNoteCapacity(), 96u);
    EXPECT_EQ(requests.count, 0);

    // The 97th note takes the prepared step in, plays its highest index and
    // asks the control side for the next step.
    ASSERT_TRUE(pool.NoteOn(*performance, 61, 100));
    // 96 + 16 = 112. The new indexes are 96 to 111, so the note plays on 111 and 15 stay free.
    EXPECT_EQ(pool.GetNoteCapacity(), 112u);
    EXPECT_EQ(pool.GetLatestNote(), 111u);
    EXPECT_EQ(pool.GetActiveNoteCount(), 97u);
    // The one prepared step is used up, and stays so until PrepareGrowth runs, because the
    // requester here just counts.
    EXPECT_FALSE(pool.IsGrowthPrepared());
    EXPECT_EQ(requests.count, 1);

    // On the audio side, with nothing free and nothing prepared, a note-on
    // is refused and counted (no allocation), and its voices follow the
    // shared envelope.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(pool.NoteOn(*performance, 62, 100));
    // Both start at the opposite of the expected result, so the checks below fail if the lambda
    // does not run.
    bool accepted = true;
    std::uint64_t allocations = 1;
    RunOnAudioThread(context, [&] {
        // Opened inside the lambda so that the count covers the note-on and not the work of
        // getting onto the audio thread.
        AllocationCountingScope counting;
        accepted = pool.NoteOn(*performance, 63, 100);
        allocations = counting.GetCount();
    });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(pool.GetRefusedCount(), 1u);
    EXPECT_EQ(pool.GetNoteCapacity(), 112u);
    // 97 + 15 = 112 notes are still active here, so it is the refusal, not an empty pool, that
    // leads to the shared envelope. Otherwise the new voices would join the envelope of an older
    // note.
    EXPECT_EQ(&pool.GetVectorEGForPatch({0, false, false}), &pool.GetSlotEG(0));

    // Once the control side prepared a step, the audio side takes it in.
    pool.PrepareGrowth();
    // 112 + 16 = 128, and the highest new index is 127.
    RunOnAudioThread(context, [&] { accepted = pool.NoteOn(*performance, 63, 100); });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(pool.GetNoteCapacity(), 128u);
    EXPECT_EQ(pool.GetLatestNote(), 127u);
}

TEST_F(VectorEGPoolTest, ANoteWithoutVoicesIsFreedAtOnceAndOneWithPendingVoicesWhenTheLastVoiceGoes)
{
    ASSERT_TRUE(pool.NoteOn(*performance, 60, 100));
    // The index is saved because the envelope is looked up again after it has been freed.
    const std::uint32_t first = pool.GetLatestNote();
    pool.NoteOff(*performance, 60, 40);
    EXPECT_FALSE(pool.GetNoteEG(first).active);
    EXPECT_EQ(pool.GetActiveNoteCount(), 0u);
    EXPECT_EQ(pool.GetFreeNoteCount(), 96u);

    // Bound but not started: marked released, freed when the voice ends.
    ASSERT_TRUE(pool.NoteOn(*performance, 62, 100));
    PerformanceNoteVectorEG& eg = Latest();
    Voice* voice = BindVoice(eg, 62);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(eg.GetPendingVoiceCount(), 1);
    pool.NoteOff(*performance, 62, 40);
    // Two conditions free a note: it is released, and no pending or started voice is left. Here
    // the second is still missing, so the release is just recorded with its velocity.
    EXPECT_TRUE(eg.active);
    EXPECT_TRUE(eg.released);
    EXPECT_EQ(eg.releaseVelocity, 40);
    // The voice ends without having started, so the pending count has to drop here too, or the
    // released note would stay active for good.
    voices.pool.FreeVoice(*voice);
    EXPECT_FALSE(eg.active);
    EXPECT_EQ(pool.GetActiveNoteCount(), 0u);

    // Started voices: the note lives until both have gone after its release.
    ASSERT_TRUE(pool.NoteOn(*performance, 64, 100));
    PerformanceNoteVectorEG& played = Latest();
    Voice* a = StartedVoice(played, 64);
    Voice* b = StartedVoice(played, 64);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(played.GetVoiceCount(), 2u);
    EXPECT_EQ(played.GetPendingVoiceCount(), 0);
    // Starting a voice only asks for the restart; the next Process carries it out and clears the
    // flag.
    EXPECT_TRUE(played.startPending);
    // One of two voices goes before the note-off. Even without the other voice the note would have
    // to stay, as its key is still held.
    voices.pool.FreeVoice(*a);
    EXPECT_TRUE(played.active);  // not released yet
    pool.NoteOff(*performance, 64, 64);
    EXPECT_TRUE(played.active);
    voices.pool.FreeVoice(*b);
    EXPECT_FALSE(played.active);
    EXPECT_EQ(pool.GetFreeNoteCount(), 96u);
}

TEST_F(VectorEGPoolTest, TheDamperHoldsTheReleaseUntilItGoesUp)
{
    ASSERT_TRUE(pool.NoteOn(*performance, 60, 100));
    PerformanceNoteVectorEG& eg = Latest();
    StartedVoice(eg);
    // Without this the envelope would still be waiting for its restart when the note-off arrives,
    // and the test would not show the damper holding back a running envelope.
    pool.Process(*performance);  // the first voice restarts the envelope
    EXPECT_FALSE(eg.startPending);

    SetController(*performance, 64, 127);
    pool.DamperChanged(*performance);
    EXPECT_TRUE(pool.IsDamperDown(0));
    pool.NoteOff(*performance, 60, 30);
    // The note counts as released at once; it is the move to the release step that waits for the
    // pedal.
    EXPECT_TRUE(eg.released);
    EXPECT_FALSE(IsReleasing(eg));

    // 80 is still down; 79 is up.
    SetController(*performance, 64, 80);
    pool.DamperChanged(*performance);
    EXPECT_FALSE(IsReleasing(eg));
    SetController(*performance, 64, 79);
    pool.DamperChanged(*performance);
    // DamperChanged starts the waiting release itself, with no Process in between.
    EXPECT_TRUE(IsReleasing(eg));
}

TEST_F(VectorEGPoolTest, SostenutoCatchesEveryNoteUnderTheDamperElseTheHeldKeys)
{
    // Pressed with the damper up: only the keys held now.
    performance->GetChannelValues(0).NoteOn(60, 100);
    // The key was entered in the channel values beforehand, because that is where the pool looks
    // for held keys when the pedal goes down.
    SetController(*performance, 66, 127);
    pool.SostenutoChanged(*performance);
    EXPECT_TRUE(pool.IsSostenutoCaught(0, 60));
    EXPECT_FALSE(pool.IsSostenutoCaught(0, 61));

    // A caught note's release waits for the sostenuto; another's does not.
    ASSERT_TRUE(pool.NoteOn(*performance, 60, 100));
    PerformanceNoteVectorEG& caught = Latest();
    StartedVoice(caught, 60);
    ASSERT_TRUE(pool.NoteOn(*performance, 61, 100));
    PerformanceNoteVectorEG& free = Latest();
    StartedVoice(free, 61);
    pool.Process(*performance);
    pool.NoteOff(*performance, 60, 64);
    pool.NoteOff(*performance, 61, 64);
    EXPECT_FALSE(IsReleasing(caught));
    EXPECT_TRUE(IsReleasing(free));
    SetController(*performance, 66, 0);
    // Pedal up clears the caught notes and starts their waiting releases in the same call.
    pool.SostenutoChanged(*performance);
    EXPECT_FALSE(pool.IsSostenutoCaught(0, 60));
    EXPECT_TRUE(IsReleasing(caught));

    // Pressed while the damper is down: all 128 notes.
    SetController(*performance, 64, 127);
    pool.DamperChanged(*performance);
    // A value of 64 already counts as pressed for the sostenuto, while the damper needs 80.
    SetController(*performance, 66, 64);
    pool.SostenutoChanged(*performance);
    for (int note : {0, 61, 127})
        EXPECT_TRUE(pool.IsSostenutoCaught(0, note)) << note;
}

TEST_F(VectorEGPoolTest, MixAtTheCentreInBothModesAndAtTheEdges)
{
    // Worked example for Smooth with y = 0: plus-X is (1 + x)² / 4, minus-X is (1 - x)² / 4, and
    // both Y volumes are (1 - x²) / 4. For x = 0.5 that gives 0.5625, 0.0625 and twice 0.1875,
    // which add up to 1.
    const struct {
        float x;
        float y;
        int mode;
        float plusX, minusX, plusY, minusY;
    } cases[] = {
        {0.0f, 0.0f, kSmooth, 0.25f, 0.25f, 0.25f, 0.25f},
        {0.0f, 0.0f, kLoud, kLoudCentre, kLoudCentre, kLoudCentre, kLoudCentre},
        {1.0f, 0.0f, kSmooth, 1.0f, 0.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, kLoud, 1.0f, 0.0f, 0.0f, 0.0f},
        {-1.0f, 0.0f, kSmooth, 0.0f, 1.0f, 0.0f, 0.0f},
        {0.0f, 1.0f, kSmooth, 0.0f, 0.0f, 1.0f, 0.0f},
        {0.0f, -1.0f, kSmooth, 0.0f, 0.0f, 0.0f, 1.0f},
        // Past the edge (d > 3): half to plus-X and plus-Y.
        {1.0f, 1.0f, kSmooth, 0.5f, 0.0f, 0.5f, 0.0f},
        {0.5f, 0.0f, kSmooth, 0.5625f, 0.0625f, 0.1875f, 0.1875f},
    };
    for (const auto& c : cases) {
        const VectorEGMix mix = VectorEGPool::ComputeMix(c.x, c.y, c.mode);
        EXPECT_NEAR(mix.volumes[0], c.plusX, 1e-5f) << c.x << "," << c.y << " mode " << c.mode;
        EXPECT_NEAR(mix.volumes[1], c.minusX, 1e-5f) << c.x << "," << c.y << " mode " << c.mode;
        EXPECT_NEAR(mix.volumes[2], c.plusY, 1e-5f) << c.x << "," << c.y << " mode " << c.mode;
        EXPECT_NEAR(mix.volumes[3], c.minusY, 1e-5f) << c.x << "," << c.y << " mode " << c.mode;
        // The sum of 1 is a rule of Smooth alone. Loud at the centre adds up to about 2.83.
        if (c.mode == kSmooth) {
            EXPECT_NEAR(mix.volumes[0] + mix.volumes[1] + mix.volumes[2] + mix.volumes[3], 1.0f, 1e-5f);
        }
    }
}

TEST_F(VectorEGPoolTest, ApplyMixGivesThePointsMixWhetherThePointMovesHoldsOrTheMixWasSetMeanwhile)
{
    VectorEGPool::State state(&mapPool, VectorEGPool::State::kVectorEnvelopeKind);
    PerformanceVectorEG eg;
    // The order of the rows matters, since one envelope and one state go through them all. They
    // repeat a point, change the mode at the same point, move the point, and go from there to
    // -0.0, which equals 0.0 but has other bits.
    const struct {
        float x;
        float y;
        int mode;
        bool setBefore;  // another mix is set first
    } steps[] = {
        {0.0f, 0.0f, kLoud, false},  {0.0f, 0.0f, kLoud, false},  {0.0f, 0.0f, kSmooth, false},
        {0.5f, -0.25f, kLoud, false}, {0.5f, -0.25f, kLoud, true}, {0.5f, -0.25f, kLoud, false},
        {-0.0f, 0.0f, kLoud, false}, {1.0f, 1.0f, kSmooth, false}, {1.0f, 1.0f, kSmooth, false},
    };
    // A lane other than 0, so that reading or writing the wrong lane shows up.
    const int lane = 2;
    for (const auto& step : steps) {
        // Point and mode are the same as in the row before. If ApplyMix skipped its work on that
        // ground alone, these volumes would wrongly stay in place.
        if (step.setBefore)
            eg.SetMix(VectorEGMix{{0.9f, 0.8f, 0.7f, 0.6f}, {0.0f, 0.0f, 0.0f, 0.0f}});
        // Outputs 0 and 2 are the point's x and y. Outputs 1 and 3 get nearby but different
        // values, for example 0.5, 0.625, -0.25, -0.375, so a mix made from the wrong pair
        // differs. The mix must carry all four outputs along.
        state.outputs[0].value[lane] = step.x;
        state.outputs[1].value[lane] = step.x + 0.125f;
        state.outputs[2].value[lane] = step.y;
        state.outputs[3].value[lane] = step.y - 0.125f;
        VectorEGPool::ApplyMix(eg, state, lane, step.mode);
        const VectorEGMix expected = VectorEGPool::ComputeMix(step.x, step.y, step.mode);
        for (int v = 0; v < VectorEGMix::kVolumeCount; ++v) {
            // Compared exactly, not within a tolerance: whatever ApplyMix does to save work, the
            // result must equal a fresh ComputeMix.
            EXPECT_EQ(eg.GetMix().volumes[v], expected.volumes[v]) << step.x << "," << step.y << " volume " << v;
            EXPECT_EQ(eg.GetMix().outputs[v], state.outputs[v].value[lane])
                << step.x << "," << step.y << " output " << v;
        }
    }
}

TEST_F(VectorEGPoolTest, AMonoProgramOrARunningArpeggiatorPlaysOnTheSharedEnvelope)
{
    // No note envelope active: the shared one.
    EXPECT_EQ(&pool.GetVectorEGForPatch({0, false, false}), &pool.GetSlotEG(0));
    ASSERT_TRUE(pool.NoteOn(*performance, 60, 100));
    PerformanceVectorEG& note = Latest();
    // The track's fields are the sounding slot, mono and arpeggiator running. With the same note
    // active, either flag is enough to lead away from it to the shared envelope of the track's own
    // slot.
    const struct {
        VectorEGPatchTrack track;
        PerformanceVectorEG* expected;
    } cases[] = {
        {{0, false, false}, &note},
        {{0, true, false}, &pool.GetSlotEG(0)},
        {{0, false, true}, &pool.GetSlotEG(0)},
        {{1, true, false}, &pool.GetSlotEG(1)},
        {{1, false, true}, &pool.GetSlotEG(1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(&pool.GetVectorEGForPatch(c.track), c.expected)
            << c.track.soundingSlot << c.track.mono << c.track.arpeggiatorRunning;

    // The voice binds where GetVectorEGForPatch points and follows its mix.
    VoiceInitialState* state = voices.initialStates.Acquire(&voices.patch, MidiMessage(MidiMessage::kNoteOn, 60, 1));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(&pool.BindVoiceForPatch({0, true, false}, *state), &pool.GetSlotEG(0));
    // Counted from the binding of the state, before any voice exists.
    EXPECT_EQ(pool.GetSlotEG(0).GetPendingVoiceCount(), 1);
    VectorEGMix mix;
    mix.volumes[2] = 0.125f;
    pool.GetSlotEG(0).SetMix(mix);
    // Selection 3 reads volumes[2], set to 0.125 after the binding, so the state follows later
    // mixes. Selection 0 gives a gain of 1.
    EXPECT_FLOAT_EQ(VectorEGPool::GetInitialStateVolume(*state, 3), 0.125f);
    EXPECT_FLOAT_EQ(VectorEGPool::GetInitialStateVolume(*state, 0), 1.0f);  // Off
    // A state given back without becoming a voice must also give up its place in the pending
    // count, or a released note could not be freed.
    voices.initialStates.Release(state);
    EXPECT_EQ(pool.GetSlotEG(0).GetPendingVoiceCount(), 0);
}

TEST_F(VectorEGPoolTest, ABoundVoiceGainFollowsTheVolumeItsTrackSelectsUntilItsNoteIsFreed)
{
    ASSERT_TRUE(pool.NoteOn(*performance, 60, 100));
    PerformanceNoteVectorEG& note = Latest();
    VectorEGMix mix;
    mix.volumes[0] = 0.5f;
    mix.volumes[1] = 0.25f;
    mix.volumes[2] = 0.125f;
    mix.volumes[3] = 0.0625f;
    note.SetMix(mix);
    // The stored selections: X+ 1, X- 2, Y+ 3, Y- 4; Off 0 and any other
    // number apply none.
    const struct {
        // Selection n reads volumes[n - 1], so 3 gives volumes[2] = 0.125. A volume of -1 in this
        // table means that no volume pointer is expected.
        int selection;
        float volume;
    } cases[] = {{0, -1.0f}, {1, 0.5f}, {2, 0.25f}, {3, 0.125f}, {4, 0.0625f}, {5, -1.0f}, {-1, -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        VoiceInitialState* state =
            voices.initialStates.Acquire(&voices.patch, MidiMessage(MidiMessage::kNoteOn, 60, 1));
        ASSERT_NE(state, nullptr);
        VectorEGPatchTrack track;
        track.volumeSelection = c.selection;
        EXPECT_EQ(&pool.BindVoiceForPatch(track, *state), &note);
        if (c.volume < 0.0f) {
            EXPECT_EQ(state->vectorEnvelopeVolume, nullptr);
        } else {
            ASSERT_NE(state->vectorEnvelopeVolume, nullptr);
            EXPECT_FLOAT_EQ(*state->vectorEnvelopeVolume, c.volume);
        }
        voices.initialStates.Release(state);
        // Giving the state back clears the pointer, so its next user does not inherit a volume
        // from this note.
        EXPECT_EQ(state->vectorEnvelopeVolume, nullptr);
    }

    // The envelope's next mix reaches the voice; once the note is freed under
    // a sounding voice (deactivation) the voice follows no envelope.
    VectorEGPatchTrack xPlus;
    xPlus.volumeSelection = 1;
    VoiceInitialState* state = voices.initialStates.Acquire(&voices.patch, MidiMessage(MidiMessage::kNoteOn, 60, 1));
    ASSERT_NE(state, nullptr);
    pool.BindVoiceForPatch(xPlus, *state);
    Voice* voice = voices.pool.AllocateVoice(state, nullptr, nullptr);
    ASSERT_NE(voice, nullptr);
    StartVoice(*voice);
    mix.volumes[0] = 0.75f;
    // The voice holds a pointer into the envelope's mix, so a new mix reaches it without binding
    // again.
    note.SetMix(mix);
    ASSERT_NE(state->vectorEnvelopeVolume, nullptr);
    EXPECT_FLOAT_EQ(*state->vectorEnvelopeVolume, 0.75f);
    // The envelope can go to another note after this. Both pointers must be cleared, or the
    // sounding voice would follow that note's mix.
    pool.FreeAllNotesOf(*performance);
    EXPECT_EQ(state->vectorEnvelopeState, nullptr);
    EXPECT_EQ(state->vectorEnvelopeVolume, nullptr);
}

TEST_F(VectorEGPoolTest, ThePerformanceAnswersTheModulationSourcesWithItsSharedEnvelope)
{
    // Both channel-value sets name the performance as their owner.
    for (int set = 0; set < 2; ++set)
        EXPECT_EQ(performance->GetChannelValues(set).GetOwnerData(), static_cast<ChannelOwnerData*>(performance.get()));
    // Without a pool of its context: zeros.
    for (int n = 0; n < 4; ++n)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(Lane(performance->GetPerformanceVectorEGOutput(n), lane), 0.0f);

    // With the context's pool: its shared envelope's outputs, here moved off
    // the centre.
    VectorEGPool& installed = VectorEGPool::Install(context);
    // The performance sits in slot 0, so it must read this state. The values written are (4(n + 1)
    // - lane) / 32, sixteen different numbers from 1/32 to 16/32, so any mix-up of output or lane
    // shows. They are exact in binary and can be compared with EXPECT_EQ.
    VectorEGPool::State& shared = installed.GetSlotState(0);
    for (int n = 0; n < 4; ++n)
        for (int lane = 0; lane < 4; ++lane)
            shared.outputs[n].value[lane] = 0.125f * static_cast<float>(n + 1) - 0.03125f * static_cast<float>(lane);
    for (int n = 0; n < 4; ++n) {
        const Float4 read = performance->GetPerformanceVectorEGOutput(n);
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(Lane(read, lane), shared.outputs[n].value[lane]) << n << " " << lane;
    }
}

TEST_F(VectorEGPoolTest, EachNoteEnvelopeMixesWithTheVolumeModeOfThePerformanceThatPlayedIt)
{
    // A change in progress: the old performance (Loud) in slot 0, the new
    // one (Smooth) in slot 1, a note of each.
    Performance other("");
    // Its own slot keeps its shared envelope and pedal state apart from those of the fixture's
    // performance.
    other.SetPerformanceSlot(1);
    other.SetActive(true);
    performance->GetVectorEG().GetVolumeMode().SetValue(ParameterValue(std::int32_t{kLoud}), Object::DIRECT);
    other.GetVectorEG().GetVolumeMode().SetValue(ParameterValue(std::int32_t{kSmooth}), Object::DIRECT);
    ASSERT_TRUE(pool.NoteOn(*performance, 60, 100));
    PerformanceNoteVectorEG& oldNote = Latest();
    StartedVoice(oldNote, 60);
    ASSERT_TRUE(pool.NoteOn(other, 64, 100));
    PerformanceNoteVectorEG& newNote = Latest();
    StartedVoice(newNote, 64);

    // The joysticks at their centre put the point at the centre.
    for (Performance* each : {performance.get(), &other}) {
        each->GetChannelValues(0).SetController(16, 64);
        each->GetChannelValues(0).SetController(17, 64);
    }
    // Process handles one performance per call, so each block needs a call for both.
    for (int block = 0; block < 3; ++block) {
        pool.Process(*performance);
        pool.Process(other);
    }
    const auto& oldState = pool.GetNoteState(oldNote.index);
    const auto& newState = pool.GetNoteState(newNote.index);
    // The low two bits of a note's index select its lane in the state. The first note has index 95
    // and lane 3, the second 94 and lane 2.
    const int oldLane = static_cast<int>(oldNote.index & 3);
    const int newLane = static_cast<int>(newNote.index & 3);
    // Recomputed from the note's own outputs, with the mode of the performance that played it.
    // Using one mode for both notes would fail one of the comparisons below.
    const VectorEGMix oldExpected =
        VectorEGPool::ComputeMix(oldState.outputs[0].value[oldLane], oldState.outputs[2].value[oldLane], kLoud);
    const VectorEGMix newExpected =
        VectorEGPool::ComputeMix(newState.outputs[0].value[newLane], newState.outputs[2].value[newLane], kSmooth);
    for (int v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(oldNote.GetMix().volumes[v], oldExpected.volumes[v]) << v;
        EXPECT_FLOAT_EQ(newNote.GetMix().volumes[v], newExpected.volumes[v]) << v;
    }
    // At the default position the two modes differ plainly.
    EXPECT_NEAR(oldNote.GetMix().volumes[0], kLoudCentre, 1e-4f);
    EXPECT_NEAR(newNote.GetMix().volumes[0], 0.25f, 1e-4f);
    other.SetActive(false);
}

TEST_F(VectorEGPoolTest, TheSharedEnvelopeStartsOnTheFirstKeyWhileActiveAndHoldDefersItsRelease)
{
    PerformanceChannelValues& channel = performance->GetChannelValues(0);
    auto running = [&] { return pool.GetSlotState(0).running[0] != 0; };
    // The shared envelope counts as releasing when its timing record sits on the release step, the
    // same test IsReleasing makes for a note.
    auto releasing = [&] {
        return pool.GetSlotState(0).records[VectorEGPool::State::kTimingRecord].step == ClassicVectorEG::kReleaseStep;
    };

    // Not Active: a key does not start it.
    performance->SetActive(false);
    channel.NoteOn(60, 100);
    pool.Process(*performance);
    EXPECT_FALSE(running());
    // The key goes up again before the performance becomes active, so that the next note-on is
    // once more a first key.
    channel.NoteOff(60, 64);
    pool.Process(*performance);

    performance->SetActive(true);
    channel.NoteOn(60, 100);
    pool.Process(*performance);
    EXPECT_TRUE(running());
    EXPECT_FALSE(releasing());

    // "Hold" keeps a note-off back: no release while it does.
    channel.NoteOff(60, 64);
    // The list names key 60 as held back. Process looks at it each time, so the release is put off
    // and not lost.
    ASSERT_TRUE(channel.GetSuppressedMidiEventList().Append({60}));
    pool.Process(*performance);
    EXPECT_FALSE(releasing());
    // With the entry gone, the next Process starts the release although no new note-off arrives.
    channel.GetSuppressedMidiEventList().Clear();
    pool.Process(*performance);
    EXPECT_TRUE(releasing());

    // The outputs read as one value in all four lanes, through the context.
    VectorEGPool& installed = context.GetComponents().Emplace<VectorEGPool>(context, nullptr, nullptr);
    // This pool is new and separate from the fixture's, so it needs a Process of its own before
    // its outputs are read.
    installed.Process(*performance);
    for (int n = 0; n < 4; ++n) {
        const Float4 output = VectorEGPool::GetOutputFor(*performance, n);
        for (int lane = 1; lane < 4; ++lane)
            EXPECT_EQ(Lane(output, lane), Lane(output, 0)) << n;
        EXPECT_EQ(Lane(output, 0), installed.GetSlotState(0).outputs[n].value[0]) << n;
    }
}

TEST_F(VectorEGPoolTest, FreeAllNotesOfFreesOnlyThatPerformancesNotes)
{
    Performance other("");
    other.SetPerformanceSlot(1);
    ASSERT_TRUE(pool.NoteOn(*performance, 60, 100));
    // This note has a started voice and no note-off, yet FreeAllNotesOf frees it: it waits for
    // neither voices nor release.
    StartedVoice(Latest(), 60);
    ASSERT_TRUE(pool.NoteOn(other, 61, 100));
    PerformanceNoteVectorEG& kept = Latest();
    pool.FreeAllNotesOf(*performance);
    EXPECT_EQ(pool.GetActiveNoteCount(), 1u);
    EXPECT_TRUE(kept.active);
    EXPECT_EQ(kept.performance, &other);
}

TEST_F(VectorEGPoolTest, ANoteOffReleasesEveryHeldEnvelopeOfItsNoteAndPerformanceAndNoOther)
{
    // Two envelopes of one key in each of two sounding performances, one of
    // them freed while held, one played again after a note-off.
    Performance other("");
    other.SetPerformanceSlot(1);
    std::vector<PerformanceNoteVectorEG*> mine;
    std::vector<PerformanceNoteVectorEG*> theirs;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(pool.NoteOn(*performance, 60, 100));
        mine.push_back(&Latest());
        StartedVoice(Latest(), 60);
        ASSERT_TRUE(pool.NoteOn(other, 60, 100));
        theirs.push_back(&Latest());
        StartedVoice(Latest(), 60);
    }
    ASSERT_TRUE(pool.NoteOn(other, 62, 100));
    PerformanceNoteVectorEG& freedHeld = Latest();
    // Frees three held envelopes, two on key 60 and one on key 62, which must also leave the list
    // that a later note-off goes through.
    pool.FreeAllNotesOf(other);
    EXPECT_FALSE(freedHeld.active);

    // Key 60 of the second performance is now held by this envelope alone, beside the two of the
    // first performance.
    ASSERT_TRUE(pool.NoteOn(other, 60, 100));
    PerformanceNoteVectorEG& again = Latest();
    StartedVoice(again, 60);
    ASSERT_TRUE(pool.NoteOn(*performance, 62, 100));
    PerformanceNoteVectorEG& otherKey = Latest();
    StartedVoice(otherKey, 62);
    // The first voices restart the envelopes.
    pool.Process(*performance);
    pool.Process(other);

    pool.NoteOff(*performance, 60, 64);
    // One note-off releases both envelopes of the key, not just the latest.
    for (PerformanceNoteVectorEG* eg : mine) {
        EXPECT_TRUE(eg->released);
        EXPECT_TRUE(IsReleasing(*eg));
    }
    // The match needs both key and performance: this one shares the key, the next shares the
    // performance.
    EXPECT_FALSE(again.released);
    EXPECT_FALSE(otherKey.released);
    pool.NoteOff(other, 60, 64);
    EXPECT_TRUE(again.released);
    EXPECT_TRUE(IsReleasing(again));
    EXPECT_FALSE(otherKey.released);
    // Released already: a second note-off changes nothing.
    pool.NoteOff(*performance, 60, 10);
    // The velocity of the first note-off stays; the later 10 is ignored.
    EXPECT_EQ(mine[0]->releaseVelocity, 64);
    pool.NoteOff(*performance, 62, 64);
    EXPECT_TRUE(otherKey.released);
}

TEST_F(VectorEGPoolTest, TheAudioSideOperationsAllocateNothing)
{
    // Opened after the fixture is built, so it covers the loop and not the setup, which may
    // allocate.
    AllocationCountingScope counting;
    for (int block = 0; block < 8; ++block) {
        pool.HandleMidiMessage(*performance, MidiMessage(MidiMessage::kNoteOn, 60 + block, 100));
        // The pool and the channel values are told of the key separately, since the shared
        // envelope takes its keys from the channel values.
        performance->GetChannelValues(0).NoteOn(60 + block, 100);
        Voice* voice = StartedVoice(pool.GetVectorEGForPatch({0, false, false}), 60 + block);
        pool.Process(*performance);
        // The controller 64 messages carry 127 on even blocks, and those for 66 carry 127 on
        // blocks 0, 3 and 6, so the eight blocks go through all four combinations of the two.
        pool.HandleMidiMessage(*performance, MidiMessage(MidiMessage::kControlChange, 64, block % 2 ? 0 : 127));
        pool.HandleMidiMessage(*performance, MidiMessage(MidiMessage::kControlChange, 66, block % 3 ? 0 : 127));
        // A note-on with velocity 0 is a note-off in MIDI. It arrives while the voice still
        // exists, so the note's end is left to FreeVoice.
        pool.HandleMidiMessage(*performance, MidiMessage(MidiMessage::kNoteOn, 60 + block, 0));
        if (voice != nullptr)
            voices.pool.FreeVoice(*voice);
        (void)VectorEGPool::GetOutputFor(*performance, block & 3);
    }
    EXPECT_EQ(counting.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane::Testing
