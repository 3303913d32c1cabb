/*
 * Declares a process whose gain on the input is itself modulated by a selectable source.
 */
#pragma once

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessScale.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessWithMessage.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

// A forward declaration is enough because the header passes the context by pointer only; the
// matrix access in the constructor needs the full type.
class ModulationContext;

// output = input x (Main Input Amount + Scale Source Amount x the source)
// (amounts -100 % to +100 %, both 100 % by default); a main amount of 0
// multiplies two modulation signals.
class ModulationProcessScale : public ModulationProcessWithMessage<ZarnProtocolMessage::ModulationProcessScale> {
public:
    explicit ModulationProcessScale(ModulationContext* context, const char* name = "Scale");

    ModulationProcessType GetKind() const override { return ModulationProcessType::Scale; }

    // Not clamped: with the default amounts, a source at 1 doubles the input, as 1 x (1 + 1) = 2.
    Float4 Process(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params, Float4 input) override;
    // Overridden because this process reads a source of its own besides its input, and that source
    // may be a voice source.
    bool UsesVoiceSource() const override;
    void WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message) override;
    void ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message) override;
    void WriteToMessage(ZarnProtocolMessage::ModulationProcessScale& message) override;
    void ReadFromMessage(const ZarnProtocolMessage::ModulationProcessScale& message) override;

    IntParameter& GetMainInputAmount() { return mMainInputAmount; }
    ModulationSourceSelector& GetSource() { return mSource; }
    IntParameter& GetSourceAmount() { return mSourceAmount; }

private:
    // Both amounts are in hundredths of a percent, 10000 being 100 %.
    IntParameter mMainInputAmount;
    ModulationSourceSelector mSource;
    IntParameter mSourceAmount;
};

} // namespace Quorvane
