// One engine period of the tessaloom at its heaviest: the program's own
// set-up (bench/PerformancePathRig.h) started with the instrument's product
// object (Tessal8::Product: its 32 effect algorithms, voice model, recall
// conformance, main output with its "Volume", MIDI router and root object),
// the rig's default performance stored and recalled, which conforms it to
// the instrument's four layers (each program the product's patch with three
// insert effects, the main output's master reverb and EQ), every layer's
// program then playing the test bank's "Sine A4" from its start cache, and
// 64 voices held: 16 keys (36 to 51) that all four layers play. One period
// of the unpaced driver per iteration, wall-clock time.
//
// - BM_Tessal8PeriodCostliestEffects: each of the 14 insert slots holds the
//   costliest effect of its family at its default settings, enabled, wet
//   and processing (the per-block figures of bench/Effect*Benchmark, README
//   "Insert effects"): the first insert of every layer "Modern Compressor",
//   the modulation slot "Modern Phaser", the delay slot "Multiband Mod.
//   Delay", the master reverb "Early Reflections" and the master EQ the
//   "Parametric EQ" the conformance puts there (its family's only effect).
// - BM_Tessal8PeriodBypassedEffects: the same with every slot on the bypass
//   algorithm, for the effects' share.
//
// Counters: the sounding voices, the voice vectors of the four patches and
// their active lanes, the effect slots running an effect (faded in, with its
// DSP), the main output's peak over a period before the timed ones, the last
// of them and 100 after them (an error when it is silent, not finite or
// clipped), and where the program is built with the test support, the
// allocations and blocking locks of the audio threads during the timed
// periods (an error unless both are 0). The summary gives the share of the 1333 us block (goal: inside
// 10 % of one core). Pinned to one core (`taskset -c 5`) a period's time is
// the whole work of all its threads, e.g.
// `taskset -c 5 build/bench/Tessal8PeriodBenchmark --benchmark_repetitions=3
// --benchmark_report_aggregates_only=true`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchmarkMainWithReporter.h"
#include "BlockShareSummaryReporter.h"
#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/SstStateMachine.h"
#include "Bank/Track.h"
#include "Bank/ProgramContainer.h"
#include "Database/SoundLibrary.h"
#include "Engine/AudioBlock.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/EngineDriver.h"
#include "Engine/EngineStages.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/VoicePatch.h"
#include "PerformancePathRig.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8Product.h"
#include "Storage/ParameterValue.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"

#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LockCounter.h"
#endif

namespace {

using namespace Quorvane;
using QuorvaneBench::PerformancePathRig;

constexpr double kBlockMicroseconds = 1e6 * AudioBlock::kFrames / 48000.0;
constexpr int kLayers = Tessal8::Tessal8Conformance::kLayerCount;
constexpr int kKeys = PerformancePathRig::kVoices / kLayers;
constexpr int kFirstKey = 36;
constexpr int kInsertsPerLayer = 3;
constexpr int kMasterInserts = 2;
constexpr int kSlots = kLayers * kInsertsPerLayer + kMasterInserts;
// The untimed periods after the timed ones whose output is checked.
constexpr int kCheckedPeriods = 100;

// The costliest effect of each slot family by display name: the rows of
// the slot table in order, then the master EQ.
constexpr std::array<const char*, EffectSlotTable::kRowCount> kCostliestOfRow = {
    "Modern Compressor", "Modern Phaser", "Multiband Mod. Delay", "Early Reflections"};
constexpr const char* kMasterEQ = "Parametric EQ";

#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
// The sounding-track stage as the schedule calls it, marking the audio
// threads for the allocation and lock counters: the synthesis and mixer
// threads from their first call on, "Main Audio" from the start of each
// sub-rate pass to the end of its period. Every call is passed on.
class AudioThreadMarking : public SoundingTrackStage {
public:
    explicit AudioThreadMarking(SoundingTrackStage& stage) : mStage(stage) {}
    void ProcessPreSubRate() override
    {
        Testing::AllocationCounter::MarkCurrentThread(true);
        mStage.ProcessPreSubRate();
    }
    void ProcessPatchesBeforeEvents() override { mStage.ProcessPatchesBeforeEvents(); }
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override
    {
        mStage.HandleMidiMessage(context, message);
    }
    void ProcessSubRate() override { mStage.ProcessSubRate(); }
    void ProcessPatchesAfterSubRate() override { mStage.ProcessPatchesAfterSubRate(); }
    void DealTracks() override { mStage.DealTracks(); }
    void ProcessSynthesisPhase(int phase, int list) override
    {
        Testing::AllocationCounter::MarkCurrentThread(true);
        mStage.ProcessSynthesisPhase(phase, list);
    }
    void ProcessMixer() override
    {
        Testing::AllocationCounter::MarkCurrentThread(true);
        mStage.ProcessMixer();
    }
    void CheckSlotFlags() override
    {
        mStage.CheckSlotFlags();
        Testing::AllocationCounter::MarkCurrentThread(false);
    }

private:
    SoundingTrackStage& mStage;
};
#endif

// The product, the rig it starts and the sounding conformed performance
// with its 64 voices; Error() says what did not happen.
class Tessal8Period {
public:
    explicit Tessal8Period(bool costliestEffects) : mRig({&mProduct, mProduct.GetProgramHooks()})
    {
        mError = Build(costliestEffects);
    }
    ~Tessal8Period()
    {
        if (mDriver && mDriver->IsRunning())
            mDriver->Stop();
#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
        if (mMarking) {
            EngineStages stages = mRig.GetSchedule().GetStages();
            stages.soundingTracks = mMarkedStage;
            mRig.GetSchedule().SetStages(stages);
        }
#endif
    }
    Tessal8Period(const Tessal8Period&) = delete;
    Tessal8Period& operator=(const Tessal8Period&) = delete;

