/*
 * Produces one modulation output that is either a steady parameter value or a random number held
 * until the next trigger. ProcessSubRate picks the mode at each step from the Random switch and,
 * in random mode, hands the lanes that fired to StartLane, which a lane restart also uses. The
 * same switch decides which of Value and the trigger is enabled. Storing and recalling pass
 * through one pair of message methods, whichever entry point is called.
 */
#include "SubRate/Components/Modulator/NumberGenerator/NumberGenerator.h"

#include "Engine/Context/LaneMask.h"
#include "Parameter/Catalogue/NumberGeneratorDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Modulation/ModulatedValueReads.h"

namespace Quorvane {

NumberGenerator::NumberGenerator(ModulationContext* context, int stepInterval)
    : TypedStorableObjectBase("Number Generator", context, stepInterval, false)
{
    auto& value = const_cast<NumberGeneratorDescriptors&>(GetNumberGeneratorDescriptors()).value;
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    AddParameter(&mValue, "Value", &value, ParameterValue(std::int32_t{0}));
    AddParameter(&mRandom, "Random", &shared.boolNonModulatable, ParameterValue(std::int32_t{0}));
    UpdateEnablement();
}

ModulatorBaseSubRateParams* NumberGenerator::CreateSubRateParams(void* memory)
{
    return ConstructSubRateParams<NumberGeneratorSubRateParams>(memory);
}

void NumberGenerator::StartLane(const ModulationSourceData& data, NumberGeneratorSubRateParams& params, int lane)
{
    const int l = lane & 3;
    // CheckTriggerLanes reports a firing lane without marking it, so the mark is set here, which
    // also covers lanes started by a restart.
    ModulatorTrigger::SetLaneFlag(params.trigger.fired, l, true);
    // The shared random state advances only when Random is on. The modulated value is computed for
    // four lanes, and just this lane's is taken.
    params.outputs[0].value[l] =
        mRandom.IsOn() ? params.NextCommonRandom() : ModulatedValueReads::GetClampedModulatedValue(mValue, data).GetLane(l);
    params.outputs[0].companion[l] = 0.0f;
}

void NumberGenerator::ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params,
                                     Float4 laneMask)
{
    auto& block = static_cast<NumberGeneratorSubRateParams&>(params);
    // The output is written to all four lanes regardless of the mask. The trigger is not checked
    // in this mode, so its previous values stand still until Random is on again.
    if (!mRandom.IsOn()) {
        block.SetValue(0, ModulatedValueReads::GetClampedModulatedValue(mValue, data));
        block.SetCompanion(0, Float4());
        return;
    }
    // The mask is applied already: a set bit is a lane of the mask that
    // fired. One state for the four lanes, drawn in lane order.
    const std::uint32_t fired = LaneMaskBits(GetTrigger().CheckTriggerLanes(data, block.trigger, laneMask));
    // With fired bits 1010 in binary, lane 1 takes the next number and lane 3 the one after, while
    // lanes 0 and 2 keep their outputs.
    for (int lane = 0; lane < 4; ++lane) {
        if ((fired >> lane) & 1u)
            StartLane(data, block, lane);
    }
}

void NumberGenerator::UpdateEnablement()
{
    const bool random = mRandom.IsOn();
    mValue.SetEnabled(!random);
    GetTrigger().SetEnabled(random);
}

void NumberGenerator::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    if (child == &mRandom)
        UpdateEnablement();
}

// All three fields are written in either mode, so the settings of the disabled side are kept as
// well.
void NumberGenerator::WriteToMessage(ZarnProtocolMessage::NumberGenerator& message)
{
    mValue.StoreValue(*message.mutable_value_percent());
    mRandom.StoreValue(*message.mutable_random());
    GetTrigger().WriteToMessage(*message.mutable_trigger());
}

void NumberGenerator::ReadFromMessage(const ZarnProtocolMessage::NumberGenerator& message)
{
    mValue.RecallValue(message.value_percent());
    mRandom.RecallValue(message.random());
    GetTrigger().ReadFromMessage(message.trigger());
}

void NumberGenerator::WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message)
{
    // Asking for the mutable member also makes it the message's chosen modulator type.
    WriteToMessage(*message.mutable_number_generator());
}

void NumberGenerator::ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message)
{
    ReadFromMessage(message.number_generator());
}

void NumberGenerator::Store(ZarnProtocolMessage::NumberGenerator& message) const
{
    // The cast is needed because WriteToMessage is not const.
    const_cast<NumberGenerator*>(this)->WriteToMessage(message);
}

void NumberGenerator::Recall(const ZarnProtocolMessage::NumberGenerator& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
