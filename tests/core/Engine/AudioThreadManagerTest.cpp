/*
 * Runs audio blocks through a manager of worker threads and records what it calls on a work
 * object. A counting object shows that a block finishes each synthesis phase of each list before
 * its one mixer run, and an ordered record shows that on a single core the calling thread does all
 * of it. Blocks run only between Start and Stop, and announcing one with PrepareBlock is optional.
 * The first test looks at the scheduling options alone.
 */
#include "Engine/AudioThreadManager.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <sched.h>

#include "Engine/Context/Context.h"

namespace Quorvane {
namespace {

TEST(AudioThreadManagerTest, RealtimeWorkersRunFifoBelowMainAudioWithACoreEachWhereThereAreEnough)
{
    using Cores = std::array<int, AudioThreadManager::kWorkerThreadCount>;
    struct Case {
        int cpus;
        Cores cores;
    };
    // -1 means no core of its own. Up to three CPUs nothing is pinned; from four on the workers
    // take cores from 1 upwards, core 0 is left out, and the last worker gets its own core only
    // from five CPUs.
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
        // One below the 9 that was passed in.
        EXPECT_EQ(options.priority, 8) << c.cpus;
        EXPECT_EQ(options.cores, c.cores) << c.cpus;
    }
    // Tests and benchmarks keep normal scheduling on any core.
    const AudioThreadManager::Options plain;
    EXPECT_EQ(plain.policy, 2);
    EXPECT_EQ(plain.cores, (Cores{-1, -1, -1, -1}));
}

// Counts what each block ran; the mixer checks that every list finished
// every phase of the block before it.
class CountingWork : public AudioThreadWork {
public:
    void RunSynthesisPhase(int phase, int list) override
    {
        // There is one counter for each pair of phase and list, laid out phase by phase.
        runs[static_cast<std::size_t>(phase * AudioThreadManager::kSynthesisThreadCount + list)].fetch_add(1);
    }
    void RunMixer() override
    {
        // The number of the block being mixed, counted from 1. Each counter must equal it: a lower
        // one means a phase that hasn't finished, a higher one a phase that ran twice or too
        // early.
        const std::uint32_t block = mixerRuns.load() + 1;
        for (const auto& count : runs)
            if (count.load() != block)
                complete = false;
        mixerRuns.store(block);
    }

    std::array<std::atomic<std::uint32_t>,
               AudioThreadManager::kSynthesisPhaseCount * AudioThreadManager::kSynthesisThreadCount>
        runs{};
    std::atomic<std::uint32_t> mixerRuns{0};
    std::atomic<bool> complete{true};
};

TEST(AudioThreadManagerTest, EveryBlockRunsEachPhaseOfEachListOnceBeforeTheMixerWithOrWithoutPrepareBlock)
{
    Context context;
    CountingWork work;
    AudioThreadManager threads(context, work);
    constexpr std::uint32_t kBlocks = 300;
    // The second round starts the same manager again. The counters in work carry on, so "before"
    // is 300 then, while the manager's own block count begins anew.
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(threads.Start());
        const std::uint32_t before = work.mixerRuns.load();
        for (std::uint32_t block = 0; block < kBlocks; ++block) {
            // Announced blocks, unannounced ones and blocks announced twice.
            if (block % 3 != 0)
                threads.PrepareBlock();
            if (block % 3 == 2)
                threads.PrepareBlock();
            threads.RunBlock();
            // Checked right after RunBlock returns, so the call must not come back before the
            // mixer is done.
            ASSERT_EQ(work.mixerRuns.load(), before + block + 1) << "start " << start << " block " << block;
        }
        EXPECT_EQ(threads.GetBlocksRun(), kBlocks);
        threads.Stop();
    }
    EXPECT_TRUE(work.complete.load());
    for (const auto& count : work.runs)
        EXPECT_EQ(count.load(), 2 * kBlocks);
    // Stopped: nothing runs.
    threads.PrepareBlock();
    threads.RunBlock();
    EXPECT_EQ(work.mixerRuns.load(), 2 * kBlocks);
}


// Records, in order, which step of the block ran on which thread.
class OrderWork : public AudioThreadWork {
public:
    struct Step {
        int phase;  // kSynthesisPhaseCount: the mixer
        int list;
        std::thread::id thread;
    };
    // No lock guards the vector, so this recorder suits only runs in which a single thread
    // executes all steps.
    void RunSynthesisPhase(int phase, int list) override { steps.push_back({phase, list, std::this_thread::get_id()}); }
    void RunMixer() override
    {
        steps.push_back({AudioThreadManager::kSynthesisPhaseCount, 0, std::this_thread::get_id()});
    }
    std::vector<Step> steps;
};

TEST(AudioThreadManagerTest, OnOneCoreTheCallerRunsTheBlockInTheThreadsOrder)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // The CPU this thread is running on is one it is allowed to use, which a fixed number might
    // not be.
    CPU_SET(sched_getcpu(), &one);
    // Has to come before the manager starts, because new threads inherit the affinity of the
    // thread that creates them.
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    {
        Context context;
        OrderWork work;
        work.steps.reserve(64);
        AudioThreadManager threads(context, work);
        ASSERT_TRUE(threads.Start());
        threads.PrepareBlock();
        threads.RunBlock();
        threads.RunBlock();
        EXPECT_EQ(threads.GetBlocksRun(), 2u);
        threads.Stop();

        // All phases of all lists, plus one step for the mixer.
        constexpr int kSteps = AudioThreadManager::kSynthesisPhaseCount * AudioThreadManager::kSynthesisThreadCount + 1;
        ASSERT_EQ(work.steps.size(), 2u * kSteps);
        for (std::size_t i = 0; i < work.steps.size(); ++i) {
            const int n = static_cast<int>(i) % kSteps;
            const OrderWork::Step& step = work.steps[i];
            // For the mixer n is kSteps - 1, and the division gives kSynthesisPhaseCount, the
            // value that marks the mixer in a Step.
            EXPECT_EQ(step.phase, n / AudioThreadManager::kSynthesisThreadCount) << i;
            if (n + 1 < kSteps) {
                EXPECT_EQ(step.list, n % AudioThreadManager::kSynthesisThreadCount) << i;
            }
            EXPECT_EQ(step.thread, std::this_thread::get_id()) << i;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
}

} // namespace
} // namespace Quorvane
