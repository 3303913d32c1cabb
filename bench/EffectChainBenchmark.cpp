// Whole insert chains of modulation effects in one mixer period, as the
// audio side runs them: the sub-rate pass (the effect slots' phase reset,
// each insert slot's activation poll and its effect's block computation into
// the effect slot's control block, the slot number written into its rack's
// chain), the mixer stage's buffer exchange, each sounding performance
// slot's audio (its channels with their insert chains and EQs, its output
// channel's EQ, pre-fader chain, fader and post-fader chain), the period
// output and the end of the period.
//
// A performance holds at most 14 insert effects. Each sounding performance
// here is at that limit: four tracks whose racks hold 3, 3, 2 and 0 inserts
// (each channel's EQ on after its chain, a main send and an aux send) and one
// audio output with its EQ on ahead of a full pre-fader rack of three and a
// full post-fader rack of three.
//
// - The first half's chain: one performance, its 14 positions taken in turn
//   by the Modern Chorus, Black Chorus/Flanger, EP Chorus, Vintage Chorus,
//   Tremolo, RB-7 Vibrato/Chorus, Harmonic Chorus, Dravnik Ensemble and
//   Vintage Flanger at their defaults.
// - The full chain: two performances at their limit sounding together, as
//   during a performance change, all 28 effect slots of the engine taken in
//   turn by the seventeen modulation effects (the nine above, Black Phase,
//   Orange Phase, Modern Phaser, Small Phase, Ring Modulator, Vintage/Custom
//   Wah, QEL Wah, Talking Modulator).
//
// Beside each, in the same run: the same set-up with every insert on the
// bypass algorithm (Type 0: each insert holds its effect slot, which the
// slot machinery runs Off, since the bypass effect has no "Enable": the
// runner's own cost) and with no insert at all (the graph's own work). Each row counts time-stamp-counter ticks per period;
// the chain's measured cost (the period with the chain less the period
// without inserts) is set beside the sum of the fixed costs of the
// algorithms it is charged (the units the mixer budget counts).
//
// The mixer's period runs on one thread (the "Mixer" thread after the
// sub-rate pass); run it under taskset on 1, 2 and 8 cores.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Engine/VoiceOutputBuses.h"
#include "MIDI/MidiSyncManager.h"
#include "Modules/Effects/BlackChorus/EffectAlgorithmBlackChorus.h"
#include "Modules/Effects/Chorus/EffectAlgorithmChorus.h"
#include "Modules/Effects/DravnikEnsemble/EffectAlgorithmDravnikEnsemble.h"
#include "Modules/Effects/EPChorus/EffectAlgorithmEPChorus.h"
#include "Modules/Effects/HarmonicChorus/EffectAlgorithmHarmonicChorus.h"
#include "Modules/Effects/OrangeBlackPhase/EffectAlgorithmOrangeBlackPhase.h"
#include "Modules/Effects/Phaser/EffectAlgorithmPhaser.h"
#include "Modules/Effects/QelWah/EffectAlgorithmQelWah.h"
#include "Modules/Effects/RB7VibratoChorus/EffectAlgorithmRB7VibratoChorus.h"
#include "Modules/Effects/RingModulator/EffectAlgorithmRingModulator.h"
#include "Modules/Effects/SmallPhase/EffectAlgorithmSmallPhase.h"
#include "Modules/Effects/TalkingModulator/EffectAlgorithmTalkingModulator.h"
#include "Modules/Effects/Tremolo/EffectAlgorithmTremolo.h"
#include "Modules/Effects/VintageChorus/EffectAlgorithmVintageChorus.h"
#include "Modules/Effects/VintageCustomWah/EffectAlgorithmVintageCustomWah.h"
#include "Modules/Effects/VintageFlanger/EffectAlgorithmVintageFlanger.h"
#include "SubRate/Components/EQ/EffectRackThreeBandEQ.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Fx/FixedCostFreer.h"
#include "SubRate/Fx/InsertEffectSlotOwner.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerEngineStage.h"
#include "SubRate/Mixer/PerformanceSlotAudio.h"
#include "BenchmarkMainWithReporter.h"
#include "BlockShareSummaryReporter.h"

