/*
 * Runs one modulation source through a chain of up to five process slots and stores the result as
 * output 0 of a params block. The block step and the lane restart share RunChain, which feeds each
 * slot's result to the next and keeps the process states in the block, not in the tree object.
 * Reading a stored message replaces the slots, writing fits the message to them, and the
 * modulator-message and Store/Recall methods forward to that pair.
 */
#include "SubRate/Components/Modulator/ModulationProcessor.h"

#include <algorithm>

#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/SelectorAccess.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationMatrix.h"

namespace Quorvane {

void ModulationProcessorSubRateParams::CopyLane(int lane, const ModulatorBaseSubRateParams& source, int sourceLane)
{
    ModulatorBaseSubRateParams::CopyLane(lane, source, sourceLane);
    const auto& other = static_cast<const ModulationProcessorSubRateParams&>(source);
    for (int i = 0; i < kSlotCount; ++i) {
        // Lane state carries over only between equal kinds. A slot unbuilt on either side, or of
        // another kind, is left as it is.
        if (slots[i].state != nullptr && other.slots[i].state != nullptr && slots[i].type == other.slots[i].type)
            slots[i].state->CopyLane(lane, *other.slots[i].state, sourceLane);
    }
}

const char* ModulationProcessSlotGroup::GetChildStorageTypeName()
{
    // The static copy keeps the returned pointer valid after the call.
    static const std::string name = ZarnProtocolMessage::ModulationProcess::descriptor()->name();
    return name.c_str();
}

// The slots take GetStepInterval() rather than the argument because the base raises it to at least
// 1: for 0 they get 1.
ModulationProcessor::ModulationProcessor(ModulationContext* context, int stepInterval)
    : TypedStorableObjectBase("Modulation Processor", context, stepInterval),
      mSource("Source", context, -1),
      mProcessors("Processors", context, GetStepInterval())
{
    AddChildObject(&mSource);
    AddChildObject(&mProcessors);
    // The source is also a row of the context's modulation matrix.
    if (context != nullptr && context->GetModulationMatrix() != nullptr)
        context->GetModulationMatrix()->AddSourceRow(mSource, *context);
}

ModulationProcessor::~ModulationProcessor() = default;

ModulatorBaseSubRateParams* ModulationProcessor::CreateSubRateParams(void* memory)
{
    return ConstructSubRateParams<ModulationProcessorSubRateParams>(memory);
}

void ModulationProcessor::RunChain(const ModulationSourceData& data, ModulationProcessorSubRateParams& params,
                                   Float4 laneMask, bool restart)
{
    // With no usable slot this value passes through to output 0 unchanged.
    Float4 x = ReadSelectedValue(mSource, data);
    if (const ChildList* slots = mProcessors.GetChildList()) {
        const int count = std::min<int>(static_cast<int>(slots->size()), ModulationProcessorSubRateParams::kSlotCount);
        for (int i = 0; i < count; ++i) {
            auto* slot = static_cast<DynamicModulationProcess*>((*slots)[i]);
            // The record of a bypassed slot is not touched, so its state goes on from where it
            // stopped once bypass ends, if the kind is still the same.
            if (slot->IsBypassed())
                continue;
            // Taken once, so the null test, the kind and the calls below concern the same object.
            ModulationProcessBase* process = slot->GetAudioProcess();
            if (process == nullptr)
                continue;
            auto& record = params.slots[i];
            const auto kind = static_cast<std::int32_t>(process->GetKind());
            // The null test covers a fresh record, whose type 0 says nothing about a built state.
            // A new state is started before Process first uses it, with x as it leaves the slots
            // before this one.
            if (record.state == nullptr || record.type != kind) {
                record.state = process->CreateSubRateParams(record.storage);
                record.type = kind;
                process->StartLanes(data, *record.state, x, laneMask);
            } else if (restart) {
                process->StartLanes(data, *record.state, x, laneMask);
            }
            x = process->Process(data, *record.state, x);
        }
    }
    params.SetValue(0, x);
    params.SetCompanion(0, Float4());
}

void ModulationProcessor::ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params,
                                         Float4 laneMask)
{
    RunChain(data, static_cast<ModulationProcessorSubRateParams&>(params), laneMask, false);
}

void ModulationProcessor::RestartLane(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, int lane)
{
    // Restarting also runs the chain, so output 0 is written without waiting for the next block
    // step.
    RunChain(data, static_cast<ModulationProcessorSubRateParams&>(params), LaneMaskOfLane(lane), true);
}

bool ModulationProcessor::IsAvailable(const ModulationSourceData& data)
{
    // The chain's own source decides; sources selected inside the processes are not asked.
    return IsSelectedSourceAvailable(mSource, data);
}

bool ModulationProcessor::UsesVoiceSource() const
{
    if (IsVoiceSourceId(SelectedSourceId(mSource)))
        return true;
    // Bypassed slots count too, as Bypass is not tested here.
    if (const ChildList* slots = mProcessors.GetChildList()) {
        for (Object* child : *slots) {
            ModulationProcessBase* process = static_cast<DynamicModulationProcess*>(child)->GetAudioProcess();
            if (process != nullptr && process->UsesVoiceSource())
                return true;
        }
    }
    return false;
}

void ModulationProcessor::WriteToMessage(ZarnProtocolMessage::ModulationProcessor& message)
{
    mSource.WriteToMessage(*message.mutable_source());
    const int count = mProcessors.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        // Elements already in the message are reused: with 2 slots and 4 elements, 0 and 1 are
        // rewritten and 2 and 3 are dropped below.
        ZarnProtocolMessage::ModulationProcess* element =
            i < message.process_size() ? message.mutable_process(i) : message.add_process();
        static_cast<DynamicModulationProcess*>(mProcessors.GetChildObject(i))->WriteToMessage(*element);
    }
    while (message.process_size() > count)
        message.mutable_process()->RemoveLast();
}

void ModulationProcessor::ReadFromMessage(const ZarnProtocolMessage::ModulationProcessor& message)
{
    mSource.ReadFromMessage(message.source(), 0);
    if (mProcessors.GetNumChildren() > 0)
        mProcessors.DeleteChildObject(0, mProcessors.GetNumChildren(), DIRECT);
    // Of 7 stored processes the first 5 are read and the rest ignored.
    const int wanted = std::min(message.process_size(), ModulationProcessorSubRateParams::kSlotCount);
    if (wanted > 0)
        mProcessors.CreateChildObject(-1, wanted, DIRECT);
    // Bounded by the slots that really exist, so the loop asks only for valid indexes.
    const int count = std::min(wanted, mProcessors.GetNumChildren());
    for (int i = 0; i < count; ++i)
        static_cast<DynamicModulationProcess*>(mProcessors.GetChildObject(i))->ReadFromMessage(message.process(i));
}

void ModulationProcessor::WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message)
{
    WriteToMessage(*message.mutable_modulation_processor());
}

void ModulationProcessor::ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message)
{
    ReadFromMessage(message.modulation_processor());
}

void ModulationProcessor::Store(ZarnProtocolMessage::ModulationProcessor& message) const
{
    const_cast<ModulationProcessor*>(this)->WriteToMessage(message);
}

void ModulationProcessor::Recall(const ZarnProtocolMessage::ModulationProcessor& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
