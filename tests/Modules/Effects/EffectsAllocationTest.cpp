// Every effect unit running in insert slots driven by the engine's block
// schedule through the unpaced driver, on a "Main Audio" thread of the
// test's own, while the test thread acts as a control thread: it switches
// the slots from effect to effect and off while they sound on a sine, after
// holding the fixed-cost mutex while their activation waits. Through the real
// slot faders and runner: the audio threads must allocate nothing and never
// wait for a lock, and the chain's output stays finite.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "Engine/EngineStages.h"
#include "MIDI/MidiSyncManager.h"
#include "Modules/Effects/BlackChorus/EffectAlgorithmBlackChorus.h"
#include "Modules/Effects/Chorus/EffectAlgorithmChorus.h"
#include "Modules/Effects/Compressor/EffectAlgorithmCompressor.h"
#include "Modules/Effects/Decimator/EffectAlgorithmDecimator.h"
#include "Modules/Effects/DravnikEnsemble/EffectAlgorithmDravnikEnsemble.h"
#include "Modules/Effects/EPChorus/EffectAlgorithmEPChorus.h"
#include "Modules/Effects/EarlyReflections/EffectAlgorithmEarlyReflections.h"
#include "Modules/Effects/GraphicEQ/EffectAlgorithmGraphicEQ.h"
#include "Modules/Effects/GuitarAmp/EffectAlgorithmGuitarAmp.h"
#include "Modules/Effects/HarmonicChorus/EffectAlgorithmHarmonicChorus.h"
#include "Modules/Effects/LCRDelay/EffectAlgorithmLCRDelay.h"
#include "Modules/Effects/MasteringLimiter/EffectAlgorithmMasteringLimiter.h"
#include "Modules/Effects/OrangeBlackPhase/EffectAlgorithmOrangeBlackPhase.h"
#include "Modules/Effects/ParametricEQ/EffectAlgorithmParametricEQ.h"
#include "Modules/Effects/Phaser/EffectAlgorithmPhaser.h"
#include "Modules/Effects/QelWah/EffectAlgorithmQelWah.h"
#include "Modules/Effects/RB7VibratoChorus/EffectAlgorithmRB7VibratoChorus.h"
#include "Modules/Effects/RedCompressor/EffectAlgorithmRedCompressor.h"
#include "Modules/Effects/ReverseDelay/EffectAlgorithmReverseDelay.h"
#include "Modules/Effects/RingModulator/EffectAlgorithmRingModulator.h"
#include "Modules/Effects/SmallPhase/EffectAlgorithmSmallPhase.h"
#include "Modules/Effects/StereoCrossDelay/EffectAlgorithmStereoCrossDelay.h"
#include "Modules/Effects/TalkingModulator/EffectAlgorithmTalkingModulator.h"
#include "Modules/Effects/TapeEcho/EffectAlgorithmTapeEcho.h"
#include "Modules/Effects/Tremolo/EffectAlgorithmTremolo.h"
#include "Modules/Effects/Umbrel/EffectAlgorithmUmbrel.h"
#include "Modules/Effects/VintageChorus/EffectAlgorithmVintageChorus.h"
#include "Modules/Effects/VintageCustomWah/EffectAlgorithmVintageCustomWah.h"
#include "Modules/Effects/VintageFlanger/EffectAlgorithmVintageFlanger.h"
#include "Modules/Effects/WaveShaper/EffectAlgorithmWaveShaper.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Fx/FixedCostFreer.h"
#include "SubRate/Fx/InsertEffectSlotOwner.h"
#include "SubRate/Mixer/Mixer.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LockCounter.h"
#include "core/SubRate/Fx/FixedCostMutexHolder.h"

