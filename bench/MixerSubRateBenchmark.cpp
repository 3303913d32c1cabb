// The mixer's sub-rate side per block for two sounding performances, each at
// the limit of 14 insert effects: four track racks (three insert effects and
// a track EQ each, filling a mixer channel block) and the audio output
// channel of the main output (one pre-fader insert effect, the channel EQ,
// the fader, one post-fader insert effect), all EQs switched on and fed
// their meters, and the performance's two common effect LFOs (one free, one
// locked to a BPM). The 28 insert effects hold all 28 engine effect slots.
//
// The insert effects run the bypass effect (the one effect algorithm the
// engine has of its own), which computes no parameters; a second run gives
// them an effect of the benchmark's own with "Enable" and "Wet/Dry" (the
// linear law) and one parameter field written per block, the framework's
// work for an enabled effect before its own parameters.
//
// The performance is a stand-in: it has no tracks or buses and only answers
// what the racks and channels ask of it.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSkeleton.pb.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Fx/EffectUnit.h"
#include "SubRate/Mixer/AudioOutput.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/DirtyFlag.h"
#include "SubRate/Mixer/EffectRackTrack.h"
#include "SubRate/Mixer/MixerChannelBlock.h"
#include "SubRate/Mixer/MixerPerformance.h"
#include "SubRate/Mixer/PerformanceMixerRecord.h"
#include "SubRate/Mixer/TrackEffectRack.h"
#include "BlockShareSummaryReporter.h"

namespace Quorvane {
namespace {

constexpr double kBlockMicroseconds = 1333.333;
constexpr int kTrackRacks = 4;
constexpr std::uint32_t kWetDryEffectType = 250;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// ----- The benchmark's own effect: "Enable", "Wet/Dry" and one field. -----

class WetDryAudioRateParams : public EffectAudioRateParams<WetDryAudioRateParams> {
public:
    float gain = 1.0f;
};

class WetDryEffectDsp : public EffectDsp<WetDryAudioRateParams> {
public:
    void Process(EffectSlotFader&, const float* input, float* output) override
    {
        for (int i = 0; i < EffectSlotFader::kFrames * 2; ++i)
            output[i] = input[i];
    }
    void Reset(EffectSlotFader&) override {}
};

class WetDryEffect : public Effect<ZarnProtocolMessage::EffectSkeleton> {
public:
    explicit WetDryEffect(const EffectCreationRecord& record)
        : Effect(record, kWetDryUnipolar, 50, kAdoptEnable | kAdoptWetDry)
    {
    }

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override
    {
        ComputeWetDryLinear(voices, params);
    }
    void ComputeAudioRateParams(const ModulationSourceData*, EffectBaseAudioRateParams& params, EffectDspBase*) override
    {
        static_cast<WetDryAudioRateParams&>(params).gain = 0.5f;
    }
    void Store(ZarnProtocolMessage::EffectSkeleton& message) const override
    {
        const_cast<WetDryEffect*>(this)->StoreCommon(*message.mutable_common());
    }
    void Recall(const ZarnProtocolMessage::EffectSkeleton& message) override { RecallCommon(message.common()); }
};

class WetDryEffectAlgorithm : public EffectAlgorithm<WetDryEffect, WetDryAudioRateParams, WetDryEffectDsp> {
public:
    WetDryEffectAlgorithm() : EffectAlgorithm({kWetDryEffectType, "Wet/Dry Bench", "Bench", 1000, 0, false, false})
    {
    }
};

// ----- Stand-ins of the performance side. -----

class BenchTrack : public EffectRackTrack {
public:
    bool MayActivateEffectRack() const override { return true; }
    bool IsTrackEnabled() const override { return true; }
    bool ReportActivationFailure(const char*) override { return true; }
};

// A sounding performance without tracks or buses in performance slot
// `slot`, counting the insert effects of the groups it is told of.
class BenchPerformance : public MixerPerformance {
public:
    explicit BenchPerformance(int slot) : mSlot(slot) {}

    void AddGroup(const InsertEffectGroup* group) { mGroups.push_back(group); }

