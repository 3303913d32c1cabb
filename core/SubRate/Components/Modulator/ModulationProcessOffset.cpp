/*
 * Applies a gain and then a constant shift to the input, both taken from integer parameters in
 * hundredths of a percent. It needs no lane state, and its message functions store the same two
 * settings.
 */
#include "SubRate/Components/Modulator/ModulationProcessOffset.h"

#include "Parameter/Catalogue/ModulationProcessDescriptors.h"

namespace Quorvane {

ModulationProcessOffset::ModulationProcessOffset(const char* name) : ModulationProcessWithMessage(name)
{
    auto& descriptors = const_cast<ModulationProcessDescriptors&>(GetModulationProcessDescriptors());
    // 10000 stands for 100 %, so together with an offset of 0 a new process passes its input
    // unchanged.
    AddParameter(&mLevel, "Level", &descriptors.offsetLevel, ParameterValue(std::int32_t{10000}));
    AddParameter(&mOffset, "Offset", &descriptors.offsetOffset, ParameterValue(std::int32_t{0}));
}

Float4 ModulationProcessOffset::Process(const ModulationSourceData&, ModulationProcessBaseSubRateParams&, Float4 input)
{
    // Level 5000 and Offset 2500 turn 0.8 into 0.4 + 0.25 = 0.65. Both fractions are spread over
    // the four lanes.
    return input * Float4(PercentHundredthsFraction(mLevel)) + Float4(PercentHundredthsFraction(mOffset));
}

void ModulationProcessOffset::WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message)
{
    WriteToMessage(*message.mutable_offset());
}

void ModulationProcessOffset::ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message)
{
    ReadFromMessage(message.offset());
}

void ModulationProcessOffset::WriteToMessage(ZarnProtocolMessage::ModulationProcessOffset& message)
{
    message.set_level_signed_percent(GetStoredFloat(mLevel));
    message.set_offset_signed_percent(GetStoredFloat(mOffset));
}

void ModulationProcessOffset::ReadFromMessage(const ZarnProtocolMessage::ModulationProcessOffset& message)
{
    SetFromStoredFloat(mLevel, message.level_signed_percent());
    SetFromStoredFloat(mOffset, message.offset_signed_percent());
}

} // namespace Quorvane
