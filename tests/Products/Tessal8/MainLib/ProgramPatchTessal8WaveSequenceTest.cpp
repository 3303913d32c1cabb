// The product patch's wave-sequence side on real notes: the zone's wave
// sequencer with the real lanes (a Sample lane on the sine, a Step Seq lane
// of three values, the timing lane in Time mode), notes started through the
// patch into the real voice pool and run block by block through the per-note
// pool's slot step. The two wave-sequencer sources read what the sequencer
// writes, wherever the note's voices sit; the display's lane states follow a
// running note.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ProgramPatchTessal8TestFixture.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Step.h"
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneValues.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"
#include "SubRate/Components/WaveSequencer/QX5WaveSequencer.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerZoneContent.h"
#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane::Testing {
namespace {

using LaneState = ProgramPatchTessal8::WaveSequenceLaneState;
using NoteState = WaveSequencerSubRateParams;

// Blocks per timing step, and the Step Seq lane's values (percent).
constexpr int kStepBlocks = 4;
const std::vector<int> kStepValues = {25, 50, -75};

// The loader of the start caches; it outlives the context's pool manager,
// which refers to it until the context goes.
SynchronousPoolObjectLoader& Loader()
{
    static SynchronousPoolObjectLoader loader;
    return loader;
}

class ProgramPatchTessal8WaveSequenceTest : public ProgramPatchTessal8Test {
protected:
    ProgramPatchTessal8WaveSequenceTest()
    {
        RegisterRhythmicStepGeneratorLanes();
        // The sine's start cache loads now: a wave-sequence voice whose step
        // cannot start gives its note back.
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), Loader());
        SampleBase* sample = sineMultiSample->GetKeyZone(0)->GetSample();
        mLoaded = sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr);
        EXPECT_TRUE(sample->GetDataSource()->IsStartCacheLoaded(sample->GetStartOffset(0), false));

        auto& zone =
            static_cast<WaveSequenceVelocityZone&>(AddZone(DynamicMultiSampleSetVelocityZone::kWaveSequenceType));
        sequencer = &static_cast<WaveSequencerZoneContent*>(zone.GetContent())->GetSequencer();
        auto& timing = static_cast<TimingLane&>(sequencer->GetTimingLane());
        SetInt(timing.GetMode(), TimingLane::kTimeMode);
        SetInt(timing.GetXFadeType(), TimingLane::kXFadeOff);
        SizeLane(timing, static_cast<int>(kStepValues.size()));
        for (int i = 0; i < static_cast<int>(kStepValues.size()); ++i)
            SetInt(timing.GetSteps().GetStepAt(i)->GetDurationTime(), kStepBlocks);
        auto& samples = static_cast<QX5Lane&>(*sequencer->FindLaneOfType(kLaneTypeSample));
        SizeLane(samples, 1);
        samples.GetSteps().GetStepAt(0)->GetMultiSampleParameter().SetValue(ParameterValue(sineUuid),
                                                                            Object::DIRECT);
        stepSeq = static_cast<StepSeqLane*>(sequencer->FindLaneOfType(kLaneTypeStepSequencer));
        SizeLane(*stepSeq, static_cast<int>(kStepValues.size()));
        for (int i = 0; i < static_cast<int>(kStepValues.size()); ++i)
            SetInt(stepSeq->GetSteps().GetStepAt(i)->GetStepValue(), kStepValues[static_cast<std::size_t>(i)]);
    }
    ~ProgramPatchTessal8WaveSequenceTest() override
    {
        FreeVoices();
        ReleaseNoteStates();
        if (patch->GetActivationState() != DelayedActivationBase::OFF) {
            patch->DeactivateAndRelease();
            mContext.DrainSubrateTasks();
        }
        patch.reset();
        if (mLoaded) {
            SampleBase* sample = sineMultiSample->GetKeyZone(0)->GetSample();
            sample->GetDataSource()->ReleaseStartCache(sample->GetStartOffset(0), false);
        }
        RhythmicStepGeneratorLaneFactory::ResetKinds();
    }

    // `count` steps, played from the first to the last and looped without
    // end.
    static void SizeLane(RhythmicStepGeneratorLaneBase& lane, int count)
    {
        DynamicSizeObjectGroupBase* steps = lane.GetStepList();
        if (steps->GetNumChildren() > 0)
            steps->DeleteChildObject(0, steps->GetNumChildren(), Object::DIRECT);
        steps->CreateChildObjectsDirectly(0, count);
        SequenceControl& control = lane.GetSequenceControl();
        SetInt(*control.GetEndStepIndex(), count - 1);
        SetInt(control.GetLoopEndStepIndex(), count - 1);
        SetInt(control.GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
    }

    // A note through the patch: its two voices started in the order of its
    // holders. Null when the note did not become active.
    NoteState* PlayNote(int key)
    {
        VoiceInitialStateList& list = Note(MidiMessage(0x90, key, 100));
        if (list.GetCount() != 2)
            return nullptr;
        auto* note = static_cast<NoteState*>(list.GetFirst()->waveSequencerState);
        while (VoiceInitialState* state = list.PopFront()) {
            Voice* voice = pool->AllocateVoice(state, nullptr, &owner);
            if (voice == nullptr)
                return nullptr;
            voice->Start(Now());
            mVoices.push_back(voice);
        }
        return note != nullptr && note->IsActive() ? note : nullptr;
    }
    // One block: the notes' pass, then the patch's sub-rate stages.
    void Block()
    {
        Step();
        notes->RunSlotStep(0);
    }
    void Activate()
    {
        mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, 1u << 30);
        patch->Activate(false, false);
        for (int block = 0; block < 16 && patch->GetActivationState() != DelayedActivationBase::RUNNING; ++block) {
            mContext.DrainSubrateTasks();
            mContext.GetSubrateBlockCount().Advance();
            patch->StepActivation(patch->GetSynthesisThread());
        }
        ASSERT_EQ(patch->GetActivationState(), DelayedActivationBase::RUNNING);
    }
    void FreeVoices()
    {
        for (Voice* voice : mVoices)
            pool->FreeVoice(*voice);
        mVoices.clear();
    }

    // The value the sequencer wrote for `voice` of `note`: output value 0
    // for the voice of the current step, else 2, at the note's own lane.
    static float Written(NoteState& note, const Voice& voice)
    {
        const bool current = note.voices[note.currentVoice & 1u] == &voice;
        return OutputValue(note, current ? 0 : 2, note.voices[0]->GetVectorLane());
    }
    static float Lane(const Float4& values, int lane)
    {
        alignas(16) float lanes[4];
        values.Store(lanes);
        return lanes[lane & 3];
    }
    ModulationSource& Source(int index) { return *patch->GetOwnModulationSource(index); }

    QX5WaveSequencer* sequencer = nullptr;
    StepSeqLane* stepSeq = nullptr;
    std::vector<Voice*> mVoices;
    bool mLoaded = false;
};