    int GetNumTracks() override { return 0; }
    MixerTrack* GetTrack(int) override { return nullptr; }
    void AddTrackListListener(PerformanceSignalListListener*) override {}
    void RemoveTrackListListener(PerformanceSignalListListener*) override {}
    int GetNumBuses() override { return 0; }
    Bus* GetBus(int) override { return nullptr; }
    void AddBusListListener(PerformanceSignalListListener*) override {}
    void RemoveBusListListener(PerformanceSignalListListener*) override {}
    int GetPerformanceSlot() override { return mSlot; }
    int GetInsertEffectCount() override
    {
        int count = 0;
        for (const InsertEffectGroup* group : mGroups)
            count += group->GetSlotCount();
        return count;
    }
    DirtyFlag& GetRoutingDirtyFlag() override { return mRoutingDirty; }
    FixedCostFreer* GetFixedCostFreer() override { return nullptr; }
    bool ReportActivationFailure(Object*, const char*) override { return true; }

private:
    const int mSlot;
    std::vector<const InsertEffectGroup*> mGroups;
    DirtyFlag mRoutingDirty;
};

// ----- One performance's mixer objects. -----

class PerformanceMixerSide {
public:
    PerformanceMixerSide(int slot, int effectType, AudioOutput& main) : mSlot(slot), mPerformance(slot)
    {
        for (int i = 0; i < kTrackRacks; ++i) {
            mRacks[static_cast<std::size_t>(i)] =
                std::make_unique<TrackEffectRack>("Effect Rack", &mTracks[static_cast<std::size_t>(i)], nullptr);
            InsertEffectGroup& group = mRacks[static_cast<std::size_t>(i)]->GetInsertEffects();
            group.SetPerformance(&mPerformance);
            mPerformance.AddGroup(&group);
            AddEffects(group, InsertEffectGroup::kMaxSlots, effectType);
            SetEqOn(mRacks[static_cast<std::size_t>(i)]->GetEQ());
        }
        mOutput.Initialize(&mPerformance, main);
        for (InsertEffectGroup* group :
             {&mOutput.GetPreFaderEffects().GetInsertEffects(), &mOutput.GetPostFaderEffects().GetInsertEffects()}) {
            mPerformance.AddGroup(group);
            AddEffects(*group, 1, effectType);
        }
        SetEqOn(mOutput.GetPreFaderEffects().GetEQ());
        mOutput.GetVolume().SetValue(Int(-30), Object::DIRECT);

        for (int i = 0; i < PerformanceMixerRecord::kCommonFxLfoCount; ++i)
            mLfos[static_cast<std::size_t>(i)].Initialize(i, nullptr);
        mLfos[1].GetTempoSync().SetValue(Int(2), Object::DIRECT);
        mLfos[1].GetBpm().SetValue(Int(12000), Object::DIRECT);

        for (std::size_t m = 0; m < mMeters.size(); ++m)
            mMeters[m] = EffectSlotMeter{static_cast<std::uint16_t>(m + 1), static_cast<std::int16_t>(2000 + 500 * m)};
    }

    ~PerformanceMixerSide()
    {
        for (auto& rack : mRacks)
            rack->Deactivate();
        mOutput.Deactivate(mRecord.outputs[0]);
    }

    // The performance starts sounding.
    void Activate()
    {
        for (std::size_t i = 0; i < mRacks.size(); ++i)
            mRacks[i]->Activate(mSlot);
        mRecord.outputChannelCount = 1;
        mOutput.Activate(mSlot, mRecord.outputs[0]);
    }

    // One block of the sub-rate pass.
    void ComputeBlock()
    {
        for (std::size_t i = 0; i < mRacks.size(); ++i)
            mRacks[i]->ProcessBlock(nullptr, mChannels[i], mMeters.data());
        mOutput.ComputeSubRate(mRecord.outputs[0], mMeters.data());
        for (std::size_t i = 0; i < mLfos.size(); ++i)
            mLfos[i].ComputeSubRate(nullptr, mRecord.commonFxLfos[i]);
    }

