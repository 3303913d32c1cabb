/*
 * Tests the sounding data of an instrument track, which adds a program and its voices to the slot
 * handling. The fixture puts small voice pools into the rig's context and lets the data's
 * allocator play a fake program, so a note sent as MIDI becomes a voice the test can find, count
 * and end. Activation ties data and program together and deactivation undoes it. The tests follow
 * what depends on that tie: pitch, pedals and release, program ownership, vector envelope and
 * volume.
 */
#include "Bank/SoundingInstrumentTrackData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Bank/Performance.h"
#include "Bank/PerformanceVectorEG.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "Bank/VectorEGPool.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "MIDI/MidiMessage.h"
#include "SubRate/Components/PitchMod/PitchOutputRecord.h"
#include "SubRate/Components/PitchMod/PitchRange.h"
#include "SubRate/Components/PitchMod/VoicePitchMod.h"
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"
#include "core/Bank/SoundingTrackDataRig.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane::Testing {
namespace SoundingInstrumentTrackDataTests {

using State = SstStateMachine::SstState;

// Size of the voice pool. The fixture makes twice as many initial states, and a test compares the
// free count with this number to see that no voice was left behind.
constexpr std::size_t kVoices = 16;

// The rig with the context's voice pools, a program of the tests' own and an
// instrument data for it, activated; its allocator plays a fake program of
// one voice per note.
class SoundingInstrumentTrackDataTest : public SoundingTrackDataRig {
protected:
    SoundingInstrumentTrackDataTest()
        : initialStates(context.GetComponents().Emplace<VoiceInitialStatePool>(kVoices * 2)),
          pool(context.GetComponents().Emplace<VoicePool>(context.GetSubrateBlockCount(), initialStates, kVoices)),
          fakeProgram(patch)
    {
    }

    // Expects a free slot and fails the test without one, so a data that is meant to wait has to
    // be built by hand. The fake program is set here, after Activate, so a data built by hand does
    // not get it.
    std::unique_ptr<SoundingInstrumentTrackData> MakeActivated()
    {
        auto data = std::make_unique<SoundingInstrumentTrackData>(Instrument(), program, true);
        data->Activate(0);
        EXPECT_EQ(data->GetActivationState(), DelayedActivationBase::RUNNING);
        if (data->GetAllocator() != nullptr)
            data->GetAllocator()->SetProgram(&fakeProgram);
        return data;
    }
    void Send(SoundingTrackData& data, int status, int data1, int data2)
    {
        data.HandleMidiMessage(0, MidiMessage(static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
                                              static_cast<std::uint8_t>(data2)));
    }
    int CountVoices(VoiceState state)
    {
        int count = 0;
        // The comparison adds 0 or 1 for each voice.
        for (std::size_t i = 0; i < pool.GetVoiceCount(); ++i)
            count += pool.GetVoice(i).GetState() == state;
        return count;
    }
    // The first voice that is not free; null for none.
    Voice* FindVoice()
    {
        // Tests that use this play a single note, so the first voice in use is the one they mean.
        for (std::size_t i = 0; i < pool.GetVoiceCount(); ++i)
            if (pool.GetVoice(i).GetState() != VoiceState::FREE)
                return &pool.GetVoice(i);
        return nullptr;
    }
    // The patch saw every started voice finish.
    void EndAllVoices()
    {
        for (std::size_t i = 0; i < pool.GetVoiceCount(); ++i)
            if (pool.GetVoice(i).HasStarted())
                pool.FreeVoice(pool.GetVoice(i));
    }

