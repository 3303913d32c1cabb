/*
 * Keeps one process slot filled with the object that its type parameter selects, and saves and
 * restores the slot. When the type changes, CreateObject builds the new process, while
 * DetachObject and AttachObject switch the atomic pointer through which the audio side reaches it.
 * The pointer has to be cleared before the old process is deleted. Storing and recalling handle
 * the type and the bypass here and leave the remaining settings to the current process.
 */
#include "SubRate/Components/Modulator/DynamicModulationProcess.h"

#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/ModulationProcessDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/Modulator/ModulationProcessGate.h"
#include "SubRate/Components/Modulator/ModulationProcessOff.h"
#include "SubRate/Components/Modulator/ModulationProcessOffset.h"
#include "SubRate/Components/Modulator/ModulationProcessQuantize.h"
#include "SubRate/Components/Modulator/ModulationProcessScale.h"
#include "SubRate/Components/Modulator/ModulationProcessShape.h"
#include "SubRate/Components/Modulator/ModulationProcessSmooth.h"
#include "SubRate/Components/Modulator/ModulationProcessSum.h"

namespace Quorvane {

ModulationProcessBase* CreateModulationProcess(int type, ModulationContext* context, int stepInterval)
{
    switch (static_cast<ModulationProcessType>(type)) {
    case ModulationProcessType::Off:
        return new ModulationProcessOff();
    case ModulationProcessType::Gate:
        return new ModulationProcessGate(context);
    case ModulationProcessType::Offset:
        return new ModulationProcessOffset();
    case ModulationProcessType::Scale:
        return new ModulationProcessScale(context);
    case ModulationProcessType::Shape:
        return new ModulationProcessShape();
    case ModulationProcessType::Smooth:
        return new ModulationProcessSmooth(stepInterval);
    case ModulationProcessType::Sum:
        return new ModulationProcessSum(context);
    case ModulationProcessType::Quantize:
        return new ModulationProcessQuantize();
    }
    // Reached for a number outside the listed types, so a slot can end up without a process; the
    // read and write paths test GetObject() for that.
    return nullptr;
}

DynamicModulationProcess::DynamicModulationProcess(const char* name, ModulationContext* context, int stepInterval)
    : TypedStorableObjectBase(name), mSourceContext(context), mStepInterval(stepInterval)
{
    // A virtual call made in a constructor runs this class's own version. The context and step
    // interval are already set, which CreateObject needs for the first process.
    Initialize(&const_cast<ModulationProcessDescriptors&>(GetModulationProcessDescriptors()).processType,
               ParameterValue(std::int32_t{0}));
}

DynamicModulationProcess::~DynamicModulationProcess() = default;

void DynamicModulationProcess::Initialize(const ParameterDescriptor* typeDescriptor, const ParameterValue& initialType)
{
    AddParameter(&GetTypeParameter(), "Type", const_cast<ParameterDescriptor*>(typeDescriptor), initialType, 1);
    AddParameter(&mBypass, "Bypass",
                 &const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors()).boolNonModulatable,
                 ParameterValue(std::int32_t{0}));
    // An initial value that is not an integer falls back to type 0, which is Off.
    SetType(initialType.GetType() == ParameterValue::INT ? initialType.GetAsInt() : 0);
}

ModulationProcessBase* DynamicModulationProcess::CreateObject(int type)
{
    return CreateModulationProcess(type, mSourceContext, mStepInterval);
}

// The call waits until the store has run, so on return the caller may go on to remove the old
// process.
void DynamicModulationProcess::DetachObject(ModulationProcessBase* oldObject)
{
    // After this the audio side no longer holds the old process.
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [this] { mAudioProcess.store(nullptr, std::memory_order_release); });
}

void DynamicModulationProcess::AttachObject(ModulationProcessBase* newObject)
{
    // The release store pairs with the acquire load in GetAudioProcess, so an audio step that sees
    // the new pointer also sees a fully built process.
    mAudioProcess.store(newObject, std::memory_order_release);
}

void DynamicModulationProcess::WriteToMessage(ZarnProtocolMessage::ModulationProcess& message)
{
    mBypass.StoreValue(*message.mutable_bypass());
    if (ModulationProcessBase* process = GetObject())
        process->WriteToProcessMessage(message);
    else
        message.mutable_off();
}

void DynamicModulationProcess::ReadFromMessage(const ZarnProtocolMessage::ModulationProcess& message)
{
    // The type goes first because it replaces the process: GetObject() below must return the kind
    // whose member the message holds. The case is a protobuf field number, 0 when no member is
    // set, so it is passed as a storage value and not as a type index.
    GetTypeParameter().SetValueFromStorage(ParameterValue(std::int32_t{message.modulation_process_type_case()}));
    mBypass.RecallValue(message.bypass());
    if (ModulationProcessBase* process = GetObject())
        process->ReadFromProcessMessage(message);
}

void DynamicModulationProcess::Store(ZarnProtocolMessage::ModulationProcess& message) const
{
    const_cast<DynamicModulationProcess*>(this)->WriteToMessage(message);
}

void DynamicModulationProcess::Recall(const ZarnProtocolMessage::ModulationProcess& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
