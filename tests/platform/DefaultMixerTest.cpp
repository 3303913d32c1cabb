/*
 * Starts a DefaultMixer on a sandboxed engine context and follows what it leaves there:
 * components, a mixer budget in the system cost and a stage in the block schedule. The fixture
 * builds the context first, StartMixer then creates and starts the mixer, and Stop takes the stage
 * out again. The tests share two pieces of state that outlive a single call: the schedule's set of
 * stages, which other owners also write to, and the cycle budget in CpuInfo's single instance,
 * from which the mixer's budget is derived.
 */
#include "platform/DefaultMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/CpuInfo.h"
#include "Engine/Context/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineContext.h"
#include "Engine/EngineDriver.h"
#include "Engine/EngineServices.h"
#include "Engine/EngineStages.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "SubRate/Fx/Descriptors/EffectAlgorithmRegistry.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerEngineStage.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "core/Engine/EngineContextSandbox.h"
#include "core/SubRate/Fx/FxTestEffects.h"
#include "platform/DefaultVoiceProduct.h"

namespace Quorvane {
namespace {

using Testing::TestGainAudioRateParams;
using Testing::TestGainEffect;
using Testing::TestGainEffectDsp;

// A test gain whose fixed cost the test chooses.
class CostlyAlgorithm : public EffectAlgorithm<TestGainEffect, TestGainAudioRateParams, TestGainEffectDsp> {
public:
    // The cost is the figure the budget test weighs against the mixer's share of the core; the
    // remaining descriptor values are fixed.
    CostlyAlgorithm(std::uint32_t type, std::uint32_t cost)
        : EffectAlgorithm({type, "Costly Gain", "Test", cost, 0, false, false})
    {
    }
};

// Does no work. Its address is what counts: the tests compare it to see that the mixer leaves
// another owner's stage in the schedule.
class NoVoiceModels : public VoiceModelStage {
public:
    void AdvanceBlockPhases() override {}
};

// The same kind of marker for the product entry of the stages.
class NoProductHooks : public ProductBlockHooks {
public:
    void OnEnginePassEnd() override {}
};

// One core's cycle budget set for the test, the one before restored after.
class ScopedCycleBudget {
public:
    // The old budget is read in the initializer, before the body overwrites it. The CpuInfo
    // instance is shared by the whole process, so a test that did not restore it would change the
    // budgets of the tests after it.
    explicit ScopedCycleBudget(std::uint32_t cycles) : mPrevious(CpuInfo::GetInstance().GetCycleBudget())
    {
        CpuInfo::GetInstance().SetCycleBudget(cycles);
    }
    ~ScopedCycleBudget() { CpuInfo::GetInstance().SetCycleBudget(mPrevious); }

private:
    std::uint32_t mPrevious;
};

class DefaultMixerTest : public Testing::EngineContextSandbox {
protected:
    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        BuildContext();
    }
    void TearDown() override
    {
        // The mixer was built on the context, so it is destroyed before the base class takes the
        // sandbox down.
        mMixer.reset();
        EngineContextSandbox::TearDown();
    }

    EngineBlockSchedule& Schedule() { return mContext->GetBlockSchedule(); }
    DefaultMixer& StartMixer()
    {
        // The new mixer is constructed before the assignment destroys an old one, so a test that
        // starts several resets mMixer in between.
        mMixer = std::make_unique<DefaultMixer>(*mContext);
        mMixer->Start();
        return *mMixer;
    }