    const std::string& Error() const { return mError; }
    UnpacedEngineDriver& Driver() { return *mDriver; }
    PerformancePathRig& Rig() { return mRig; }

    // The largest magnitude of the main output over one period, and false
    // when a sample is not finite.
    bool MeasureOutput(float& peak) const
    {
        const float* output = mDriver->GetOutput();
        for (int i = 0; i < AudioBlock::kSamples; ++i) {
            if (!std::isfinite(output[i]))
                return false;
            peak = std::max(peak, std::fabs(output[i]));
        }
        return true;
    }

    // The insert slots whose effect slot runs a non-bypass effect faded in
    // with its DSP (between periods).
    int CountRunningEffects()
    {
        Mixer* mixer = Mixer::Find(mRig.GetContext());
        if (mixer == nullptr)
            return 0;
        int running = 0;
        for (DynamicInsertEffect* insert : mInserts) {
            const std::uint8_t held = insert->GetEffectSlot();
            if (held == DynamicInsertEffect::kNoEffectSlot)
                continue;
            const EffectSlotFader& fader = mixer->GetEffectSlots().GetFader(held);
            if (fader.GetAlgorithmIndex() != 0 && fader.GetAlgorithmIndex() == insert->GetType() &&
                std::string_view(fader.GetStateName()) == "On" && fader.GetFade() == 1.0 && fader.GetDsp() != nullptr)
                ++running;
        }
        return running;
    }

    // The voice vectors of the four layers' patches and their active lanes
    // (between periods).
    void CountVectors(int& vectors, int& lanes)
    {
        vectors = 0;
        lanes = 0;
        for (Program* program : mPrograms) {
            DynamicProgramPatch* slot = program->GetPatches().GetSlot(0);
            auto* patch = slot != nullptr ? dynamic_cast<VoicePatch*>(slot->GetPatch()) : nullptr;
            if (patch == nullptr)
                continue;
            for (int list = 0; list < VoicePatch::kListCount; ++list)
                for (SoundingVoiceVector* vector = patch->GetVoiceList(list).GetFirst(); vector != nullptr;
                     vector = VoiceVectorList::GetNext(vector)) {
                    ++vectors;
                    lanes += __builtin_popcount(vector->GetActiveMask());
                }
        }
    }

    // Marks the audio threads for the allocation and lock counters from the
    // next period on (nothing without the test support).
    void MarkAudioThreads()
    {
#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
        EngineStages stages = mRig.GetSchedule().GetStages();
        mMarkedStage = stages.soundingTracks;
        mMarking = std::make_unique<AudioThreadMarking>(*mMarkedStage);
        stages.soundingTracks = mMarking.get();
        mRig.GetSchedule().SetStages(stages);
#endif
    }

private:
    std::string Build(bool costliestEffects)
    {
        if (!mRig.IsStarted())
            return mRig.Error();
        SoundLibrary* library = SoundLibrary::GetInstance();
        if (library == nullptr || !library->OpenDatabase())
            return "no sound database";
        Performance* performance = mRig.GetDefaultPerformance();
        if (performance == nullptr)
            return "no default performance";
        if (const char* missing = Conform(*performance, costliestEffects))
            return missing;

        mDriver = std::make_unique<UnpacedEngineDriver>(mRig.GetSchedule());
        if (!mDriver->Start())
            return "the audio threads did not start";
        mRig.MakeDefaultPerformanceCurrentWhileRunning(*mDriver);
        if (!RunFor([this] { return IsSounding(); }))
            return "the conformed performance did not become sounding";
        for (int key = 0; key < kKeys; ++key)
            mRig.QueueNote(kFirstKey + key, 100);
        constexpr std::size_t kVoices = PerformancePathRig::kVoices;
        if (!RunFor([this] { return mRig.CountSoundingVoices() >= kVoices; }))
            return "the notes started " + std::to_string(mRig.CountSoundingVoices()) + " voices, not " +
                   std::to_string(kVoices);
        // Every slot taken and its effect faded in; then past the voices'
        // attack and decay.
        const int expected = costliestEffects ? kSlots : 0;
        if (!RunFor([this, expected] { return CountRunningEffects() == expected; }))
            return std::to_string(CountRunningEffects()) + " effect slots run an effect, not " +
                   std::to_string(expected);
        mDriver->RunPeriods(200);
        return {};
    }

