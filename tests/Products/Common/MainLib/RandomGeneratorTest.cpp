/*
 * Checks the shared random generator number by number against a congruential rule that the tests
 * compute on their own. Tests seed the generator through SetState, draw, and compare with
 * Following(). Where a case needs a particular drawn value, Preceding() runs the rule backwards to
 * find the seed. The state is reached through static calls and so is common to all tests, which is
 * why the fixture saves and restores it.
 */
#include "Products/Common/MainLib/RandomGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace Quorvane::CommonProduct {
namespace {

// The generator's rule written out: s * 196314165 + 907633515 modulo 2^32.
std::uint32_t Following(std::uint32_t state)
{
    // The product of a 32-bit state and the multiplier stays below 2^60, so the 64-bit sum cannot
    // overflow before the mask cuts it to 32 bits.
    return static_cast<std::uint32_t>((std::uint64_t{state} * 196314165u + 907633515u) & 0xFFFFFFFFu);
}

// The state whose follower is `state` (the multiplier is odd, so it has an
// inverse modulo 2^32).
std::uint32_t Preceding(std::uint32_t state)
{
    // An odd number is its own inverse modulo 8, so this start value already has three correct low
    // bits.
    std::uint32_t inverse = 196314165u;
    // Each round doubles the number of correct low bits (3, 6, 12, 24, 48), so five rounds more
    // than cover 32 bits.
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - 196314165u * inverse;
    // Undoes the two steps in reverse order: first the addend, then the multiplier. Unsigned
    // wrap-around makes the subtraction right for states below the addend too.
    return (state - 907633515u) * inverse;
}

class RandomGeneratorTest : public testing::Test {
protected:
    void SetUp() override { mSaved = RandomGenerator::GetState(); }
    void TearDown() override { RandomGenerator::SetState(mSaved); }

private:
    std::uint32_t mSaved = 0;
};

TEST_F(RandomGeneratorTest, DrawsFollowTheCongruentialRuleFromASetState)
{
    for (std::uint32_t start : {0u, 1u, 0x12345678u, 0xFFFFFFFFu}) {
        RandomGenerator::SetState(start);
        std::uint32_t expected = start;
        // Eight draws in a row show that each result is also the state the next draw starts from.
        for (int i = 0; i < 8; ++i) {
            expected = Following(expected);
            EXPECT_EQ(RandomGenerator::Draw(), expected) << start << " draw " << i;
        }
        EXPECT_EQ(RandomGenerator::GetState(), expected);
    }
}

TEST_F(RandomGeneratorTest, UnitValuesLieInTheHalfOpenInterval)
{
    struct Case {
        std::uint32_t state;
        float unit;
    };
    // The low eight bits do not count: 0xFF gives 0, and 0xFFFFFFFF gives 16777215 / 16777216,
    // which a float holds exactly and which stays below 1.
    for (const Case& c : {Case{0u, 0.0f}, Case{0x80000000u, 0.5f}, Case{0x40000000u, 0.25f},
             Case{0xFFFFFFFFu, 1.0f - 0x1p-24f}, Case{0x000000FFu, 0.0f}}) {
        EXPECT_EQ(RandomGenerator::UnitOf(c.state), c.unit) << c.state;
    }
    RandomGenerator::SetState(0x2468ACEu);
    EXPECT_EQ(RandomGenerator::DrawUnit(), RandomGenerator::UnitOf(Following(0x2468ACEu)));
}

TEST_F(RandomGeneratorTest, SignedDrawsReadTheStateAsASignedNumber)
{
    // A draw advances the state first and returns the new one, so the seed has to be the
    // predecessor of the wanted value.
    RandomGenerator::SetState(Preceding(0x80000000u));
    EXPECT_EQ(RandomGenerator::DrawSigned(), -1.0);
    const std::uint32_t next = Following(0x80000000u);
    EXPECT_EQ(RandomGenerator::DrawSigned(), static_cast<double>(static_cast<std::int32_t>(next)) / 2147483648.0);
    RandomGenerator::SetState(Preceding(0x7FFFFFFFu));
    // 2147483647 / 2147483648 is below 1 in a double but would round up to 1 in a float.
    EXPECT_LT(RandomGenerator::DrawSigned(), 1.0);
}

TEST_F(RandomGeneratorTest, PickRoundsTheUnitValueScaledToTheLastIndex)
{
    struct Case {
        float unit;
        int count;
        int index;
    };
    // The expected index is unit * (count - 1) + 0.5, cut to an integer: 0.2499 of 3 gives 0.9998,
    // so 0, while 0.25 gives 1.0, so 1. A count of 0 still yields index 0, so callers must rule
    // out an empty list themselves.
    for (const Case& c : {Case{0.0f, 3, 0}, Case{0.2499f, 3, 0}, Case{0.25f, 3, 1}, Case{0.7499f, 3, 1},
             Case{0.75f, 3, 2}, Case{0.9999f, 3, 2}, Case{0.5f, 2, 1}, Case{0.4999f, 2, 0}, Case{0.9f, 1, 0},
             Case{0.9f, 0, 0}, Case{0.9999999f, 36, 35}}) {
        EXPECT_EQ(RandomGenerator::PickIndex(c.unit, c.count), c.index) << c.unit << " of " << c.count;
    }
}

TEST_F(RandomGeneratorTest, TheFirstAndLastCandidatesAreHalfAsLikely)
{
    // Evenly spread unit values: the ends get half the share of the others.
    constexpr int kCount = 5;
    constexpr int kSteps = 1 << 16;
    std::vector<int> hits(kCount, 0);
    for (int i = 0; i < kSteps; ++i)
        ++hits[static_cast<std::size_t>(RandomGenerator::PickIndex(static_cast<float>(i) / kSteps, kCount))];
    // With five candidates an inner one covers a quarter of the unit interval, 16384 of 65536
    // steps. Index 0 covers units below 0.125 and index 4 those from 0.875 on, 8192 steps each.
    const double inner = kSteps / (kCount - 1.0);
    for (int i = 1; i < kCount - 1; ++i)
        EXPECT_NEAR(hits[static_cast<std::size_t>(i)], inner, 2.0) << i;
    EXPECT_NEAR(hits[0], inner / 2, 2.0);
    EXPECT_NEAR(hits[kCount - 1], inner / 2, 2.0);
}

TEST_F(RandomGeneratorTest, ConcurrentDrawsShareOutTheSequenceWithoutLosingOrRepeatingAState)
{
    constexpr int kThreads = 4;
    constexpr int kDraws = 20000;
    constexpr std::uint32_t kStart = 0xC0FFEEu;
    RandomGenerator::SetState(kStart);
    // Sized before the threads start, so each thread appends to its own list and the outer vector
    // never moves.
    std::vector<std::vector<std::uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            drawn[static_cast<std::size_t>(t)].reserve(kDraws);
            for (int i = 0; i < kDraws; ++i)
                drawn[static_cast<std::size_t>(t)].push_back(RandomGenerator::Draw());
        });
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::uint32_t> all;
    for (const auto& list : drawn)
        all.insert(all.end(), list.begin(), list.end());
    std::vector<std::uint32_t> expected;
    std::uint32_t state = kStart;
    for (int i = 0; i < kThreads * kDraws; ++i)
        expected.push_back(state = Following(state));
    // The scheduler decides which thread gets which state, so only the sorted collections can be
    // compared. The rule has the full period of 2^32, so 80000 draws hold no repeat, and a lost or
    // doubled update would show as a difference.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
    EXPECT_EQ(RandomGenerator::GetState(), state);
}

} // namespace
} // namespace Quorvane::CommonProduct