    std::unique_ptr<DefaultMixer> mMixer;
};

TEST_F(DefaultMixerTest, TheProgramBuildsTheEffectDescriptorsBeforeMain)
{
    // No mixer is started here, so the descriptors have to be available without one.
    EXPECT_NO_THROW(GetEffectParameterDescriptors());
}

TEST_F(DefaultMixerTest, StartAddsTheMixerComponentsAfterTheEnginesOwnAndInstallsTheStage)
{
    NoVoiceModels voiceModels;
    NoProductHooks hooks;
    // The mixer entry begins as null while two others hold known addresses, so the comparisons
    // below show that Start and Stop change the mixer entry and keep these two.
    Schedule().SetStages(EngineStages{nullptr, &voiceModels, nullptr, &hooks});
    const std::size_t engineComponents = mContext->GetComponents().GetCount();
    ASSERT_EQ(Mixer::Find(*mContext), nullptr);

    DefaultMixer& mixer = StartMixer();

    // The effect algorithms, the effect slots, the bus buffers and the mixer
    // (with what the mixer registers of its own), after the engine's own.
    const std::size_t components = mContext->GetComponents().GetCount();
    EXPECT_GE(components, engineComponents + 4);
    EffectAlgorithmManager* algorithms = EffectAlgorithmManager::Find(*mContext);
    ASSERT_NE(algorithms, nullptr);
    // The registry's static pointer and the context have to lead to the same manager; otherwise
    // algorithms registered through one would not be found through the other.
    EXPECT_EQ(EffectAlgorithmRegistry::GetInstance(), algorithms);
    ASSERT_NE(EffectSlotManager::Find(*mContext), nullptr);
    ASSERT_NE(BusBufferSet::Find(*mContext), nullptr);
    ASSERT_NE(mixer.GetMixer(), nullptr);
    EXPECT_EQ(mixer.GetMixer(), Mixer::Find(*mContext));
    EXPECT_EQ(&mixer.GetMixer()->GetEffectSlots(), EffectSlotManager::Find(*mContext));
    EXPECT_EQ(&mixer.GetMixer()->GetBuffers(), BusBufferSet::Find(*mContext));
    ASSERT_NE(mixer.GetMixer()->GetAudioInputSourceDescriptor(), nullptr);
    EXPECT_EQ(mixer.GetMixer()->GetAudioInputSourceDescriptor()->GetName(), std::string("Audio Input Source"));
    // The instrument has no audio inputs.
    EXPECT_EQ(mixer.GetMixer()->GetAudioInputSourceDescriptor()->GetTexts(), std::vector<std::string>{"None"});

    EXPECT_GT(mixer.GetBudget(), 0u);
    // The budget is also entered in the context's system cost under MIXER, and the two figures
    // must agree.
    EXPECT_EQ(mContext->GetSystemCost().GetBudget(FixedCostKind::MIXER).size, mixer.GetBudget());

    EngineStages stages = Schedule().GetStages();
    ASSERT_NE(mixer.GetStage(), nullptr);
    EXPECT_EQ(stages.mixer, mixer.GetStage());
    EXPECT_EQ(stages.voiceModels, &voiceModels);
    EXPECT_EQ(stages.product, &hooks);

    // A second start changes nothing.
    MixerEngineStage* stage = mixer.GetStage();
    // Together with the stage pointer and the component count this is the state before the second
    // Start. A repeated start that built a new stage or registered components again would change
    // one of them.
    const std::uint64_t budget = mixer.GetBudget();
    mixer.Start();
    EXPECT_EQ(mixer.GetStage(), stage);
    EXPECT_EQ(Schedule().GetStages().mixer, stage);
    EXPECT_EQ(mixer.GetBudget(), budget);
    EXPECT_EQ(mContext->GetComponents().GetCount(), components);

    // Stop takes the stage out and leaves the other stages and the components.
    mixer.Stop();
    stages = Schedule().GetStages();
    EXPECT_EQ(stages.mixer, nullptr);
    EXPECT_EQ(stages.voiceModels, &voiceModels);
    EXPECT_EQ(stages.product, &hooks);
    EXPECT_EQ(mixer.GetStage(), nullptr);
    EXPECT_EQ(Mixer::Find(*mContext), mixer.GetMixer());
}

TEST_F(DefaultMixerTest, StopLeavesAStageThatTookTheMixersPlace)
{
    DefaultMixer& mixer = StartMixer();
    MixerEngineStage other(*mixer.GetMixer(), Schedule().GetVoiceOutputBuses());
    // SetStages takes a whole set, so the current one is read, one entry is changed and the set is
    // written back. Starting from an empty set would drop the other entries.
    EngineStages stages = Schedule().GetStages();
    stages.mixer = &other;
    Schedule().SetStages(stages);

    // Stop may clear the mixer entry only while it still holds the mixer's own stage; here it
    // holds another one, which has to stay.
    mixer.Stop();
    EXPECT_EQ(Schedule().GetStages().mixer, &other);
    // The other stage is a local object, so the schedule gives up its address before the test
    // ends.
    Schedule().SetStages(EngineStages{});
}

TEST_F(DefaultMixerTest, TheBudgetIsTheMixerThreadsShareOfOneCoreOrTheLargestEffect)
{
    struct Case {
        const char* name;
        std::uint32_t cycleBudget;
        std::uint32_t effectCost;  // 0: no effect registered
        std::uint64_t budget;
    };
    // The budget is the larger of three quarters of the cycle budget and the dearest registered
    // effect. With 40000 cycles the share is 40000 * 3 / 4 = 30000: a cost of 29999 leaves it
    // there, and 50000 replaces it. With 1000 cycles the share is 750, so the effect's 2000 wins.
    const Case cases[] = {
        {"three quarters of the core", 40000, 0, 30000},
        {"an effect below the share", 40000, 29999, 30000},
        {"an effect above the share", 40000, 50000, 50000},
        {"a slow core", 1000, 2000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A newly built context for each case keeps the effect of the case before out of this
        // budget.
        BuildContext();
        // Set before the mixer starts, because Start works the share out from it.
        ScopedCycleBudget cycles(c.cycleBudget);
        // Registered before the start, as a product's effects are: the
        // manager there is kept.
        EffectAlgorithmManager& algorithms = EffectAlgorithmManager::Install(*mContext);
        if (c.effectCost != 0) {
            ASSERT_TRUE(algorithms.Register(std::make_unique<CostlyAlgorithm>(7001, c.effectCost), false));
        }

        DefaultMixer& mixer = StartMixer();
        EXPECT_EQ(EffectAlgorithmManager::Find(*mContext), &algorithms);
        EXPECT_EQ(mixer.GetBudget(), c.budget);
        EXPECT_EQ(mContext->GetSystemCost().GetBudget(FixedCostKind::MIXER).size, c.budget);
        // The mixer goes before the next pass rebuilds the context it was given.
        mMixer.reset();
    }
}

TEST_F(DefaultMixerTest, AnUnmeasuredProcessorIsMeasuredFirst)
{
    // A cycle budget of 0 counts as not measured. Start then has to measure before it takes its
    // share, since three quarters of 0 would leave no budget at all.
    ScopedCycleBudget unmeasured(0);
    ASSERT_FALSE(CpuInfo::GetInstance().IsMeasured());

    DefaultMixer& mixer = StartMixer();
    ASSERT_TRUE(CpuInfo::GetInstance().IsMeasured());
    // The measured value depends on the machine, so the expected share is worked out from it
    // afterwards. It is widened to 64 bits before the multiplication, as a 32-bit product would
    // wrap above 1431655765 cycles.
    const std::uint64_t share = std::uint64_t{CpuInfo::GetInstance().GetCycleBudget()} * 3 / 4;
    EXPECT_GT(share, 0u);
    EXPECT_EQ(mixer.GetBudget(), share);
}

TEST_F(DefaultMixerTest, TheBlockScheduleRunsTheStageEveryPeriodUntilStop)
{
    DefaultMixer& mixer = StartMixer();
    BusBufferSet& buffers = mixer.GetMixer()->GetBuffers();
    EffectSlotManager& slots = mixer.GetMixer()->GetEffectSlots();
    // Kept as an address, because the exchange is seen by which frame set is current and not by
    // its contents.
    const BusBufferSet::FrameSet* first = &buffers.GetCurrent();

    UnpacedEngineDriver driver(Schedule());
    ASSERT_TRUE(driver.Start());
    {
        Context::ScopedInstall install(mContext.get());
        // Each period: the frame sets swap (the exchange) and the current
        // phase byte goes back to 0 (the period's end).
        for (int period = 1; period <= 3; ++period) {
            SCOPED_TRACE(period);
            // Any value other than 0 would do: it shows that the period's end has set the byte
            // back.
            slots.SetCurrentPhase(5);
            driver.RunPeriods(1);
            // Two sets take turns: after period 1 the other one is current, after period 2 the
            // first again, after period 3 the other.
            EXPECT_EQ(&buffers.GetCurrent() == first, period % 2 == 0);
            EXPECT_EQ(slots.GetCurrentPhase(), 0);
            // Nothing sounds: the period's output is silent.
            const float* output = driver.GetOutput();
            EXPECT_TRUE(std::all_of(output, output + AudioBlock::kSamples, [](float s) { return s == 0.0f; }));
        }
    }
    driver.Stop();

    // The driver runs the same schedule once more, now without the mixer's stage, to show that the
    // periods go on but the mixer's work does not.
    mixer.Stop();
    ASSERT_TRUE(driver.Start());
    {
        Context::ScopedInstall install(mContext.get());
        const BusBufferSet::FrameSet* current = &buffers.GetCurrent();
        slots.SetCurrentPhase(5);
        driver.RunPeriods(2);
        EXPECT_EQ(&buffers.GetCurrent(), current);
        // The stage would have set the byte back to 0 at the period's end, so the remaining 5
        // shows that it did not run.
        EXPECT_EQ(slots.GetCurrentPhase(), 5);
    }
    driver.Stop();
}

TEST_F(DefaultMixerTest, TheVoiceProductsStageAndTheMixerStageStandSideBySide)
{
    DefaultMixer& mixer = StartMixer();
    DefaultVoiceProduct product;
    Engine& engine = mContext->GetEngine();
    EngineServices services = engine.GetServices();
    // The services are a copy: the product is put in and the whole set handed back, which keeps
    // the other services as they were. This happens before the engine starts, as the start is what
    // brings in the product's stage.
    services.product = &product;
    engine.SetServices(services);
    Engine::StartOptions options;
    options.startBackgroundThreads = false;
    ASSERT_TRUE(engine.Start(options));

    EngineStages stages = Schedule().GetStages();
    ASSERT_NE(product.GetVoiceModelManager(), nullptr);
    EXPECT_EQ(stages.voiceModels, product.GetVoiceModelManager());
    EXPECT_EQ(stages.mixer, mixer.GetStage());

    // Stopping the engine removes the product's stage and leaves the mixer's, which goes only with
    // the mixer's own Stop.
    engine.Stop();
    stages = Schedule().GetStages();
    EXPECT_EQ(stages.voiceModels, nullptr);
    EXPECT_EQ(stages.mixer, mixer.GetStage());
    mixer.Stop();
    EXPECT_EQ(Schedule().GetStages().mixer, nullptr);
    // The product is a local object and the engine belongs to the fixture's context, so the engine
    // has to drop the pointer before the product is destroyed.
    services.product = nullptr;
    engine.SetServices(services);
}

} // namespace
} // namespace Quorvane
