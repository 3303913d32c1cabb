/*
 * Ties the two-stage low-pass model to its coefficient table and its stored message. Store and
 * Recall forward to WriteToMessage and ReadFromMessage, which hand the message's common part to
 * the inherited helpers.
 */
#include "SubRate/Components/Filter/TwoPoleLowPassFilter.h"

namespace Quorvane {

TwoPoleLowPassFilter::TwoPoleLowPassFilter(ModulationContext* context)
    : StorableFilterModel(context, "Two Pole Lowpass Filter")
{
}

const CascadeLowPassFilterTables::Table& TwoPoleLowPassFilter::GetCoefficientTable() const
{
    return CascadeLowPassFilterTables::kTwoStages;
}

void TwoPoleLowPassFilter::WriteToMessage(ZarnProtocolMessage::TwoPoleLowPassFilter& message)
{
    WriteCommonToMessage(*message.mutable_common());
}

void TwoPoleLowPassFilter::ReadFromMessage(const ZarnProtocolMessage::TwoPoleLowPassFilter& message)
{
    ReadCommonFromMessage(message.common());
}

void TwoPoleLowPassFilter::Store(ZarnProtocolMessage::TwoPoleLowPassFilter& message) const
{
    // The cast is needed because this override is const and WriteToMessage is not.
    const_cast<TwoPoleLowPassFilter*>(this)->WriteToMessage(message);
}

void TwoPoleLowPassFilter::Recall(const ZarnProtocolMessage::TwoPoleLowPassFilter& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
