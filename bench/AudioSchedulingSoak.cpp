// The audio threads' scheduling under load: 64 held notes of the default
// program played through the whole sounding path (bench/PerformancePathRig.h)
// by the real-time driver, paced by the null sink exactly as a sound card
// at 48 kHz paces it, while a CPU-bound process runs on every core beside
// it. Counts the periods the sink saw late (its xrun count) over the soak,
// once with the "Synthesis" and "Mixer" threads at normal scheduling
// (AudioThreadManager::Options()) and once with FIFO scheduling one
// priority below "Main Audio" and a core each
// (AudioThreadManager::Options::ForRealtime); "Main Audio" itself runs with
// FIFO scheduling in both. Prints both counts.
//
//   AudioSchedulingSoak [--seconds N] [--mode normal|realtime|both]
//                       [--path performance|voices]
//
// N is the soak's length per mode (default 60). "--path voices" plays the
// same 64 voices without performance, track and mixer: the whole product
// voice of bench/WholeVoiceRun.h, its per-block stages run by the engine's
// threads (each synthesis thread its own voice list) through a sounding-track
// stage of the soak's own; the scheduling it measures is the same. FIFO scheduling needs the
// privilege (root, or CAP_SYS_NICE); without it the threads say so in one
// warning line each and run at normal scheduling. The sink reports late
// periods on its own at most once a second while the soak runs.

#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/AudioThreadManager.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineStages.h"
#include "Engine/EngineDriver.h"
#include "NullSinkBlockDevice.h"
#include "PerformancePathRig.h"
#include "WholeVoiceRun.h"
#include "platform/Audio/NullAudioDriver.h"

namespace {

using namespace Quorvane;
using QuorvaneBench::PerformancePathRig;

constexpr int kVoices = 64;
constexpr int kFirstKey = 36;
constexpr auto kStartTimeout = std::chrono::seconds(30);

using SinkBlockDevice = QuorvaneBench::NullSinkBlockDevice;

// The whole voice's per-block stages as the engine's stage: the sub-rate
// side begins the block, each synthesis thread runs its own voice list.
class WholeVoiceStage : public SoundingTrackStage {
public:
    explicit WholeVoiceStage(QuorvaneBench::WholeVoiceRun& run) : mRun(run) {}
    void ProcessPreSubRate() override {}
    void ProcessPatchesBeforeEvents() override { mRun.BeginBlock(false); }
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage&) override {}
    void ProcessSubRate() override {}
    void ProcessPatchesAfterSubRate() override {}
    void DealTracks() override {}
    void ProcessSynthesisPhase(int phase, int list) override
    {
        if (phase == 2)
            mRun.RunList(list);
    }
    void ProcessMixer() override {}
    void CheckSlotFlags() override {}

private:
    QuorvaneBench::WholeVoiceRun& mRun;
};

