// Insert-effect slots run by the engine's block schedule through the unpaced
// driver, on a "Main Audio" thread of the test's own, while the test thread
// acts as a control thread: it holds the fixed-cost mutex for many periods
// while activations and releases wait, and changes effect types while the
// slots sound. The audio threads must allocate nothing and never wait for a
// lock; the chain of slots must not click.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "Engine/EngineStages.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Fx/FixedCostFreer.h"
#include "SubRate/Fx/InsertEffectSlotOwner.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LargestStep.h"
#include "TestSupport/LockCounter.h"
#include "core/SubRate/Fx/FixedCostMutexHolder.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace {

using Testing::AllocationCounter;
using Testing::LockCounter;
using Testing::MutexHolder;
using Testing::TestGainAlgorithm;

constexpr int kFrames = 64;
constexpr int kInserts = 4;
constexpr float kPi = 3.14159265f;

class Owner : public InsertEffectSlotOwner, public FixedCostFreer {
public:
    std::intptr_t GetOwnerContextValue() const override { return 1; }
    std::intptr_t GetContainerInfoValue() const override { return 2; }
    bool ReportsFailureToTrack() const override { return false; }
    bool ReportToTrack(const char*) override { return false; }
    FixedCostFreer* GetFixedCostFreer() override { return this; }
    void FreeFixedCost(int) override {}
};

// The mixer stage of the test: the sub-rate pass runs the insert slots'
// activation and block computation (taking requests the control side posts
// as flags), the "Mixer" thread runs the slots they hold in series on a sine.
// What the control side checks is published through atomics at the end of
// each sub-rate pass.
class InsertChainStage : public MixerStage {
public:
    InsertChainStage(EffectSlotManager& slots, std::array<DynamicInsertEffect*, kInserts> inserts,
                     std::size_t capturePeriods)
        : mSlots(slots), mInserts(inserts)
    {
        capture.reserve(capturePeriods * kFrames * 2);
    }

    void ProcessMixerSubRate() override
    {
        AllocationCounter::MarkCurrentThread(true);
        mSlots.ProcessMixerSubRate();
        if (requestActivation.exchange(false)) {
            for (DynamicInsertEffect* insert : mInserts)
                insert->RequestActivation(0);
        }
        if (requestDeactivation.exchange(false)) {
            for (DynamicInsertEffect* insert : mInserts)
                insert->Deactivate();
            // A deactivated group drops out of its chain at once: its track
            // has gone silent by then, so the capture ends here.
            mCapturing = false;
        }
        int holding = 0;
        int on = 0;
        for (int i = 0; i < kInserts; ++i) {
            mHeld[i] = mInserts[i]->ComputeSubrate(nullptr);
            if (mHeld[i] != DynamicInsertEffect::kNoEffectSlot) {
                ++holding;
                if (mSlots.GetFader(mHeld[i]).GetStateName() == std::string_view("On"))
                    ++on;
            }
        }
        slotsHeld.store(holding);
        slotsOn.store(on);
        periods.fetch_add(1);
    }
    void PrepareBlock(const float*, float* output) override
    {
        AllocationCounter::MarkCurrentThread(true);
        mOutput = output;
    }
    void ProcessBlock() override
    {
        AllocationCounter::MarkCurrentThread(true);
        alignas(16) float buffers[2][kFrames * 2];
        for (int k = 0; k < kFrames; ++k) {
            buffers[0][2 * k] = 0.5f * std::sin(2.0f * kPi * 1000.0f * static_cast<float>(mFrame) / 48000.0f);
            buffers[0][2 * k + 1] = buffers[0][2 * k];
            mFrame = (mFrame + 1) % 48;
        }
        int current = 0;
        for (int i = 0; i < kInserts; ++i) {
            if (mHeld[i] == DynamicInsertEffect::kNoEffectSlot)
                continue;
            mSlots.ProcessSlot(mHeld[i], buffers[current], buffers[1 - current]);
            current = 1 - current;
        }
        std::copy(buffers[current], buffers[current] + kFrames * 2, mOutput);
        if (mCapturing && capture.size() + kFrames * 2 <= capture.capacity())
            capture.insert(capture.end(), mOutput, mOutput + kFrames * 2);
    }
    void EndPeriod() override { mSlots.EndPeriod(); }

    std::atomic<bool> requestActivation{false};
    std::atomic<bool> requestDeactivation{false};
    std::atomic<int> slotsHeld{0};
    std::atomic<int> slotsOn{0};
    std::atomic<std::uint64_t> periods{0};
    std::vector<float> capture;

private:
    EffectSlotManager& mSlots;
    const std::array<DynamicInsertEffect*, kInserts> mInserts;
    std::array<int, kInserts> mHeld{};
    float* mOutput = nullptr;
    int mFrame = 0;
    bool mCapturing = true;  // sub-rate pass writes, the mixer thread reads after it
};