    // Stores the performance and recalls it (the product's conformance
    // bends it into the instrument's shape), makes every layer play the
    // first layer's program and puts the effects into the slots; null when
    // done, else what is missing.
    const char* Conform(Performance& performance, bool costliestEffects)
    {
        ObjectTreeLock::WriteGuard tree(mRig.GetContext().GetObjectTreeLock());
        Performance::Message stored;
        performance.Store(stored);
        performance.Recall(stored);
        if (performance.GetTracks().GetNumChildren() != kLayers)
            return "the recalled performance was not conformed to four layers";
        std::array<Program*, kLayers>& programs = mPrograms;
        for (int layer = 0; layer < kLayers; ++layer) {
            auto* track = dynamic_cast<InstrumentTrack*>(performance.GetTracks().GetTrack(layer)->GetTrack());
            if (track == nullptr)
                return "a layer is no instrument track";
            programs[static_cast<std::size_t>(layer)] = &track->GetProgramContainer().GetProgram();
        }
        // The first layer's program plays the sine; the others get a copy.
        Program::Message program;
        programs[0]->Store(program);
        for (int layer = 1; layer < kLayers; ++layer)
            programs[static_cast<std::size_t>(layer)]->Recall(program);

        const EffectAlgorithmManager* algorithms = EffectAlgorithmManager::Find(mRig.GetContext());
        if (algorithms == nullptr)
            return "no effect algorithms";
        const auto indexOf = [algorithms](std::string_view name) {
            for (int i = 1; i < algorithms->GetAlgorithmCount(); ++i)
                if (algorithms->GetAlgorithm(static_cast<std::size_t>(i)).GetDisplayName() == name)
                    return i;
            return -1;
        };
        const auto put = [&](DynamicInsertEffect* insert, std::string_view name) {
            const int index = costliestEffects ? indexOf(name) : 0;
            if (insert == nullptr || index < 0)
                return false;
            insert->GetTypeParameter().SetValue(ParameterValue(std::int32_t{index}), Object::DIRECT);
            mInserts.push_back(insert);
            return true;
        };
        for (Program* layer : programs) {
            InsertEffectGroup& inserts = layer->GetEffectRack().GetInsertEffects();
            if (inserts.GetNumChildren() != kInsertsPerLayer)
                return "a layer's program does not hold three insert effects";
            for (int row = 0; row < kInsertsPerLayer; ++row)
                if (!put(inserts.GetSlot(row), kCostliestOfRow[static_cast<std::size_t>(row)]))
                    return "a layer's insert effect could not be set";
        }
        AudioOutputChannel* main = performance.GetAudioOutputs().GetChannel(0);
        if (main == nullptr || main->GetPreFaderEffects().GetInsertEffects().GetNumChildren() != kMasterInserts)
            return "the main output does not hold the master reverb and EQ";
        InsertEffectGroup& master = main->GetPreFaderEffects().GetInsertEffects();
        if (!put(master.GetSlot(0), kCostliestOfRow[EffectSlotTable::kMasterReverbRow]) ||
            !put(master.GetSlot(1), kMasterEQ))
            return "a master insert effect could not be set";
        return nullptr;
    }

    // The current performance is active, its four layers' sounding data
    // are active with a track slot each, and every one of those slots is on
    // the performance slot's channel chain (before that the mixer hands
    // nothing of theirs to the main output).
    bool IsSounding()
    {
        Performance* performance = mRig.GetSoundingTracks().GetCurrentPerformance();
        Mixer* mixer = Mixer::Find(mRig.GetContext());
        if (performance != mRig.GetDefaultPerformance() || performance->GetState() != SstStateMachine::Active ||
            performance->GetTracks().GetSignalCount() != kLayers || mixer == nullptr)
            return false;
        std::array<bool, Mixer::kChannelCount> chained{};
        for (int channel = mixer->GetChannelChain(performance->GetPerformanceSlot()).head;
             channel >= 0 && channel < Mixer::kChannelCount && !chained[static_cast<std::size_t>(channel)];
             channel = mixer->GetChannelRecord(channel).next)
            chained[static_cast<std::size_t>(channel)] = true;
        for (int layer = 0; layer < kLayers; ++layer) {
            DynamicTrack* track = performance->GetTracks().GetTrack(layer);
            SoundingTrackData* data = track != nullptr && track->GetTrack() != nullptr
                                          ? track->GetTrack()->GetCurrentSoundingData()
                                          : nullptr;
            const int channel = data != nullptr ? data->GetTrackSlot() : -1;
            if (data == nullptr || data->GetState() != SstStateMachine::Active || channel < 0 ||
                channel >= Mixer::kChannelCount || !chained[static_cast<std::size_t>(channel)])
                return false;
        }
        return true;
    }

