#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Engine/Context/SlotAllocator.h"
#include "SubRate/Fx/EffectSlotBlock.h"
#include "SubRate/Fx/EffectSlotFader.h"

namespace Quorvane {

class Context;
class EffectAlgorithmManager;

// The engine's 28 effect slots, an engine-context component in one block of
// memory aligned to 64 bytes: the slot bookkeeping (which slots are in use,
// pending releases, reservations as the allocator's waiting count, the
// changed flag), one phase byte per slot and the current phase byte, then
// the 28 slot faders with their delay memory and DSP areas, then the 28
// control blocks.
//
// Phase bytes: an insert-effect slot computes its block only when its slot's
// phase byte equals the current phase byte. The sub-rate pass resets the
// phase bytes of the slots in use when a slot was taken or given back
// (ProcessMixerSubRate); the end of every period sets the current phase byte
// to 0 (EndPeriod). The mixer stage makes both calls.
//
// Threads: the allocator's changes take FixedCostMutex (control side); phase
// bytes and control blocks belong to the sub-rate pass of the "Main Audio"
// thread, the faders to the "Mixer" thread (see EffectSlotFader).
class alignas(64) EffectSlotManager {
public:
    static constexpr int kSlotCount = 28;
    using Allocator = SlotAllocator<kSlotCount, -1>;

    // Reads algorithms from `algorithms`, which outlives the manager.
    explicit EffectSlotManager(const EffectAlgorithmManager& algorithms);
    EffectSlotManager(const EffectSlotManager&) = delete;
    EffectSlotManager& operator=(const EffectSlotManager&) = delete;

    // The context's manager, added (after the algorithm manager, which is
    // installed first when missing) when it has none yet.
    static EffectSlotManager& Install(Context& context);
    static EffectSlotManager* Find(const Context& context);

    Allocator& GetAllocator() { return mAllocator; }
    const Allocator& GetAllocator() const { return mAllocator; }

    std::uint8_t GetPhase(int slot) const { return mPhases[static_cast<std::size_t>(slot)]; }
    void SetPhase(int slot, std::uint8_t phase) { mPhases[static_cast<std::size_t>(slot)] = phase; }
    std::uint8_t GetCurrentPhase() const { return mCurrentPhase; }
    void SetCurrentPhase(std::uint8_t phase) { mCurrentPhase = phase; }
    // True when the slot computes in this block (its phase byte is current).
    bool IsSlotPhaseCurrent(int slot) const { return GetPhase(slot) == mCurrentPhase; }

    // Sub-rate pass: when a slot was taken or given back since the last
    // pass, the phase bytes of the slots in use go to 0.
    void ProcessMixerSubRate();
    // End of the period: the current phase byte goes to 0.
    void EndPeriod() { mCurrentPhase = 0; }

    EffectSlotFader& GetFader(int slot) { return mFaders[static_cast<std::size_t>(slot)]; }
    const EffectSlotFader& GetFader(int slot) const { return mFaders[static_cast<std::size_t>(slot)]; }
    EffectSlotBlock& GetBlock(int slot) { return mBlocks[static_cast<std::size_t>(slot)]; }
    const EffectSlotBlock& GetBlock(int slot) const { return mBlocks[static_cast<std::size_t>(slot)]; }

    // "Mixer" thread: runs slot `slot` on one block with its control block.
    void ProcessSlot(int slot, const float* input, float* output)
    {
        GetFader(slot).ProcessBlock(GetBlock(slot), input, output);
    }

private:
    template <std::size_t... I>
    EffectSlotManager(const EffectAlgorithmManager& algorithms, std::index_sequence<I...>);

    Allocator mAllocator;
    std::array<std::uint8_t, kSlotCount> mPhases{};
    std::uint8_t mCurrentPhase = 0;
    std::array<EffectSlotFader, kSlotCount> mFaders;
    std::array<EffectSlotBlock, kSlotCount> mBlocks;
};

static_assert(alignof(EffectSlotManager) == 64 && alignof(EffectSlotFader) == 64,
              "the slots are one block aligned to 64 bytes");
static_assert(sizeof(EffectSlotFader) % 64 == 0, "every fader starts on a 64-byte boundary");
static_assert(sizeof(EffectSlotFader) >= EffectSlotFader::kDelayMemoryWords * 4 + EffectSlotFader::kDspAreaSize +
                                           EffectSlotBlock::kParamsRoom,
              "a fader holds its delay memory, DSP area and parameter room");

} // namespace Quorvane