    // Declaration order matters: the pool is built with initialStates and the fake program with
    // patch, so each must come after what it uses. Both pools are references to objects that the
    // context's components own.
    VoiceInitialStatePool& initialStates;
    VoicePool& pool;
    FakeVoicePatch patch;
    FakeVoiceProgram fakeProgram;
    Program program;
};

TEST_F(SoundingInstrumentTrackDataTest, ActivationHandsTheDataToTheProgramAndDeactivationTakesItBack)
{
    auto data = MakeActivated();
    ASSERT_NE(data->GetAllocator(), nullptr);
    EXPECT_EQ(data->GetVoiceAllocator(), data->GetAllocator());
    // The cast turns the data's address into that of its ProgramSoundingData part, the type the
    // program stores.
    EXPECT_EQ(program.GetSoundingData(), static_cast<ProgramSoundingData*>(data.get()));
    EXPECT_EQ(data->GetChannelIndex(), data->GetTrackSlot());
    EXPECT_EQ(data->GetOutputBus(), data->GetTrackSlot());
    EXPECT_EQ(data->GetMixerChannel(), data->GetTrackSlot());
    EXPECT_EQ(data->GetSoundingSlot(), 0);
    // Both sets must point at the program's macro modifiers, since latching switches modulation
    // from one set to the other and either may be read.
    EXPECT_EQ(data->GetCurrentValues().macroModifiers, &program.GetMacroModifiers());
    EXPECT_EQ(data->GetPreviousValues().macroModifiers, &program.GetMacroModifiers());
    EXPECT_EQ(data->GetEffectRack(), &program.GetEffectRack());
    EXPECT_EQ(&data->GetMixerMidiControl(), &program.GetMixerMidiControl());
    EXPECT_EQ(data->GetHeldCosts().mixer, static_cast<int>(SoundingTrackData::kFixedMixerCost));
    // The fake program has not been asked to play yet, so only the fixed mixer cost is held.
    EXPECT_EQ(data->GetHeldPatchSlots(), 0);

    // The program's rack is modulated by the program's voice vector: the
    // current channel values, with the played note.
    EXPECT_EQ(data->GetRackVoiceVector(), data->GetVoiceVector());
    EXPECT_EQ(data->GetRackVoiceVector(), static_cast<const ModulationSourceData*>(&data->GetCurrentValues()));

    Send(*data, 0x90, 57, 100);
    EXPECT_EQ(data->GetActiveVoiceClusterCount(), 1);
    EXPECT_EQ(data->GetCurrentValues().GetChannelVoiceCount(), 1);
    EXPECT_TRUE(data->HasStartedNotes());
    EXPECT_EQ(data->GetRackVoiceVector()->GetNoteNumbers().GetLane(0), 57);

    data->Deactivate();
    EXPECT_EQ(program.GetSoundingData(), nullptr);
    EXPECT_EQ(data->GetActiveVoiceClusterCount(), 0);
    // The note was never released, yet its voice is free as soon as Deactivate returns. No block
    // has to run for it to fade.
    EXPECT_EQ(pool.GetFreeVoiceCount(), kVoices);
    EXPECT_EQ(Slots().GetUsedCount(), 0);
}

// A held note's pitch follows the track: its vector reads the data's track
// view, which each block brings up to date from the channel values and the
// track's own tune.
TEST_F(SoundingInstrumentTrackDataTest, AHeldNotesPitchFollowsThePitchBendAndTheTrackTune)
{
    constexpr std::int32_t kSemitone = PitchRange::kSemitone;
    auto data = MakeActivated();
    Send(*data, 0x90, 69, 100);
    // A block runs before the voice is looked up, and it also brings the track view up to date for
    // the first reading.
    data->ProcessSubRate();
    Voice* voice = FindVoice();
    ASSERT_NE(voice, nullptr);
    SoundingVoiceVector* vector = voice->GetVector();
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->GetTrackView(), &data->GetTrackView());

    VoicePitchMod pitch("Pitch", PitchRange::kDefaultMaximum, true);
    // The two ranges differ, up 2 and down 12 semitones, so a bend that used the wrong one would
    // show.
    pitch.GetBendRangeUp().SetValue(ParameterValue(std::int32_t{2}), Object::DIRECT);
    pitch.GetBendRangeDown().SetValue(ParameterValue(std::int32_t{-12}), Object::DIRECT);
    PitchOutputRecord record;
    const auto pitchOf = [&] {
        // Starting the lane computes the voice's pitch anew from the present track view, so a bend
        // can be read without playing another note.
        pitch.StartLane(*voice, record);
        return record.voicePitch[voice->GetVectorLane()];
    };
    // Blocks until the smoothed bend has settled (bounded).
    const auto settle = [&](double target) {
        // The bend is smoothed over blocks, so a reading right after the message would catch it on
        // the way. The limit of 256 blocks keeps a bend that never arrives from hanging the test;
        // the pitch check then fails.
        for (int block = 0; block < 256 && std::abs(data->GetTrackView().pitchBend - target) > 1e-6; ++block)
            data->ProcessSubRate();
    };
    EXPECT_EQ(pitchOf(), 0);

    // Pitch bend carries 14 bits, low seven first: 7F 7F is 16383, full up, and 00 00 is full
    // down. The later 00 40 is 64 * 128 = 8192, the centre.
    Send(*data, 0xE0, 0x7F, 0x7F);
    settle(1.0);
    // A tolerance is needed because settle stops within 1e-6 of the target, not exactly on it.
    EXPECT_NEAR(pitchOf(), 2 * kSemitone, 2);
    Send(*data, 0xE0, 0x00, 0x00);
    settle(-1.0);
    EXPECT_NEAR(pitchOf(), -12 * kSemitone, 2);
    Send(*data, 0xE0, 0x00, 0x40);
    settle(0.0);
    EXPECT_NEAR(pitchOf(), 0, 2);

