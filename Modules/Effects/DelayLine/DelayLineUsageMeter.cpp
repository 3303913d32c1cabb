/*
 * Only forwards the meter's name and refresh period to its base.
 */
#include "Modules/Effects/DelayLine/DelayLineUsageMeter.h"

namespace Quorvane {

DelayLineUsageMeter::DelayLineUsageMeter() : TimedMeterValue("Delay Line Usage", 1000) {}

DelayLineUsageMeter::~DelayLineUsageMeter() = default;

} // namespace Quorvane