namespace Quorvane {
namespace {

using Testing::AllocationCounter;
using Testing::LockCounter;
using Testing::MutexHolder;

constexpr int kFrames = 64;
// Eight insert slots in series: each walks a stretch of the rotation below.
constexpr int kInserts = 8;
constexpr float kPi = 3.14159265f;

// A rack by itself: no performance and no container (effects with side-chain
// selectors build them unattached), frees nothing, reports nothing.
class Owner : public InsertEffectSlotOwner, public FixedCostFreer {
public:
    std::intptr_t GetOwnerContextValue() const override { return 0; }
    std::intptr_t GetContainerInfoValue() const override { return 0; }
    bool ReportsFailureToTrack() const override { return false; }
    bool ReportToTrack(const char*) override { return false; }
    FixedCostFreer* GetFixedCostFreer() override { return this; }
    void FreeFixedCost(int) override {}
};

// Every effect unit's algorithm, each constructible without arguments.
std::vector<std::unique_ptr<EffectAlgorithmBase>> EveryEffectAlgorithm()
{
    std::vector<std::unique_ptr<EffectAlgorithmBase>> list;
    list.push_back(std::make_unique<EffectAlgorithmChorus>());
    list.push_back(std::make_unique<EffectAlgorithmBlackChorus>());
    list.push_back(std::make_unique<EffectAlgorithmEPChorus>());
    list.push_back(std::make_unique<EffectAlgorithmVintageChorus>());
    list.push_back(std::make_unique<EffectAlgorithmTremolo>());
    list.push_back(std::make_unique<EffectAlgorithmRB7VibratoChorus>());
    list.push_back(std::make_unique<EffectAlgorithmHarmonicChorus>());
    list.push_back(std::make_unique<EffectAlgorithmDravnikEnsemble>());
    list.push_back(std::make_unique<EffectAlgorithmVintageFlanger>());
    list.push_back(std::make_unique<EffectAlgorithmBlackPhase>());
    list.push_back(std::make_unique<EffectAlgorithmOrangePhase>());
    list.push_back(std::make_unique<EffectAlgorithmPhaser>());
    list.push_back(std::make_unique<EffectAlgorithmSmallPhase>());
    list.push_back(std::make_unique<EffectAlgorithmRingModulator>());
    list.push_back(std::make_unique<EffectAlgorithmVintageCustomWah>());
    list.push_back(std::make_unique<EffectAlgorithmQelWah>());
    list.push_back(std::make_unique<EffectAlgorithmTalkingModulator>());
    list.push_back(std::make_unique<EffectAlgorithmCompressor>());
    list.push_back(std::make_unique<EffectAlgorithmRedCompressor>());
    list.push_back(std::make_unique<EffectAlgorithmMasteringLimiter>());
    list.push_back(std::make_unique<EffectAlgorithmDecimator>());
    list.push_back(std::make_unique<EffectAlgorithmWaveShaper>());
    list.push_back(std::make_unique<EffectAlgorithmGuitarAmp>());
    list.push_back(std::make_unique<EffectAlgorithmGraphicEQ>());
    list.push_back(std::make_unique<EffectAlgorithmParametricEQ>());
    list.push_back(std::make_unique<EffectAlgorithmLCRDelay>());
    list.push_back(std::make_unique<EffectAlgorithmStereoCrossDelay>());
    list.push_back(std::make_unique<EffectAlgorithmReverseDelay>());
    list.push_back(std::make_unique<EffectAlgorithmTapeEcho>());
    list.push_back(std::make_unique<EffectAlgorithmEarlyReflections>());
    list.push_back(std::make_unique<EffectAlgorithmUmbrel>());
    return list;
}

// The mixer stage of the test: the sub-rate pass runs the inserts'
// activation and block computation, the "Mixer" thread runs the slots they
// hold in series on a sine. Each sub-rate pass publishes, per insert, the
// registry index of the algorithm its slot runs fully faded in (-1 while it
// fades, holds none or is off).
class EffectChainStage : public MixerStage {
public:
    EffectChainStage(EffectSlotManager& slots, MidiSyncManager& sync,
                     std::array<DynamicInsertEffect*, kInserts> inserts)
        : mSlots(slots), mSync(sync), mInserts(inserts)
    {
        for (auto& running : runningAlgorithm)
            running.store(-1);
    }

