/*
 * Rebuilds the shared table of step lengths in place and reads it with a limited index.
 */
#include "Bank/ArpStepLengths.h"

#include <algorithm>

namespace Quorvane {

std::array<std::uint16_t, ArpStepLengths::kCount> ArpStepLengths::sTable = {40, 60, 80, 120, 160, 240, 320, 480};

void ArpStepLengths::Build(int ticksPerQuarterNote)
{
    const int p = ticksPerQuarterNote;
    sTable[1] = static_cast<std::uint16_t>(p / 8);
    sTable[3] = static_cast<std::uint16_t>(p / 4);
    sTable[5] = static_cast<std::uint16_t>(p / 2);
    sTable[7] = static_cast<std::uint16_t>(p);
    // Runs after the odd entries are set, since it reads them: at 480 ticks entry 1 is 60, so
    // entry 0 becomes 40.
    for (int i = 0; i < kCount; i += 2)
        sTable[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(2 * sTable[static_cast<std::size_t>(i + 1)] / 3);
}

std::int32_t ArpStepLengths::Get(int index)
{
    return sTable[static_cast<std::size_t>(std::clamp(index, 0, kCount - 1))];
}

} // namespace Quorvane
