#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace Quorvane {

// The clock of one sounding-performance slot (0 or 1), written by the main
// audio thread once per block from the slot's tempo and read by the timing
// lanes, the per-note pools and the arpeggiators of that slot's performance.
//
// Position and advance count MIDI clocks (24 to the quarter note) in 32.32
// fixed point; ticks per block is the same advance as a double.
struct SoundingSlotClock {
    std::int64_t position = 0;
    std::int64_t advance = 0;
    double ticksPerBlock = 0.0;
};

// The two slot clocks. Written on the main audio thread between blocks; the
// audio threads read them during the block. Control threads read a snapshot
// through Get (fields may come from neighbouring blocks).
class SoundingSlotClocks {
public:
    static constexpr int kSlotCount = 2;

    // Audio side.
    void Set(int slot, std::int64_t position, std::int64_t advance)
    {
        Slot& entry = mSlots[Index(slot)];
        entry.position.store(position, std::memory_order_relaxed);
        entry.advance.store(advance, std::memory_order_relaxed);
        entry.ticksPerBlock.store(static_cast<double>(advance) / 4294967296.0, std::memory_order_relaxed);
    }

    SoundingSlotClock Get(int slot) const
    {
        const Slot& entry = mSlots[Index(slot)];
        return {entry.position.load(std::memory_order_relaxed), entry.advance.load(std::memory_order_relaxed),
                entry.ticksPerBlock.load(std::memory_order_relaxed)};
    }

private:
    struct Slot {
        std::atomic<std::int64_t> position{0};
        std::atomic<std::int64_t> advance{0};
        std::atomic<double> ticksPerBlock{0.0};
    };
    static constexpr std::size_t Index(int slot) { return slot == 1 ? 1 : 0; }

    std::array<Slot, kSlotCount> mSlots;
};

} // namespace Quorvane
