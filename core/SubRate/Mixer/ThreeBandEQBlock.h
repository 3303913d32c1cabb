#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Quorvane {

// The audio-rate parameters of a three-band EQ, computed once per block by
// the control side: a trim, a first-order low and high shelf and a peaking
// biquad. The feedback coefficients (a1, a2) are added by the filter, so they
// carry the sign a textbook denominator would subtract. The neutral content
// (the defaults) is an EQ that is off with identity sections.
struct ThreeBandEQBlock {
    // 1 when the audio side applies the EQ.
    std::uint8_t on = 0;
    // Linear trim gain.
    float trim = 1.0f;
    // b0, b1, a1.
    std::array<float, 3> lowShelf{1.0f, 0.0f, 0.0f};
    std::array<float, 3> highShelf{1.0f, 0.0f, 0.0f};
    // b0, b1, b2, a1, a2.
    std::array<float, 5> peaking{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The meter counts the reader has seen: input left, input right, output
    // left, output right.
    std::array<std::uint16_t, 4> meterAcknowledgements{};
};

static_assert(offsetof(ThreeBandEQBlock, trim) == 4 && offsetof(ThreeBandEQBlock, lowShelf) == 8 &&
              offsetof(ThreeBandEQBlock, highShelf) == 20 && offsetof(ThreeBandEQBlock, peaking) == 32 &&
              offsetof(ThreeBandEQBlock, meterAcknowledgements) == 52);
static_assert(sizeof(ThreeBandEQBlock) == 60 && alignof(ThreeBandEQBlock) == 4);
static_assert(std::is_trivially_copyable_v<ThreeBandEQBlock> && std::is_trivially_destructible_v<ThreeBandEQBlock>);

} // namespace Quorvane
