#pragma once

#include "SubRate/Components/Modulator/ModulatorBase.h"

namespace Quorvane {

// The model of an empty slot (type Off, and any type whose model is not
// there): no outputs worth reading, never available, no cost.
class ModulatorOff : public ModulatorBase {
public:
    explicit ModulatorOff(ModulationContext* context = nullptr, int stepInterval = 1)
        : ModulatorBase("Off", context, stepInterval)
    {
    }

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) override
    {
        return ConstructSubRateParams<PlainModulatorSubRateParams>(memory);
    }
    const char* GetTypeName() const override { return "Off"; }
    int GetSourceCategory() const override { return kSourceCategoryOff; }
    void ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask) override {}
    bool IsAvailable(const ModulationSourceData& data) override { return false; }
    std::uint32_t GetFixedCost() const override { return 0; }
    void RestartLane(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, int lane) override {}
};

} // namespace Quorvane
