#pragma once

#include "SubRate/Components/Filter/MultiModeFilter/MultiModeFilter.pb.h"
#include "SubRate/Components/Filter/StorableFilterModel.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterBase.h"

namespace Quorvane {

// A two-pole resonant model: one state-variable section whose output is
// picked by `Mode` (TwoPoleResonantFilterDsp); `Cost` is its fixed cost.
// Built with the empty name; the slot names it "Object". Stored as a
// MultiModeFilter message: `common`, then `resonance_bass`.
template <MmfType Mode, int Cost>
class TwoPoleResonantFilter
    : public StorableFilterModel<ZarnProtocolMessage::MultiModeFilter, TwoPoleResonantFilterBase> {
public:
    explicit TwoPoleResonantFilter(ModulationContext* context) : StorableFilterModel(context, Mode) {}

    int GetFixedCost() override { return Cost; }

    void WriteToMessage(ZarnProtocolMessage::MultiModeFilter& message)
    {
        WriteCommonToMessage(*message.mutable_common());
        message.set_resonance_bass(
            static_cast<ZarnProtocolMessage::MultiModeFilterCommon_ResonanceBass>(GetStoredResonanceBass()));
    }
    // An absent `common` reads as an empty one, an absent `resonance_bass`
    // as Full.
    void ReadFromMessage(const ZarnProtocolMessage::MultiModeFilter& message)
    {
        ReadCommonFromMessage(message.common());
        RecallResonanceBass(message.resonance_bass());
    }

    void Store(ZarnProtocolMessage::MultiModeFilter& message) const override
    {
        const_cast<TwoPoleResonantFilter*>(this)->WriteToMessage(message);
    }
    void Recall(const ZarnProtocolMessage::MultiModeFilter& message) override { ReadFromMessage(message); }
};

} // namespace Quorvane