    // The track's "Tune" in cents.
    Instrument().GetTune().SetValue(ParameterValue(std::int32_t{50}), Object::DIRECT);
    data->ProcessSubRate();
    // 50 cents are half of a semitone's 100, and with the bend back at the centre nothing else
    // moves the pitch.
    EXPECT_EQ(pitchOf(), kSemitone / 2);

    // A vector that goes back to the pool lets go of the view.
    data->Deactivate();
    // The voice has gone back, but the vector still belongs to the pool, so the pointer can be
    // read. A view left set would point into a data that may soon be destroyed.
    EXPECT_EQ(vector->GetTrackView(), nullptr);
}

struct PedalCase {
    bool keyHeld;
    int damper;
    int sostenuto;
    bool released;
};

class SoundingInstrumentTrackDataPedalTest : public SoundingInstrumentTrackDataTest,
                                             public testing::WithParamInterface<PedalCase> {};

TEST_P(SoundingInstrumentTrackDataPedalTest, WithVoicesSoundingIsReleasedOnlyWithNoKeyAndBothPedalsUp)
{
    const PedalCase c = GetParam();
    auto data = MakeActivated();
    // The key is struck in each case, because a data without a voice cluster counts as released
    // whatever the pedals do.
    Send(*data, 0x90, 60, 100);
    Send(*data, 0xB0, 64, c.damper);
    Send(*data, 0xB0, 66, c.sostenuto);
    // The key comes up after the pedals have gone down. A sostenuto pedal holds just the keys that
    // are down when it is pressed, so the other order would not test it.
    if (!c.keyHeld)
        Send(*data, 0x80, 60, 64);
    // Also true in the released case, 79 and 63: a voice that is dying away still counts as a
    // cluster. IsReleased therefore tells whether something holds the notes, not whether they are
    // silent.
    ASSERT_EQ(data->GetActiveVoiceClusterCount(), 1);  // still sounding
    EXPECT_EQ(data->IsReleased(), c.released);
    EXPECT_EQ(data->GetDamperValue(), c.damper);
    data->Deactivate();
}

// Same thresholds as for audio data: a damper of 80 holds and 79 does not, and a sostenuto of 64
// holds and 63 does not.
INSTANTIATE_TEST_SUITE_P(Pedals, SoundingInstrumentTrackDataPedalTest,
                         testing::Values(PedalCase{false, 79, 63, true}, PedalCase{false, 80, 63, false},
                                         PedalCase{false, 79, 64, false}, PedalCase{true, 0, 0, false}));

TEST_F(SoundingInstrumentTrackDataTest, WithNoVoiceClusterItIsReleasedWhateverThePedals)
{
    auto data = MakeActivated();
    Send(*data, 0xB0, 64, 127);
    EXPECT_EQ(data->GetActiveVoiceClusterCount(), 0);
    // This differs from audio data, where a damper that is down prevents release even without a
    // note.
    EXPECT_TRUE(data->IsReleased());
    data->Deactivate();
}

TEST_F(SoundingInstrumentTrackDataTest, VoicesEndingStartTheHoldOfAReleasedHeldData)
{
    auto data = MakeActivated();
    Send(*data, 0x90, 60, 100);
    Send(*data, 0xB0, 64, 127);
    Send(*data, 0x80, 60, 64);
    EXPECT_EQ(CountVoices(VoiceState::STARTED), 1);  // the damper holds the note
    data->BeginRelease();
    EXPECT_EQ(data->GetState(), State::ReleasedHeld);

    // The damper is still down, so no MIDI message ends the wait. Freeing the last voice takes the
    // cluster count to zero, and that alone moves the data to Holding, without a block.
    EndAllVoices();
    EXPECT_EQ(data->GetActiveVoiceClusterCount(), 0);
    EXPECT_TRUE(data->IsReleased());
    EXPECT_EQ(data->GetState(), State::Holding);
    data->Deactivate();
}

TEST_F(SoundingInstrumentTrackDataTest, WithEnableDamperOffTheDamperNeitherReachesTheValuesNorHoldsNotes)
{
    // Set before the data is built, so the filter applies from its first channel values on.
    Instrument().GetEnableDamper().SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    auto data = MakeActivated();
    Send(*data, 0x90, 60, 100);
    Send(*data, 0xB0, 64, 127);
    Send(*data, 0x80, 60, 64);
    // 80 is the value from which a damper holds. The pedal message was dropped, so the note-off
    // releases the voice straight away.
    EXPECT_LT(data->GetDamperValue(), 80);
    EXPECT_EQ(CountVoices(VoiceState::RELEASED), 1);
    EXPECT_TRUE(data->IsReleased());
    data->Deactivate();
}

