/*
 * Declares a process that rounds its input to evenly spaced levels, without lane state.
 */
#pragma once

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessQuantize.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessWithMessage.h"

namespace Quorvane {

// clamp(trunc(x (n + 1)), -n, n) / n with n = "Steps" (1 to 32, default 2).
class ModulationProcessQuantize
    : public ModulationProcessWithMessage<ZarnProtocolMessage::ModulationProcessQuantize> {
public:
    explicit ModulationProcessQuantize(const char* name = "Quantize");

    ModulationProcessType GetKind() const override { return ModulationProcessType::Quantize; }

    // Steps 2 gives the five levels -1, -0.5, 0, 0.5 and 1. An input of 0.5 scales to 1.5,
    // truncates to 1 and gives 0.5; 0.3 scales to 0.9 and gives 0. An input of 1 scales to 3 and
    // is clamped to 2, which gives 1.
    Float4 Process(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params, Float4 input) override;
    void WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message) override;
    void ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message) override;
    void WriteToMessage(ZarnProtocolMessage::ModulationProcessQuantize& message) override;
    void ReadFromMessage(const ZarnProtocolMessage::ModulationProcessQuantize& message) override;

    IntParameter& GetSteps() { return mSteps; }

private:
    IntParameter mSteps;
};

} // namespace Quorvane
