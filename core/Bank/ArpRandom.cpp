/*
 * Steps one shared 16-bit shift register.
 */
#include "Bank/ArpRandom.h"

namespace Quorvane {

std::uint16_t ArpRandom::sState = 1;

std::uint16_t ArpRandom::Next()
{
    const unsigned s = sState;
    // From state 1 the bit fed back is 1, giving 3, then 7, then 14.
    const unsigned bit = ((s >> 15) ^ (s >> 11) ^ (s >> 2) ^ s) & 1u;
    sState = static_cast<std::uint16_t>((s << 1) | bit);
    return sState;
}

void ArpRandom::Seed(std::int32_t value)
{
    const auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
    sState = low != 0 ? low : 1;
}

} // namespace Quorvane