using Testing::LargestStep;

TEST(InsertEffectEngineRunTest, HeldCostMutexTypeChangesAndReleasesNeverBlockTheAudioThreads)
{
    Context context;
    Context::ScopedInstall install(&context);
    EffectAlgorithmManager& algorithms = EffectAlgorithmManager::Install(context);
    EffectSlotManager& slots = EffectSlotManager::Install(context);
    // Test gains (halving); the delay type asks for its memory to be
    // cleared.
    algorithms.Register(std::make_unique<TestGainAlgorithm>(10, "Gain A"), false);
    algorithms.Register(std::make_unique<TestGainAlgorithm>(11, "Gain B"), false);
    algorithms.Register(std::make_unique<TestGainAlgorithm>(12, "Delay", "Test", 65536, true), false);
    const int gainA = algorithms.FindIndexOfType(10);
    const int gainB = algorithms.FindIndexOfType(11);
    const int delay = algorithms.FindIndexOfType(12);
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 100000);
    }

    Owner owner;
    std::array<std::unique_ptr<DynamicInsertEffect>, kInserts> owned;
    std::array<DynamicInsertEffect*, kInserts> inserts{};
    const int types[kInserts] = {gainA, gainB, delay, gainA};
    for (int i = 0; i < kInserts; ++i) {
        owned[i] = std::make_unique<DynamicInsertEffect>("Insert", &owner, i);
        owned[i]->GetTypeParameter().SetValue(ParameterValue(std::int32_t{types[i]}), Object::DIRECT);
        inserts[i] = owned[i].get();
    }

    InsertChainStage stage(slots, inserts, 4000);
    EngineBlockSchedule schedule(context);
    schedule.SetStages(EngineStages{nullptr, nullptr, &stage, nullptr});
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());

    std::atomic<bool> stop{false};
    std::thread mainAudio([&] {
        Context::ScopedInstall audioInstall(&context);
        while (!stop.load())
            driver.RunPeriods(1);
    });
    auto waitPeriods = [&](std::uint64_t count) {
        const std::uint64_t until = stage.periods.load() + count;
        while (stage.periods.load() < until)
            std::this_thread::yield();
    };
    waitPeriods(2);
    AllocationCounter::ResetMarkedThreadsCount();
    LockCounter::Reset();
    AllocationCounter::SetCountingMarkedThreads(true);

    {
        MutexHolder holder;
        stage.requestActivation = true;
        waitPeriods(100);
        EXPECT_EQ(stage.slotsHeld.load(), 0) << "a slot was taken while the cost mutex was held";
    }
    waitPeriods(200);
    EXPECT_EQ(stage.slotsHeld.load(), kInserts);
    EXPECT_EQ(stage.slotsOn.load(), kInserts);

    // Type changes while sounding: the old effect fades out, the new one in.
    inserts[0]->GetTypeParameter().SetValue(ParameterValue(std::int32_t{delay}), Object::DIRECT);
    inserts[2]->GetTypeParameter().SetValue(ParameterValue(std::int32_t{gainB}), Object::DIRECT);
    waitPeriods(300);
    EXPECT_EQ(stage.slotsOn.load(), kInserts);

    {
        MutexHolder holder;
        stage.requestDeactivation = true;
        waitPeriods(100);
    }
    waitPeriods(100);
    EXPECT_EQ(stage.slotsHeld.load(), 0);

    AllocationCounter::SetCountingMarkedThreads(false);
    stop = true;
    mainAudio.join();
    driver.Stop();
    schedule.SetStages(EngineStages{});

    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
    EXPECT_GT(LockCounter::GetMarkedThreadsTryLocks(), 0u);  // the sub-rate side did try
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        const SystemCost::Budget budget = context.GetSystemCost().GetBudget(FixedCostKind::MIXER);
        EXPECT_EQ(budget.committed, 0u);
        EXPECT_EQ(budget.reserved, 0u);
    }
    EXPECT_EQ(slots.GetAllocator().GetUsedCount(), 0);

    // No click from activation to deactivation: the slots only attenuate and
    // fade, so no step may exceed the input sine's own largest
    // (0.5 x 2 x sin(pi / 48)).
    ASSERT_FALSE(stage.capture.empty());
    EXPECT_LE(LargestStep(stage.capture), 0.5f * 2.0f * std::sin(kPi / 48.0f) * 1.001f);
}

} // namespace
} // namespace Quorvane