TEST_F(SoundingInstrumentTrackDataTest, ReleaseAllNotesAndResetReleaseTheNotesOfARunningData)
{
    auto data = MakeActivated();
    Send(*data, 0x90, 60, 100);
    Send(*data, 0x90, 64, 100);
    data->ReleaseAllNotes();
    EXPECT_EQ(CountVoices(VoiceState::RELEASED), 2);

    Send(*data, 0x90, 67, 100);
    data->ResetChannelValues();
    // The first two voices are still in their release, as nothing has ended them, so the third
    // note brings the count to three.
    EXPECT_EQ(CountVoices(VoiceState::RELEASED), 3);
    EXPECT_FALSE(data->GetCurrentValues().AreKeysHeld());
    data->Deactivate();
}

TEST_F(SoundingInstrumentTrackDataTest, ADataThatWaitsForASlotHearsNotesOnlyOnceActivated)
{
    std::vector<std::unique_ptr<SoundingInstrumentTrackData>> running;
    // Fills the track slots, one data for each mixer channel. They share one program, which is
    // enough here because the test looks at slots and not at sound.
    for (int i = 0; i < Mixer::kChannelCount; ++i)
        running.push_back(MakeActivated());
    auto waiting = std::make_unique<SoundingInstrumentTrackData>(Instrument(), program, true);
    waiting->Activate(0);
    ASSERT_EQ(waiting->GetActivationState(), DelayedActivationBase::WAITING_FOR_RESOURCES);
    EXPECT_EQ(waiting->GetTrackSlot(), SoundingTrackData::kNoTrackSlot);

    running[6]->Deactivate();
    // Moves the block count by hand and processes just the waiting data, which then finds the slot
    // that running[6] has left.
    context.GetSubrateBlockCount().Advance();
    waiting->ProcessSubRate();
    EXPECT_EQ(waiting->GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_EQ(waiting->GetTrackSlot(), 6);
    // The MIDI channel index follows the slot, so it is known only once the activation completes.
    EXPECT_EQ(waiting->GetChannelIndex(), 6);
    // The loop deactivates running[6] a second time, while slot 6 already belongs to the data that
    // waited.
    for (auto& d : running)
        d->Deactivate();
    waiting->Deactivate();
}

TEST_F(SoundingInstrumentTrackDataTest, AnOlderDataNeverStopsTheProgramANewerDataPlays)
{
    auto older = MakeActivated();
    // The same program is now handed to a second data, and the program remembers the newer of the
    // two.
    auto newer = MakeActivated();
    ASSERT_EQ(program.GetSoundingData(), static_cast<ProgramSoundingData*>(newer.get()));
    // The older data's deactivation and its end leave the newer one playing.
    older->Deactivate();
    // Deactivate must compare before it detaches: clearing the program's link blindly would
    // silence the newer data. The destructor of the older one faces the same condition.
    EXPECT_EQ(program.GetSoundingData(), static_cast<ProgramSoundingData*>(newer.get()));
    older.reset();
    EXPECT_EQ(program.GetSoundingData(), static_cast<ProgramSoundingData*>(newer.get()));
    newer->Deactivate();
    EXPECT_EQ(program.GetSoundingData(), nullptr);
}

TEST_F(SoundingInstrumentTrackDataTest, AReplacedProgramLivesWhileADataStillPlaysIt)
{
    ProgramContainer& container = Instrument().GetProgramContainer();
    auto data = std::make_unique<SoundingInstrumentTrackData>(Instrument(), container.GetProgram(), true);
    EXPECT_EQ(data->GetProgramReference(), container.GetProgramReference());
    // A weak pointer lets the test watch the old program without keeping it alive.
    std::weak_ptr<Program> replaced = container.GetProgramReference();

    // The container detaches the program it lets go and attaches the new one.
    auto next = std::make_shared<Program>("Program");
    // The returned owner is a temporary that dies at the end of this statement. From then on the
    // data's own reference is what keeps the old program alive, as the expiry after data.reset()
    // shows.
    EXPECT_EQ(container.SwapProgram(next), replaced.lock());
    EXPECT_EQ(next->GetTrack(), static_cast<ProgramTrack*>(&Instrument()));
    ASSERT_FALSE(replaced.expired());
    EXPECT_EQ(replaced.lock()->GetTrack(), nullptr);
    EXPECT_EQ(&data->GetProgram(), replaced.lock().get());
    next.reset();

    data.reset();
    EXPECT_TRUE(replaced.expired());

    // A program outside the track's "Program" is not owned by the data.
    auto own = std::make_unique<SoundingInstrumentTrackData>(Instrument(), program, true);
    EXPECT_EQ(&own->GetProgram(), &program);
    // A use count of zero means an empty reference. This program is a member of the fixture, so
    // the data borrows it and the fixture must outlive the data.
    EXPECT_EQ(own->GetProgramReference().use_count(), 0);
}

TEST_F(SoundingInstrumentTrackDataTest, ANewVoiceFollowsTheVectorEnvelopeAndTheVolumeItsTrackChooses)
{
    // The step generators' lane kinds come before any envelope state.
    RegisterRhythmicStepGeneratorLanes();
    VectorEGPool& vectorEG = VectorEGPool::Install(context);
    auto data = MakeActivated();
    Performance player("");
    // Slot 0 is also the slot the instrument's data sounds on, so the envelope started for this
    // player is the one its voices look up.
    player.SetPerformanceSlot(0);
    ASSERT_TRUE(vectorEG.NoteOn(player, 60, 100));
    PerformanceVectorEG& note = vectorEG.GetNoteEG(vectorEG.GetLatestNote());
    IntParameter& selection = Instrument().GetVectorEGVolumeControlOutput();
    // The list order of "Vector EG Volume Control Output": "X+", "X-", "Y+",
    // "Y-", "Off".
    const struct {
        int index;
        // -1 stands for no volume output and is turned into a null pointer below, never used as an
        // index. Selection 2, for example, must give the address of volumes[2].
        int volume;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        selection.SetValue(ParameterValue(std::int32_t{c.index}), Object::DIRECT);
        // Each case takes a fresh initial state and returns it afterwards, so a pointer bound in
        // one case cannot pass for the result of the next.
        VoiceInitialState* state = initialStates.Acquire(&patch, MidiMessage(MidiMessage::kNoteOn, 60, 100));
        ASSERT_NE(state, nullptr);
        data->BindVectorEnvelope(patch, *state);
        EXPECT_EQ(PerformanceVectorEG::OfInitialState(*state), &note);
        EXPECT_EQ(state->vectorEnvelopeVolume, c.volume < 0 ? nullptr : &note.GetMix().volumes[c.volume]);
        initialStates.Release(state);
    }
    data->Deactivate();
}

struct VolumeCase {
    int volume;
    float factor;
};

// Needs no rig, because the conversion is a static function of the volume alone.
class SoundingInstrumentTrackDataVolumeTest : public testing::TestWithParam<VolumeCase> {};

TEST_P(SoundingInstrumentTrackDataVolumeTest, TheVolumeFactorIsTheProgramVolumeAsAGain)
{
    EXPECT_NEAR(SoundingInstrumentTrackData::VolumeFactorOf(GetParam().volume), GetParam().factor, 1e-6f);
}

// Volumes are tenths of a decibel: -200 is -20 dB, and 10^(-20/20) = 0.1. From -850 down the gain
// is exactly silence, while -849 still gives 10^(-84.9/20), about 5.7e-5, which is well above the
// tolerance and so marks the edge.
INSTANTIATE_TEST_SUITE_P(Volumes, SoundingInstrumentTrackDataVolumeTest,
                         testing::Values(VolumeCase{0, 1.0f}, VolumeCase{-850, 0.0f}, VolumeCase{-900, 0.0f},
                                         VolumeCase{-200, 0.1f}, VolumeCase{-60, 0.50118723f},
                                         VolumeCase{-849, 5.6885e-5f}));

TEST_F(SoundingInstrumentTrackDataTest, TheVolumeFactorFollowsTheProgramsVolume)
{
    auto data = std::make_unique<SoundingInstrumentTrackData>(Instrument(), program, true);
    // The volume changes after the data was built and no block runs, so the factor must reflect
    // the program's present value. The data is not even activated.
    program.GetVolume().SetValue(ParameterValue(std::int32_t{-200}), Object::DIRECT);
    EXPECT_NEAR(data->GetVolumeFactor(), 0.1f, 1e-6f);
    program.GetVolume().SetValue(ParameterValue(std::int32_t{-850}), Object::DIRECT);
    EXPECT_EQ(data->GetVolumeFactor(), 0.0f);
}

} // namespace SoundingInstrumentTrackDataTests
} // namespace Quorvane::Testing
