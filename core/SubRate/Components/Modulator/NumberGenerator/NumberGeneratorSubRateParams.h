#pragma once

#include "SubRate/Components/Modulator/ModulatorWithTriggerBase.h"

namespace Quorvane {

// The running state of a number generator for one vector or channel: the
// base block (output 0 is the generator's output, every other vector stays
// 0; the per-lane seeds and the common random state, from which every drawn
// number comes) and the trigger's lane state.
struct NumberGeneratorSubRateParams final : ModulatorWithTriggerBaseSubRateParams {
    // The lane's outputs, random seed and trigger previous value; the fired
    // and previous-gate words become all ones where the source's are set.
    // The common random state is not copied.
    void CopyLane(int lane, const ModulatorBaseSubRateParams& source, int sourceLane) override
    {
        ModulatorBaseSubRateParams::CopyLane(lane, source, sourceLane);
        const ModulatorTriggerState& from = static_cast<const NumberGeneratorSubRateParams&>(source).trigger;
        const int to = lane & 3;
        const int at = sourceLane & 3;
        trigger.previousValue[to] = from.previousValue[at];
        ModulatorTrigger::SetLaneFlag(trigger.fired, to, from.fired[at] != 0);
        ModulatorTrigger::SetLaneFlag(trigger.previousGate, to, from.previousGate[at] != 0);
    }
};

} // namespace Quorvane
