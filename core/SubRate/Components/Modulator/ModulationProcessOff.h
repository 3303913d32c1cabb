#pragma once

#include "SubRate/Components/Modulator/ModulationProcessBase.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

// The process of an Off slot: passes its input on, no settings.
class ModulationProcessOff
    : public TypedStorableObjectBase<ZarnProtocolMessage::ModulationProcess::ModulationProcessOff, ModulationProcessBase> {
public:
    explicit ModulationProcessOff(const char* name = "Off") : TypedStorableObjectBase(name) {}

    ModulationProcessType GetKind() const override { return ModulationProcessType::Off; }

    void WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message) override { message.mutable_off(); }
    void ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message) override {}
    void Store(ZarnProtocolMessage::ModulationProcess::ModulationProcessOff& message) const override {}
    void Recall(const ZarnProtocolMessage::ModulationProcess::ModulationProcessOff& message) override {}
};

} // namespace Quorvane
