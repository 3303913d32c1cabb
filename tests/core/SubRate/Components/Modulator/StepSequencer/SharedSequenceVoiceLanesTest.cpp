// The step sequencer and the classic vector envelope in a voice slot keep one
// sequence per voice vector: however many of the vector's voices sound, the
// sequence moves on once a block, and every sounding voice reads the step it
// stands on in the same block.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "SequencerModulatorTestSupport.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"
#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane {
namespace {

using Params = RhythmicStepGeneratorSubRateParams;

// Four sequencer steps of 12 blocks (25, 50, 75, 100 %); five vector points
// of 15 blocks looping 0 -> 3.
constexpr int kSequencerStepBlocks = 12;
// Percent values: the sequencer puts them out divided by 100, so step 2 (75) reads 0.75 on output
// 0.
constexpr int kSequencerValues[4] = {25, 50, 75, 100};
constexpr int kVectorStepBlocks = 15;
constexpr int kVectorX[5] = {-100, -50, 0, 50, 100};
// 180 blocks: three rounds of the vector loop (4 * 15 = 60 blocks) and three and three quarter
// rounds of the sequencer loop (4 * 12 = 48 blocks), so both kinds wrap more than once.
constexpr int kBlocks = 3 * 4 * kVectorStepBlocks;

void Set(Object& parameter, int value)
{
    parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
}

// Time mode without crossfades; `count` steps of `blocks` blocks.
void SetUpTiming(RhythmicStepGeneratorLaneBase& lane, int count, int blocks)
{
    // The cast is unchecked: the caller has to pass the generator's timing lane, as both makers
    // below do.
    auto& timing = static_cast<TimingLane&>(lane);
    Set(timing.GetMode(), TimingLane::kTimeMode);
    Set(timing.GetXFadeType(), TimingLane::kXFadeOff);
    auto& steps = *timing.GetStepList();
    // Adds just the missing steps, so that GetStepAt finds a step for each index below `count`. A
    // lane that already has enough keeps its list.
    if (steps.GetNumChildren() < count)
        steps.CreateChildObjectsDirectly(steps.GetNumChildren(), count - steps.GetNumChildren());
    for (int step = 0; step < count; ++step)
        Set(timing.GetSteps().GetStepAt(step)->GetDurationTime(), blocks);
}

std::unique_ptr<RhythmicStepGenerator> MakeSequencer()
{
    auto sequencer = std::make_unique<StepSequencer>(nullptr);
    SetUpTiming(sequencer->GetTimingLane(), 4, kSequencerStepBlocks);
    auto* lane = dynamic_cast<StepSeqLane*>(sequencer->FindLaneOfType(kLaneTypeStepSequencer));
    // EXPECT rather than ASSERT, because an ASSERT needs a function returning void. The null check
    // after it keeps the lane from being dereferenced.
    EXPECT_NE(lane, nullptr);
    if (lane == nullptr)
        return sequencer;
    // The four steps are inserted at index 0, which puts them ahead of whatever the lane holds.
    // The indexes below are set after this, since an insertion in front of an index moves it along
    // with its step.
    lane->GetStepList()->CreateChildObjectsDirectly(0, 4);
    for (int step = 0; step < 4; ++step)
        Set(lane->GetSteps().GetStepAt(step)->GetStepValue(), kSequencerValues[step]);
    // The timing lane and the value lane each have their own sequence control, so the same end and
    // loop have to be given to both or they would run apart.
    RhythmicStepGeneratorLaneBase* const looping[2] = {&sequencer->GetTimingLane(), lane};
    for (RhythmicStepGeneratorLaneBase* looped : looping) {
        // The end index is handed out as a pointer and is set only where the control has one; the
        // loop end is a reference and needs no check.
        if (SequenceControlStepIndex* end = looped->GetSequenceControl().GetEndStepIndex())
            Set(*end, 3);
        Set(looped->GetSequenceControl().GetLoopEndStepIndex(), 3);
        Set(looped->GetSequenceControl().GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
    }
    return sequencer;
}

std::unique_ptr<RhythmicStepGenerator> MakeVectorEnvelope()
{
    auto envelope = std::make_unique<ClassicVectorEG>(nullptr);
    // One setting on the envelope is enough here, since it passes the repeat count on to the
    // timing lane and the vector lane.
    Set(envelope->GetLoopRepeatCount(), ClassicVectorEG::kEndlessRepeatCount);
    SetUpTiming(envelope->GetTimingLane(), ClassicVectorEG::kPointCount, kVectorStepBlocks);
    auto* lane = dynamic_cast<VectorEGLane*>(envelope->GetVectorLane());
    EXPECT_NE(lane, nullptr);
    if (lane != nullptr) {
        // Only the X positions are set, as the recording reads output 0, which is the X+ output.
        for (int step = 0; step < ClassicVectorEG::kPointCount; ++step)
            Set(lane->GetSteps().GetStepAt(step)->GetXPosition(), kVectorX[step]);
    }
    return envelope;
}

// What one run records after every block: the timing step, and output value
// 0 of each sounding voice lane.
struct Recording {
    std::vector<int> steps;
    // Indexed by voice lane first, then by block.
    std::vector<std::vector<float>> outputs;
};

class SharedSequenceVoiceLanesTest : public testing::Test {
protected:
    // `voices` lanes of one vector start together and run `kBlocks` blocks.
    Recording Play(RhythmicStepGenerator& generator, int voices)
    {
        // Fresh state for each run, so a generator can be played several times and starts at step
        // 0 each time. The state lives inside `storage` and must not outlast this call.
        ModulatorParamsStorage storage;
        Params& state = static_cast<Params&>(*generator.CreateSubRateParams(&storage));
        for (int lane = 0; lane < voices; ++lane)
            generator.StartVoiceLane(&channel, state, lane);
        Recording run;
        run.outputs.resize(static_cast<std::size_t>(voices));
        // One bit per sounding lane from bit 0 up: 1 voice gives 1, 2 voices give 3, 4 voices give
        // 15.
        const Float4 mask = LaneMaskFromBits((1u << voices) - 1u);
        for (int block = 0; block < kBlocks; ++block) {
            generator.ProcessSubRate(channel, state, mask);
            // Read after the block has been processed, so entry 0 is the step after one block. The
            // expected values therefore use block + 1.
            run.steps.push_back(state.records[Params::kTimingRecord].step);
            for (int lane = 0; lane < voices; ++lane)
                run.outputs[static_cast<std::size_t>(lane)].push_back(state.outputs[0].value[lane]);
        }
        // The state was constructed in `storage`, so its destructor is called by hand, after the
        // last read of the outputs.
        state.~Params();
        return run;
    }

    Context mContext;
    // Declared after the context and before the lanes: members go in reverse order, so the lane
    // kinds are reset while the context is still installed.
    Context::ScopedInstall mInstall{&mContext};
    Testing::SequencerLanes mLanes;
    ChannelValues channel;
};

TEST_F(SharedSequenceVoiceLanesTest, StepsLandOnTheSameBlocksForOneTwoAndFourVoices)
{
    struct Case {
        const char* name;
        std::unique_ptr<RhythmicStepGenerator> (*make)();
        int stepBlocks;
        int loopLength;
    };
    // The envelope has five points but a loop length of 4 as well, because its loop runs from 0 to
    // 3 and point 4 is not reached without a release.
    const Case cases[] = {
        {"step sequencer", &MakeSequencer, kSequencerStepBlocks, 4},
        {"vector envelope", &MakeVectorEnvelope, kVectorStepBlocks, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RhythmicStepGenerator> generator = c.make();
        // The run with one voice is first checked against the arithmetic and then serves as the
        // reference for two and four voices. A sequence that moved once per voice would run two or
        // four times too fast and fail the comparison.
        const Recording single = Play(*generator, 1);
        // One voice: a step change every `stepBlocks` blocks, round the loop.
        for (int block = 0; block < kBlocks; ++block)
            ASSERT_EQ(single.steps[static_cast<std::size_t>(block)], ((block + 1) / c.stepBlocks) % c.loopLength)
                << "block " << block;
        for (int voices : {2, 4}) {
            SCOPED_TRACE(voices);
            const Recording run = Play(*generator, voices);
            ASSERT_EQ(run.steps, single.steps);
            // Every voice reads the step the one voice reads, in the same block.
            for (int lane = 0; lane < voices; ++lane)
                ASSERT_EQ(run.outputs[static_cast<std::size_t>(lane)], single.outputs[0]) << "lane " << lane;
        }
    }
}

TEST_F(SharedSequenceVoiceLanesTest, EveryVoiceTakesTheNewStepInTheBlockOfTheChange)
{
    std::unique_ptr<RhythmicStepGenerator> sequencer = MakeSequencer();
    const Recording run = Play(*sequencer, 4);
    for (int block = 0; block < kBlocks; ++block) {
        // Block 10 gives 11 / 12 = 0, block 11 gives 12 / 12 = 1, and block 47 gives 48 / 12 = 4,
        // which wraps to step 0. A voice that took the new value one block late would fail at
        // block 11.
        const int step = ((block + 1) / kSequencerStepBlocks) % 4;
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_FLOAT_EQ(run.outputs[static_cast<std::size_t>(lane)][static_cast<std::size_t>(block)],
                            kSequencerValues[step] / 100.0f)
                << "block " << block << " lane " << lane;
    }
}

} // namespace
} // namespace Quorvane
