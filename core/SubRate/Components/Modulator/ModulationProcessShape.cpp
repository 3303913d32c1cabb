/*
 * Bends the input along a curve set by one signed amount, either mirrored around zero or pushed to
 * one side. Both curves use just the current input and leave it unchanged when the amount is 0.
 */
#include "SubRate/Components/Modulator/ModulationProcessShape.h"

#include "Parameter/Catalogue/ModulationProcessDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"

namespace Quorvane {

ModulationProcessShape::ModulationProcessShape(const char* name) : ModulationProcessWithMessage(name)
{
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    auto& descriptors = const_cast<ModulationProcessDescriptors&>(GetModulationProcessDescriptors());
    AddParameter(&mShape, "Shape", &percent.percentHundredthsSignedNonMod, ParameterValue(std::int32_t{0}));
    AddParameter(&mMode, "Mode", &descriptors.shapeMode, ParameterValue(std::int32_t{Symmetric}));
}

Float4 ModulationProcessShape::Process(const ModulationSourceData&, ModulationProcessBaseSubRateParams&, Float4 input)
{
    const Float4 v(PercentHundredthsFraction(mShape));
    const Float4 one(1.0f);
    // With v = 0.5, an input of 0.5 gives 0.5 + 0.75 x 0.25 = 0.6875 and -0.5 gives -0.3125. The
    // added term vanishes at -1 and 1, so the ends stay put.
    if (mMode.GetIntValue() == Asymmetric)
        return input + (one - input * input) * v * Float4(0.5f);
    // With v = 0.5, inputs of 0.5 and -0.5 give 0.375 and -0.375: the sign is kept and the ends at
    // -1 and 1 do not move.
    return input * (one - v + v * Abs(input));
}

void ModulationProcessShape::WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message)
{
    WriteToMessage(*message.mutable_shape());
}

void ModulationProcessShape::ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message)
{
    ReadFromMessage(message.shape());
}

void ModulationProcessShape::WriteToMessage(ZarnProtocolMessage::ModulationProcessShape& message)
{
    message.set_shape_signed_percent(GetStoredFloat(mShape));
    // As in Process, a mode other than Asymmetric is treated as Symmetric.
    message.set_mode(mMode.GetIntValue() == Asymmetric ? ZarnProtocolMessage::ModulationProcessShape::ASYMMETRIC
                                                       : ZarnProtocolMessage::ModulationProcessShape::SYMMETRIC);
}

void ModulationProcessShape::ReadFromMessage(const ZarnProtocolMessage::ModulationProcessShape& message)
{
    SetFromStoredFloat(mShape, message.shape_signed_percent());
    SetFromStoredInt(mMode, message.mode());
}

} // namespace Quorvane
