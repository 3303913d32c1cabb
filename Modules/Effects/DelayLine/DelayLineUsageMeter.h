#pragma once

#include "Parameter/TimedMeterValue.h"

namespace Quorvane {

// The read-only meter through which a delay effect shows how many samples of
// delay it currently asks for (at 48 kHz), on a scale that ends at its line's
// length (the owner's DelayLineUsageMeterParameterDescriptor). Its object
// name is "Delay Line Usage" with a refresh period of 1000 ms; its owner
// adds it under the name it shows, with value 0. Nothing starts its timer:
// it changes only through ReportDelayLineUsage. Never stored, never
// modulated.
class DelayLineUsageMeter : public TimedMeterValue {
public:
    DelayLineUsageMeter();
    ~DelayLineUsageMeter() override;
};

} // namespace Quorvane
