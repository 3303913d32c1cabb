#pragma once

#include "Parameter/Descriptors/IntParameterDescriptor.h"

namespace Quorvane {

// "Gain Reduction Meter": hundredths of a decibel from a floor of `floorDb`
// whole decibels (× 100) up to 0 (-600 is 6 dB of gain reduction); plain
// integer texts, unit "dB", not modulatable.
class GainReductionMeterParameterDescriptor : public IntParameterDescriptor {
public:
    explicit GainReductionMeterParameterDescriptor(int floorDb);

    int GetFloorDb() const { return mFloorDb; }

    int GetMinimumInt() const override { return mFloorDb * 100; }
    int GetMaximumInt() const override { return 0; }
    ParameterType GetType() const override { return NUMERIC_INT; }
    std::string GetUnitText() const override { return "dB"; }

private:
    const int mFloorDb;
};

} // namespace Quorvane
