#pragma once

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Modulator/ModulatorWithTriggerBase.h"
#include "SubRate/Components/Modulator/NumberGenerator/NumberGenerator.pb.h"
#include "SubRate/Components/Modulator/NumberGenerator/NumberGeneratorSubRateParams.h"

namespace Quorvane {

// The number generator model: one output, either the held "Value" (with its
// modulations) or, with "Random" on, a number in -1 .. 1 drawn anew for a
// lane each time its trigger fires, from the params block's common random
// state (x := 196314165 x + 907633515, read as signed / 2^31; one state for
// the four lanes, drawn in lane order).
//
// Children: "Trigger" (without the at-note-on option, so every lane start
// starts the lane), "Value" ("NumberGenerator Value", hundredths -10000 ..
// 10000, modulatable, default 0) and "Random" ("Bool Non-Modulatable",
// off). Random off enables Value and disables the trigger, Random on the
// other way round; at construction and whenever Random changes.
//
// Type text "Number Generator", display text "Num Generator", category
// Other, fixed cost 200; stored as the NumberGenerator message.
//
// Threads: parameters are edited on the control side under the object-tree
// lock; the lane operations and the step read them without locks and
// allocate nothing.
class NumberGenerator
    : public TypedStorableObjectBase<ZarnProtocolMessage::NumberGenerator,
                                     ModulatorWithTriggerBase<NumberGeneratorSubRateParams>> {
public:
    NumberGenerator(ModulationContext* context, int stepInterval);

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) override;
    const char* GetTypeName() const override { return "Number Generator"; }
    const char* GetDisplayName() const override { return "Num Generator"; }
    int GetSourceCategory() const override { return kSourceCategoryOther; }
    // Random off: output 0 := Value's modulated value in all four lanes.
    // Random on: the lanes of the mask whose trigger fired draw a number
    // (lanes 0 to 3 in order); the others keep theirs.
    void ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask) override;
    std::uint32_t GetFixedCost() const override { return 200; }

    // Marks the lane fired and sets its output: a drawn number with Random
    // on, else Value's modulated value for the lane.
    void StartLane(const ModulationSourceData& data, NumberGeneratorSubRateParams& params, int lane) override;
    // Nothing: a lane joining a sounding lane keeps its cleared state until
    // its next trigger.
    void ContinueLaneFrom(const ModulationSourceData& data, NumberGeneratorSubRateParams& params, int lane,
                          NumberGeneratorSubRateParams& other, int otherLane) override
    {
    }

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    void WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message) override;
    void ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message) override;

    // The stored form: all three fields; absent fields read as their empty
    // messages (Value 0 without modulations, Random off, an empty trigger).
    void WriteToMessage(ZarnProtocolMessage::NumberGenerator& message);
    void ReadFromMessage(const ZarnProtocolMessage::NumberGenerator& message);
    void Store(ZarnProtocolMessage::NumberGenerator& message) const override;
    void Recall(const ZarnProtocolMessage::NumberGenerator& message) override;

    IntParameter& GetValueParameter() { return mValue; }
    BoolParameter& GetRandom() { return mRandom; }

private:
    void UpdateEnablement();

    IntParameter mValue;
    BoolParameter mRandom;
};

} // namespace Quorvane