// Three notes put their voices over the three lists, so that a note's voices
// sit in different vectors and a note's first voice may sit in lane 1. Each
// voice reads its own note's value: the current step's value for the voice
// that plays it, the step before's for the other, taken at the lane the
// note's sequence runs on; the step pulse marks the voice of the current
// step. The patch's source gives what the sequencer's own source gives.
TEST_F(ProgramPatchTessal8WaveSequenceTest, TheSourcesReadTheirNotesOutputValuesWhereverItsVoicesSit)
{
    std::vector<NoteState*> played;
    for (int key : {60, 64, 67}) {
        played.push_back(PlayNote(key));
        ASSERT_NE(played.back(), nullptr) << key;
        // The notes start a block apart, so each is at a step of its own.
        Block();
    }
    // The pool fills a vector before it opens the next: the first two notes
    // share one, the last note's voices sit in lanes 0 and 1 of another.
    const NoteState& last = *played.back();
    ASSERT_NE(last.voices[1]->GetVectorLane(), 0);
    ASSERT_NE(last.voices[0]->GetVector(), played.front()->voices[0]->GetVector());

    const auto check = [&](const char* when) {
        for (NoteState* note : played) {
            for (int holder = 0; holder < 2; ++holder) {
                const Voice& voice = *note->voices[holder];
                const SoundingVoiceVector& vector = *voice.GetVector();
                const int lane = voice.GetVectorLane();
                const bool current = holder == static_cast<int>(note->currentVoice & 1u);
                SCOPED_TRACE(testing::Message() << when << ", key " << voice.GetNote() << ", holder " << holder);
                EXPECT_EQ(Lane(Source(1).GetValue(vector, 0), lane), Written(*note, voice));
                EXPECT_EQ(Lane(Source(1).GetValue(vector, 0), lane), Lane(sequencer->SourceValue(vector), lane));
                EXPECT_EQ(Lane(Source(2).GetValue(vector, 0), lane), current ? 1.0f : 0.0f);
                EXPECT_EQ(ModulationSourceTessal8WaveSequencer::GetVoiceValue(voice, *note), Written(*note, voice));
                EXPECT_EQ(ModulationSourceTessal8WaveSequencerStepPulse::GetVoiceValue(voice, *note),
                          current ? 1.0f : 0.0f);
            }
        }
    };
    check("while every note plays its first step");
    // The first note is at its first step, its first voice plays it, and the
    // other voice has no step before yet.
    NoteState& first = *played.front();
    EXPECT_EQ(first.currentVoice, 0u);
    EXPECT_FLOAT_EQ(ModulationSourceTessal8WaveSequencer::GetVoiceValue(*first.voices[0], first), 0.25f);
    EXPECT_FLOAT_EQ(ModulationSourceTessal8WaveSequencer::GetVoiceValue(*first.voices[1], first), 0.0f);

    // The first note's next step: the other voice plays 0.5, and the first
    // voice holds the step before, 0.25.
    for (int block = 0; block < 2 * kStepBlocks && first.currentVoice == 0u; ++block)
        Block();
    ASSERT_EQ(first.currentVoice, 1u);
    check("after the first note's step change");
    EXPECT_FLOAT_EQ(ModulationSourceTessal8WaveSequencer::GetVoiceValue(*first.voices[1], first), 0.5f);
    EXPECT_FLOAT_EQ(ModulationSourceTessal8WaveSequencer::GetVoiceValue(*first.voices[0], first), 0.25f);
    for (int block = 0; block < 2 * kStepBlocks; ++block) {
        Block();
        check("later");
    }
}

