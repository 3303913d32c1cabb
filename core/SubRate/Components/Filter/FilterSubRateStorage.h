#pragma once

#include <cstddef>

namespace Quorvane {

// The filter's part of a voice vector's sub-rate storage: per-vector state
// that a model keeps between sub-rate blocks (the Dravnik's note memory, the
// four-pole models' last sections).
// Plain bytes, zeroed when the vector's storage is set up; a model that uses
// it places a trivially destructible record of at most kSize bytes there and
// moves its lanes in FilterBase::CopySubRateLane.
struct FilterSubRateStorage {
    static constexpr std::size_t kSize = 224;
    alignas(16) unsigned char bytes[kSize];
};

} // namespace Quorvane
