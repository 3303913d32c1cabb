// The instrument's whole sounding path (bench/PerformancePathRig.h: the
// program's own set-up with the standard test bank and the built-in default
// performance whose program plays its "Sine A4") run by the unpaced engine
// driver, against the whole product
// voice alone (BM_WholeVoiceMono of bench/Tessal8VoiceDspBenchmark, the same
// 64 voices of a looped mono sine with "LPF 4-pole" without performance,
// track, allocator and mixer) in the same run.
//
// - BM_WholeVoiceMono: the whole voice's per-block stages on one thread.
// - BM_PerformancePath: 64 held notes (keys 36 to 99) of the default program
//   played through the performance, its instrument track, the track's voice
//   allocator, the program's patch, the three synthesis threads, the mixer
//   strip, the performance slot and the main output; one engine period per
//   iteration, wall-clock time. Items are voice samples. Both run their
//   blocks at the "Main Audio" thread's FIFO priority (the "fifo" counter),
//   64 at a time with the timer stopped in between while the thread drops
//   its priority and sleeps 200 us, so that the process's control threads
//   ("MIDI Clock", "Edit Transaction") run between the timed blocks instead
//   of inside them, as they cannot on the instrument. Its counters say
//   what sounds: the sounding voices, the patch's vectors and active lanes,
//   the vectors with a voice DSP, the lanes whose oscillator has sample data
//   and the largest amplifier level, the peaks of the voice output buses and
//   of the main output, and whether the rig had to set the default program's
//   patch slot to the product's voice model.
// - BM_NoteBurst: one period whose sub-rate pass takes 16 note-offs (the
//   previous burst's keys) and 16 note-ons (new keys) through routing, the
//   voice requests and allocation (voices in release are taken when the
//   pool is full); three quiet periods follow each burst. The time is the
//   sub-rate pass's (the rig's timed sounding-track stage). The burst's
//   period runs at the "Main Audio" thread's FIFO priority (when the process
//   may take it: the "fifo" counter), so that the process's own control
//   threads do not take the core inside the timed pass, as they cannot on
//   the instrument; they run in the quiet periods. Counters: the mean
//   (`block_us`, the goal's figure), median, 90th and 99th percentiles and
//   the longest pass.
// - BM_QuietSubRate: the sub-rate pass of a period with 64 held notes and
//   no events, for scale (each period at the FIFO priority likewise).
// - BM_FluidSynthVoice (where the build found FluidSynth): FluidSynth's
//   default voice, 64 voices, as the speed of the core in the same run.
//
// The summary gives the ns per voice sample and the share of the 1333 us
// block of each, the ratio of the path to the whole voice (goal at most
// 1.2) and the burst's share of the block (goal under 5 %). The burst's
// share is a time, not a ratio, and this development machine is a virtual
// one whose cores run at different speeds from minute to minute (a core
// whose host sibling is busy runs everything about 1.2 to 1.9 times
// slower); so the summary also gives the share at the machine's reference
// speed, where FluidSynth's voice takes kReferenceFluidSynthNs: the share
// times that figure over FluidSynth's time in the same run. Pinned to one
// core (`taskset -c 5`) the period's time is the whole work of all its
// threads, which is what compares with the one-thread whole voice; on four
// cores (`taskset -c 4-7`) it is the period's share of the block as the
// instrument sees it. E.g.
// `taskset -c 5 build/bench/PerformancePathBenchmark --benchmark_repetitions=3
// --benchmark_report_aggregates_only=true`.

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Engine/AudioBlock.h"
#include "Engine/AudioThreadSignal.h"
#include "Engine/EngineDriver.h"
#include "Engine/VoiceOutputBuses.h"
#include "FluidSynthReferenceVoice.h"
#include "IterationTimes.h"
#include "PerformancePathRig.h"
#include "VoiceSampleSummaryReporter.h"
#include "WholeVoiceRun.h"

