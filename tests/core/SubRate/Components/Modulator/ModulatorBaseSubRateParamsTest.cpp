/*
 * Checks the memory layout, seeding, random steps and lane copies of the four-lane modulator
 * parameter block, then the smoothing and mask helpers that work on the same four lanes. Blocks
 * are built in place in aligned local storage by ConstructSubRateParams, and their seeds depend on
 * that address and on a cycle counter. The counter is read during construction, so a test that
 * needs known counts installs the fake reader first. The other tests overwrite or compare the
 * seeds they use.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/LaneSmoothing.h"
#include "SubRate/Components/Modulator/ModulatorBase.h"
#include "SubRate/Components/Modulator/ModulatorBaseSubRateParams.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace {

using Testing::LanesOf4;

std::uint64_t sCounter = 0;
// Returns the count and then advances it, so the first read gives the start value and the second
// gives start + 1.
std::uint64_t FakeCounter()
{
    return sCounter++;
}

// Must exist before the block under test is constructed. The reader is a static setting shared by
// all blocks, so the destructor takes the fake one out again for later tests.
class ScopedCounter {
public:
    explicit ScopedCounter(std::uint64_t start)
    {
        sCounter = start;
        ModulatorBaseSubRateParams::SetCycleCounterReader(&FakeCounter);
    }
    ~ScopedCounter() { ModulatorBaseSubRateParams::SetCycleCounterReader(nullptr); }
};

TEST(ModulatorBaseSubRateParamsTest, OutputsComeFirstAsValueAndCompanionThenSeedsAndCommonState)
{
    using P = PlainModulatorSubRateParams;
    alignas(16) ModulatorParamsStorage storage;
    P* params = ConstructSubRateParams<P>(storage.bytes);
    const auto offset = [params](const void* field) {
        return static_cast<std::size_t>(static_cast<const unsigned char*>(field) -
                                        reinterpret_cast<const unsigned char*>(params->outputs));
    };
    // Each output takes two 16-byte vectors: output 3 has its value at 96 and its companion at
    // 112. The seeds then start at 4 x 32 = 128, and four 32-bit seeds put the common state at
    // 144.
    for (int output = 0; output < 4; ++output) {
        EXPECT_EQ(offset(params->outputs[output].value), static_cast<std::size_t>(32 * output));
        EXPECT_EQ(offset(params->outputs[output].companion), static_cast<std::size_t>(32 * output + 16));
    }
    EXPECT_EQ(offset(params->seeds), 128u);
    EXPECT_EQ(offset(&params->commonRandom), 144u);
    for (int output = 0; output < 4; ++output) {
        EXPECT_EQ(LanesOf4(params->GetValue(output)), (std::array<float, 4>{0, 0, 0, 0}));
        EXPECT_EQ(LanesOf4(params->GetCompanion(output)), (std::array<float, 4>{0, 0, 0, 0}));
    }
}

TEST(ModulatorBaseSubRateParamsTest, SeedsComeFromTheAddressAndTwoCounterReads)
{
    ScopedCounter counter(1000);
    alignas(16) ModulatorParamsStorage storage;
    auto* params = ConstructSubRateParams<PlainModulatorSubRateParams>(storage.bytes);
    // The sum is cut to 32 bits, so high address bits drop out. 1000 is the first counter read.
    const auto seed0 = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(params->seeds) / 16 + 1000);
    EXPECT_EQ(params->seeds[0], seed0);
    // Each seed derives from the one before with unsigned wraparound: a seed of 1 would be
    // followed by ~5 = 4294967290.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(params->seeds[k + 1], ~(5u * params->seeds[k]));
    // Uses its own address and the second read, 1001, so the lane seeds must be drawn before it.
    EXPECT_EQ(params->commonRandom,
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&params->commonRandom) / 16 + 1001));
}

TEST(ModulatorBaseSubRateParamsTest, RandomValuesFollowTheGenerator)
{
    ScopedCounter counter(0);
    alignas(16) ModulatorParamsStorage storage;
    auto* params = ConstructSubRateParams<PlainModulatorSubRateParams>(storage.bytes);
    // From state 0 the multiplier has no effect and only the added constant is left.
    params->seeds[2] = 0;
    const float value = params->NextLaneRandom(2);
    EXPECT_EQ(params->seeds[2], 907633515u);
    EXPECT_FLOAT_EQ(value, 907633515.0f / 2147483648.0f);
    params->commonRandom = 1;
    params->NextCommonRandom();
    EXPECT_EQ(params->commonRandom, 196314165u + 907633515u);
    // The state is read as a signed number over 2^31, so the top bit alone gives the lowest value,
    // -1.
    EXPECT_FLOAT_EQ(ModulatorBaseSubRateParams::SeedToValue(0x80000000u), -1.0f);
}

TEST(ModulatorBaseSubRateParamsTest, CopyLaneTakesOutputsAndSeedOfOneLane)
{
    alignas(16) ModulatorParamsStorage a;
    alignas(16) ModulatorParamsStorage b;
    auto* target = ConstructSubRateParams<PlainModulatorSubRateParams>(a.bytes);
    auto* source = ConstructSubRateParams<PlainModulatorSubRateParams>(b.bytes);
    source->SetValue(2, Float4(1, 2, 3, 4));
    source->SetCompanion(3, Float4(5, 6, 7, 8));
    source->seeds[1] = 77;
    source->commonRandom = 99;
    const std::uint32_t common = target->commonRandom;
    // Lane 1 of the source goes to lane 3 of the target; the target's other lanes keep their
    // zeros.
    target->CopyLane(3, *source, 1);
    EXPECT_EQ(LanesOf4(target->GetValue(2)), (std::array<float, 4>{0, 0, 0, 2}));
    EXPECT_EQ(LanesOf4(target->GetCompanion(3)), (std::array<float, 4>{0, 0, 0, 6}));
    EXPECT_EQ(target->seeds[3], 77u);
    // The common state belongs to no single lane, so a lane copy must leave it alone.
    EXPECT_EQ(target->commonRandom, common);
}

TEST(ModulatorBaseSubRateParamsTest, SpreadLaneZeroCopiesLaneZeroOfEveryOutputVector)
{
    alignas(16) ModulatorParamsStorage storage;
    auto* params = ConstructSubRateParams<PlainModulatorSubRateParams>(storage.bytes);
    for (int output = 0; output < 4; ++output) {
        // The 9s in lanes 1 to 3 must all be overwritten by the spread.
        params->SetValue(output, Float4(static_cast<float>(output) + 0.5f, 9, 9, 9));
        params->SetCompanion(output, Float4(-static_cast<float>(output), 9, 9, 9));
    }
    params->SpreadLaneZero();
    for (int output = 0; output < 4; ++output) {
        const float v = static_cast<float>(output) + 0.5f;
        const float c = -static_cast<float>(output);
        EXPECT_EQ(LanesOf4(params->GetValue(output)), (std::array<float, 4>{v, v, v, v}));
        EXPECT_EQ(LanesOf4(params->GetCompanion(output)), (std::array<float, 4>{c, c, c, c}));
    }
}

TEST(LaneSmoothingTest, SetsMaskedLanesAndStepsInDoublePrecision)
{
    SmoothLanesState state;
    SetSmoothLanes(state, Float4(1, 2, 3, 4), LaneMaskFromBits(0b0101));
    EXPECT_EQ(state.value[0], 1.0);
    EXPECT_EQ(state.value[1], 0.0);
    EXPECT_EQ(state.value[2], 3.0);
    EXPECT_EQ(state.value[3], 0.0);

    // A coefficient far below single precision's reach still moves the
    // state: in float, 1 + 1e-9 x (2 - 1) would stay 1.
    SmoothLanesState slow;
    SetSmoothLanes(slow, Float4(1.0f), LaneMaskFromBits(0xF));
    // Each step covers a millionth of the remaining distance to 2, so 1000 steps reach about
    // 1.0009995.
    for (int i = 0; i < 1000; ++i)
        SmoothStepLanes(slow, Float4(1e-6f), Float4(2.0f));
    EXPECT_GT(slow.value[0], 1.0 + 0.9e-3);
    // Each lane moves by coefficient x (target - state) from 1, 0, 3, 0: lane 0 gives 1 + 0.5 x 1
    // = 1.5 and lane 3 gives 0 + 0.25 x 2 = 0.5. Coefficient 1 lands on the target and 0 holds the
    // lane.
    const auto out = LanesOf4(SmoothStepLanes(state, Float4(0.5f, 1.0f, 0.0f, 0.25f), Float4(2.0f)));
    EXPECT_EQ(out, (std::array<float, 4>{1.5f, 2.0f, 3.0f, 0.5f}));
}

TEST(LaneMaskTest, BitsRoundTrip)
{
    for (std::uint32_t bits = 0; bits < 16; ++bits)
        EXPECT_EQ(LaneMaskBits(LaneMaskFromBits(bits)), bits);
}

} // namespace
} // namespace Quorvane
