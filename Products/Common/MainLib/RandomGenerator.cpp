/*
 * Advances one shared 32-bit state and turns each new state into a fraction, a signed fraction or
 * an index. Draw makes the step; DrawUnit, DrawSigned and Pick each take one step through it and
 * convert the result, while UnitOf and PickIndex are bare conversions that leave the state alone.
 */
#include "Products/Common/MainLib/RandomGenerator.h"

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Quorvane::CommonProduct {

namespace {

std::uint64_t ReadCycleCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#elif defined(__aarch64__)
    std::uint64_t count = 0;
    asm volatile("mrs %0, cntvct_el0" : "=r"(count));
    return count;
#else
    return 0;
#endif
}

} // namespace

// Seeded once, when the program's static objects are built.
std::atomic<std::uint32_t> RandomGenerator::sState{RandomGenerator::MakeSeed()};

std::uint32_t RandomGenerator::MakeSeed()
{
    const auto address = reinterpret_cast<std::uintptr_t>(&sState);
    return static_cast<std::uint32_t>(ReadCycleCounter() + (address >> 4));
}

std::uint32_t RandomGenerator::Draw()
{
    std::uint32_t state = sState.load(std::memory_order_relaxed);
    std::uint32_t next = Next(state);
    // A failed exchange reloads `state`, so the next value has to be worked out again before the
    // retry.
    while (!sState.compare_exchange_weak(state, next, std::memory_order_relaxed))
        next = Next(state);
    return next;
}

float RandomGenerator::UnitOf(std::uint32_t state)
{
    return static_cast<float>(state >> 8) * 0x1p-24f;
}

float RandomGenerator::DrawUnit()
{
    return UnitOf(Draw());
}

double RandomGenerator::DrawSigned()
{
    return static_cast<double>(static_cast<std::int32_t>(Draw())) * 0x1p-31;
}

int RandomGenerator::PickIndex(float u, int count)
{
    if (count < 2)
        return 0;
    // With four candidates u = 0.5 gives 0.5 * 3 + 0.5 = 2. The cap below matters for very large
    // counts, where the float arithmetic can round up to `count`.
    const int index = static_cast<int>(std::fmaf(u, static_cast<float>(count - 1), 0.5f));
    return index < count ? index : count - 1;
}

int RandomGenerator::Pick(int count)
{
    return PickIndex(DrawUnit(), count);
}

std::uint32_t RandomGenerator::GetState()
{
    return sState.load(std::memory_order_relaxed);
}

void RandomGenerator::SetState(std::uint32_t state)
{
    sState.store(state, std::memory_order_relaxed);
}

} // namespace Quorvane::CommonProduct
