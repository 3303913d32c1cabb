#pragma once

#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Modulator/DynamicModulationProcess.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessorSubRateParams.h"
#include "SubRate/Components/Modulator/ModulatorBase.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

// The process slots of a processor ("Processors"): at most five, named by
// their index, stored as ModulationProcess messages. New slots take the
// processor's context and step interval.
class ModulationProcessSlotGroup : public DynamicSizeObjectGroup<DynamicModulationProcess, ModulationProcessorSubRateParams::kSlotCount> {
public:
    ModulationProcessSlotGroup(const char* name, ModulationContext* context, int stepInterval)
        : DynamicSizeObjectGroup(name), mSourceContext(context), mStepInterval(stepInterval)
    {
    }

    Object* CreateChild(int index) override
    {
        return new DynamicModulationProcess(GetDynamicChildName(index), mSourceContext, mStepInterval);
    }
    const char* GetChildStorageTypeName() override;

private:
    ModulationContext* const mSourceContext;
    const int mStepInterval;
};

// The modulation processor model: one source passed through a chain of up
// to five process slots; the chain's result is output 0.
//
// Children: "Source" (a source selector, unfiltered, Off) and "Processors".
// Type text "Modulation Processor", display text "Mod Processor", category
// Other, fixed cost 800.
//
// Audio side: the chain reads the slot list, Type and Bypass without locks;
// each slot position's process state lives in the vector's params and is
// rebuilt, and started for the lanes of that step, whenever the kind there
// differs from the one it was built for.
class ModulationProcessor : public TypedStorableObjectBase<ZarnProtocolMessage::ModulationProcessor, ModulatorBase> {
public:
    ModulationProcessor(ModulationContext* context, int stepInterval);
    ~ModulationProcessor() override;

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) override;
    const char* GetTypeName() const override { return "Modulation Processor"; }
    const char* GetDisplayName() const override { return "Mod Processor"; }
    int GetSourceCategory() const override { return kSourceCategoryOther; }
    void ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask) override;
    bool IsAvailable(const ModulationSourceData& data) override;
    std::uint32_t GetFixedCost() const override { return 800; }
    void RestartLane(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, int lane) override;

    // Whether the source or a process reads per-voice data (such
    // processors start after the others at a voice start).
    bool UsesVoiceSource() const;

    void WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message) override;
    void ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message) override;

    // The stored form.
    void WriteToMessage(ZarnProtocolMessage::ModulationProcessor& message);
    void ReadFromMessage(const ZarnProtocolMessage::ModulationProcessor& message);
    void Store(ZarnProtocolMessage::ModulationProcessor& message) const override;
    void Recall(const ZarnProtocolMessage::ModulationProcessor& message) override;

    ModulationSourceSelector& GetSource() { return mSource; }
    ModulationProcessSlotGroup& GetProcessors() { return mProcessors; }

private:
    void RunChain(const ModulationSourceData& data, ModulationProcessorSubRateParams& params, Float4 laneMask,
                  bool restart);

    ModulationSourceSelector mSource;
    ModulationProcessSlotGroup mProcessors;
};

} // namespace Quorvane
