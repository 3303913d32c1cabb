#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Quorvane {

// The insert effects of one rack as the audio side runs them: the effect-slot
// numbers in chain order, kNoSlot where the chain has no effect.
struct InsertChain {
    static constexpr int kLength = 3;
    static constexpr std::uint8_t kNoSlot = 255;

    std::array<std::uint8_t, kLength> slots{kNoSlot, kNoSlot, kNoSlot};

    // Back to an empty chain.
    void Clear() { slots.fill(kNoSlot); }
};

// Where a rack's EQ stage runs beside its insert chain (a record's 32-bit EQ
// position word): ahead of the chain, after it, or, for any other value, not
// at all.
inline constexpr std::uint32_t kEqStageBeforeChain = 0;
inline constexpr std::uint32_t kEqStageAfterChain = 1;

static_assert(sizeof(InsertChain) == 3 && alignof(InsertChain) == 1, "an insert chain is three bytes");
static_assert(std::is_trivially_copyable_v<InsertChain> && std::is_trivially_destructible_v<InsertChain>);

} // namespace Quorvane
