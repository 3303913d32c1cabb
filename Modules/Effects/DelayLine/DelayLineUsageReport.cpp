/*
 * Turns a float delay length into an integer meter edit, skipping blocks in which the whole-sample
 * count stays the same.
 */
#include "Modules/Effects/DelayLine/DelayLineUsageReport.h"

#include "Modules/Effects/DelayLine/DelayLineUsageMeter.h"

namespace Quorvane::DelayLineUsageReport {

std::int32_t TruncateUsage(float length)
{
    // NaN and range checks precede the cast, since C++ leaves converting such floats to int32
    // undefined.
    if (!(length == length))
        return 0;
    if (length >= 2147483648.0f)
        return INT32_MAX;
    if (length <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(length);
}

bool Report(DelayLineUsageMeter& meter, float length, std::int32_t& lastUsage)
{
    const std::int32_t usage = TruncateUsage(length);
    if (usage == lastUsage)
        return false;
    if (!meter.SetValueAsEditTransaction(ParameterValue(usage), Object::DIRECT))
        return false;
    lastUsage = usage;
    return true;
}

} // namespace Quorvane::DelayLineUsageReport
