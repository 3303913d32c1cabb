/*
 * Runs tables of cases that compare two ways of stepping a lane by exact equality. The fixture
 * sets up four voices of different velocity and the modulation sources. Each case puts a local
 * lane into the program, sets and modulates its parameters, and gives two fresh states the same
 * hand-written starting values. StepBoth then runs one way on each state, and ExpectAlike compares
 * what the two hold afterwards. A case has to take its lane out of the program again and leave the
 * macro as it found it, because the cases of a test share both.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneValues.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"
#include "SubRate/Modulation/ChannelModulationSources.h"
#include "core/SubRate/Components/RhythmicStepGenerator/SettableMacroSource.h"
#include "core/SubRate/Components/VoiceComponentTestSupport.h"

namespace Quorvane {

// The value lanes' step of every voice lane at once (ProcessBlockLanes)
// against ProcessBlock lane by lane, each in a pass of the step generator's
// read cache, from two states alike: the outputs, the seeds and the step
// maps come out the same. The settings are modulated by a macro (alike in
// every lane, held for the pass), by velocity (held, different in each lane)
// or by a test source of unknown kind (read at every read).
namespace ValueLanesSteppedTogetherTests {

using Cache = RhythmicStepGeneratorReadCache;

using SetMacro = Testing::SettableMacroSource;

enum class By { kNothing, kMacro, kVelocity, kUnknown };

class ValueLanesSteppedTogetherTest : public Testing::VoiceComponentTest {
protected:
    // Kept apart from kSourceId, so the macro and the test source of unknown kind can be
    // registered side by side.
    static constexpr int kMacroId = kSourceId + 20;

    // The velocities differ in all four voices, so a setting modulated by velocity differs from
    // lane to lane and a mixed-up lane shows. The loop keeps the vector of the last voice added,
    // and StepBoth steps lanes 0 to 3 through that one pointer.
    ValueLanesSteppedTogetherTest()
    {
        context.sources[kMacroId] = &macro;
        context.sources[ModulationSourceId::kVelocity] =
            ChannelModulationSources::GetInstance().GetSource(ModulationSourceId::kVelocity);
        macro.Set(0.5f);
        source.value = 0.3f;
        const int velocities[4] = {20, 60, 90, 127};
        for (const int velocity : velocities)
            vector = AddVoice(60, velocity).GetVector();
    }

    // A modulation of `parameter` by `by` with `intensity`.
    void ModulateBy(ParameterBase& parameter, By by, int intensity)
    {
        switch (by) {
        case By::kNothing:
            break;
        case By::kMacro:
            Modulate(parameter, kMacroId, intensity);
            break;
        case By::kVelocity:
            Modulate(parameter, ModulationSourceId::kVelocity, intensity);
            break;
        case By::kUnknown:
            Modulate(parameter, kSourceId, intensity);
            break;
        }
    }

    // Two states alike: the same seeds, each with a pool of its own.
    struct States {
        // The pools come before the states because members are built in the order they are
        // declared and each state takes the address of its pool. Two pools keep the maps made for
        // one state from being found by the other.
        RhythmicStepGeneratorStepListMapPool poolA;
        RhythmicStepGeneratorStepListMapPool poolB;
        RhythmicStepGeneratorSubRateParams a{&poolA, RhythmicStepGeneratorSubRateParams::kStepSequencerKind};
        RhythmicStepGeneratorSubRateParams b{&poolB, RhythmicStepGeneratorSubRateParams::kStepSequencerKind};
        States()
        {
            // Each lane gets its own seed, 1234567, 1234574, 1234581 and 1234588, so a random draw
            // taken from the wrong lane's seed would make the states differ.
            for (int lane = 0; lane < 4; ++lane)
                a.seeds[lane] = b.seeds[lane] = 1234567u + 7u * static_cast<std::uint32_t>(lane);
        }
    };

    // Steps `lanes` of `lane` together in `states.a` and one by one in
    // `states.b`, each in a pass of its own.
    template <class Lane>
    void StepBoth(Lane& lane, std::uint32_t lanes, States& states)
    {
        {
            // The inner braces matter: this pass ends before the one for the other state is made,
            // so no held reading passes from one way of stepping to the other.
            const Cache pass(*vector, states.a);
            lane.ProcessBlockLanes(vector, lanes, states.a);
        }
        {
            const Cache pass(*vector, states.b);
            for (int voiceLane = 0; voiceLane < 4; ++voiceLane) {
                // Bit n of the mask stands for voice lane n: 0x5 steps lanes 0 and 2. Lanes left
                // out are still compared afterwards, so a joint step that writes to a lane it was
                // not asked for is noticed.
                if ((lanes & (1u << voiceLane)) != 0)
                    lane.ProcessBlock(vector, voiceLane, states.b);
            }
        }
    }

    // Compares outputs with EXPECT_EQ and no tolerance, so the two ways have to agree to the last
    // bit of rounding. `outputValues` is how many of the lane's outputs to look at, each for four
    // voice lanes.
    static void ExpectAlike(RhythmicStepGeneratorSubRateParams& a, RhythmicStepGeneratorSubRateParams& b,
                            int recordIndex, int outputValues)
    {
        for (int value = 0; value < outputValues; ++value) {
            for (int voiceLane = 0; voiceLane < 4; ++voiceLane)
                EXPECT_EQ(OutputValue(a, value, voiceLane), OutputValue(b, value, voiceLane))
                    << "value " << value << " lane " << voiceLane;
        }
        // Equal seeds afterwards show that both ways advanced the random state alike, even where a
        // draw did not reach an output.
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(a.seeds[lane], b.seeds[lane]);
        const SequenceRecord& recordA = a.records[recordIndex];
        const SequenceRecord& recordB = b.records[recordIndex];
        EXPECT_EQ(recordA.step, recordB.step);
        EXPECT_EQ(recordA.mapEntry, recordB.mapEntry);
        // Each entry is looked up in its own state's pool. The entry may be null, which is fine as
        // long as it is null on both sides; the ASSERT ends this helper before one null entry
        // could be dereferenced below.
        const auto* entryA = a.mapPool->GetEntry(recordA.mapEntry);
        const auto* entryB = b.mapPool->GetEntry(recordB.mapEntry);
        ASSERT_EQ(entryA == nullptr, entryB == nullptr);
        if (entryA != nullptr) {
            EXPECT_EQ(entryA->start, entryB->start);
            EXPECT_EQ(entryA->end, entryB->end);
            EXPECT_EQ(entryA->order, entryB->order);
        }
    }

    SetMacro macro;
    const ModulationSourceData* vector = nullptr;
};

// The table mixes modulation kinds for randomization, range and step values with a solo step,
// random value modes, lane masks that leave lanes out, and a record step of 7 that lies outside
// the five steps.
TEST_F(ValueLanesSteppedTogetherTest, StepSeqLaneWritesWhatLaneByLaneWrites)
{
    struct Case {
        bool randomized;
        By randomizationBy;  // intensity 1: velocity turns it on in the faster lanes
        By rangeBy;          // "Start Step" and "End Step"
        By valueBy;          // every step's "Step Value"
        int solo;
        int recordStep;
        int valueMode;
        std::uint32_t lanes;
    };
    const Case cases[] = {
        {false, By::kNothing, By::kNothing, By::kMacro, -1, 1, StepSeqStep::kValueContinuous, 0xFu},
        {true, By::kNothing, By::kMacro, By::kMacro, -1, 2, StepSeqStep::kValueContinuous, 0xFu},
        {true, By::kMacro, By::kNothing, By::kVelocity, -1, 0, StepSeqStep::kValueContinuous, 0xEu},
        {false, By::kVelocity, By::kNothing, By::kMacro, -1, 3, StepSeqStep::kValueContinuous, 0xFu},
        {true, By::kNothing, By::kVelocity, By::kVelocity, -1, 1, StepSeqStep::kValueRandomBipolar, 0xFu},
        {true, By::kUnknown, By::kNothing, By::kMacro, -1, 2, StepSeqStep::kValueContinuous, 0xFu},
        {true, By::kNothing, By::kUnknown, By::kUnknown, -1, 1, StepSeqStep::kValueSampleHold, 0xBu},
        {true, By::kNothing, By::kNothing, By::kUnknown, -1, 2, StepSeqStep::kValueContinuous, 0x5u},
        {true, By::kVelocity, By::kVelocity, By::kMacro, 2, 0, StepSeqStep::kValueContinuous, 0xFu},
        {false, By::kNothing, By::kNothing, By::kNothing, -1, 7, StepSeqStep::kValueContinuous, 0xFu},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index++);
        StepSeqLane lane;
        program.AddChildObject(&lane);
        lane.GetStepList()->CreateChildObjectsDirectly(0, 5);
        SequenceControl& control = lane.GetSequenceControl();
        Testing::Set(*control.GetEndStepIndex(), 4);
        Testing::Set(*control.GetStartStepIndex(), 1);
        Testing::Set(control.GetRandomization(), c.randomized ? 1 : 0);
        ModulateBy(control.GetRandomization(), c.randomizationBy, 1);
        ModulateBy(*control.GetStartStepIndex(), c.rangeBy, -2);
        ModulateBy(*control.GetEndStepIndex(), c.rangeBy, -3);
        Testing::Set(control.GetSoloStepIndexParameter(), c.solo);
        for (int step = 0; step < 5; ++step) {
            StepSeqStep* s = lane.GetSteps().GetStepAt(step);
            // Gives the steps the values -50, -20, 10, 40 and 70, so taking the wrong step changes
            // the output.
            Testing::Set(s->GetStepValue(), 30 * step - 50);
            Testing::Set(s->GetValueMode(), c.valueMode);
            ModulateBy(s->GetStepValue(), c.valueBy, 40);
        }
        States states;
        // The lane is never started here; the record's step and the held factor are written by
        // hand, and alike, so both ways set out from the same point.
        for (RhythmicStepGeneratorSubRateParams* state : {&states.a, &states.b}) {
            lane.GetRecord(*state).step = c.recordStep;
            state->laneValues.heldStepFactor = 0.375f;
        }
        StepBoth(lane, c.lanes, states);
        ExpectAlike(states.a, states.b, lane.GetStateIndex(), 2);
        // A second block: the maps made in the first are kept.
        macro.Set(-0.25f);
        StepBoth(lane, c.lanes, states);
        ExpectAlike(states.a, states.b, lane.GetStateIndex(), 2);
        // Back to the constructor's value, or the next case would begin with the macro at -0.25.
        macro.Set(0.5f);
        // The lane is a local and the program's last child, so it is removed before it goes out of
        // scope.
        program.RemoveChildObjects(program.GetNumChildren() - 1, 1, false);
    }
}

TEST_F(ValueLanesSteppedTogetherTest, VectorEGLaneWritesWhatLaneByLaneWrites)
{
    struct Case {
        By xBy;
        By yBy;
        // Goes into the record's spare[0], where this lane keeps its next step. 99 is beyond the
        // list and stands for no next step.
        std::uint32_t next;
        float gate;
        std::uint32_t lanes;
    };
    const Case cases[] = {
        {By::kNothing, By::kNothing, 1, 0.5f, 0xFu},  {By::kMacro, By::kMacro, 2, 0.25f, 0xFu},
        {By::kVelocity, By::kMacro, 1, 0.75f, 0xFu},  {By::kMacro, By::kVelocity, 2, 1.0f, 0x6u},
        {By::kUnknown, By::kMacro, 1, 0.5f, 0xFu},    {By::kMacro, By::kUnknown, 2, 0.0f, 0xDu},
        {By::kVelocity, By::kVelocity, 99, 0.5f, 0xFu},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index++);
        VectorEGLane lane;
        program.AddChildObject(&lane);
        for (int step = 0; step < lane.GetStepCount(); ++step) {
            VectorEGStep* s = lane.GetSteps().GetStepAt(step);
            // With five steps, x runs -90, -50, -10, 30, 70 and y runs 70, 35, 0, -35, -70. The
            // opposite directions make swapped axes visible.
            Testing::Set(s->GetXPosition(), 40 * step - 90);
            Testing::Set(s->GetYPosition(), 70 - 35 * step);
            ModulateBy(s->GetXPosition(), c.xBy, 60);
            ModulateBy(s->GetYPosition(), c.yBy, -45);
        }
        States states;
        for (RhythmicStepGeneratorSubRateParams* state : {&states.a, &states.b}) {
            lane.GetRecord(*state).spare[0] = c.next;
            state->timing.gateProgress = c.gate;
            // The point the glide sets out from. In the first case, next step 1 at gate 0.5 brings
            // x halfway from -20 to -50, which is -35, while y stays at 35 because step 1 has the
            // same y; both are before scaling and any joystick share.
            state->vectorStart[0] = -20.0f;
            state->vectorStart[1] = 35.0f;
        }
        StepBoth(lane, c.lanes, states);
        ExpectAlike(states.a, states.b, lane.GetStateIndex(), 8);
        program.RemoveChildObjects(program.GetNumChildren() - 1, 1, false);
    }
}

} // namespace ValueLanesSteppedTogetherTests
} // namespace Quorvane
