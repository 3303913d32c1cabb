/*
 * Follows the patch from its model table through starting, releasing and fading a lane to the
 * point where the lane counts as finished. Most tests add a zone, set parameters, start one voice
 * and then compare single lane values in the sub-rate and audio-rate blocks. Settings come before
 * the start, and Step moves the engine on, so a value checked without a Step must have been
 * written by the call just made. Voice states and wave sequence notes come from pools, and tests
 * that take states out of a note's list release them again.
 */
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "ProgramPatchTessal8TestFixture.h"
#include "SubRate/Modulation/Descriptors/ModulationSourceTessal8AmpEG.h"
#include "SubRate/Modulation/ProcessWideModulationSources.h"
#include "SubRate/VoiceModels/VoiceModelOff.h"

namespace Quorvane {
namespace {

using Testing::ProgramPatchTessal8Test;

// A lane's mask word when it is set; a cleared one is 0, as startMask shows after a start.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

TEST(VoiceModelTessal8Test, AnswersTheModelTable)
{
    VoiceModelTessal8 model;
    EXPECT_EQ(model.GetTypeNumber(), 11);
    EXPECT_STREQ(model.GetDisplayName(), "tessaloom Wave Sequencing Synthesizer");
    EXPECT_STREQ(model.GetShortName(), "tessaloom");
    EXPECT_EQ(model.GetBlockDivider(), 1);
    EXPECT_EQ(model.GetMidiChannelCount(), 1);
    EXPECT_EQ(model.GetVoiceVectorCost(), 131400u);
    EXPECT_EQ(model.GetPatchFixedCost(), 2100u);
    EXPECT_EQ(model.GetPatchSlotDataSizes().first, 0u);
    EXPECT_EQ(model.GetPatchSlotDataSizes().second, 0u);
    // The voice modulator slots' records come before the block.
    EXPECT_EQ(model.GetBlockSizes().subRate, kVoiceModelSubRateBlockOffset + sizeof(Tessal8VoiceSubRateParams));
    EXPECT_EQ(model.GetBlockSizes().audioRate, sizeof(Tessal8VoiceAudioRateParams));
    EXPECT_EQ(model.GetBlockSizes().dsp, sizeof(Tessal8VoiceDsp));
    EXPECT_EQ(model.GetTypeUuid(), VoiceModelBase::MakeTypeUuid(11));
    // Both overloads must report 0 changes and leave the data and the log empty.
    std::string patchData;
    EXPECT_EQ(model.RemapMultiSampleReferences(patchData, Uuid(), Uuid()), 0);
    std::string log;
    EXPECT_EQ(model.RemapMultiSampleReferences(patchData, {{Uuid(), VoiceModelBase::MakeTypeUuid(1)}}, log), 0);
    EXPECT_TRUE(patchData.empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(ProgramPatchTessal8Test, ThePatchHoldsItsComponentsInOrder)
{
    ProgramPatchWithVoiceComponentsBase::VoiceComponents& voice = patch->GetVoiceObject();
    const char* expected[] = {"Oscillator", "Pitch", "Filter", "Amp", "Amp EG", "Output"};
    // Counts back from the end, so the number of children ahead of these six may change without
    // breaking the test, as long as there is at least one.
    const int first = voice.GetNumChildren() - 6;
    ASSERT_GE(first, 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(voice.GetChildObject(first + i)->GetName(), expected[i]) << i;
    // No half-damper switch on this patch.
    EXPECT_EQ(patch->GetChildIndex(&patch->GetEnableHalfDamper()), -1);
    EXPECT_TRUE(patch->NeedsActivationTask());
    EXPECT_EQ(patch->GetVoiceVectorCost(), 131400u);
    EXPECT_EQ(manager->FindVoiceModelIndex(11), 1);
}

TEST_F(ProgramPatchTessal8Test, OffersTheThreeOwnSources)
{
    ASSERT_EQ(patch->GetOwnModulationSourceCount(), 3);
    EXPECT_STREQ(patch->GetOwnModulationSource(0)->GetName(), "Amp EG");
    EXPECT_EQ(patch->GetOwnModulationSource(0)->GetCategory(), ModulationSource::CATEGORY_EG);
    // One object shared by every patch of the model.
    std::unique_ptr<ProgramPatchTessal8> other = MakePatch();
    // Compares addresses, not names: two patches must hand out the very same source object.
    EXPECT_EQ(other->GetOwnModulationSource(0), patch->GetOwnModulationSource(0));
    EXPECT_STREQ(patch->GetOwnModulationSource(1)->GetName(), "Wave Sequencer");
    EXPECT_STREQ(patch->GetOwnModulationSource(2)->GetName(), "Wave Sequencer Step Pulse");
    // Index 3 is one past the last own source. The answer there is the shared off source, so a
    // caller gets an object and not null.
    EXPECT_EQ(patch->GetOwnModulationSource(3), &ModulationSourceOff::GetInstance());
}

TEST_F(ProgramPatchTessal8Test, TheAmpEGSourceReadsTheEnvelopeOutputOfTheLane)
{
    AddZone();
    Voice* voice = StartVoice();
    ASSERT_NE(voice, nullptr);
    Step();
    Step();
    const Tessal8VoiceSubRateParams& subRate = SubRate(*voice);
    // GetValue answers for the whole vector at once, so the result is spread into four floats and
    // only the voice's own lane is compared.
    alignas(16) float lanes[4];
    patch->GetOwnModulationSource(0)->GetValue(*voice->GetVector(), 0).Store(lanes);
    // Without this check the equality below would also hold if both sides were still 0.
    EXPECT_GT(subRate.ampEnvelope.outputs[0].value[Lane(*voice)], 0.0f);
    EXPECT_EQ(lanes[Lane(*voice)], subRate.ampEnvelope.outputs[0].value[Lane(*voice)]);
}

TEST_F(ProgramPatchTessal8Test, WithoutAZoneNoVoiceStarts)
{
    EXPECT_TRUE(Note(MidiMessage(0x90, 60, 100)).IsEmpty());
}

TEST_F(ProgramPatchTessal8Test, ANoteOnOfVelocityZeroCountsAsVelocity64)
{
    MultiSampleSetVelocityZoneBase& zone = AddZone();
    // The zone takes velocity 64 alone, so a note-on of velocity 0 can start a voice only if it is
    // treated as exactly 64. Velocity 63 shows that the zone really shuts its neighbours out.
    SetInt(zone.GetVelocityZone().GetMinimum(), 64);
    SetInt(zone.GetVelocityZone().GetMaximum(), 64);
    struct Case {
        int velocity;
        bool starts;
    } cases[] = {{0, true}, {64, true}, {63, false}, {100, false}};
    for (const Case& c : cases) {
        VoiceInitialStateList& list = Note(MidiMessage(0x90, 60, c.velocity));
        EXPECT_EQ(!list.IsEmpty(), c.starts) << c.velocity;
        // Empties the list and returns its states to the pool before the next case plays a note.
        while (VoiceInitialState* state = list.PopFront())
            states->Release(state);
    }
}

TEST_F(ProgramPatchTessal8Test, AMultisampleZoneGivesOneVoiceWithItsChannelCount)
{
    AddZone();
    VoiceInitialStateList& list = Note(MidiMessage(0x90, 60, 100));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetFirst()->voiceCount, 1);
    // The sine is mono.
    EXPECT_EQ(list.GetFirst()->channelCount, 1);
    // Null here tells a multisample voice from a wave sequence voice, whose state points to its
    // note.
    EXPECT_EQ(list.GetFirst()->waveSequencerState, nullptr);
    states->Release(list.PopFront());
}

TEST_F(ProgramPatchTessal8Test, AWaveSequenceZoneStartsTwoVoicesHoldingOneNote)
{
    AddZone(DynamicMultiSampleSetVelocityZone::kWaveSequenceType);
    const std::size_t free = notes->GetFreeCount();
    VoiceInitialStateList& list = Note(MidiMessage(0x90, 60, 100));
    ASSERT_EQ(list.GetCount(), 2u);
    VoiceInitialState* first = list.GetFirst();
    VoiceInitialState* second = VoiceInitialStateList::GetNext(first);
    // The cast is unchecked and valid only because the zone is a wave sequence. Both voices must
    // point to this one object, which in turn lists them as its holders in list order.
    auto* note = static_cast<WaveSequencerSubRateParams*>(first->waveSequencerState);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(second->waveSequencerState, note);
    EXPECT_EQ(note->holders[0], first);
    EXPECT_EQ(note->holders[1], second);
    EXPECT_EQ(note->entryState, WaveSequencerSubRateParams::EntryState::kWaitingForVoices);
    EXPECT_EQ(note->soundingSlot, 0u);
    for (const VoiceInitialState* state : {first, second}) {
        EXPECT_EQ(state->voiceCount, 1);
        EXPECT_EQ(state->channelCount, 2);
    }
    // The two voices share one note, so the free count drops by one, not two.
    EXPECT_EQ(notes->GetFreeCount(), free - 1);
    // The voices' ends give the note back.
    while (VoiceInitialState* state = list.PopFront())
        states->Release(state);
    EXPECT_EQ(notes->GetFreeCount(), free);
}

TEST_F(ProgramPatchTessal8Test, AWaveSequenceNoteWithoutTwoVoiceStatesStartsNoVoiceAndGivesBackItsNote)
{
    AddZone(DynamicMultiSampleSetVelocityZone::kWaveSequenceType);
    const std::size_t freeNotes = notes->GetFreeCount();
    // One voice state left.
    VoiceInitialStateList held;
    // Drains the pool down to a single state, one fewer than a wave sequence note needs.
    while (states->GetFreeCount() > 1)
        held.PushBack(states->Acquire(patch.get(), MidiMessage(0x90, 1, 1)));
    // The note fails as a whole: no lone voice starts, and both pools end with the counts they had
    // before it.
    EXPECT_TRUE(Note(MidiMessage(0x90, 60, 100)).IsEmpty());
    EXPECT_EQ(states->GetFreeCount(), 1u);
    EXPECT_EQ(notes->GetFreeCount(), freeNotes);
    while (VoiceInitialState* state = held.PopFront())
        states->Release(state);
}

TEST_F(ProgramPatchTessal8Test, AStartedLaneTakesTheStartValues)
{
    AddZone();
    // Set before the start, since the lane start is what brings the bus number into the pan block;
    // no Step runs before it is read.
    track.outputBus = 3;
    Voice* voice = StartVoice(64, 90);
    ASSERT_NE(voice, nullptr);
    const int lane = Lane(*voice);
    const Tessal8VoiceSubRateParams& subRate = SubRate(*voice);
    const Tessal8VoiceAudioRateParams& audioRate = AudioRate(*voice);
    EXPECT_EQ(subRate.oscillator.velocityZoneIndex[lane], 0);
    EXPECT_EQ(subRate.oscillator.laneVelocity[lane], 90);
    EXPECT_EQ(audioRate.pan.outputBus, 3);
    EXPECT_EQ(audioRate.startMask[lane], 0u);
    EXPECT_EQ(subRate.amp.fadeFactor[lane], 1.0f);
    EXPECT_EQ(subRate.ampEnvelope.stage[lane], EGBase::kAttack);
    // Pitch is counted from key 69 with 65536 units to a semitone, so key 64 gives -5 * 65536 =
    // -327680.
    EXPECT_EQ(voice->GetVector()->GetStartPitch(lane), (64 - 69) * 65536);
    ASSERT_NE(ProgramPatchTessal8::GetDsp(*voice->GetVector()), nullptr);
}

TEST_F(ProgramPatchTessal8Test, AReleaseOfTimeZeroSilencesTheLaneInTheSameCall)
{
    AddZone();
    SetInt(patch->GetAmpEG().GetTime(EGBase::kReleaseGroup), 0);
    Voice* voice = StartVoice();
    ASSERT_NE(voice, nullptr);
    Step();
    const int lane = Lane(*voice);
    // No Step follows, so everything checked below must have been written by Release itself, on
    // the sub-rate side and the audio-rate side alike.
    ASSERT_TRUE(voice->Release(64, Now()));
    const Tessal8VoiceSubRateParams& subRate = SubRate(*voice);
    EXPECT_EQ(subRate.ampEnvelope.stage[lane], EGBase::kRelease);
    EXPECT_EQ(subRate.amp.fadeFactor[lane], 0.0f);
    EXPECT_EQ(subRate.amp.fadeFloor[lane], 0.0f);
    EXPECT_EQ(subRate.amp.fadeStep[lane], 0.0f);
    EXPECT_EQ(subRate.amp.fadeEndBlock[lane], Now());
    EXPECT_EQ(AudioRate(*voice).amp.levelTarget[lane], 0.0f);
    EXPECT_EQ(AudioRate(*voice).amp.zeroMask[lane], kAllOnes);
}

TEST_F(ProgramPatchTessal8Test, AReleaseWithTimeLeavesTheLaneSounding)
{
    AddZone();
    Voice* voice = StartVoice();
    ASSERT_NE(voice, nullptr);
    Step();
    ASSERT_TRUE(voice->Release(64, Now()));
    EXPECT_EQ(SubRate(*voice).ampEnvelope.stage[Lane(*voice)], EGBase::kRelease);
    // With time left to run, the release is left to the envelope; the fade stays at 1 and takes no
    // part in it.
    EXPECT_EQ(SubRate(*voice).amp.fadeFactor[Lane(*voice)], 1.0f);
    EXPECT_FALSE(patch->IsLaneFinished(*voice));
}

TEST_F(ProgramPatchTessal8Test, ALaneCountsAsFinishedOnlyAfterItsFadeEndBlock)
{
    AddZone();
    Voice* voice = StartVoice();
    ASSERT_NE(voice, nullptr);
    Step();
    patch->SilenceVoice(*voice);
    const std::uint32_t fadeEnd = SubRate(*voice).amp.fadeEndBlock[Lane(*voice)];
    // The end block is the current one, and a lane is finished only once the current block is past
    // it. Equality is not enough, so one more Step is needed.
    EXPECT_EQ(fadeEnd, Now());
    EXPECT_FALSE(patch->IsLaneFinished(*voice));
    Step();
    EXPECT_TRUE(patch->IsLaneFinished(*voice));
}

TEST_F(ProgramPatchTessal8Test, AQuickReleaseFadesTheLaneOutIn18Blocks)
{
    AddZone();
    Voice* voice = StartVoice();
    ASSERT_NE(voice, nullptr);
    Step();
    const int lane = Lane(*voice);
    patch->QuickReleaseVoice(*voice);
    // A reference into the lane's block, so the loop below sees the values each Step writes.
    const VoiceAmpSubRateParams& amp = SubRate(*voice).amp;
    EXPECT_EQ(amp.fadeFloor[lane], 0.0f);
    EXPECT_FLOAT_EQ(amp.fadeStep[lane], 1.0f / 18.0f);
    int blocks = 0;
    // The limit of 40 blocks ends the loop if the fade does not reach 0.
    while (amp.fadeFactor[lane] > 0.0f && blocks < 40) {
        Step();
        ++blocks;
        EXPECT_FALSE(patch->IsLaneFinished(*voice) && amp.fadeFactor[lane] > 0.0f);
    }
    // Going from 1 to 0 in steps of 1/18 takes 18 blocks. 1/18 has no exact float value, so
    // repeated steps may end one block to either side.
    EXPECT_NEAR(blocks, 18, 1);
    // The fade-end block lies one block after the fade reached 0.
    EXPECT_EQ(amp.fadeEndBlock[lane], Now() + 1);
    // With the end block at Now() + 1, the lane is unfinished here and also after one Step, when
    // the two are equal; the second Step takes it past the end.
    EXPECT_FALSE(patch->IsLaneFinished(*voice));
    Step();
    EXPECT_FALSE(patch->IsLaneFinished(*voice));
    Step();
    EXPECT_TRUE(patch->IsLaneFinished(*voice));
}

TEST_F(ProgramPatchTessal8Test, AQuickReleaseAtItsFloorStillStepsByTheSmallestStep)
{
    AddZone();
    Voice* voice = StartVoice();
    ASSERT_NE(voice, nullptr);
    const int lane = Lane(*voice);
    VoiceAmpSubRateParams& amp = SubRate(*voice).amp;
    // Puts the factor on its floor, so the distance left to fade is 0. The step must still come
    // out above zero, at 2 to the power of -24.
    amp.fadeFactor[lane] = 0.0f;
    amp.fadeFloor[lane] = 0.0f;
    patch->QuickReleaseVoice(*voice);
    EXPECT_EQ(amp.fadeStep[lane], 1.0f / 16777216.0f);
}

TEST_F(ProgramPatchTessal8Test, ZeroSustainWithAnOffTriggerEndsTheVoiceUnlessTheModeKeepsIt)
{
    struct Case {
        int sustain;
        int mode;
        bool ends;
    } cases[] = {{0, 0, true}, {0, 1, false}, {50, 0, false}};
    for (const Case& c : cases) {
        // Each case gets a new patch, so no setting carries over, and the zone has to be added
        // again.
        patch = MakePatch();
        AddZone();
        track.modeValue = c.mode;
        AmpEGBase<AdsrAmpEGBase>& eg = patch->GetAmpEG();
        // No attack and a short decay bring the envelope to its sustain level within the 12 blocks
        // of the loop below.
        SetInt(eg.GetTime(EGBase::kAttackGroup), 0);
        SetInt(eg.GetTime(EGBase::kDecayGroup), 2);
        SetInt(eg.GetLevel(EGBase::kSlopeGroup), c.sustain);
        Voice* voice = StartVoice();
        ASSERT_NE(voice, nullptr);
        bool finished = false;
        // Stops early once the lane is finished; the cases that keep sounding run all 12 blocks,
        // which shows that they hold.
        for (int block = 0; block < 12 && !finished; ++block) {
            Step();
            finished = patch->IsLaneFinished(*voice);
        }
        EXPECT_EQ(finished, c.ends) << c.sustain << " " << c.mode;
        EXPECT_EQ(SubRate(*voice).ampEnvelope.stage[Lane(*voice)], c.ends ? EGBase::kFinished : EGBase::kSustain);
        // Freed while its patch still exists, because the next round replaces the patch.
        pool->FreeVoice(*voice);
    }
}

TEST_F(ProgramPatchTessal8Test, TheOutputGainIsThePanStagesGatedGain)
{
    AddZone();
    Voice* voice = StartVoice();
    ASSERT_NE(voice, nullptr);
    Step();
    EXPECT_EQ(patch->GetLaneOutputGain(*voice), SubRate(*voice).pan.gatedGain[Lane(*voice)]);
    // Rules out that the two gains match merely because both are 0.
    EXPECT_GT(patch->GetLaneOutputGain(*voice), 0.0f);
}

TEST_F(ProgramPatchTessal8Test, TheWaveSequenceBlocksAreTheLanesAmplifierAndPitchValues)
{
    AddZone();
    Voice* voice = StartVoice();
    ASSERT_NE(voice, nullptr);
    WaveSequenceVoiceBlocks* blocks = patch->GetWaveSequenceVoiceBlocks();
    ASSERT_EQ(blocks, static_cast<WaveSequenceVoiceBlocks*>(patch.get()));
    const int lane = Lane(*voice);
    Tessal8VoiceSubRateParams& subRate = SubRate(*voice);
    // Compares addresses: the pointers must lead straight into the lane's own values, so that a
    // write through them takes effect without a copy back. The voice here comes from a multisample
    // zone, so the pointers do not depend on a wave sequence.
    EXPECT_EQ(blocks->GetStepLevel(*voice), &subRate.amp.secondGainFactor1[lane]);
    EXPECT_EQ(blocks->GetCrossfadeLevel(*voice), &subRate.amp.secondGainFactor2[lane]);
    EXPECT_EQ(blocks->GetStepMarker(*voice), &subRate.amp.secondGainSnapMask[lane]);
    EXPECT_EQ(blocks->GetAudioStepMarker(*voice), &AudioRate(*voice).startMask[lane]);
    EXPECT_EQ(blocks->GetPitchLaneOffset(*voice), &subRate.pitchLaneOffset[lane]);
    EXPECT_EQ(blocks->GetKey(*voice), 60);
    // A new Pitch lane term reaches the voice pitch at once and stays in it.
    Step();
    // Read after a Step so that the only change measured below is the offset, 2 * 65536, or two
    // semitones.
    const std::int32_t before = subRate.pitch.voicePitch[lane];
    *blocks->GetPitchLaneOffset(*voice) = 2 * 65536;
    // The restart must apply the offset before any further Step.
    blocks->RestartPitchWithLaneOffset(*voice);
    EXPECT_EQ(subRate.pitch.voicePitch[lane], before + 2 * 65536);
    // A further block works the pitch out again; the offset must still be in it, and counted once,
    // not twice.
    Step();
    EXPECT_EQ(subRate.pitch.voicePitch[lane], before + 2 * 65536);
}

TEST_F(ProgramPatchTessal8Test, ResetPortamentoGlidesTheNextNoteFromKey60)
{
    patch->ResetPortamento();
    // Key 60 lies nine semitones below key 69, the zero of the pitch scale, which gives -9 * 65536
    // = -589824.
    EXPECT_EQ(patch->GetPitch().GetLastPitch(), -9 * 65536);
    // First use must be cleared as well, so that the stored pitch counts as an earlier note to
    // glide from.
    EXPECT_FALSE(patch->GetPitch().IsFirstUse());
}

} // namespace
} // namespace Quorvane
