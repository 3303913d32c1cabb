#pragma once

#include "SubRate/Components/Filter/CascadeLowPassFilter.h"
#include "SubRate/Components/Filter/CascadeLowPassFilter/TwoPoleLowPassFilter.pb.h"
#include "SubRate/Components/Filter/StorableFilterModel.h"

namespace Quorvane {

// Filter type 1, "LPF Simple 2-pole": 2 cascaded one-pole low-pass stages
// (CascadeLowPassFilterDsp<2>). Built named "Two Pole Lowpass Filter"; the slot
// renames it "Object". Stored as the message's `common` alone.
class TwoPoleLowPassFilter
    : public StorableFilterModel<ZarnProtocolMessage::TwoPoleLowPassFilter, CascadeLowPassFilter> {
public:
    explicit TwoPoleLowPassFilter(ModulationContext* context);

    int GetFixedCost() override { return 3000; }
    const CascadeLowPassFilterTables::Table& GetCoefficientTable() const override;

    void WriteToMessage(ZarnProtocolMessage::TwoPoleLowPassFilter& message);
    // An absent `common` reads as an empty one.
    void ReadFromMessage(const ZarnProtocolMessage::TwoPoleLowPassFilter& message);

    void Store(ZarnProtocolMessage::TwoPoleLowPassFilter& message) const override;
    void Recall(const ZarnProtocolMessage::TwoPoleLowPassFilter& message) override;
};

} // namespace Quorvane
