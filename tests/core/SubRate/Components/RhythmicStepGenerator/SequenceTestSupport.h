#pragma once

// A sequence control over a step list of plain objects, with a per-voice
// state and a map pool of its own: what the sequence tests walk.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/IntValue.h"
#include "Engine/Context/Context.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"

namespace Quorvane::Testing {

// Names "0" .. "63" that outlive every step.
inline const char* StepName(int index)
{
    static const std::array<std::string, 64> names = [] {
        std::array<std::string, 64> all;
        for (int i = 0; i < 64; ++i)
            all[static_cast<std::size_t>(i)] = std::to_string(i);
        return all;
    }();
    return names[static_cast<std::size_t>(index) & 63u].c_str();
}

// A list of plain step objects.
class TestStepList {
public:
    void Resize(int count)
    {
        while (static_cast<int>(mSteps.size()) < count) {
            mSteps.push_back(std::make_unique<ServerObject>(StepName(static_cast<int>(mSteps.size()))));
            list.AddChildObject(mSteps.back().get());
        }
        if (static_cast<int>(mSteps.size()) > count) {
            list.RemoveChildObjects(count, static_cast<int>(mSteps.size()) - count, false);
            mSteps.resize(static_cast<std::size_t>(count));
        }
    }

    ServerObject list{"Step List"};

private:
    std::vector<std::unique_ptr<ServerObject>> mSteps;
};

inline void SetIndex(SequenceControlStepIndex* index, int value)
{
    index->SetValue(Int(value), Object::DIRECT);
}

inline void SetParameter(Object& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
}

// Sets up a lane-style control: `count` steps, then end, start, loop end and
// loop start in an order the constraints leave as given.
inline void Configure(SequenceControl& control, TestStepList& steps, int count, int start, int end, int loopStart,
                      int loopEnd, int repeat, int loopType)
{
    steps.Resize(count);
    SetIndex(control.GetEndStepIndex(), count - 1);
    SetIndex(&control.GetLoopEndStepIndex(), count - 1);
    SetIndex(&control.GetLoopStartStepIndex(), 0);
    SetIndex(control.GetStartStepIndex(), 0);
    SetIndex(control.GetEndStepIndex(), end);
    SetIndex(control.GetStartStepIndex(), start);
    SetIndex(&control.GetLoopEndStepIndex(), loopEnd);
    SetIndex(&control.GetLoopStartStepIndex(), loopStart);
    SetParameter(control.GetLoopRepeatCount(), repeat);
    SetParameter(control.GetLoopType(), loopType);
}

// A record started the way a lane starts its sequence.
inline SequenceRecord StartRecord(SequenceControl& control, RhythmicStepGeneratorSubRateParams& state,
                                  bool mapped = false)
{
    SequenceRecord record;
    record.loopsLeft = control.GetLoopsLeftAtStart(nullptr, 0);
    int initial = 0;
    control.GetInitialStep(nullptr, 0, state, mapped ? &record.mapEntry : nullptr, false, &initial);
    record.step = initial;
    record.started = 1;
    record.running = 1;
    return record;
}

} // namespace Quorvane::Testing