// One CPU-bound child process per core, each pinned to its core; ended
// (by their process ids) when the object goes.
class BusyProcesses {
public:
    explicit BusyProcesses(int cores)
    {
        for (int core = 0; core < cores; ++core) {
            const pid_t child = ::fork();
            if (child == 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(core, &set);
                ::sched_setaffinity(0, sizeof set, &set);
                volatile std::uint64_t spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (child > 0)
                mChildren.push_back(child);
        }
    }
    ~BusyProcesses()
    {
        for (pid_t child : mChildren)
            ::kill(child, SIGKILL);
        for (pid_t child : mChildren)
            ::waitpid(child, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

    std::size_t GetCount() const { return mChildren.size(); }

private:
    std::vector<pid_t> mChildren;
};

struct SoakResult {
    bool ran = false;
    std::uint64_t periods = 0;
    std::uint64_t late = 0;
};

template <class Done>
bool WaitFor(Done&& done)
{
    const auto end = std::chrono::steady_clock::now() + kStartTimeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The soak itself, the driver running with the voices sounding: the late
// periods while a busy process runs on every core. `voices` answers how many
// sound.
template <class Voices>
SoakResult SoakRunning(const char* label, TovikPi::NullAudioDriver& sink, RealtimeEngineDriver& driver,
                       Voices&& voices, int seconds, int cores)
{
    SoakResult result;
    // Past attack and decay, then the soak.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::uint64_t lateBefore = sink.GetXrunCount();
    const std::uint64_t periodsBefore = driver.GetPeriodCount();
    std::size_t sounding = 0;
    {
        BusyProcesses busy(cores);
        std::printf("%s: %zu busy processes, %d s ...\n", label, busy.GetCount(), seconds);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        sounding = voices();
    }
    result.ran = true;
    result.late = sink.GetXrunCount() - lateBefore;
    result.periods = driver.GetPeriodCount() - periodsBefore;
    std::printf("%s: %llu late periods of %llu (%zu voices sounding at the end)\n", label,
                static_cast<unsigned long long>(result.late), static_cast<unsigned long long>(result.periods),
                sounding);
    std::fflush(stdout);
    return result;
}

SoakResult SoakPerformance(const char* label, const AudioThreadManager::Options& workers, int seconds, int cores)
{
    SoakResult result;
    PerformancePathRig rig;
    if (!rig.IsStarted()) {
        std::fprintf(stderr, "ERROR: %s: %s\n", label, rig.Error().c_str());
        return result;
    }
    TovikPi::NullAudioDriver sink;
    if (!sink.Open()) {
        std::fprintf(stderr, "ERROR: %s: the null sink did not open\n", label);
        return result;
    }
    SinkBlockDevice device(sink);
    RealtimeEngineDriver driver(rig.GetSchedule(), device);
    RealtimeEngineDriver::Options options;
    options.workers = workers;
    if (!driver.Start(options)) {
        std::fprintf(stderr, "ERROR: %s: the audio loop did not start\n", label);
        sink.Close();
        return result;
    }
    rig.MakeDefaultPerformanceCurrent();
    bool sounding = WaitFor([&rig] { return rig.GetSoundingPerformance() != nullptr; });
    if (!sounding)
        std::fprintf(stderr, "ERROR: %s: the default performance did not become sounding\n", label);
    if (sounding) {
        for (int i = 0; i < kVoices; ++i)
            rig.QueueNote(kFirstKey + i, 100);
        sounding = WaitFor([&rig] { return rig.CountSoundingVoices() >= static_cast<std::size_t>(kVoices); });
    }
    if (!sounding)
        std::fprintf(stderr, "ERROR: %s: the default performance did not sound %d voices (%zu sound, the patch's "
                             "activation state %d)\n",
                     label, kVoices, rig.CountSoundingVoices(), rig.GetPatchActivationState());
    else
        result = SoakRunning(label, sink, driver, [&rig] { return rig.CountSoundingVoices(); }, seconds, cores);
    driver.Stop();
    sink.Close();
    return result;
}

SoakResult SoakVoices(const char* label, const AudioThreadManager::Options& workers, int seconds, int cores)
{
    SoakResult result;
    QuorvaneBench::WholeVoiceRun run(false);
    if (!run.IsComplete()) {
        std::fprintf(stderr, "ERROR: %s: the whole voice did not sound 64 voices\n", label);
        return result;
    }
    EngineBlockSchedule schedule(run.GetContext());
    WholeVoiceStage stage(run);
    schedule.SetStages(EngineStages{&stage, nullptr, nullptr, nullptr});
    TovikPi::NullAudioDriver sink;
    if (!sink.Open()) {
        std::fprintf(stderr, "ERROR: %s: the null sink did not open\n", label);
        return result;
    }
    SinkBlockDevice device(sink);
    RealtimeEngineDriver driver(schedule, device);
    RealtimeEngineDriver::Options options;
    options.workers = workers;
    if (!driver.Start(options)) {
        std::fprintf(stderr, "ERROR: %s: the audio loop did not start\n", label);
        sink.Close();
        return result;
    }
    result = SoakRunning(label, sink, driver, [&run] { return run.CountSoundingVoices(); }, seconds, cores);
    driver.Stop();
    sink.Close();
    schedule.SetStages(EngineStages{});
    return result;
}

int Usage()
{
    std::fprintf(stderr, "usage: AudioSchedulingSoak [--seconds N] [--mode normal|realtime|both] "
                         "[--path performance|voices]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    std::string mode = "both";
    std::string path = "performance";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
            if (seconds <= 0)
                return Usage();
        } else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
            mode = argv[++i];
            if (mode != "normal" && mode != "realtime" && mode != "both")
                return Usage();
        } else if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
            path = argv[++i];
            if (path != "performance" && path != "voices")
                return Usage();
        } else {
            return Usage();
        }
    }
    auto soak = path == "voices" ? SoakVoices : SoakPerformance;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    SoakResult normal;
    SoakResult realtime;
    if (mode != "realtime")
        normal = soak("workers at normal scheduling", AudioThreadManager::Options(), seconds, cores);
    if (mode != "normal")
        realtime = soak("workers at FIFO scheduling", AudioThreadManager::Options::ForRealtime(cores, 9), seconds,
                        cores);
    std::printf("\nlate periods over %d s (%s path) with a busy process on each of %d cores:\n", seconds,
                path.c_str(), cores);
    if (normal.ran)
        std::printf("  normal scheduling: %llu of %llu\n", static_cast<unsigned long long>(normal.late),
                    static_cast<unsigned long long>(normal.periods));
    if (realtime.ran)
        std::printf("  FIFO scheduling:   %llu of %llu\n", static_cast<unsigned long long>(realtime.late),
                    static_cast<unsigned long long>(realtime.periods));
    return (mode != "realtime" && !normal.ran) || (mode != "normal" && !realtime.ran) ? 1 : 0;
}
