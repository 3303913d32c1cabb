/*
 * Declares a process that adds a scaled, selectable source to the scaled chain input.
 * ModulationProcessor calls Process as it runs its chain, while the message methods move the two
 * amounts and the selector to and from storage.
 */
#pragma once

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSum.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessWithMessage.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

class ModulationContext;

// output = input x Main Input Amount + the source x Sum Source Amount
// (amounts -100 % to +100 %, both 100 % by default).
class ModulationProcessSum : public ModulationProcessWithMessage<ZarnProtocolMessage::ModulationProcessSum> {
public:
    // A null context is accepted: the source then gets no matrix row.
    explicit ModulationProcessSum(ModulationContext* context, const char* name = "Sum");

    // ModulationProcessor compares this kind with the one a slot's state was built for and
    // rebuilds the state when they differ.
    ModulationProcessType GetKind() const override { return ModulationProcessType::Sum; }

    Float4 Process(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params, Float4 input) override;
    bool UsesVoiceSource() const override;
    void WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message) override;
    void ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message) override;
    void WriteToMessage(ZarnProtocolMessage::ModulationProcessSum& message) override;
    void ReadFromMessage(const ZarnProtocolMessage::ModulationProcessSum& message) override;

    IntParameter& GetMainInputAmount() { return mMainInputAmount; }
    ModulationSourceSelector& GetSource() { return mSource; }
    IntParameter& GetSourceAmount() { return mSourceAmount; }

private:
    // Held in hundredths of a percent: 2500 scales by 0.25.
    IntParameter mMainInputAmount;
    ModulationSourceSelector mSource;
    IntParameter mSourceAmount;
};

} // namespace Quorvane
