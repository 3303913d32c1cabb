/*
 * Smooths the input with different speeds for rising and falling. A change to either time
 * refreshes a cached coefficient, which Process loads and applies per lane to the smoothed values
 * kept in the params object. StartLanes seeds those values from the input before a lane is
 * processed.
 */
#include "SubRate/Components/Modulator/ModulationProcessSmooth.h"

#include <algorithm>
#include <cmath>

namespace Quorvane {

// The source has to be a Smooth state, since the cast is unchecked. Lane numbers wrap to 0 .. 3.
void ModulationProcessSmoothSubRateParams::CopyLane(int lane, const ModulationProcessBaseSubRateParams& source,
                                                    int sourceLane)
{
    smoothed.value[lane & 3] =
        static_cast<const ModulationProcessSmoothSubRateParams&>(source).smoothed.value[sourceLane & 3];
}

// Both parameters point at the member mTimeDescriptor, which is declared before them and so is
// built first and destroyed last.
ModulationProcessSmooth::ModulationProcessSmooth(int blocksPerStep, const char* name)
    : ModulationProcessWithMessage(name), mTimeDescriptor(blocksPerStep)
{
    AddParameter(&mAttack, "Attack", &mTimeDescriptor, ParameterValue(std::int32_t{0}));
    AddParameter(&mDecay, "Decay", &mTimeDescriptor, ParameterValue(std::int32_t{0}));
}

float ModulationProcessSmooth::Coefficient(int steps)
{
    // A time of 0 or less avoids the division and takes the lowest exponent; 1 - 2^-127 rounds to
    // 1 in single precision. One step gives about 0.959, ten steps about 0.273.
    float exponent = steps > 0 ? -4.6051702f / static_cast<float>(steps) : -127.0f;
    exponent = std::clamp(exponent, -127.0f, 128.0f);
    return 1.0f - std::exp2(exponent);
}

// Keeps the exp2 out of Process by computing each coefficient only when its time changes. Relaxed
// order is enough because each coefficient is a single value that stands on its own.
void ModulationProcessSmooth::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ModulationProcessWithMessage::HandleChildValueChanged(child, changeType);
    if (child == &mAttack)
        mAttackCoefficient.store(Coefficient(mAttack.GetIntValue()), std::memory_order_relaxed);
    else if (child == &mDecay)
        mDecayCoefficient.store(Coefficient(mDecay.GetIntValue()), std::memory_order_relaxed);
}

ModulationProcessBaseSubRateParams* ModulationProcessSmooth::CreateSubRateParams(void* memory)
{
    return ConstructProcessParams<ModulationProcessSmoothSubRateParams>(memory);
}

void ModulationProcessSmooth::StartLanes(const ModulationSourceData&, ModulationProcessBaseSubRateParams& params,
                                         Float4 input, Float4 laneMask)
{
    SetSmoothLanes(static_cast<ModulationProcessSmoothSubRateParams&>(params).smoothed, input, laneMask);
}

Float4 ModulationProcessSmooth::Process(const ModulationSourceData&, ModulationProcessBaseSubRateParams& params,
                                        Float4 input)
{
    SmoothLanesState& state = static_cast<ModulationProcessSmoothSubRateParams&>(params).smoothed;
    // Narrowed to single precision for the comparison with the input only; the state handed to
    // SmoothStepLanes stays in double precision.
    const Float4 current(static_cast<float>(state.value[0]), static_cast<float>(state.value[1]),
                         static_cast<float>(state.value[2]), static_cast<float>(state.value[3]));
    // Rising (input >= smoothed, in single precision): attack.
    const Float4 falling = CompareLess(input, current);
    // Chosen per lane, so one lane can rise with the attack coefficient while its neighbour falls
    // with the decay one. Equal values count as rising.
    const Float4 k = Select(falling, Float4(GetDecayCoefficient()), Float4(GetAttackCoefficient()));
    return SmoothStepLanes(state, k, input);
}

void ModulationProcessSmooth::WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message)
{
    WriteToMessage(*message.mutable_smooth());
}

void ModulationProcessSmooth::ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message)
{
    ReadFromMessage(message.smooth());
}

void ModulationProcessSmooth::WriteToMessage(ZarnProtocolMessage::ModulationProcessSmooth& message)
{
    // The message fields are in seconds while GetIntValue() counts steps, so the stored form is
    // written here and not the raw integer.
    message.set_attack_secs(GetStoredFloat(mAttack));
    message.set_decay_secs(GetStoredFloat(mDecay));
}

void ModulationProcessSmooth::ReadFromMessage(const ZarnProtocolMessage::ModulationProcessSmooth& message)
{
    SetFromStoredFloat(mAttack, message.attack_secs());
    SetFromStoredFloat(mDecay, message.decay_secs());
}

} // namespace Quorvane