    template <class Done>
    bool RunFor(Done&& done)
    {
        return PerformancePathRig::RunPeriodsUntil(*mDriver, done);
    }

    Tessal8::Product mProduct;
    PerformancePathRig mRig;
    std::unique_ptr<UnpacedEngineDriver> mDriver;
    std::array<Program*, kLayers> mPrograms{};
    std::vector<DynamicInsertEffect*> mInserts;
    std::string mError;
#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
    SoundingTrackStage* mMarkedStage = nullptr;
    std::unique_ptr<AudioThreadMarking> mMarking;
#endif
};

void RunPeriods(benchmark::State& state, bool costliestEffects)
{
    auto period = std::make_unique<Tessal8Period>(costliestEffects);
    if (!period->Error().empty()) {
        state.SkipWithError(("ERROR: " + period->Error()).c_str());
        return;
    }
    UnpacedEngineDriver& driver = period->Driver();
    float peak = 0.0f;
    bool finite = period->MeasureOutput(peak);
    const std::size_t voices = period->Rig().CountSoundingVoices();
    const int effects = period->CountRunningEffects();
    int vectors = 0;
    int lanes = 0;
    period->CountVectors(vectors, lanes);
    period->MarkAudioThreads();
    driver.RunPeriods(1);
#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
    Testing::AllocationCounter::ResetMarkedThreadsCount();
    Testing::LockCounter::Reset();
    Testing::AllocationCounter::SetCountingMarkedThreads(true);
#endif
    for (auto _ : state)
        driver.RunPeriods(1);
#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    state.counters["audio_allocations"] = static_cast<double>(Testing::AllocationCounter::GetMarkedThreadsCount());
    state.counters["audio_locks"] = static_cast<double>(Testing::LockCounter::GetMarkedThreadsBlockingLocks());
#endif
    // The output over the last timed period and the next 100.
    finite = period->MeasureOutput(peak) && finite;
    for (int i = 0; i < kCheckedPeriods; ++i) {
        driver.RunPeriods(1);
        finite = period->MeasureOutput(peak) && finite;
    }
    state.counters["voices"] = static_cast<double>(voices);
    state.counters["running_effects"] = effects;
    state.counters["vectors"] = vectors;
    state.counters["lanes"] = lanes;
    state.counters["peak"] = peak;
    if (period->Rig().CountSoundingVoices() != voices)
        state.SkipWithError("ERROR: voices ended while the notes were held");
    else if (!finite || peak > 1.0f)
        state.SkipWithError("ERROR: the main output is not finite or clipped");
    else if (!(peak > 1e-4f))
        state.SkipWithError("ERROR: the main output is silent");
#if defined(QUORVANE_COUNT_AUDIO_ALLOCATIONS)
    else if (state.counters["audio_allocations"] != 0.0 || state.counters["audio_locks"] != 0.0)
        state.SkipWithError("ERROR: the audio threads allocated or took a blocking lock");
#endif
}

void BM_Tessal8PeriodCostliestEffects(benchmark::State& state)
{
    RunPeriods(state, true);
}
BENCHMARK(BM_Tessal8PeriodCostliestEffects)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_Tessal8PeriodBypassedEffects(benchmark::State& state)
{
    RunPeriods(state, false);
}
BENCHMARK(BM_Tessal8PeriodBypassedEffects)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

class Tessal8PeriodReporter : public BlockShareSummaryReporter {
public:
    Tessal8PeriodReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

protected:
    void PrintRatios() override
    {
        const char* effects = "BM_Tessal8PeriodCostliestEffects/iterations:20000/real_time";
        const char* bypassed = "BM_Tessal8PeriodBypassedEffects/iterations:20000/real_time";
        PrintShareGoal("a period with the costliest effects", effects, 10.0);
        PrintShareGoal("a period with the effects bypassed", bypassed, 10.0);
        if (Get(effects) > 0.0 && Get(bypassed) > 0.0)
            std::printf("the 14 effects: %.2f us, %.3f %% of the block\n", Get(effects) - Get(bypassed),
                        Share(Get(effects) - Get(bypassed)));
    }
};

} // namespace

int main(int argc, char** argv)
{
    Tessal8PeriodReporter reporter;
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
