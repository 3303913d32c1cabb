// Effect slots run by the engine's block schedule through the unpaced
// driver: the sub-rate pass computes the effect's block through the mixer
// stage's hook, the "Mixer" thread runs the slot on a sine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "Engine/EngineStages.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LargestStep.h"
#include "TestSupport/LockCounter.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace {

using Testing::AllocationCounter;
using Testing::LockCounter;
using Testing::TestGainAlgorithm;
using Testing::TestGainEffect;

constexpr int kFrames = 64;
constexpr float kPi = 3.14159265f;

// The mixer stage of the test: in the sub-rate pass it lets the effect slots
// reset their phases and, when slot `slot`'s phase is current, lets the
// effect compute its block (the insert slot's work); on the mixer thread it
// runs the slot on a 1 kHz sine and captures the result; at the end of the
// period it clears the current phase byte.
class SlotStage : public MixerStage {
public:
    SlotStage(EffectSlotManager& slots, int slot, std::size_t capturePeriods) : mSlots(slots), mSlot(slot)
    {
        capture.reserve(capturePeriods * kFrames * 2);
        input.reserve(capturePeriods * kFrames * 2);
    }

    void ProcessMixerSubRate() override
    {
        mSlots.ProcessMixerSubRate();
        if (effect != nullptr && mSlots.IsSlotPhaseCurrent(mSlot))
            effect->ComputeBlock(nullptr, mSlots.GetBlock(mSlot), mSlots.GetFader(mSlot), true);
    }
    void PrepareBlock(const float*, float* output) override { mOutput = output; }
    void ProcessBlock() override
    {
        if (!mMarked) {
            AllocationCounter::MarkCurrentThread(true);
            mMarked = true;
        }
        alignas(16) float in[kFrames * 2];
        for (int k = 0; k < kFrames; ++k) {
            in[2 * k] = 0.5f * std::sin(2.0f * kPi * 1000.0f * static_cast<float>(mFrame) / 48000.0f);
            in[2 * k + 1] = in[2 * k];
            mFrame = (mFrame + 1) % 48;
        }
        mSlots.ProcessSlot(mSlot, in, mOutput);
        if (capture.size() + kFrames * 2 <= capture.capacity()) {
            capture.insert(capture.end(), mOutput, mOutput + kFrames * 2);
            input.insert(input.end(), in, in + kFrames * 2);
        }
    }
    void EndPeriod() override { mSlots.EndPeriod(); }

    TestGainEffect* effect = nullptr;
    std::vector<float> capture;
    std::vector<float> input;

private:
    EffectSlotManager& mSlots;
    const int mSlot;
    float* mOutput = nullptr;
    int mFrame = 0;
    bool mMarked = false;
};

using Testing::LargestStep;

TEST(EffectSlotEngineRunTest, SwitchesInOutAndToAnotherTypeWithoutClicksOrAllocation)
{
    Context context;
    Context::ScopedInstall install(&context);
    EffectSlotManager& slots = EffectSlotManager::Install(context);
    EffectAlgorithmManager& algorithms = *EffectAlgorithmManager::Find(context);
    algorithms.Register(std::make_unique<TestGainAlgorithm>(10, "Gain A"), false);
    algorithms.Register(std::make_unique<TestGainAlgorithm>(11, "Gain B"), false);

    const int slot = slots.GetAllocator().Allocate();
    ASSERT_EQ(slot, 0);
    // Only the phase reset of the first pass lets the slot compute.
    slots.SetPhase(slot, 9);
    slots.SetCurrentPhase(4);
    EffectSlotBlock& block = slots.GetBlock(slot);
    block.header.soundingIndex = 0;
    slots.GetFader(slot).StartUse(block);

    auto gainA = std::unique_ptr<TestGainEffect>(
        static_cast<TestGainEffect*>(algorithms.GetAlgorithm(1).CreateEffect({}).release()));
    auto gainB = std::unique_ptr<TestGainEffect>(
        static_cast<TestGainEffect*>(algorithms.GetAlgorithm(2).CreateEffect({}).release()));
    gainB->gain = 2.0f;

    SlotStage stage(slots, slot, 600);
    stage.effect = gainA.get();
    EngineBlockSchedule schedule(context);
    schedule.SetStages(EngineStages{nullptr, nullptr, &stage, nullptr});
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());
    AllocationCounter::MarkCurrentThread(true);
    driver.RunPeriods(1);
    AllocationCounter::ResetMarkedThreadsCount();
    LockCounter::Reset();
    AllocationCounter::SetCountingMarkedThreads(true);

    const EffectSlotFader& fader = slots.GetFader(slot);
    auto lastBlockIs = [&](float gain) {
        const std::size_t start = stage.capture.size() - kFrames * 2;
        for (std::size_t i = start; i < stage.capture.size(); ++i) {
            if (stage.capture[i] != stage.input[i] * gain)
                return false;
        }
        return true;
    };

    driver.RunPeriods(99);
    EXPECT_STREQ(fader.GetStateName(), "On");
    EXPECT_EQ(fader.GetAlgorithmIndex(), 1);
    EXPECT_EQ(gainA->computeCount, 99);  // not in the first period: its phase was not current
    EXPECT_EQ(slots.GetCurrentPhase(), 0);
    EXPECT_TRUE(lastBlockIs(0.5f));

    stage.effect = gainB.get();
    driver.RunPeriods(200);
    EXPECT_STREQ(fader.GetStateName(), "On");
    EXPECT_EQ(fader.GetAlgorithmIndex(), 2);
    EXPECT_TRUE(lastBlockIs(2.0f));

    // A control-side edit: the test thread runs the main audio thread's
    // work only inside RunPeriods.
    AllocationCounter::MarkCurrentThread(false);
    gainB->GetEnableParameter().SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    AllocationCounter::MarkCurrentThread(true);
    driver.RunPeriods(200);
    EXPECT_STREQ(fader.GetStateName(), "Off");
    EXPECT_TRUE(lastBlockIs(1.0f));
    EXPECT_EQ(fader.GetAcknowledgedGeneration(), block.header.generation);

    AllocationCounter::SetCountingMarkedThreads(false);
    AllocationCounter::MarkCurrentThread(false);
    driver.Stop();
    schedule.SetStages(EngineStages{});
    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(LockCounter::GetMarkedThreadsBlockingLocks(), 0u);

    // No click: no step larger than the loudest signal's own (the sine at
    // gain 2).
    std::vector<float> loudest(stage.input.size());
    for (std::size_t i = 0; i < loudest.size(); ++i)
        loudest[i] = stage.input[i] * 2.0f;
    EXPECT_LE(LargestStep(stage.capture), LargestStep(loudest) * 1.0001f);
}

} // namespace
} // namespace Quorvane
