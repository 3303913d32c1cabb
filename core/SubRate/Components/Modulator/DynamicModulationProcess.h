#pragma once

#include <atomic>

#include "Parameter/BoolParameter.h"
#include "Parameter/DynamicTypedObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Modulator/ModulationProcessBase.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"

namespace Quorvane {

class ModulationContext;

using ModulationProcessSlotBase = DynamicTypedObject<ModulationProcessBase, ModulationProcessType, TypeChangeAction>;

// One process slot of the modulation processor. Children: "Type" ("Modulation
// Process Type", 0 Off .. 7 Quantize, not modulatable), "Bypass" (a switch)
// and "Object", the process of the current type. Type changes made by the
// user are undoable and run with the sub-rate pass paused; stored as a
// ModulationProcess message.
//
// Audio side: GetAudioProcess and IsBypassed are lock-free reads. The
// process the audio side sees is switched on the sub-rate side before an
// old process goes, so a step never meets a half-replaced slot.
class DynamicModulationProcess : public TypedStorableObjectBase<ZarnProtocolMessage::ModulationProcess, ModulationProcessSlotBase> {
public:
    // `context` is where the processes' sources resolve; `stepInterval` the
    // processor's blocks per step (for Smooth's times).
    explicit DynamicModulationProcess(const char* name, ModulationContext* context = nullptr, int stepInterval = 1);
    ~DynamicModulationProcess() override;

    // Adds "Type", then "Bypass", then the first process.
    void Initialize(const ParameterDescriptor* typeDescriptor, const ParameterValue& initialType) override;
    ModulationProcessBase* CreateObject(int type) override;
    void DetachObject(ModulationProcessBase* oldObject) override;
    void AttachObject(ModulationProcessBase* newObject) override;

    // The stored form: `bypass`, then the current kind's member (Off sets
    // `off`). Reading takes the kind from the member that is set (none or
    // an unknown one: Off).
    void WriteToMessage(ZarnProtocolMessage::ModulationProcess& message);
    void ReadFromMessage(const ZarnProtocolMessage::ModulationProcess& message);
    void Store(ZarnProtocolMessage::ModulationProcess& message) const override;
    void Recall(const ZarnProtocolMessage::ModulationProcess& message) override;

    BoolParameter& GetBypass() { return mBypass; }

    // Audio side.
    ModulationProcessBase* GetAudioProcess() const { return mAudioProcess.load(std::memory_order_acquire); }
    bool IsBypassed() const { return mBypass.IsOn(); }

private:
    ModulationContext* const mSourceContext;
    const int mStepInterval;
    BoolParameter mBypass;
    std::atomic<ModulationProcessBase*> mAudioProcess{nullptr};
};

// A new process of `type` (0 .. 7) for a slot; null for other types.
ModulationProcessBase* CreateModulationProcess(int type, ModulationContext* context, int stepInterval);

} // namespace Quorvane
