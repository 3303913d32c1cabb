#pragma once

#include "SubRate/Components/Filter/FourPoleResonantFilterBase.h"
#include "SubRate/Components/Filter/MultiModeFilter/FourPoleResonantFilter.pb.h"
#include "SubRate/Components/Filter/StorableFilterModel.h"

namespace Quorvane {

// A four-pole resonant model: two state-variable sections whose outputs
// are picked by `Mode` (FourPoleResonantFilterDsp); `Cost` is its fixed
// cost. Built with the empty name; the slot names it "Object". Stored as a
// FourPoleResonantFilter message: `common`, `resonance_type`,
// `resonance_bass`.
template <MmfType Mode, int Cost>
class FourPoleResonantFilter
    : public StorableFilterModel<ZarnProtocolMessage::FourPoleResonantFilter, FourPoleResonantFilterBase> {
public:
    explicit FourPoleResonantFilter(ModulationContext* context) : StorableFilterModel(context, Mode) {}

    int GetFixedCost() override { return Cost; }

    void WriteToMessage(ZarnProtocolMessage::FourPoleResonantFilter& message)
    {
        WriteCommonToMessage(*message.mutable_common());
        message.set_resonance_type(
            static_cast<ZarnProtocolMessage::FourPoleResonantFilter_ResonanceType>(GetStoredResonanceType()));
        message.set_resonance_bass(
            static_cast<ZarnProtocolMessage::MultiModeFilterCommon_ResonanceBass>(GetStoredResonanceBass()));
    }
    // An absent `common` reads as an empty one, absent enumerations as
    // Standard and Full.
    void ReadFromMessage(const ZarnProtocolMessage::FourPoleResonantFilter& message)
    {
        ReadCommonFromMessage(message.common());
        RecallResonanceType(message.resonance_type());
        RecallResonanceBass(message.resonance_bass());
    }

    void Store(ZarnProtocolMessage::FourPoleResonantFilter& message) const override
    {
        const_cast<FourPoleResonantFilter*>(this)->WriteToMessage(message);
    }
    void Recall(const ZarnProtocolMessage::FourPoleResonantFilter& message) override { ReadFromMessage(message); }
};

} // namespace Quorvane
