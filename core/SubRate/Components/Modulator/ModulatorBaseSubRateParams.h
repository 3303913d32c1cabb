#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"

namespace Quorvane {

// The running state of one modulator model for one four-lane vector (a voice
// vector, or a common slot's channel, which uses lane 0): four outputs, each
// a value vector and its companion vector (for envelopes the jump of the
// current block; zero unless a model writes it), four per-lane random seeds
// and one common random state. Every field is four 32-bit words, one per
// lane, except the common state.
//
// Blocks are built in place, in storage that a slot or a voice vector owns
// (CreateIn, or a model's own block type derived from this one); they hold
// no resources, so reusing the storage for another block ends their life.
// Models extend the block with their own fields.
//
// Audio side: a block is read and written by the thread that steps its
// vector or channel only. Building one allocates nothing.
struct alignas(16) ModulatorBaseSubRateParams {
    static constexpr int kOutputCount = 4;
    static constexpr int kLaneCount = 4;

    struct Output {
        alignas(16) float value[kLaneCount];
        alignas(16) float companion[kLaneCount];
    };

    // Outputs zeroed; seeds from the block's address and the cycle counter.
    ModulatorBaseSubRateParams();
    ModulatorBaseSubRateParams(const ModulatorBaseSubRateParams&) = delete;
    ModulatorBaseSubRateParams& operator=(const ModulatorBaseSubRateParams&) = delete;

    // Copies lane `sourceLane` of `source` into lane `lane` of this block:
    // the outputs and the lane's random seed (the common state stays). Blocks
    // of models with lane state of their own extend it. Both blocks are of
    // the same model.
    virtual void CopyLane(int lane, const ModulatorBaseSubRateParams& source, int sourceLane);

    Float4 GetValue(int output) const { return Float4::Load(outputs[output & 3].value); }
    Float4 GetCompanion(int output) const { return Float4::Load(outputs[output & 3].companion); }
    void SetValue(int output, Float4 value) { value.Store(outputs[output & 3].value); }
    void SetCompanion(int output, Float4 companion) { companion.Store(outputs[output & 3].companion); }
    // All eight output vectors := 0.
    void ClearOutputs();
    // Lane 0 of the eight output vectors into lanes 1 to 3 (common slots).
    void SpreadLaneZero();
    // The one lane of every output vector := 0.
    void ClearLaneOutputs(int lane);

    // The next random value in -1 .. 1 of the lane's seed (the seed
    // advances) and of the common state.
    float NextLaneRandom(int lane);
    float NextCommonRandom();

    // Seeds the random words: seed 0 = address of `seeds` / 16 + c1, seed
    // k+1 = NOT(5 x seed k), common = address of `commonRandom` / 16 + c2,
    // modulo 2^32, with c1 and c2 two separate reads of the cycle counter.
    void SeedRandom();

    // The cycle counter that seeding reads: CpuInfo::ReadCycleCounter unless
    // a test installs another (null: back to the default). Any thread; set
    // it before blocks are built.
    using CycleCounterReader = std::uint64_t (*)();
    static void SetCycleCounterReader(CycleCounterReader reader);

    // The linear congruential step of all modulator random numbers.
    static constexpr std::uint32_t NextSeed(std::uint32_t x) { return 196314165u * x + 907633515u; }
    // x as a signed 32-bit integer divided by 2^31.
    static float SeedToValue(std::uint32_t x);

    Output outputs[kOutputCount];
    alignas(16) std::uint32_t seeds[kLaneCount];
    std::uint32_t commonRandom;

protected:
    ~ModulatorBaseSubRateParams() = default;
};

// The plain block: the Off model's and every model without lane state of its
// own.
struct PlainModulatorSubRateParams final : ModulatorBaseSubRateParams {
};

} // namespace Quorvane