namespace {

using namespace Quorvane;
using QuorvaneBench::PerformancePathRig;
using QuorvaneBench::WholeVoiceRun;

constexpr int kFrames = AudioBlock::kFrames;
constexpr int kVoices = 64;
constexpr int kFirstKey = 36;
constexpr int kBurst = 16;
constexpr double kBlockMicroseconds = 1e6 * kFrames / 48000.0;
// FluidSynth 2.3's default voice (4-point interpolation, its biquad
// low-pass, no effects) on one core of this development machine at its
// usual speed: about 6.5 ns a voice sample.
constexpr double kReferenceFluidSynthNs = 6.5;
// How long the start-up selection, the load and the activation may take.

// While it lives the calling thread runs as the instrument runs its "Main
// Audio" thread (FIFO at the real-time driver's priority 9), so that the
// process's control threads ("MIDI Clock" looks for clocks every 250 us,
// "Edit Transaction" drains its tasks every 1 ms) wait for the end of the
// period instead of taking the core inside it; afterwards they run at once.
// Without the privilege the thread keeps its scheduling (Taken() false).
class MainAudioPriority {
public:
    static constexpr int kPriority = 9;

    MainAudioPriority()
    {
        if (::pthread_getschedparam(::pthread_self(), &mPolicy, &mParam) != 0)
            return;
        sched_param fifo{};
        fifo.sched_priority = kPriority;
        mTaken = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &fifo) == 0;
    }
    ~MainAudioPriority()
    {
        if (mTaken)
            ::pthread_setschedparam(::pthread_self(), mPolicy, &mParam);
    }
    MainAudioPriority(const MainAudioPriority&) = delete;
    MainAudioPriority& operator=(const MainAudioPriority&) = delete;

    bool Taken() const { return mTaken; }

private:
    int mPolicy = SCHED_OTHER;
    sched_param mParam{};
    bool mTaken = false;
};

// Runs `block` once per iteration at the main audio thread's priority, 64
// iterations at a time; between two runs of 64, untimed, the thread drops
// its priority and sleeps 200 us. The "fifo" counter is 1 when the priority
// was taken every time.
template <class Block>
void RunBlocksAtMainAudioPriority(benchmark::State& state, Block&& block)
{
    constexpr int kBlocksAtOnce = 64;
    bool fifo = true;
    auto priority = std::make_unique<MainAudioPriority>();
    fifo = priority->Taken();
    int left = kBlocksAtOnce;
    for (auto _ : state) {
        if (left-- == 0) {
            state.PauseTiming();
            priority.reset();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            priority = std::make_unique<MainAudioPriority>();
            fifo = fifo && priority->Taken();
            left = kBlocksAtOnce - 1;
            state.ResumeTiming();
        }
        block();
    }
    priority.reset();
    state.counters["fifo"] = fifo ? 1.0 : 0.0;
}

void BM_WholeVoiceMono(benchmark::State& state)
{
    auto run = std::make_unique<WholeVoiceRun>(false);
    if (!run->IsComplete()) {
        state.SkipWithError("ERROR: the whole voice did not sound 64 voices");
        return;
    }
    RunBlocksAtMainAudioPriority(state, [&run] { run->RenderBlock(); });
    SetVoiceSamples(state, kVoices, kFrames);
}
BENCHMARK(BM_WholeVoiceMono);

