#include "SubRate/Components/Modulator/ModulationProcessQuantize.h"

#include <algorithm>

#include "Parameter/Catalogue/ModulationProcessDescriptors.h"

namespace Quorvane {

ModulationProcessQuantize::ModulationProcessQuantize(const char* name) : ModulationProcessWithMessage(name)
{
    auto& descriptors = const_cast<ModulationProcessDescriptors&>(GetModulationProcessDescriptors());
    AddParameter(&mSteps, "Steps", &descriptors.quantizeSteps, ParameterValue(std::int32_t{2}));
}

Float4 ModulationProcessQuantize::Process(const ModulationSourceData&, ModulationProcessBaseSubRateParams&, Float4 input)
{
    // The descriptor keeps Steps at 1 or more; the guard keeps a division
    // by 0 out of the audio path whatever the value.
    const int steps = std::max(1, mSteps.GetIntValue());
    const Float4 n(static_cast<float>(steps));
    const Float4 limit(static_cast<float>(steps + 1));
    // Clamped before the conversion, so that inputs far outside -1 .. 1
    // stay on their side instead of overflowing the integer conversion.
    const Float4 scaled = Min(Max(input * limit, -limit), limit);
    const Float4 truncated = Int4::Truncate(scaled).ToFloat();
    return Min(Max(truncated, -n), n) / n;
}

void ModulationProcessQuantize::WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message)
{
    WriteToMessage(*message.mutable_quantize());
}

void ModulationProcessQuantize::ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message)
{
    ReadFromMessage(message.quantize());
}

void ModulationProcessQuantize::WriteToMessage(ZarnProtocolMessage::ModulationProcessQuantize& message)
{
    message.set_steps(mSteps.GetValueForStorage().GetAsInt());
}

void ModulationProcessQuantize::ReadFromMessage(const ZarnProtocolMessage::ModulationProcessQuantize& message)
{
    SetFromStoredInt(mSteps, message.steps());
}

} // namespace Quorvane
