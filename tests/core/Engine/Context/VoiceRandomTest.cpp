/*
 * Checks VoiceRandom against Expected(), a second statement of its rule, over a long run, and
 * against tabled first steps for two seeds. Both follow the seed as well as the value, since the
 * seed alone carries the sequence from one step to the next.
 */
#include "Engine/Context/VoiceRandom.h"

#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

// The rule restated in 64-bit arithmetic: seed' = (seed * 196314165 +
// 907633515) mod 2^32; seed' * (2^31 + 1) = (seed' << 31) + seed'; the value
// is floor((high 32 bits - 2^30) / 2^14), which is what an arithmetic shift of
// a negative number gives.
struct Step {
    std::uint32_t seed;
    std::int32_t value;
};

Step Expected(std::uint32_t seed)
{
    // Seed 0 gives next = 907633515; the high half of product is 453816757, centred is -619925067,
    // and dividing by 16384 gives -37837.2, so the value is -37838.
    const std::uint64_t next = (std::uint64_t{seed} * 196314165u + 907633515u) % (std::uint64_t{1} << 32);
    const std::uint64_t product = (next << 31) + next;
    const std::int64_t centred = static_cast<std::int64_t>(product >> 32) - (std::int64_t{1} << 30);
    // Integer division cuts towards zero, so the negative side adds 16383 first to round down.
    const std::int64_t quotient = centred >= 0 ? centred / 16384 : -((-centred + 16383) / 16384);
    return {static_cast<std::uint32_t>(next), static_cast<std::int32_t>(quotient)};
}

struct SeedCase {
    std::uint32_t seed;
    Step first[5];
};

class VoiceRandomTest : public testing::TestWithParam<SeedCase> {};

TEST_P(VoiceRandomTest, FirstValuesFromTheSeed)
{
    VoiceRandom random(GetParam().seed);
    // The value comes from the seed after the step, so Next() must come before GetSeed().
    for (const Step& step : GetParam().first) {
        EXPECT_EQ(random.Next(), step.value);
        EXPECT_EQ(random.GetSeed(), step.seed);
    }
}

TEST_P(VoiceRandomTest, LongSequenceFollowsTheRule)
{
    VoiceRandom random(GetParam().seed);
    std::uint32_t seed = GetParam().seed;
    std::int32_t lowest = 0, highest = 0;
    for (int i = 0; i < 100000; ++i) {
        // The expected seed is carried on from Expected(), not read back from random, so an error
        // cannot hide by feeding both sides.
        const Step step = Expected(seed);
        seed = step.seed;
        const std::int32_t value = random.Next();
        ASSERT_EQ(value, step.value) << "step " << i;
        ASSERT_EQ(random.GetSeed(), step.seed);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_GE(lowest, -65536);
    EXPECT_LE(highest, 65536);
    EXPECT_LT(lowest, -60000);  // the values spread over the whole range
    EXPECT_GT(highest, 60000);
}

// Values worked out by hand from the rule.
INSTANTIATE_TEST_SUITE_P(Seeds, VoiceRandomTest,
                         testing::Values(SeedCase{0u,
                                                  {{907633515u, -37838},
                                                   {2641306770u, 15070},
                                                   {4111285669u, 59930},
                                                   {4143921812u, 60926},
                                                   {1151390735u, -30399}}},
                                         SeedCase{1u,
                                                  {{1103947680u, -31847},
                                                   {1372837771u, -23641},
                                                   {290041650u, -56685},
                                                   {1856401605u, -8884},
                                                   {1098076212u, -32026}}}));

TEST(VoiceRandomValueTest, ExtremesOfTheSeed)
{
    EXPECT_EQ(VoiceRandom::ValueOf(0), -65536);       // (0 - 2^30) >> 14
    // The added seed' matters here: (2^32 - 1) << 31 alone has 2^31 - 1 as its high half and would
    // give 65535.
    EXPECT_EQ(VoiceRandom::ValueOf(0xffffffffu), 65536);  // high = 2^31
}

} // namespace
} // namespace Quorvane