// The rig with its unpaced driver running, the start-up performance
// sounding and `notes` notes held (keys from kFirstKey), past their attack
// and decay; Error() says what did not happen.
class SoundingPath {
public:
    explicit SoundingPath(int notes)
    {
        if (!mRig.IsStarted()) {
            mError = mRig.Error();
            return;
        }
        mDriver = std::make_unique<UnpacedEngineDriver>(mRig.GetSchedule());
        if (!mDriver->Start()) {
            mError = "the audio threads did not start";
            return;
        }
        // The manager's timer installs the performance and its track
        // activates: periods run with short pauses between.
        const bool madeCurrent = mRig.MakeDefaultPerformanceCurrentWhileRunning(*mDriver);
        if (!madeCurrent || !RunFor([this] { return mRig.GetSoundingPerformance() != nullptr; })) {
            mError = "the start-up performance did not become sounding";
            return;
        }
        for (int i = 0; i < notes; ++i)
            mRig.QueueNote(kFirstKey + i, 100);
        if (!RunFor([this, notes] { return mRig.CountSoundingVoices() >= static_cast<std::size_t>(notes); })) {
            mError = "the notes did not start " + std::to_string(notes) + " voices (" +
                     std::to_string(mRig.CountSoundingVoices()) + " sound; the patch's activation state is " +
                     std::to_string(mRig.GetPatchActivationState()) + ")";
            return;
        }
        // Past attack and decay; the main output carries the sound.
        float peak = 0.0f;
        for (int period = 0; period < 200; ++period) {
            mDriver->RunPeriods(1);
            for (int i = 0; i < AudioBlock::kSamples; ++i)
                peak = std::max(peak, std::fabs(mDriver->GetOutput()[i]));
            // What the voices mixed into the voice output buses this period.
            VoiceOutputBuses& buses = mRig.GetSchedule().GetVoiceOutputBuses();
            for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread)
                for (int slot = 0; slot < VoiceOutputBuses::kSlotCount; ++slot) {
                    const VoiceOutputBuses::Slot& bus = buses.Get(thread, slot);
                    if (!bus.written)
                        continue;
                    for (int i = 0; i < AudioBlock::kSamples; ++i)
                        mBusPeak = std::max(mBusPeak, std::fabs(bus.frames[i]));
                }
        }
        // A silent main output is reported (the "peak" counter and a line),
        // not an error: the voices' and the mixer's work is done either way.
        mPeak = peak;
    }
    ~SoundingPath()
    {
        if (mDriver && mDriver->IsRunning())
            mDriver->Stop();
    }

    const std::string& Error() const { return mError; }
    PerformancePathRig& Rig() { return mRig; }
    UnpacedEngineDriver& Driver() { return *mDriver; }
    float Peak() const { return mPeak; }
    // The largest sample the voices wrote into the voice output buses.
    float BusPeak() const { return mBusPeak; }

private:
    template <class Done>
    bool RunFor(Done&& done)
    {
        return PerformancePathRig::RunPeriodsUntil(*mDriver, done);
    }

    PerformancePathRig mRig;
    std::unique_ptr<UnpacedEngineDriver> mDriver;
    std::string mError;
    float mPeak = 0.0f;
    float mBusPeak = 0.0f;
};

void BM_PerformancePath(benchmark::State& state)
{
    auto path = std::make_unique<SoundingPath>(kVoices);
    if (!path->Error().empty()) {
        state.SkipWithError(("ERROR: " + path->Error()).c_str());
        return;
    }
    const std::size_t voices = path->Rig().CountSoundingVoices();
    RunBlocksAtMainAudioPriority(state, [&path] { path->Driver().RunPeriods(1); });
    if (path->Rig().CountSoundingVoices() != voices)
        state.SkipWithError("ERROR: voices ended while the notes were held");
    SetVoiceSamples(state, kVoices, kFrames);
    state.counters["voices"] = static_cast<double>(voices);
    state.counters["cores"] = AudioSpinPolicy::GetUsableCoreCount();
    state.counters["peak"] = path->Peak();
    state.counters["bus_peak"] = path->BusPeak();
    // 1 when the built-in default's patch slot did not hold the product's
    // voice model and the rig set it.
    const PerformancePathRig::VoiceListCounts lists = path->Rig().CountVoiceLists();
    state.counters["vectors"] = lists.vectors;
    state.counters["lanes"] = lists.activeLanes;
    state.counters["dsp_vectors"] = lists.withDsp;
    state.counters["lanes_with_data"] = lists.lanesWithData;
    state.counters["level"] = lists.largestLevel;
    if (!(path->Peak() > 1e-4f))
        std::fprintf(stderr, "WARNING: the main output stayed silent while %zu voices sounded\n", voices);
}
BENCHMARK(BM_PerformancePath)->UseRealTime()->Iterations(20000);

