/*
 * Gives the cascade low-pass model its four-stage coefficient table and stores or recalls it
 * through the message's common part.
 */
#include "SubRate/Components/Filter/FourPoleLowPassFilter.h"

namespace Quorvane {

FourPoleLowPassFilter::FourPoleLowPassFilter(ModulationContext* context)
    : StorableFilterModel(context, "Four Pole Lowpass")
{
}

const CascadeLowPassFilterTables::Table& FourPoleLowPassFilter::GetCoefficientTable() const
{
    // The table has to match the stage count of the DSP built for type 2,
    // CascadeLowPassFilterDsp<4>.
    return CascadeLowPassFilterTables::kFourStages;
}

void FourPoleLowPassFilter::WriteToMessage(ZarnProtocolMessage::FourPoleLowPassFilter& message)
{
    // mutable_common creates the submessage, so it is present even when its fields hold defaults.
    WriteCommonToMessage(*message.mutable_common());
}

void FourPoleLowPassFilter::ReadFromMessage(const ZarnProtocolMessage::FourPoleLowPassFilter& message)
{
    ReadCommonFromMessage(message.common());
}

void FourPoleLowPassFilter::Store(ZarnProtocolMessage::FourPoleLowPassFilter& message) const
{
    const_cast<FourPoleLowPassFilter*>(this)->WriteToMessage(message);
}

void FourPoleLowPassFilter::Recall(const ZarnProtocolMessage::FourPoleLowPassFilter& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
