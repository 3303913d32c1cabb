/*
 * Keeps the outputs and random words of one params block: clearing, copying and spreading lanes,
 * and drawing numbers. Construction zeroes the outputs and seeds the random words, so a new block
 * starts silent and ready to draw. Each draw advances its stored word first and then converts it,
 * so a value depends on how many draws came before.
 */
#include "SubRate/Components/Modulator/ModulatorBaseSubRateParams.h"

#include <atomic>
#include <cstring>

#include "Engine/Context/CpuInfo.h"

namespace Quorvane {

namespace {

std::atomic<ModulatorBaseSubRateParams::CycleCounterReader> sCycleCounterReader{nullptr};

std::uint64_t ReadCounter()
{
    const ModulatorBaseSubRateParams::CycleCounterReader reader = sCycleCounterReader.load(std::memory_order_acquire);
    return reader ? reader() : CpuInfo::ReadCycleCounter();
}

} // namespace

ModulatorBaseSubRateParams::ModulatorBaseSubRateParams()
{
    ClearOutputs();
    SeedRandom();
}

void ModulatorBaseSubRateParams::CopyLane(int lane, const ModulatorBaseSubRateParams& source, int sourceLane)
{
    // Lane numbers wrap to 0 .. 3: lane 5 means lane 1.
    const int to = lane & 3;
    const int from = sourceLane & 3;
    for (int output = 0; output < kOutputCount; ++output) {
        outputs[output].value[to] = source.outputs[output].value[from];
        outputs[output].companion[to] = source.outputs[output].companion[from];
    }
    // With the seed copied, both lanes draw the same sequence from here on.
    seeds[to] = source.seeds[from];
}

void ModulatorBaseSubRateParams::ClearOutputs()
{
    std::memset(outputs, 0, sizeof outputs);
}

void ModulatorBaseSubRateParams::SpreadLaneZero()
{
    for (Output& output : outputs) {
        for (int lane = 1; lane < kLaneCount; ++lane) {
            output.value[lane] = output.value[0];
            output.companion[lane] = output.companion[0];
        }
    }
}

void ModulatorBaseSubRateParams::ClearLaneOutputs(int lane)
{
    for (Output& output : outputs) {
        output.value[lane & 3] = 0.0f;
        output.companion[lane & 3] = 0.0f;
    }
}

float ModulatorBaseSubRateParams::NextLaneRandom(int lane)
{
    seeds[lane & 3] = NextSeed(seeds[lane & 3]);
    return SeedToValue(seeds[lane & 3]);
}

float ModulatorBaseSubRateParams::NextCommonRandom()
{
    commonRandom = NextSeed(commonRandom);
    return SeedToValue(commonRandom);
}

void ModulatorBaseSubRateParams::SeedRandom()
{
    // One seeding calls an installed reader twice.
    const std::uint64_t c1 = ReadCounter();
    const std::uint64_t c2 = ReadCounter();
    seeds[0] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&seeds[0]) / 16 + c1);
    // Each seed comes from the one before it: seed 0 = 1 gives seed 1 = 4294967290.
    for (int k = 0; k < 3; ++k)
        seeds[k + 1] = ~(5u * seeds[k]);
    commonRandom = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&commonRandom) / 16 + c2);
}

void ModulatorBaseSubRateParams::SetCycleCounterReader(CycleCounterReader reader)
{
    sCycleCounterReader.store(reader, std::memory_order_release);
}

float ModulatorBaseSubRateParams::SeedToValue(std::uint32_t x)
{
    // 0x40000000 gives 0.5 and 0x80000000 gives -1. 0x7FFFFFFF rounds up to 2^31 as a float, so 1
    // is reached as well.
    return static_cast<float>(static_cast<std::int32_t>(x)) * (1.0f / 2147483648.0f);
}

} // namespace Quorvane