// A note that is not active gives 0 in both sources, as does a vector of a
// voice without a wave-sequence note, and source data without a vector.
TEST_F(ProgramPatchTessal8WaveSequenceTest, WithoutAnActiveNoteTheSourcesGiveZero)
{
    NoteState* note = PlayNote(60);
    ASSERT_NE(note, nullptr);
    Block();
    const Voice& voice = *note->voices[0];
    ASSERT_NE(Lane(Source(1).GetValue(*voice.GetVector(), 0), voice.GetVectorLane()), 0.0f);
    const ChannelValues channel;
    note->entryState = NoteState::EntryState::kReleasing;
    for (int index : {1, 2}) {
        EXPECT_EQ(Lane(Source(index).GetValue(*voice.GetVector(), 0), voice.GetVectorLane()), 0.0f) << index;
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(Lane(Source(index).GetValue(channel, 0), lane), 0.0f) << index;
    }
    note->entryState = NoteState::EntryState::kActive;
}

// While the patch is active and a note runs, the display shows the note's
// lanes as the sequencer's snapshot of that note gives them: every value
// lane, the master and the timing lane, each with its step count, two -1,
// the start, end, loop start and loop end steps and a closing 0. Without a
// note the stored lanes stand, and a zone of another kind shows nothing.
TEST_F(ProgramPatchTessal8WaveSequenceTest, TheLaneStatesFollowTheRunningNote)
{
    Activate();
    // The Step Seq lane's start step lies beyond its loop, which repeats
    // over the first two steps: a running sequence starts from the loop end
    // instead, the stored start stays.
    SequenceControl& control = stepSeq->GetSequenceControl();
    SetInt(control.GetLoopEndStepIndex(), 1);
    SetInt(*control.GetStartStepIndex(), 2);
    ASSERT_EQ(control.GetStartStepIndex()->GetIntValue(), 2);
    ASSERT_EQ(control.GetLoopEndStepIndex().GetIntValue(), 1);

    NoteState* note = PlayNote(60);
    ASSERT_NE(note, nullptr);
    for (int block = 0; block < kStepBlocks + 1; ++block)
        Block();

    LaneState shown[ProgramPatchTessal8::kWaveSequenceLaneCount];
    const int count = patch->GetWaveSequenceLaneStates(shown, ProgramPatchTessal8::kWaveSequenceLaneCount);
    RhythmicStepGeneratorLaneSnapshot lanes[ProgramPatchTessal8::kWaveSequenceLaneCount];
    const Voice& first = *note->voices[0];
    const int expected = sequencer->SnapshotLanes(lanes, ProgramPatchTessal8::kWaveSequenceLaneCount,
                                                  first.GetVector(), first.GetVectorLane(), *note);
    // Six value lanes, the master and the timing lane.
    ASSERT_EQ(expected, 8);
    ASSERT_EQ(count, expected);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].stepCount, lanes[i].stepCount);
        EXPECT_EQ(shown[i].unused[0], -1);
        EXPECT_EQ(shown[i].unused[1], -1);
        // Positions stay within the lane's steps (a lane without steps shows 0).
        const int last = std::max(lanes[i].stepCount - 1, 0);
        EXPECT_EQ(shown[i].positions[0], std::clamp(lanes[i].startStep, 0, last));
        EXPECT_EQ(shown[i].positions[1], std::clamp(lanes[i].endStep, 0, last));
        EXPECT_EQ(shown[i].positions[2], std::clamp(lanes[i].loopStart, 0, last));
        EXPECT_EQ(shown[i].positions[3], std::clamp(lanes[i].loopEnd, 0, last));
        EXPECT_EQ(shown[i].end, 0);
    }
    // The Step Seq lane as set, at its place in the lanes' processing order.
    int stepSeqRecord = -1;
    int record = 0;
    sequencer->ForEachLaneObject([&](RhythmicStepGeneratorLaneBase& lane) {
        if (&lane == stepSeq)
            stepSeqRecord = record;
        ++record;
    });
    ASSERT_GE(stepSeqRecord, 0);
    const LaneState& steps = shown[stepSeqRecord];
    EXPECT_EQ(steps.stepCount, 3);
    EXPECT_EQ(steps.positions[0], 1);
    EXPECT_EQ(steps.positions[1], 2);
    EXPECT_EQ(steps.positions[2], 0);
    EXPECT_EQ(steps.positions[3], 1);
    // Room for fewer records gives fewer.
    EXPECT_EQ(patch->GetWaveSequenceLaneStates(shown, 3), 3);

    // Without a note: the stored lanes, eight records again.
    FreeVoices();
    ASSERT_EQ(notes->GetSlotList(0).GetCount(), 0u);
    LaneState stored[ProgramPatchTessal8::kWaveSequenceLaneCount];
    ASSERT_EQ(patch->GetWaveSequenceLaneStates(stored, ProgramPatchTessal8::kWaveSequenceLaneCount), 8);
    EXPECT_EQ(stored[stepSeqRecord].stepCount, 3);
    EXPECT_EQ(stored[stepSeqRecord].positions[0], 2);
    EXPECT_EQ(stored[stepSeqRecord].positions[1], 2);
    EXPECT_EQ(stored[stepSeqRecord].positions[2], 0);
    EXPECT_EQ(stored[stepSeqRecord].positions[3], 1);

    // A multisample zone first: nothing.
    DynamicMultiSampleSetVelocityZone* slot =
        DynamicMultiSampleSetVelocityZoneList::GetZone(patch->GetOscillator().GetMultiSampleSet(), 0);
    SetInt(slot->GetTypeParameter(), DynamicMultiSampleSetVelocityZone::kMultiSampleType);
    EXPECT_EQ(patch->GetWaveSequenceLaneStates(stored, ProgramPatchTessal8::kWaveSequenceLaneCount), 0);
}