    void ProcessMixerSubRate() override
    {
        AllocationCounter::MarkCurrentThread(true);
        mSync.AdvanceBlock();
        mSlots.ProcessMixerSubRate();
        if (requestActivation.exchange(false)) {
            for (DynamicInsertEffect* insert : mInserts)
                insert->RequestActivation(0);
        }
        if (requestDeactivation.exchange(false)) {
            for (DynamicInsertEffect* insert : mInserts)
                insert->Deactivate();
        }
        for (int i = 0; i < kInserts; ++i) {
            mHeld[i] = mInserts[i]->ComputeSubrate(nullptr);
            int running = -1;
            if (mHeld[i] != DynamicInsertEffect::kNoEffectSlot) {
                const EffectSlotFader& fader = mSlots.GetFader(mHeld[i]);
                if (fader.GetStateName() == std::string_view("On") && fader.GetFade() == 1.0 &&
                    fader.GetDsp() != nullptr)
                    running = fader.GetAlgorithmIndex();
            }
            runningAlgorithm[i].store(running);
        }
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
            buffers[0][2 * k] = 0.25f * std::sin(2.0f * kPi * 500.0f * static_cast<float>(mFrame) / 48000.0f);
            buffers[0][2 * k + 1] = buffers[0][2 * k];
            mFrame = (mFrame + 1) % 96;
        }
        int current = 0;
        for (int i = 0; i < kInserts; ++i) {
            if (mHeld[i] == DynamicInsertEffect::kNoEffectSlot)
                continue;
            mSlots.ProcessSlot(mHeld[i], buffers[current], buffers[1 - current]);
            current = 1 - current;
        }
        bool finite = true;
        for (int k = 0; k < kFrames * 2; ++k)
            finite = finite && std::isfinite(buffers[current][k]);
        if (!finite)
            nonFiniteBlocks.fetch_add(1);
        std::copy(buffers[current], buffers[current] + kFrames * 2, mOutput);
    }
    void EndPeriod() override { mSlots.EndPeriod(); }

