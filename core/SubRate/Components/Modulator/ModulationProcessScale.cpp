/*
 * Multiplies the input by a gain made of a constant part and a part that follows a modulation
 * source. The constructor also enters that source in the context's modulation matrix, and Process
 * reads its selected value on each call, so no lane state is needed.
 */
#include "SubRate/Components/Modulator/ModulationProcessScale.h"

#include "Parameter/Catalogue/ModulationProcessDescriptors.h"
#include "SubRate/Components/Modulator/SelectorAccess.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationMatrix.h"

namespace Quorvane {

// A null context, or one without a matrix, leaves the matrix row out; the selector is built in
// either case.
ModulationProcessScale::ModulationProcessScale(ModulationContext* context, const char* name)
    : ModulationProcessWithMessage(name), mSource("Scale Source", context, -1)
{
    auto& descriptors = const_cast<ModulationProcessDescriptors&>(GetModulationProcessDescriptors());
    AddParameter(&mMainInputAmount, "Main Input Amount", &descriptors.scaleAmount, ParameterValue(std::int32_t{10000}));
    AddChildObject(&mSource);
    AddParameter(&mSourceAmount, "Scale Source Amount", &descriptors.scaleAmount, ParameterValue(std::int32_t{10000}));
    // The source is also a row of the context's modulation matrix.
    if (context != nullptr && context->GetModulationMatrix() != nullptr)
        context->GetModulationMatrix()->AddSourceRow(mSource, *context);
}

Float4 ModulationProcessScale::Process(const ModulationSourceData& data, ModulationProcessBaseSubRateParams&, Float4 input)
{
    // With both amounts at 100 %, input 0.4 and source 0.5 give 0.4 x (1 + 0.5) = 0.6, and a
    // source of -1 silences the input. With a main amount of 0 the same values give the plain
    // product, 0.2.
    return input * (Float4(PercentHundredthsFraction(mMainInputAmount)) +
                     Float4(PercentHundredthsFraction(mSourceAmount)) * ReadSelectedValue(mSource, data));
}

// Depends on the selection alone, so a voice source still counts when its amount is 0.
bool ModulationProcessScale::UsesVoiceSource() const
{
    return IsVoiceSourceId(SelectedSourceId(mSource));
}

void ModulationProcessScale::WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message)
{
    WriteToMessage(*message.mutable_scale());
}

void ModulationProcessScale::ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message)
{
    ReadFromMessage(message.scale());
}

void ModulationProcessScale::WriteToMessage(ZarnProtocolMessage::ModulationProcessScale& message)
{
    message.set_main_input_amount_signed_percent(GetStoredFloat(mMainInputAmount));
    mSource.WriteToMessage(*message.mutable_scale_source());
    message.set_scale_source_amount_signed_percent(GetStoredFloat(mSourceAmount));
}

void ModulationProcessScale::ReadFromMessage(const ZarnProtocolMessage::ModulationProcessScale& message)
{
    // The setters run even for fields the message lacks, which protobuf returns as their defaults,
    // so a sparse message overwrites the current settings.
    SetFromStoredFloat(mMainInputAmount, message.main_input_amount_signed_percent());
    mSource.ReadFromMessage(message.scale_source(), 0);
    SetFromStoredFloat(mSourceAmount, message.scale_source_amount_signed_percent());
}

} // namespace Quorvane
