#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Quorvane {

// One send of a mixer channel, written by the control side each block: where
// the channel's signal goes (the three bytes of the route code) and the
// stereo matrix it goes through. The audio side smooths the gains.
struct SendBlock {
    // The kinds that write a target; any other kind is off.
    static constexpr std::uint8_t kKindChannel = 2;
    static constexpr std::uint8_t kKindBus = 3;
    static constexpr std::uint8_t kKindOutput = 4;

    std::uint8_t kind = 0;
    // The channel buffer, bus or output of the kind.
    std::uint8_t index = 0;
    // The route code's third byte (the bus flag; sends ignore it).
    std::uint8_t flag = 0;
    // left to left, left to right, right to left, right to right.
    std::array<float, 4> gains{};
};

static_assert(offsetof(SendBlock, kind) == 0 && offsetof(SendBlock, index) == 1 && offsetof(SendBlock, flag) == 2 &&
              offsetof(SendBlock, gains) == 4);
static_assert(sizeof(SendBlock) == 20 && alignof(SendBlock) == 4);
static_assert(std::is_trivially_copyable_v<SendBlock> && std::is_trivially_destructible_v<SendBlock>);

} // namespace Quorvane
