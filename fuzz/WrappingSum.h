#pragma once

// The sums an exercise makes of what a reader reports, only so that the
// reads are not optimised away. The values come from the bytes (any 32- or
// 64-bit number), so a sum adds them as unsigned numbers do and wraps round
// where a signed sum would overflow.

#include <cstdint>

namespace Quorvane::Fuzzing {

inline void AddWrapping(std::int64_t& sum, std::int64_t value)
{
    sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(sum) + static_cast<std::uint64_t>(value));
}

} // namespace Quorvane::Fuzzing
