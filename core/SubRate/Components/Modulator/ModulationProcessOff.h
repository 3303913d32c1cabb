#pragma once

#include "SubRate/Components/Modulator/ModulationProcessBase.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

// The process of an Off slot: passes its input on, no settings. It has no
// message of its own (the slot marks it with an empty `off`), so it is not
// storable on its own and its storage type name is "Unknown".
class ModulationProcessOff
    : public TypedStorableObjectBase<ZarnProtocolMessage::ModulationProcess::ModulationProcessOff, ModulationProcessBase> {
public:
    explicit ModulationProcessOff(const char* name = "Off") : TypedStorableObjectBase(name) {}

    ModulationProcessType GetKind() const override { return ModulationProcessType::Off; }
    const char* GetStorageTypeName() override { return "Unknown"; }
    bool IsStorable() override { return false; }

    void WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message) override { message.mutable_off(); }
    void ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message) override {}
    void Store(ZarnProtocolMessage::ModulationProcess::ModulationProcessOff& message) const override {}
    void Recall(const ZarnProtocolMessage::ModulationProcess::ModulationProcessOff& message) override {}
};

} // namespace Quorvane