// The sequencer status of a playing note with a randomized Step Seq lane:
// the lane, at its slot, plays its record's step through the note's step
// map and its sequence control counts the record's own step. The read
// takes nothing from the note: its seed and its map entry stay as they
// were. Without a wave-sequence zone the records stay as prepared.
TEST_F(ProgramPatchTessal8WaveSequenceTest, TheSequencerStatusReadsARandomizedLaneWithoutChangingTheNote)
{
    using Status = ProgramPatchTessal8::SequencerLaneStatus;
    Activate();
    SetInt(stepSeq->GetSequenceControl().GetRandomization(), 1);
    NoteState* note = PlayNote(60);
    ASSERT_NE(note, nullptr);
    const Voice& first = *note->voices[0];
    const int record = stepSeq->GetStateIndex();
    ASSERT_GE(record, 0);
    ASSERT_LT(record, RhythmicStepGeneratorSubRateParams::kValueLaneRecordCount);

    int mapped = 0;
    for (int block = 0; block < 12 * kStepBlocks; ++block) {
        Block();
        Status lanes[ProgramPatchTessal8::kWaveSequenceLaneCount];
        float complete = 0.0f;
        const std::uint32_t seed = note->seeds[0];
        const SequenceRecord before = note->records[record];
        patch->GetSequencerStatus(true, lanes, complete);
        ASSERT_EQ(note->seeds[0], seed) << block;
        ASSERT_EQ(note->records[record].mapEntry, before.mapEntry) << block;
        ASSERT_EQ(note->records[record].step, before.step) << block;

        const Status& steps = lanes[record];
        EXPECT_EQ(steps.stepCount, static_cast<int>(kStepValues.size()));
        EXPECT_EQ(steps.currentSeqControlStep, before.step);
        // The step the lane itself plays (its entry is there already, so
        // the lane's own mapping changes nothing either).
        EXPECT_EQ(steps.currentStep, stepSeq->GetCurrentStep(first.GetVector(), first.GetVectorLane(), *note));
        ASSERT_GE(note->records[record].mapEntry, 0);
        mapped += steps.currentStep != steps.currentSeqControlStep ? 1 : 0;
    }
    // Each loop turn shuffles anew: some step is played out of its place.
    EXPECT_GT(mapped, 0);

    // A multisample zone first: no wave sequence, nothing filled.
    DynamicMultiSampleSetVelocityZone* slot =
        DynamicMultiSampleSetVelocityZoneList::GetZone(patch->GetOscillator().GetMultiSampleSet(), 0);
    SetInt(slot->GetTypeParameter(), DynamicMultiSampleSetVelocityZone::kMultiSampleType);
    Status lanes[ProgramPatchTessal8::kWaveSequenceLaneCount];
    float complete = 0.0f;
    patch->GetSequencerStatus(true, lanes, complete);
    for (const Status& lane : lanes) {
        EXPECT_EQ(lane.stepCount, 0);
        EXPECT_EQ(lane.currentStep, -1);
        EXPECT_EQ(lane.startStep, -1);
        EXPECT_EQ(lane.currentSeqControlStep, -1);
    }
    EXPECT_EQ(complete, 0.0f);
}

} // namespace
} // namespace Quorvane::Testing
