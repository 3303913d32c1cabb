// One mixer period as the audio side runs it: the mixer stage's sub-rate
// step and buffer exchange (taking over what three synthesis threads wrote
// into each of the eight channels' partial buffers), both performance
// slots' audio (their common effect LFO ramps, their channels, their main
// output's stage), the period output and the end of the period.
//
// The set-up: eight mixer channels, four on each performance slot's chain,
// each with its EQ on after an empty insert chain, its main send into the
// slot's main output and one aux send into the slot's first bus, and a gain
// below unity; each slot's main output with its EQ on ahead of a pre-fader
// chain of three insert slots, its fader and a post-fader chain of three
// insert slots, the twelve slots running the bypass algorithm in On. No
// effect computes anything of its own, so the period is the graph's own
// work. Beside it, in the same run, the same period with every stage
// bypassed: the EQs off (faded out: a copy) and the twelve slots Off.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Engine/VoiceOutputBuses.h"
#include "SubRate/Components/EQ/EffectRackThreeBandEQ.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Fx/EffectSlotState.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerEngineStage.h"
#include "SubRate/Mixer/PerformanceSlotAudio.h"
#include "BlockShareSummaryReporter.h"

namespace Quorvane {
namespace {

constexpr double kBlockMicroseconds = 1333.333;
constexpr int kChannelsPerSlot = 4;
constexpr int kSlotsPerChain = InsertChain::kLength;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The coefficients a channel EQ computes for +6 dB low, -4.5 dB at the
// initial mid frequency, +3 dB high and a -2 dB trim.
ThreeBandEQBlock ComputeEqBlock()
{
    EffectRackThreeBandEQ eq;
    eq.GetEnable().SetValue(Int(1), Object::DIRECT);
    eq.GetTrim().SetValue(Int(-20), Object::DIRECT);
    eq.GetLowGain().SetValue(Int(60), Object::DIRECT);
    eq.GetMidGain().SetValue(Int(-45), Object::DIRECT);
    eq.GetHighGain().SetValue(Int(30), Object::DIRECT);
    eq.Activate();
    ThreeBandEQBlock block;
    eq.ComputeSubRate(nullptr, block, nullptr);
    eq.Deactivate();
    return block;
}

// The mixer of one context set up as above, `loaded` with its stages on.
class MixerPeriodWorld {
public:
    explicit MixerPeriodWorld(bool loaded)
        : mInstall(&mContext), mMixer(Mixer::Install(mContext)), mStage(mMixer, mPartials)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
            mContext.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 1000000);
        }
        mMixer.BuildAudioInputSourceDescriptor();
        ThreeBandEQBlock eq = ComputeEqBlock();
        mEqOn = eq.on == 1;
        if (!loaded)
            eq.on = 0;

