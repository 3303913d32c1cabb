// The arpeggiators' sub-rate work per block: four instrument tracks, each
// with its own "Standard" arpeggiator slot (ArpeggiatorSlot over its engine)
// and a track stand-in of the benchmark's own as its target, sixteen keys
// held on every track (whole tones up from C3, velocities 40 to 115), the
// finest resolution ("1/32 triplet", 40 ticks) at the top performance tempo
// (300 BPM, 3.2 engine ticks per block: a step every 12.5 blocks), "Mode"
// "Up" over one octave, "Gate" 80.
//
// Every iteration is one period of the engine's block schedule
// (ProcessPeriod, the MIDI sync manager advancing slot 0's clock at the
// internal tempo, the calling thread recorded as the sub-rate thread); only
// the performances' sub-rate pass, the four slots' ProcessBlock one after
// another as the instrument tracks call them, is timed (manual time). The
// keys went in through the schedule's MIDI input before the runs and stay
// held, so no MIDI is handled in the timed part.
//
// - FourArpeggiatorsBlock: the average block (settings copied from the
//   parameters and the slot clock's ticks fed in every block; a step or a
//   gate end in about one block of six).
// - FourArpeggiatorsStepBlock: the block in which all four engines play a
//   step (a note start each; at "Gate" 80 the previous note ended some blocks
//   earlier): the keys went in together, so the four step together; the
//   blocks in between run untimed.
//
// Counters: `block_us` is the mean time per iteration in microseconds,
// `block_share_pct` its share of the 1333 µs block (64 frames at 48 kHz),
// `median_us` the median iteration (robust against preemption on a shared
// machine), `notes_per_block` the note-ons and note-offs the four tracks got
// per timed block and `refused_events` the event records the shared pool
// refused (0). At the end the summary lists the medians of the repetitions
// with their share of the block and the goal (below 0.1 %).
// Run it pinned to one core, e.g.
// `taskset -c 6 build/bench/ArpeggiatorBenchmark --benchmark_repetitions=5`.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bank/ArpEventPool.h"
#include "Bank/ArpeggiatorSlot.h"
#include "Bank/ArpeggiatorTarget.h"
#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineStages.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiSyncManager.h"
#include "BlockShareSummaryReporter.h"
#include "IterationTimes.h"

namespace Quorvane {
namespace {

constexpr int kTracks = 4;
constexpr int kKeys = 16;
constexpr int kSlot = 0;
constexpr double kTempo = 300.0;
constexpr int kFinestResolution = 0;
constexpr double kBlockMicroseconds = 1e6 * 64 / 48000.0;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The track as its arpeggiator sees it: counts the notes it is sent and
// follows the default channel values with both controller flags on.
class CountingTarget : public ArpeggiatorTarget {
public:
    void HandleArpeggiatorMidiMessage(const MidiMessage& message) override
    {
        if (message.GetStatus() == MidiMessage::kNoteOn)
            ++mNoteOns;
        else if (message.GetStatus() == MidiMessage::kNoteOff)
            ++mNoteOffs;
    }
    int GetArpeggiatorControllerFlags() override { return kDamperFlag | kOtherControllersFlag; }
    const ChannelValues* GetTrackChannelValues() override { return nullptr; }

    std::int64_t GetNoteOns() const { return mNoteOns; }
    std::int64_t GetNotes() const { return mNoteOns + mNoteOffs; }

private:
    std::int64_t mNoteOns = 0;
    std::int64_t mNoteOffs = 0;
};

// The instrument tracks' stage as far as the arpeggiators go: MIDI channel i
// plays track i; the sub-rate pass runs the four slots' ProcessBlock, timed.
class ArpeggiatorTracksStage : public SoundingTrackStage {
public:
    explicit ArpeggiatorTracksStage(std::array<std::unique_ptr<ArpeggiatorSlot>, kTracks>& slots) : mSlots(slots) {}

