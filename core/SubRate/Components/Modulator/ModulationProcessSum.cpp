/*
 * Mixes a second, selectable modulation source into the running value of a process chain. Process
 * reads the amounts and the selection on each call and keeps no state between calls. Storage goes
 * through two layers: the process-message pair picks the sum member and hands it to the message
 * pair, which converts the fields.
 */
#include "SubRate/Components/Modulator/ModulationProcessSum.h"

#include "Parameter/Catalogue/ModulationProcessDescriptors.h"
#include "SubRate/Components/Modulator/SelectorAccess.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationMatrix.h"

namespace Quorvane {

ModulationProcessSum::ModulationProcessSum(ModulationContext* context, const char* name)
    : ModulationProcessWithMessage(name), mSource("Sum Source", context, -1)
{
    auto& descriptors = const_cast<ModulationProcessDescriptors&>(GetModulationProcessDescriptors());
    // 10000 stands for 100 %, as Process scales by 1/10000. Both amounts share one descriptor, so
    // a change to it affects both.
    AddParameter(&mMainInputAmount, "Main Input Amount", &descriptors.sumAmount, ParameterValue(std::int32_t{10000}));
    AddChildObject(&mSource);
    AddParameter(&mSourceAmount, "Sum Source Amount", &descriptors.sumAmount, ParameterValue(std::int32_t{10000}));
    // The source is also a row of the context's modulation matrix.
    if (context != nullptr && context->GetModulationMatrix() != nullptr)
        context->GetModulationMatrix()->AddSourceRow(mSource, *context);
}

Float4 ModulationProcessSum::Process(const ModulationSourceData& data, ModulationProcessBaseSubRateParams&, Float4 input)
{
    // With amounts 5000 and -2500, input 0.8 and source 0.4 give 0.8 x 0.5 + 0.4 x -0.25 = 0.3.
    // The sum is not clipped here.
    return input * Float4(PercentHundredthsFraction(mMainInputAmount)) +
           ReadSelectedValue(mSource, data) * Float4(PercentHundredthsFraction(mSourceAmount));
}

bool ModulationProcessSum::UsesVoiceSource() const
{
    // Goes by the selection alone: a voice source counts even at amount 0.
    return IsVoiceSourceId(SelectedSourceId(mSource));
}

void ModulationProcessSum::WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message)
{
    WriteToMessage(*message.mutable_sum());
}

void ModulationProcessSum::ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message)
{
    // Without a sum member this passes a default message, so the amounts are set from stored 0
    // instead of keeping the constructor's 100 %.
    ReadFromMessage(message.sum());
}

void ModulationProcessSum::WriteToMessage(ZarnProtocolMessage::ModulationProcessSum& message)
{
    message.set_main_input_amount_signed_percent(GetStoredFloat(mMainInputAmount));
    mSource.WriteToMessage(*message.mutable_sum_source());
    message.set_sum_source_amount_signed_percent(GetStoredFloat(mSourceAmount));
}

void ModulationProcessSum::ReadFromMessage(const ZarnProtocolMessage::ModulationProcessSum& message)
{
    SetFromStoredFloat(mMainInputAmount, message.main_input_amount_signed_percent());
    mSource.ReadFromMessage(message.sum_source(), 0);
    SetFromStoredFloat(mSourceAmount, message.sum_source_amount_signed_percent());
}

} // namespace Quorvane