namespace Quorvane {
namespace {

constexpr double kBlockMicroseconds = 1333.333;
constexpr int kTracksPerPerformance = 4;
constexpr int kInsertLimit = 14;
// The track racks filled in order up to the limit; the output racks full.
constexpr std::array<int, kTracksPerPerformance> kTrackInserts = {3, 3, 2, 0};
constexpr int kFirstHalfEffects = 9;

static_assert(kTrackInserts[0] + kTrackInserts[1] + kTrackInserts[2] + kTrackInserts[3] + 2 * InsertChain::kLength ==
              kInsertLimit);
static_assert(2 * kInsertLimit == EffectSlotManager::kSlotCount);

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

std::uint64_t ReadTicks()
{
#if defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
}

// The seventeen modulation effects, the first half's nine first.
std::vector<std::unique_ptr<EffectAlgorithmBase>> ModulationAlgorithms()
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
    return list;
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

// The racks' owner: no performance object and no container (effects with
// side-chain selectors build them unattached), frees nothing, reports
// nothing (the budget is large enough that no cost fails).
class ChainOwner : public InsertEffectSlotOwner, public FixedCostFreer {
public:
    std::intptr_t GetOwnerContextValue() const override { return 0; }
    std::intptr_t GetContainerInfoValue() const override { return 0; }
    bool ReportsFailureToTrack() const override { return false; }
    bool ReportToTrack(const char*) override { return false; }
    FixedCostFreer* GetFixedCostFreer() override { return this; }
    void FreeFixedCost(int) override {}
};

enum class ChainContent { Effects, Bypass, NoInserts };

// The mixer of one context with `performances` sounding performances at
// their insert limit, as above.
class EffectChainWorld {
public:
    EffectChainWorld(int performances, int effectCount, ChainContent content)
        : mInstall(&mContext), mMixer(Mixer::Install(mContext)), mStage(mMixer, mPartials),
          mPerformances(performances)
    {
        EffectAlgorithmManager& algorithms = EffectAlgorithmManager::Install(mContext);
        if (mContext.GetComponent<MidiSyncManager>() == nullptr)
            mContext.GetComponents().Emplace<MidiSyncManager>();
        mSync = mContext.GetComponent<MidiSyncManager>();
        std::vector<int> effectIndexes;
        for (auto& algorithm : ModulationAlgorithms()) {
            const std::uint32_t type = algorithm->GetTypeNumber();
            algorithms.Register(std::move(algorithm), false);
            effectIndexes.push_back(algorithms.FindIndexOfType(type));
        }
        {
            std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
            mContext.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, std::uint64_t{1} << 40);
        }
        mMixer.BuildAudioInputSourceDescriptor();
        const ThreeBandEQBlock eq = ComputeEqBlock();

        std::mt19937 random(11);
        std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
        for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread)
            for (int channel = 0; channel < VoiceOutputBuses::kSlotCount; ++channel)
                for (float& sample : mPartials.Get(thread, channel).frames)
                    sample = noise(random);

        int position = 0;
        auto addInserts = [&](int slot, int count, std::vector<Place>& places, std::uint8_t* chain) {
            for (int i = 0; i < count && content != ChainContent::NoInserts; ++i, ++position) {
                auto insert = std::make_unique<DynamicInsertEffect>("Insert", &mOwner, i);
                const int algorithm =
                    content == ChainContent::Effects ? effectIndexes[static_cast<std::size_t>(position % effectCount)] : 0;
                if (algorithm != 0)
                    insert->GetTypeParameter().SetValue(Int(algorithm), Object::DIRECT);
                mFixedCostSum += algorithms.GetAlgorithm(algorithm).GetFixedCost();
                insert->RequestActivation(slot);
                places.push_back(Place{insert.get(), &chain[i], algorithm});
                mInserts.push_back(std::move(insert));
            }
        };
        for (int slot = 0; slot < mPerformances; ++slot) {
            for (int track = 0; track < kTracksPerPerformance; ++track) {
                const int channel = mMixer.AllocateChannel();
                mChannels.push_back(channel);
                MixerChannelBlock& block = mMixer.GetChannelRecord(channel);
                block.eqPosition = kEqStageAfterChain;
                block.eq = eq;
                block.sends[MixerChannelBlock::kMainSend] =
                    SendBlock{SendBlock::kKindOutput, 0, 0, {0.7f, 0.1f, 0.1f, 0.7f}};
                block.sends[1] = SendBlock{SendBlock::kKindBus, 0, 0, {0.3f, 0.0f, 0.0f, 0.3f}};
                block.gain = 0.8f;
                addInserts(slot, kTrackInserts[static_cast<std::size_t>(track)], mPlaces, block.chain.slots.data());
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
            addInserts(slot, InsertChain::kLength, mPlaces, output.preChain.slots.data());
            addInserts(slot, InsertChain::kLength, mPlaces, output.postChain.slots.data());
            mAudio[static_cast<std::size_t>(slot)] = std::make_unique<PerformanceSlotAudio>(mMixer);
            mAudio[static_cast<std::size_t>(slot)]->Start(slot, record);
        }
        // Long enough for every slot to be taken, its memory cleared where
        // the algorithm asks for it, and its effect faded in.
        for (int period = 0; period < 4000 && !AllPlacesOn(); ++period)
            RunPeriod();
        for (int period = 0; period < 200; ++period)
            RunPeriod();
        const std::size_t expected =
            content == ChainContent::NoInserts ? 0u : static_cast<std::size_t>(mPerformances * kInsertLimit);
        mReady = eq.on == 1 && mPlaces.size() == expected && AllPlacesOn();
    }