void BM_NoteBurst(benchmark::State& state)
{
    auto path = std::make_unique<SoundingPath>(kBurst);
    if (!path->Error().empty()) {
        state.SkipWithError(("ERROR: " + path->Error()).c_str());
        return;
    }
    PerformancePathRig& rig = path->Rig();
    IterationTimes times(state, kBlockMicroseconds);
    // Four sets of 16 keys in turn: each burst releases the set before.
    int set = 0;
    std::uint64_t refused = 0;
    bool fifo = true;
    for (auto _ : state) {
        const int next = (set + 1) % 4;
        for (int i = 0; i < kBurst; ++i) {
            refused += rig.QueueNote(kFirstKey + kBurst * set + i, 0) ? 0 : 1;
            refused += rig.QueueNote(kFirstKey + kBurst * next + i, 100) ? 0 : 1;
        }
        set = next;
        {
            MainAudioPriority priority;
            fifo = fifo && priority.Taken();
            path->Driver().RunPeriods(1);
        }
        times.Add(state, 1e-9 * static_cast<double>(rig.GetTimer().GetLastSubRateNanoseconds()));
        path->Driver().RunPeriods(3);
    }
    if (refused != 0)
        state.SkipWithError("ERROR: the MIDI input queue refused messages");
    times.Report(state);
    state.counters["voices_after"] = static_cast<double>(rig.CountSoundingVoices());
    state.counters["fifo"] = fifo ? 1.0 : 0.0;
}
BENCHMARK(BM_NoteBurst)->UseManualTime()->Iterations(2000);

void BM_QuietSubRate(benchmark::State& state)
{
    auto path = std::make_unique<SoundingPath>(kVoices);
    if (!path->Error().empty()) {
        state.SkipWithError(("ERROR: " + path->Error()).c_str());
        return;
    }
    IterationTimes times(state, kBlockMicroseconds);
    bool fifo = true;
    for (auto _ : state) {
        {
            MainAudioPriority priority;
            fifo = fifo && priority.Taken();
            path->Driver().RunPeriods(1);
        }
        times.Add(state, 1e-9 * static_cast<double>(path->Rig().GetTimer().GetLastSubRateNanoseconds()));
    }
    times.Report(state);
    state.counters["fifo"] = fifo ? 1.0 : 0.0;
}
BENCHMARK(BM_QuietSubRate)->UseManualTime()->Iterations(8000);

#if defined(QUORVANE_HAVE_FLUIDSYNTH)
void BM_FluidSynthVoice(benchmark::State& state)
{
    QuorvaneBench::RunFluidSynthReferenceVoice<kFrames>(state, kVoices);
}
BENCHMARK(BM_FluidSynthVoice);
#endif

// The ns per voice sample with the path's ratio to the whole voice, and the
// sub-rate passes in us with their share of the block.
class SummaryReporter : public VoiceSampleSummaryReporter {
public:
    SummaryReporter()
        : VoiceSampleSummaryReporter(kVoices, kFrames, kBlockMicroseconds,
                                     "  %-38s %6.2f ns  (64 voices: %5.1f %% of the %.0f us block)\n")
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            const bool subRate =
                name.find("SubRate") != std::string::npos || name.find("NoteBurst") != std::string::npos;
            if (run.error_occurred || !subRate)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            mSubRate[name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
        }
        VoiceSampleSummaryReporter::ReportRuns(runs);
    }

protected:
    void PrintRatios() override
    {
        PrintRatioGoal("performance path / whole voice, mono", "BM_PerformancePath/iterations:20000/real_time",
                       "BM_WholeVoiceMono", 1.2);
        if (PrintingFastest())
            return;
        for (const auto& [name, us] : mSubRate) {
            const double share = 100.0 * us / kBlockMicroseconds;
            std::printf("%s: %.2f us on the sub-rate pass, %.2f %% of the block", name.c_str(), us, share);
            if (name == "BM_NoteBurst")
                std::printf(" (goal under 5 %%: %s)", share < 5.0 ? "met" : "not met");
            std::printf("\n");
            const double fluid = Get("BM_FluidSynthVoice");
            if (name == "BM_NoteBurst" && fluid > 0.0) {
                const double atReference = share * kReferenceFluidSynthNs / fluid;
                std::printf("%s at the reference speed (FluidSynth's voice %.2f ns in this run, %.1f ns at the "
                            "reference): %.2f %% of the block (goal under 5 %%: %s)\n",
                            name.c_str(), fluid, kReferenceFluidSynthNs, atReference,
                            atReference < 5.0 ? "met" : "not met");
            }
        }
    }

private:
    std::map<std::string, double> mSubRate;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
