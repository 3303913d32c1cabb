/*
 * Declares the linear gain-and-shift process, whose result depends on the current input and two
 * settings alone.
 */
#pragma once

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessOffset.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessWithMessage.h"

namespace Quorvane {

// output = input x Level + Offset ("Level" -200 % to +200 %, default
// 100 %; "Offset" -200 % to +200 %, default 0). Not clamped.
class ModulationProcessOffset : public ModulationProcessWithMessage<ZarnProtocolMessage::ModulationProcessOffset> {
public:
    explicit ModulationProcessOffset(const char* name = "Offset");

    ModulationProcessType GetKind() const override { return ModulationProcessType::Offset; }

    // Ignores data and params, which is why the class overrides neither CreateSubRateParams nor
    // StartLanes. At the upper limits an input of 1 gives 1 x 2 + 1 x 2 = 4, so a later stage has
    // to cope with values outside -1 .. 1.
    Float4 Process(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params, Float4 input) override;
    void WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message) override;
    void ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message) override;
    void WriteToMessage(ZarnProtocolMessage::ModulationProcessOffset& message) override;
    void ReadFromMessage(const ZarnProtocolMessage::ModulationProcessOffset& message) override;

    IntParameter& GetLevel() { return mLevel; }
    IntParameter& GetOffset() { return mOffset; }

private:
    // Held in hundredths of a percent: -200 % is -20000.
    IntParameter mLevel;
    IntParameter mOffset;
};

} // namespace Quorvane