    ~EffectChainWorld()
    {
        Context::ScopedInstall scope(&mContext);
        for (auto& insert : mInserts)
            insert->Deactivate();
        mInserts.clear();
    }

    // False when the set-up did not come out as described.
    bool IsReady() const { return mReady; }
    std::uint64_t GetFixedCostSum() const { return mFixedCostSum; }

    void RunPeriod()
    {
        // What the synthesis threads of the last period wrote.
        for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread)
            for (int channel = 0; channel < VoiceOutputBuses::kSlotCount; ++channel)
                mPartials.Get(thread, channel).written = true;
        // The sub-rate pass: the slots' phases, then each rack's inserts.
        mSync->AdvanceBlock();
        mStage.ProcessMixerSubRate();
        for (Place& place : mPlaces)
            *place.chainPlace = static_cast<std::uint8_t>(place.insert->ComputeSubrate(nullptr));
        // The audio side.
        mStage.PrepareBlock(nullptr, mOutput.data());
        for (int slot = 0; slot < mPerformances; ++slot)
            mAudio[static_cast<std::size_t>(slot)]->ProcessBlock(slot, mMixer.GetPerformanceRecord(slot));
        mStage.ProcessBlock();
        mStage.EndPeriod();
        mContext.GetSubrateBlockCount().Advance();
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
        return largest > 0.001f;
    }

    const float* GetOutput() const { return mOutput.data(); }

private:
    struct Place {
        DynamicInsertEffect* insert;
        std::uint8_t* chainPlace;
        int algorithm;
    };

    // Every insert holds an effect slot that runs its algorithm: an effect
    // faded in, the bypass effect (which has no "Enable") settled where the
    // slot machinery puts it, On or Off.
    bool AllPlacesOn() const
    {
        EffectSlotManager& slots = mMixer.GetEffectSlots();
        for (const Place& place : mPlaces) {
            const int held = *place.chainPlace;
            if (held == InsertChain::kNoSlot)
                return false;
            const EffectSlotFader& fader = slots.GetFader(held);
            const std::string_view state = fader.GetStateName();
            const bool on = state == "On" && fader.GetFade() == 1.0 && fader.GetDsp() != nullptr;
            const bool off = state == "Off" && fader.GetFade() == 0.0;
            if (fader.GetAlgorithmIndex() != place.algorithm || !(on || (place.algorithm == 0 && off)))
                return false;
        }
        return true;
    }

    Context mContext;
    Context::ScopedInstall mInstall;
    Mixer& mMixer;
    VoiceOutputBuses mPartials;
    MixerEngineStage mStage;
    MidiSyncManager* mSync = nullptr;
    const int mPerformances;
    ChainOwner mOwner;
    std::array<std::unique_ptr<PerformanceSlotAudio>, Mixer::kPerformanceSlotCount> mAudio;
    std::vector<std::unique_ptr<DynamicInsertEffect>> mInserts;
    std::vector<Place> mPlaces;
    std::vector<int> mChannels;
    std::array<float, AudioBlock::kSamples> mOutput{};
    std::uint64_t mFixedCostSum = 0;
    bool mReady = false;
};

