#pragma once

// A harness for the value lanes: one lane over a per-voice state with a map
// pool of its own, driven through the lane operations the generator calls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "SequenceTestSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

namespace Quorvane::Testing {

// The voices of a wave-sequence note: the current voice's step level and
// one level for every other voice asked about; `withAmplitude` false
// stands for a patch without amplitude parameters.
class FakeNoteVoices : public RhythmicStepGeneratorNoteVoices {
public:
    float* GetCurrentVoiceStepLevel() override { return withAmplitude ? &currentLevel : nullptr; }
    float* GetStepLevel(Voice&) override { return withAmplitude ? &preparedLevel : nullptr; }

    bool withAmplitude = true;
    float currentLevel = -1.0f;
    float preparedLevel = -1.0f;
};

template <class Lane>
class ValueLaneTest : public testing::Test {
protected:
    // `count` steps, the whole list played in a loop without end.
    void Build(int count)
    {
        if (count > 0)
            lane.GetStepList()->CreateChildObjectsDirectly(0, count);
        SequenceControl& control = lane.GetSequenceControl();
        SetIndex(control.GetEndStepIndex(), count > 0 ? count - 1 : 0);
        SetIndex(&control.GetLoopEndStepIndex(), count > 0 ? count - 1 : 0);
        SetParameter(control.GetLoopRepeatCount(), 101);
    }
    auto* Step(int index) { return lane.GetSteps().GetStepAt(index); }

    void Start() { lane.StartLane(nullptr, 0, state, false, 0); }
    void Advance() { lane.AdvanceStep(nullptr, 0, state); }
    void Block() { lane.ProcessBlock(nullptr, 0, state); }
    void GateEnd() { lane.GateEnd(nullptr, 0, state); }

    float Output(int value, int voiceLane = 0) { return OutputValue(state, value, voiceLane); }

    // Serialized and parsed again, through the lane's own storage.
    template <class Message>
    bool ReadBack(Lane& into, const Message& message)
    {
        std::string bytes;
        EXPECT_TRUE(message.SerializeToString(&bytes));
        return into.ReadFromBuffer(bytes);
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    RhythmicStepGeneratorStepListMapPool pool;
    RhythmicStepGeneratorSubRateParams state{&pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind};
    Lane lane;
};

} // namespace Quorvane::Testing
