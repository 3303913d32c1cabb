#include "Engine/AudioThreadManager.h"

#include <gtest/gtest.h>

#include <array>

namespace Quorvane {
namespace {

TEST(AudioThreadManagerTest, RealtimeWorkersRunFifoBelowMainAudioWithACoreEachWhereThereAreEnough)
{
    using Cores = std::array<int, AudioThreadManager::kWorkerThreadCount>;
    struct Case {
        int cpus;
        Cores cores;
    };
    const Case cases[] = {
        {1, {-1, -1, -1, -1}},
        {2, {-1, -1, -1, -1}},
        {3, {-1, -1, -1, -1}},
        // The instrument: the mixer runs after the synthesis threads and may
        // take any of their cores.
        {4, {1, 2, 3, -1}},
        {5, {1, 2, 3, 4}},
        {8, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        const AudioThreadManager::Options options = AudioThreadManager::Options::ForRealtime(c.cpus, 9);
        EXPECT_EQ(options.policy, 4) << c.cpus;
        EXPECT_EQ(options.priority, 8) << c.cpus;
        EXPECT_EQ(options.cores, c.cores) << c.cpus;
    }
    // Tests and benchmarks keep normal scheduling on any core.
    const AudioThreadManager::Options plain;
    EXPECT_EQ(plain.policy, 2);
    EXPECT_EQ(plain.cores, (Cores{-1, -1, -1, -1}));
}

} // namespace
} // namespace Quorvane