    void ProcessPreSubRate() override {}
    void ProcessPatchesBeforeEvents() override {}
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message) override
    {
        const int channel = message.GetChannel();
        if (channel >= 0 && channel < kTracks)
            mSlots[static_cast<std::size_t>(channel)]->HandleMidiMessage(message);
    }
    void ProcessSubRate() override
    {
        const auto start = std::chrono::steady_clock::now();
        for (const std::unique_ptr<ArpeggiatorSlot>& slot : mSlots)
            slot->ProcessBlock();
        mSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    void ProcessPatchesAfterSubRate() override {}
    void DealTracks() override {}
    void ProcessSynthesisPhase(int, int) override {}
    void ProcessMixer() override {}
    void CheckSlotFlags() override {}

    double GetSeconds() const { return mSeconds; }

private:
    std::array<std::unique_ptr<ArpeggiatorSlot>, kTracks>& mSlots;
    double mSeconds = 0.0;
};

// Everything the runs share, built once on the control side.
class ArpeggiatorWorld {
public:
    ArpeggiatorWorld() = default;
    ~ArpeggiatorWorld()
    {
        mSchedule.SetStages(EngineStages{});
        mSchedule.SetMidiSyncManager(nullptr);
    }
    ArpeggiatorWorld(const ArpeggiatorWorld&) = delete;
    ArpeggiatorWorld& operator=(const ArpeggiatorWorld&) = delete;

    // Empty on success, else what failed.
    std::string Build()
    {
        for (int i = 0; i < kTracks; ++i) {
            auto slot = std::make_unique<ArpeggiatorSlot>(&mTargets[static_cast<std::size_t>(i)], false);
            slot->SetSoundingSlot(kSlot);
            slot->GetEnable().SetValue(Int(1), Object::DIRECT);
            slot->GetResolution().SetValue(Int(kFinestResolution), Object::DIRECT);
            slot->Activate();
            mSlots[static_cast<std::size_t>(i)] = std::move(slot);
        }
        mSync.SetSyncState(MidiSyncManager::kSyncInternal);
        mSync.SetSlotTempo(kSlot, kTempo);
        mSchedule.SetMidiSyncManager(&mSync);
        mSchedule.SetStages(EngineStages{&mStage, nullptr, nullptr, nullptr});
        // A running clock before the keys go in.
        for (int i = 0; i < 4; ++i)
            RunBlock();
        for (int track = 0; track < kTracks; ++track) {
            for (int key = 0; key < kKeys; ++key) {
                const int note = 48 + 2 * key;
                const MidiMessage on(static_cast<std::uint8_t>(MidiMessage::kNoteOn | track),
                                     static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(40 + 5 * key));
                if (!mSchedule.GetMidiInput().Push(MidiMessageContext{}, on))
                    return "the MIDI input refused a key";
            }
        }
        // Two whole cycles of sixteen steps.
        for (int i = 0; i < 2 * kKeys * 13; ++i)
            RunBlock();
        return CheckPlaying();
    }

    // One period; the timed pass's time in seconds.
    double RunBlock()
    {
        AudioThreadRegistry& registry = mContext.GetAudioThreadRegistry();
        registry.SetRunning(true);
        mSchedule.ProcessPeriod(nullptr, mOutput);
        registry.SetRunning(false);
        return mStage.GetSeconds();
    }

    // Whether every track got a note-on since the last call.
    bool AllTracksStepped()
    {
        bool all = true;
        for (std::size_t i = 0; i < mTargets.size(); ++i) {
            const std::int64_t noteOns = mTargets[i].GetNoteOns();
            all = all && noteOns != mNoteOns[i];
            mNoteOns[i] = noteOns;
        }
        return all;
    }

    std::int64_t CountNotes() const
    {
        std::int64_t notes = 0;
        for (const CountingTarget& target : mTargets)
            notes += target.GetNotes();
        return notes;
    }

