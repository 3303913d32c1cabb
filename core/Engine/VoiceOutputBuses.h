#pragma once

#include <array>
#include <cstring>

#include "Engine/AudioBlock.h"
#include "Engine/AudioThreadManager.h"

namespace Quorvane {

// The voice output bus area: per synthesis thread eight slots (one per mixer
// channel), each one block of interleaved stereo frames and a written flag.
// A synthesis thread mixes its voices only into its own slots, so no two
// threads write the same memory; the mixer sums the slots whose flag is set.
//
// The flags are cleared by the main audio thread before it releases the
// synthesis threads (ClearWrittenFlags); the first voice that writes a slot
// in a block stores into it and sets the flag, later ones add to it.
class VoiceOutputBuses {
public:
    static constexpr int kThreadCount = AudioThreadManager::kSynthesisThreadCount;
    static constexpr int kSlotCount = 8;

    struct Slot {
        alignas(16) float frames[AudioBlock::kSamples];
        bool written;
    };

    VoiceOutputBuses() { std::memset(static_cast<void*>(mSlots.data()), 0, sizeof(mSlots)); }
    VoiceOutputBuses(const VoiceOutputBuses&) = delete;
    VoiceOutputBuses& operator=(const VoiceOutputBuses&) = delete;

    // Thread 0 .. 2, slot 0 .. 7 (unchecked).
    Slot& Get(int thread, int slot) { return mSlots[static_cast<std::size_t>(thread * kSlotCount + slot)]; }
    const Slot& Get(int thread, int slot) const { return mSlots[static_cast<std::size_t>(thread * kSlotCount + slot)]; }

    void ClearWrittenFlags()
    {
        for (Slot& slot : mSlots)
            slot.written = false;
    }

private:
    std::array<Slot, static_cast<std::size_t>(kThreadCount * kSlotCount)> mSlots;
};

} // namespace Quorvane
