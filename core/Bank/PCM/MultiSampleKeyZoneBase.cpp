/*
 * Adds up a key zone's pitch correction in 64 bits and narrows it to 32 at the end.
 */
#include "Bank/PCM/MultiSampleKeyZoneBase.h"

#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"

namespace Quorvane {

MultiSampleKeyZoneBase::~MultiSampleKeyZoneBase() = default;

std::int32_t MultiSampleKeyZoneBase::GetPitchOffset16() const
{
    std::int64_t pitch = 0;
    if (const SampleBase* sample = GetSample()) {
        if (const SampleDataSourceBase* source = sample->GetDataSource())
            pitch = source->GetPitchOffset16();
    }
    // A fine tune of 50 (5 cents) adds 3276, the fraction being cut off; a root key of 60 then
    // adds 9 * 65536 = 589824.
    pitch += static_cast<std::int64_t>(GetFineTuneTenthCents()) * 65536 / 1000;
    pitch += static_cast<std::int64_t>(69 - GetRootKey()) * 65536;
    return static_cast<std::int32_t>(pitch);
}

} // namespace Quorvane