void RunChain(benchmark::State& state, int performances, int effectCount, ChainContent content)
{
    auto world = std::make_unique<EffectChainWorld>(performances, effectCount, content);
    if (!world->IsReady()) {
        state.SkipWithError("the chain set-up did not come out as described");
        return;
    }
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        const std::uint64_t start = ReadTicks();
        world->RunPeriod();
        ticks += ReadTicks() - start;
        benchmark::DoNotOptimize(world->GetOutput());
        benchmark::ClobberMemory();
    }
    if (!world->OutputIsSound()) {
        state.SkipWithError("the period output is silent or not finite");
        return;
    }
    state.counters["ticks/period"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
    state.counters["fixed cost sum"] = static_cast<double>(world->GetFixedCostSum());
}

// ----- The first half's chain: one performance at its limit. -----

void BM_FirstHalfChain(benchmark::State& state)
{
    RunChain(state, 1, kFirstHalfEffects, ChainContent::Effects);
}
BENCHMARK(BM_FirstHalfChain);
void BM_FirstHalfChainBypass(benchmark::State& state)
{
    RunChain(state, 1, kFirstHalfEffects, ChainContent::Bypass);
}
BENCHMARK(BM_FirstHalfChainBypass);
void BM_FirstHalfNoInserts(benchmark::State& state)
{
    RunChain(state, 1, kFirstHalfEffects, ChainContent::NoInserts);
}
BENCHMARK(BM_FirstHalfNoInserts);

// ----- The full chain: two performances at their limit, all 28 slots. -----

void BM_FullModulationChain(benchmark::State& state)
{
    RunChain(state, 2, 17, ChainContent::Effects);
}
BENCHMARK(BM_FullModulationChain);
void BM_FullModulationChainBypass(benchmark::State& state)
{
    RunChain(state, 2, 17, ChainContent::Bypass);
}
BENCHMARK(BM_FullModulationChainBypass);
void BM_FullModulationNoInserts(benchmark::State& state)
{
    RunChain(state, 2, 17, ChainContent::NoInserts);
}
BENCHMARK(BM_FullModulationNoInserts);

class EffectChainReporter : public BlockShareSummaryReporter {
public:
    EffectChainReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const std::string name =
                run.run_type == Run::RT_Aggregate ? run.run_name.str() : run.benchmark_name();
            for (const char* counter : {"ticks/period", "fixed cost sum"}) {
                const auto found = run.counters.find(counter);
                if (found != run.counters.end())
                    mCounters[name + "|" + counter] = found->second.value;
            }
        }
        BlockShareSummaryReporter::ReportRuns(runs);
    }

    void PrintRatios() override
    {
        struct Row {
            const char* label;
            const char* chain;
            const char* bypass;
            const char* none;
            double goal;
        };
        const Row rows[] = {
            {"first half, one performance (14 slots)", "BM_FirstHalfChain", "BM_FirstHalfChainBypass",
             "BM_FirstHalfNoInserts", 5.0},
            {"17 modulation effects, two performances (28 slots)", "BM_FullModulationChain",
             "BM_FullModulationChainBypass", "BM_FullModulationNoInserts", 10.0},
        };
        std::printf("\nchain | us/period | share (goal) | bypass chain us | no inserts us | ticks/period | "
                    "chain ticks (less no inserts) | bypass chain ticks | fixed cost sum | within\n");
        for (const Row& row : rows) {
            const double us = Get(row.chain);
            if (us <= 0.0)
                continue;
            const double ticks = GetCounter(row.chain, "ticks/period");
            const double noneTicks = GetCounter(row.none, "ticks/period");
            const double bypassTicks = GetCounter(row.bypass, "ticks/period");
            const double fixed = GetCounter(row.chain, "fixed cost sum");
            const double chainTicks = ticks - noneTicks;
            std::printf("%s | %.2f | %.3f %% (< %g %%: %s) | %.2f | %.2f | %.0f | %.0f | %.0f | %.0f | %s\n", row.label,
                        us, Share(us), row.goal, Share(us) < row.goal ? "met" : "not met", Get(row.bypass),
                        Get(row.none), ticks, chainTicks, bypassTicks - noneTicks, fixed,
                        chainTicks <= fixed ? "yes" : "no");
        }
    }

private:
    double GetCounter(const char* name, const char* counter) const
    {
        const auto found = mCounters.find(std::string(name) + "|" + counter);
        return found == mCounters.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> mCounters;
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    Quorvane::EffectChainReporter reporter;
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
