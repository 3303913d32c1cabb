#include "Bank/ScaleImplementationBase.h"

#include <cmath>
#include <limits>

namespace Quorvane {

std::int32_t ScaleImplementationBase::ToFixed(float semitones)
{
    if (std::isnan(semitones))
        return 0;
    // In double the product is exact for every float, so the truncation is
    // the truncation of the exact value.
    const double fixed = std::trunc(static_cast<double>(semitones) * 65536.0);
    if (fixed >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (fixed <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(fixed);
}

float ScaleImplementationBase::ToSemitones(std::int32_t fixed)
{
    return static_cast<float>(static_cast<double>(fixed) * (1.0 / 65536.0));
}

} // namespace Quorvane