        std::mt19937 random(11);
        std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
        for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread)
            for (int channel = 0; channel < VoiceOutputBuses::kSlotCount; ++channel)
                for (float& sample : mPartials.Get(thread, channel).frames)
                    sample = noise(random);

        EffectSlotManager& slots = mMixer.GetEffectSlots();
        const EffectAlgorithmBase& bypass = EffectAlgorithmManager::Install(mContext).GetAlgorithm(0);
        for (int slot = 0; slot < Mixer::kPerformanceSlotCount; ++slot) {
            for (int i = 0; i < kChannelsPerSlot; ++i) {
                const int channel = mMixer.AllocateChannel();
                MixerChannelBlock& block = mMixer.GetChannelRecord(channel);
                block.eqPosition = kEqStageAfterChain;
                block.eq = eq;
                block.sends[MixerChannelBlock::kMainSend] =
                    SendBlock{SendBlock::kKindOutput, 0, 0, {0.7f, 0.1f, 0.1f, 0.7f}};
                block.sends[1] = SendBlock{SendBlock::kKindBus, 0, 0, {0.3f, 0.0f, 0.0f, 0.3f}};
                block.gain = 0.8f;
                mMixer.GetBuffers().GetChannelState(channel).Start(block);
                mMixer.AppendChannelToChain(slot, channel);
            }

            PerformanceMixerRecord& record = mMixer.GetPerformanceRecord(slot);
            record.level = 0.9f;
            record.outputChannelCount = 1;
            OutputChannelBlock& output = record.outputs[0];
            output.eqPosition = kEqStageBeforeChain;
            output.eq = eq;
            output.volumeGain = 0.8f;
            for (InsertChain* chain : {&output.preChain, &output.postChain}) {
                for (std::uint8_t& place : chain->slots) {
                    const int effectSlot = slots.GetAllocator().Allocate();
                    place = static_cast<std::uint8_t>(effectSlot);
                    mEffectSlots.push_back(effectSlot);
                    EffectSlotBlock& control = slots.GetBlock(effectSlot);
                    control.SetAlgorithm(bypass);
                    control.header.soundingIndex = static_cast<std::int8_t>(slot);
                    control.header.enabled = loaded;
                    ++control.header.generation;
                    slots.GetFader(effectSlot).StartUse(control);
                }
            }
            mAudio[static_cast<std::size_t>(slot)] = std::make_unique<PerformanceSlotAudio>(mMixer);
            mAudio[static_cast<std::size_t>(slot)]->Start(slot, record);
        }
        // Long enough for every slot to fade in.
        for (int period = 0; period < 400; ++period)
            RunPeriod();
        mReady = mEqOn && mEffectSlots.size() == 2 * 2 * kSlotsPerChain;
        for (int effectSlot : mEffectSlots) {
            const EffectSlotState& state = slots.GetFader(effectSlot).GetState();
            mReady = mReady && &state == (loaded ? &kEffectSlotStateOn : &kEffectSlotStateOff);
        }
    }

    // False when the set-up did not come out as described.
    bool IsReady() const { return mReady; }

    void RunPeriod()
    {
        // What the synthesis threads of the last period wrote.
        for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread)
            for (int channel = 0; channel < VoiceOutputBuses::kSlotCount; ++channel)
                mPartials.Get(thread, channel).written = true;
        mStage.ProcessMixerSubRate();
        // The sub-rate side stamps every effect's control block.
        EffectSlotManager& slots = mMixer.GetEffectSlots();
        for (int effectSlot : mEffectSlots)
            ++slots.GetBlock(effectSlot).header.stamp;
        mStage.PrepareBlock(nullptr, mOutput.data());
        for (int slot = 0; slot < Mixer::kPerformanceSlotCount; ++slot)
            mAudio[static_cast<std::size_t>(slot)]->ProcessBlock(slot, mMixer.GetPerformanceRecord(slot));
        mStage.ProcessBlock();
        mStage.EndPeriod();
    }

    // True when the period output carries a finite signal.
    bool OutputIsSound() const
    {
        float largest = 0.0f;
        for (float sample : mOutput) {
            if (!std::isfinite(sample))
                return false;
            largest = std::fmax(largest, std::fabs(sample));
        }
        return largest > 0.01f;
    }

    const float* GetOutput() const { return mOutput.data(); }

private:
    Context mContext;
    Context::ScopedInstall mInstall;
    Mixer& mMixer;
    VoiceOutputBuses mPartials;
    MixerEngineStage mStage;
    std::array<std::unique_ptr<PerformanceSlotAudio>, Mixer::kPerformanceSlotCount> mAudio;
    std::vector<int> mEffectSlots;
    std::array<float, AudioBlock::kSamples> mOutput{};
    bool mEqOn = false;
    bool mReady = false;
};

void RunMixerPeriod(benchmark::State& state, bool loaded)
{
    auto world = std::make_unique<MixerPeriodWorld>(loaded);
    if (!world->IsReady()) {
        state.SkipWithError("the mixer set-up did not come out as described");
        return;
    }
    for (auto _ : state) {
        world->RunPeriod();
        benchmark::DoNotOptimize(world->GetOutput());
        benchmark::ClobberMemory();
    }
    if (!world->OutputIsSound())
        state.SkipWithError("the period output is silent or not finite");
}

void BM_MixerPeriod(benchmark::State& state)
{
    RunMixerPeriod(state, true);
}
BENCHMARK(BM_MixerPeriod);

void BM_MixerPeriodBypassed(benchmark::State& state)
{
    RunMixerPeriod(state, false);
}
BENCHMARK(BM_MixerPeriodBypassed);

class MixerPeriodReporter : public BlockShareSummaryReporter {
public:
    MixerPeriodReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    void PrintRatios() override
    {
        PrintRatio("period with its stages on / every stage bypassed", "BM_MixerPeriod", "BM_MixerPeriodBypassed");
        PrintShareGoal("the graph's own work", "BM_MixerPeriod", 3.0);
    }
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Quorvane::MixerPeriodReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