    std::atomic<bool> requestActivation{false};
    std::atomic<bool> requestDeactivation{false};
    std::array<std::atomic<int>, kInserts> runningAlgorithm;
    std::atomic<std::uint64_t> periods{0};
    std::atomic<int> nonFiniteBlocks{0};

private:
    EffectSlotManager& mSlots;
    MidiSyncManager& mSync;
    const std::array<DynamicInsertEffect*, kInserts> mInserts;
    std::array<int, kInserts> mHeld{};
    float* mOutput = nullptr;
    int mFrame = 0;
};

TEST(EffectsAllocationTest, EveryEffectRunningAndSwitchingInInsertSlotsNeverAllocatesOrBlocksTheAudioThreads)
{
    Context context;
    Context::ScopedInstall install(&context);
    EffectAlgorithmManager& algorithms = EffectAlgorithmManager::Install(context);
    EffectSlotManager& slots = EffectSlotManager::Install(context);
    Mixer::Install(context);
    MidiSyncManager* sync = context.GetComponent<MidiSyncManager>();
    if (sync == nullptr)
        sync = &context.GetComponents().Emplace<MidiSyncManager>();

    // The rotation: every effect (registry indexes 1..31 after the bypass
    // algorithm) and Off (0) last.
    std::vector<int> rotation;
    for (auto& algorithm : EveryEffectAlgorithm()) {
        const std::uint32_t type = algorithm->GetTypeNumber();
        ASSERT_TRUE(algorithms.Register(std::move(algorithm), false)) << "type " << type << " registered twice";
        rotation.push_back(algorithms.FindIndexOfType(type));
    }
    ASSERT_EQ(rotation.size(), 31u);
    rotation.push_back(0);
    const int rotationLength = static_cast<int>(rotation.size());
    const int stretch = rotationLength / kInserts;
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, std::uint64_t{1} << 40);
    }

    Owner owner;
    std::array<std::unique_ptr<DynamicInsertEffect>, kInserts> owned;
    std::array<DynamicInsertEffect*, kInserts> inserts{};
    for (int i = 0; i < kInserts; ++i) {
        owned[i] = std::make_unique<DynamicInsertEffect>("Insert", &owner, i);
        inserts[i] = owned[i].get();
    }
    // Insert i walks rotation entries i x stretch, i x stretch + 1, ...: in
    // `stretch` rounds every effect runs once, and one more round switches
    // each to the next effect or, for the last, off.
    auto typeAt = [&](int insert, int round) { return rotation[(insert * stretch + round) % rotationLength]; };
    auto selectRound = [&](int round) {
        for (int i = 0; i < kInserts; ++i)
            inserts[i]->GetTypeParameter().SetValue(ParameterValue(std::int32_t{typeAt(i, round)}), Object::DIRECT);
    };
    selectRound(0);

    EffectChainStage stage(slots, *sync, inserts);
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
    // Waits until every insert runs its round's effect fully faded in (an
    // insert on Off runs none) and then lets it sound on; records which
    // effects did.
    std::vector<bool> ran(static_cast<std::size_t>(rotationLength), false);
    auto settleRound = [&](int round) {
        bool settled = false;
        for (int tries = 0; tries < 20000 && !settled; ++tries) {
            waitPeriods(1);
            settled = true;
            for (int i = 0; i < kInserts; ++i) {
                const int wanted = typeAt(i, round);
                if (wanted != 0 && stage.runningAlgorithm[i].load() != wanted)
                    settled = false;
            }
        }
        EXPECT_TRUE(settled) << "round " << round << " did not settle";
        waitPeriods(200);
        for (int i = 0; i < kInserts; ++i) {
            const int wanted = typeAt(i, round);
            if (wanted != 0 && stage.runningAlgorithm[i].load() == wanted)
                ran[static_cast<std::size_t>((i * stretch + round) % rotationLength)] = true;
        }
    };

    waitPeriods(2);
    AllocationCounter::ResetMarkedThreadsCount();
    LockCounter::Reset();
    AllocationCounter::SetCountingMarkedThreads(true);

    {
        // The activation waits while a control thread holds the cost mutex.
        MutexHolder holder;
        stage.requestActivation = true;
        waitPeriods(50);
    }
    settleRound(0);
    for (int round = 1; round <= stretch; ++round) {
        selectRound(round);
        settleRound(round);
    }
    // Everything off while sounding, then the slots given back.
    for (DynamicInsertEffect* insert : inserts)
        insert->GetTypeParameter().SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    waitPeriods(300);
    stage.requestDeactivation = true;
    waitPeriods(100);

    AllocationCounter::SetCountingMarkedThreads(false);
    stop = true;
    mainAudio.join();
    driver.Stop();
    schedule.SetStages(EngineStages{});

    for (int entry = 0; entry + 1 < rotationLength; ++entry)
        EXPECT_TRUE(ran[static_cast<std::size_t>(entry)]) << "registry index " << rotation[entry] << " never ran";
    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
    EXPECT_GT(LockCounter::GetMarkedThreadsTryLocks(), 0u);  // the sub-rate side did try
    EXPECT_EQ(stage.nonFiniteBlocks.load(), 0);
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        const SystemCost::Budget budget = context.GetSystemCost().GetBudget(FixedCostKind::MIXER);
        EXPECT_EQ(budget.committed, 0u);
        EXPECT_EQ(budget.reserved, 0u);
    }
    EXPECT_EQ(slots.GetAllocator().GetUsedCount(), 0);
}

} // namespace
} // namespace Quorvane