    // Every insert effect holds an effect slot, the chains list them and the
    // EQs are on.
    bool IsSounding() const
    {
        bool sounding = mPerformance.GetInsertEffectCount() == InsertEffectGroup::kMaxPerformanceInsertEffects;
        for (const MixerChannelBlock& channel : mChannels) {
            sounding = sounding && channel.eq.on == 1;
            for (std::uint8_t slot : channel.chain.slots)
                sounding = sounding && slot < EffectSlotManager::kSlotCount;
        }
        const OutputChannelBlock& output = mRecord.outputs[0];
        return sounding && output.eq.on == 1 && output.preChain.slots[0] < EffectSlotManager::kSlotCount &&
               output.postChain.slots[0] < EffectSlotManager::kSlotCount;
    }

private:
    static void AddEffects(InsertEffectGroup& group, int count, int effectType)
    {
        group.CreateChildObject(0, count, Object::DIRECT);
        for (int i = 0; i < group.GetSlotCount(); ++i)
            group.GetSlot(i)->GetTypeParameter().SetValue(Int(effectType), Object::DIRECT);
    }
    static void SetEqOn(ThreeBandEQ& eq)
    {
        eq.GetEnable().SetValue(Int(1), Object::DIRECT);
        eq.GetLowGain().SetValue(Int(60), Object::DIRECT);
        eq.GetMidGain().SetValue(Int(-45), Object::DIRECT);
        eq.GetHighGain().SetValue(Int(30), Object::DIRECT);
    }

    const int mSlot;
    mutable BenchPerformance mPerformance;
    std::array<BenchTrack, kTrackRacks> mTracks;
    std::array<std::unique_ptr<TrackEffectRack>, kTrackRacks> mRacks;
    AudioOutputChannel mOutput{"0"};
    std::array<CommonFxLfo, PerformanceMixerRecord::kCommonFxLfoCount> mLfos;
    std::array<MixerChannelBlock, kTrackRacks> mChannels{};
    PerformanceMixerRecord mRecord{};
    std::array<EffectSlotMeter, 4> mMeters{};
};

class MixerSubRateWorld {
public:
    explicit MixerSubRateWorld(bool ownEffect)
        : mInstall(&mContext), mAlgorithms(EffectAlgorithmManager::Install(mContext)),
          mSlots(EffectSlotManager::Install(mContext))
    {
        {
            std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
            mContext.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 100000000);
        }
        int effectType = 0;
        if (ownEffect) {
            mAlgorithms.Register(std::make_unique<WetDryEffectAlgorithm>(), false);
            effectType = mAlgorithms.FindIndexOfType(kWetDryEffectType);
        }
        for (int slot = 0; slot < 2; ++slot)
            mPerformances[static_cast<std::size_t>(slot)] =
                std::make_unique<PerformanceMixerSide>(slot, effectType, mMain);
        for (auto& performance : mPerformances)
            performance->Activate();
        for (int block = 0; block < 8; ++block)
            ComputeBlock();
        mReady = effectType >= 0 && mSlots.GetAllocator().GetUsedCount() == EffectSlotManager::kSlotCount;
        for (auto& performance : mPerformances)
            mReady = mReady && performance->IsSounding();
    }

    bool IsReady() const { return mReady; }

    void ComputeBlock()
    {
        mContext.GetSubrateBlockCount().Advance();
        for (auto& performance : mPerformances)
            performance->ComputeBlock();
    }

private:
    Context mContext;
    Context::ScopedInstall mInstall;
    EffectAlgorithmManager& mAlgorithms;
    EffectSlotManager& mSlots;
    AudioOutput mMain{"Main", "Main"};
    std::array<std::unique_ptr<PerformanceMixerSide>, 2> mPerformances;
    bool mReady = false;
};

void RunMixerSubRate(benchmark::State& state, bool ownEffect)
{
    auto world = std::make_unique<MixerSubRateWorld>(ownEffect);
    if (!world->IsReady()) {
        state.SkipWithError("the performances did not come to sound as described");
        return;
    }
    for (auto _ : state) {
        world->ComputeBlock();
        benchmark::ClobberMemory();
    }
}

void BM_MixerSubRateBypassEffects(benchmark::State& state)
{
    RunMixerSubRate(state, false);
}
BENCHMARK(BM_MixerSubRateBypassEffects);

void BM_MixerSubRateWetDryEffects(benchmark::State& state)
{
    RunMixerSubRate(state, true);
}
BENCHMARK(BM_MixerSubRateWetDryEffects);

class MixerSubRateReporter : public BlockShareSummaryReporter {
public:
    MixerSubRateReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    void PrintRatios() override
    {
        PrintShareGoal("sub-rate side, bypass effects", "BM_MixerSubRateBypassEffects", 1.0);
        PrintShareGoal("sub-rate side, enabled wet/dry effects", "BM_MixerSubRateWetDryEffects", 1.0);
    }
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Quorvane::MixerSubRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
