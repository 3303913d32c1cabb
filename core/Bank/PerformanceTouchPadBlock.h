#pragma once

#include <array>

namespace Quorvane {

class Context;

// The touch-pad physics block of one sounding-performance slot: what the
// product service writes (pad flag, position, velocity) and the physics
// outputs that the modulation source reads. Positions are percent (0 ..
// 100), written to each of the three places the physics step reads;
// velocities to each of the two places it reads.
struct PerformanceTouchPadBlock {
    static constexpr float kRestPosition = 50.0f;

    bool padPressed = false;
    std::array<float, 3> x{kRestPosition, kRestPosition, kRestPosition};
    std::array<float, 3> y{kRestPosition, kRestPosition, kRestPosition};
    std::array<float, 2> velocityX{};
    std::array<float, 2> velocityY{};
    std::array<float, 4> outputs{};

    // Positions 50, velocities, flags and outputs 0.
    void Reset() { *this = PerformanceTouchPadBlock{}; }
};

// The touch-pad blocks of the two sounding slots, an engine-context table.
// Built on the control side (Install); read and written on the sub-rate
// side inside execute-and-wait functions.
class PerformanceTouchPadBlocks {
public:
    static constexpr int kSlotCount = 2;

    // Slot 0 or 1 (clamped).
    PerformanceTouchPadBlock& GetBlock(int slot) { return mBlocks[slot == 1 ? 1 : 0]; }

    // The context's table, built on first use (control side).
    static PerformanceTouchPadBlocks& Install(Context& context);
    static PerformanceTouchPadBlocks* Find(Context& context);

private:
    std::array<PerformanceTouchPadBlock, kSlotCount> mBlocks{};
};

} // namespace Quorvane
