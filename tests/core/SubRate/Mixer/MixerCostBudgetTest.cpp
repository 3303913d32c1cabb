/*
 * Checks the rule that sizes the mixer's fixed-cost budget: three quarters of one core's cycles,
 * but at least the cost of the largest effect. The first test sets both inputs by hand and applies
 * the rule to a SystemCost; the second derives the floor from the registered algorithms.
 */
#include "SubRate/Mixer/MixerCostBudget.h"

#include <memory>

#include <gtest/gtest.h>

#include "../Fx/FxTestEffects.h"
#include "Engine/Context/SystemCost.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"

namespace Quorvane {
namespace {

TEST(MixerCostBudgetTest, ThreeQuartersOfOneCoreWithTheLargestEffectAsFloor)
{
    struct Case {
        std::uint32_t cycleBudgetPerCore;
        std::uint32_t largestEffectCost;
        std::uint64_t expected;
    };
    // 40001 * 3 / 4 is 30000.75 and becomes 30000; a core of 1000 would give 750, so the floor of
    // 5000 wins.
    const Case cases[] = {
        {40000, 1000, 30000},  // a measured core: its share
        {40001, 1000, 30000},  // rounded down
        {1000, 5000, 5000},    // a slow or unmeasured core still fits one effect
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        MixerCostBudget rule;
        rule.cycleBudgetPerCore = c.cycleBudgetPerCore;
        rule.largestEffectCost = c.largestEffectCost;
        SystemCost cost;
        EXPECT_EQ(rule.Apply(cost), c.expected) << c.cycleBudgetPerCore << " " << c.largestEffectCost;
        EXPECT_EQ(cost.GetBudget(FixedCostKind::MIXER).size, c.expected);
        EXPECT_EQ(cost.GetBudget(FixedCostKind::SYNTHESIS).size, 0u);
    }
}

TEST(MixerCostBudgetTest, TheFloorIsTheLargestRegisteredAlgorithmCost)
{
    EffectAlgorithmManager algorithms;
    // The bypass alone costs nothing.
    EXPECT_EQ(MixerCostBudget::For(algorithms, 0).largestEffectCost, 0u);
    algorithms.Register(std::make_unique<Testing::TestGainAlgorithm>(7), false);
    const MixerCostBudget rule = MixerCostBudget::For(algorithms, 800);
    EXPECT_EQ(rule.largestEffectCost, 1000u);
    // Three quarters of 800 is 600, below the gain's cost of 1000.
    EXPECT_EQ(rule.Compute(), 1000u);
    EXPECT_EQ(MixerCostBudget::For(algorithms, 80000).Compute(), 60000u);
}

} // namespace
} // namespace Quorvane