    std::size_t GetRefusedEvents() const { return mPool.GetRefusedCount(); }

private:
    std::string CheckPlaying()
    {
        for (std::size_t i = 0; i < mSlots.size(); ++i) {
            if (!mSlots[i]->IsRunning())
                return "an arpeggiator is not running";
            if (mSlots[i]->GetEngine().GetEngine().GetHeldCount() != kKeys)
                return "an arpeggiator does not hold sixteen keys";
            if (mTargets[i].GetNoteOns() < kKeys)
                return "an arpeggiator played less than a cycle";
        }
        if (GetRefusedEvents() != 0)
            return "the event pool refused records";
        AllTracksStepped();
        return {};
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    // Built before anything that holds an engine, so that it outlives them.
    ArpEventPool& mPool = ArpEventPool::Install(mContext);
    EngineBlockSchedule& mSchedule = mContext.GetComponents().Emplace<EngineBlockSchedule>(mContext);
    MidiSyncManager mSync;
    std::array<CountingTarget, kTracks> mTargets;
    std::array<std::int64_t, kTracks> mNoteOns{};
    std::array<std::unique_ptr<ArpeggiatorSlot>, kTracks> mSlots;
    ArpeggiatorTracksStage mStage{mSlots};
    float mOutput[AudioBlock::kSamples] = {};
};

ArpeggiatorWorld* gWorld = nullptr;
std::string gWorldError;

void FourArpeggiatorsBlock(benchmark::State& state)
{
    if (gWorld == nullptr) {
        state.SkipWithError(gWorldError.c_str());
        return;
    }
    IterationTimes times(state, kBlockMicroseconds);
    const std::int64_t notesBefore = gWorld->CountNotes();
    for (auto _ : state)
        times.Add(state, gWorld->RunBlock());
    times.Report(state);
    gWorld->AllTracksStepped();
    state.counters["notes_per_block"] =
        static_cast<double>(gWorld->CountNotes() - notesBefore) / static_cast<double>(state.iterations());
    state.counters["refused_events"] = static_cast<double>(gWorld->GetRefusedEvents());
}

void FourArpeggiatorsStepBlock(benchmark::State& state)
{
    if (gWorld == nullptr) {
        state.SkipWithError(gWorldError.c_str());
        return;
    }
    gWorld->AllTracksStepped();
    IterationTimes times(state, kBlockMicroseconds);
    std::int64_t notes = 0;
    for (auto _ : state) {
        std::int64_t before = gWorld->CountNotes();
        double seconds = gWorld->RunBlock();
        while (!gWorld->AllTracksStepped()) {
            before = gWorld->CountNotes();
            seconds = gWorld->RunBlock();
        }
        times.Add(state, seconds);
        notes += gWorld->CountNotes() - before;
    }
    times.Report(state);
    state.counters["notes_per_block"] = static_cast<double>(notes) / static_cast<double>(state.iterations());
    state.counters["refused_events"] = static_cast<double>(gWorld->GetRefusedEvents());
}

BENCHMARK(FourArpeggiatorsBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);
// Every iteration runs a whole step (12 or 13 blocks) to reach its block.
BENCHMARK(FourArpeggiatorsStepBlock)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

class ArpeggiatorReporter : public BlockShareSummaryReporter {
public:
    ArpeggiatorReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    void PrintRatios() override
    {
        PrintShareGoal("four arpeggiators, average block", "FourArpeggiatorsBlock/manual_time", 0.1);
        PrintShareGoal("four arpeggiators, step block", "FourArpeggiatorsStepBlock/iterations:20000/manual_time",
                       0.1);
    }
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto world = std::make_unique<Quorvane::ArpeggiatorWorld>();
    Quorvane::gWorldError = world->Build();
    if (Quorvane::gWorldError.empty())
        Quorvane::gWorld = world.get();
    else
        std::fprintf(stderr, "ERROR: %s\n", Quorvane::gWorldError.c_str());
    Quorvane::ArpeggiatorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Quorvane::gWorld = nullptr;
    world.reset();
    return Quorvane::gWorldError.empty() ? 0 : 1;
}
