// The cost of reading and writing a whole performance on the control side: a
// full performance of four instrument tracks, each with a program holding
// the product's patch (ProgramPatchTessal8 of VoiceModelTessal8, its default
// settings with one velocity zone playing a looped sine of a test bank),
// four named buses, each track's output into one bus and two sends into the
// others, twelve named macros with values and changed global settings.
//
// Recall reads the performance from its bare message (ReadFromBuffer: the
// message parsed, the old content deleted, the tracks, buses, programs and
// patches built again and every value read), into the same performance each
// time as a reload does and into a new performance (built, read, destroyed)
// as a load from the pool does. Store writes it back (WriteToBuffer). Next
// to them, in the same run, a plain protobuf parse into a new message and a
// plain serialisation of the same bytes, for the ratio of the object tree's
// work to the bare message's.
//
// The sounding-track manager's timer runs every 20 ms and installs a
// performance once it is loaded; the goal is a recall below one period, so
// that a performance change never waits on its recall for longer than that.
// Run it with repetitions on a shared machine, e.g.
// `build/bench/PerformanceRecallBenchmark --benchmark_repetitions=5
// --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true`.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Bank/InstrumentTrack.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/ZarnUuid.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "BlockShareSummaryReporter.h"
#include "Engine/Context/Context.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Mixer/AudioInput.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/OutputBusSelector.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "System/FileSystem.h"

namespace Quorvane {
namespace {

constexpr double kBlockMicroseconds = 64.0 * 1e6 / 48000.0;
// The period of the sounding-track manager's timer.
constexpr double kManagerTimerMicroseconds = 20000.0;
constexpr int kTracks = Performance::kMaxTracks;
constexpr int kBuses = Performance::kMaxBuses;
constexpr int kMacros = Performance::kMaxMacros;
constexpr int kSendsPerTrack = 2;
constexpr int kVoices = 64;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

ParameterValue Text(const std::string& text)
{
    return ParameterValue(text);
}

void RouteTo(OutputBusSelector& selector, int bus)
{
    selector.SetValue(Int(selector.ComposeValue(SignalPosition{OutputBusSelector::kBusGroup, bus, 0})),
                      Object::DIRECT);
}

// The context a performance with the product's patches lives in: the mixer
// with its output "Main" and an input "Line", the voice-model manager with
// VoiceModelTessal8, the patch slots, the voice states and pool, and a test
// bank whose sine the patches' zones play. Holds the full performance and
// its bare message.
class PerformanceRun {
public:
    static constexpr std::uint8_t kOwner = 2;
    static constexpr std::uint16_t kBank = 18;

    PerformanceRun() : mInstall(&mContext)
    {
        char pattern[] = "/tmp/performance-recall-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        mFolder = pattern;
        mBuildError = "the test bank";
        FileSystem::GetInstance()->SetRootPath(mFolder);
        PcmDynamicHeap::GetInstance()->CreatePool(4 << 20);
        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        QuorvaneTools::SampleContent sine;
        sine.frames = 4800;
        sine.loopStart = 1200;
        sine.startCacheBytes = 16384;
        design.samples = {sine};
        design.multisamples = {{"Sine", {QuorvaneTools::KeyZoneContent{0}}, 0}};
        QuorvaneTools::WrittenBank written;
        std::string error;
        if (!QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &written, &error) ||
            !SampleBankManager::GetInstance()->LoadBank(written.indexPath))
            return;
        mBankLoaded = true;
        mSineUuid = Uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, 2, 0));
        if (MultiSampleSetVelocityZone::ResolveMultiSample(mSineUuid) == nullptr)
            return;

        Mixer& mixer = Mixer::Install(mContext);
        if (mixer.GetInputs().GetCount() == 0)
            mixer.GetInputs().Append(
                std::make_unique<AudioInput>("Line", "Line In", std::vector<std::string>{"L", "R"}));
        mModels = &mContext.GetComponents().Emplace<VoiceModelManager>();
        mContext.GetComponents().Emplace<PatchSlotManager>();
        VoiceInitialStatePool& states = mContext.GetComponents().Emplace<VoiceInitialStatePool>(2 * kVoices);
        VoicePool& pool = mContext.GetComponents().Emplace<VoicePool>(mContext.GetSubrateBlockCount(), states, kVoices);
        mModels->RegisterVoiceModel(std::make_unique<VoiceModelTessal8>());
        mModels->AllocateVectorStorage(pool);
        DynamicMultiSampleSetVelocityZoneList::Install();
        mZoneListInstalled = true;

        mSource = std::make_unique<Performance>("");
        mBuildError = Build(*mSource);
        if (mBuildError == nullptr && (!mSource->WriteToBuffer(mBytes) || !mMessage.ParseFromString(mBytes)))
            mBuildError = "its message";
        if (mBuildError != nullptr)
            mBytes.clear();
    }
    ~PerformanceRun()
    {
        mSource.reset();
        mContext.DrainSubrateTasks();
        if (mZoneListInstalled)
            DynamicMultiSampleSetVelocityZoneList::Uninstall();
        if (mBankLoaded)
            SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        FileSystem::GetInstance()->SetRootPath("");
        if (!mFolder.empty())
            std::filesystem::remove_all(mFolder);
    }

    // The full performance's bare message; empty when it could not be built.
    const std::string& GetBytes() const { return mBytes; }
    const Performance::Message& GetMessage() const { return mMessage; }

    // What `performance` lacks of the full performance (four instrument
    // tracks, each with one product patch whose zone found the sine, four
    // buses, twelve macros, the same bytes when stored again); null when it
    // holds it all. `expected` is the message it must store; empty: any.
    const char* MissingFrom(Performance& performance, const std::string& expected) const
    {
        if (performance.GetTracks().GetNumChildren() != kTracks)
            return "four tracks";
        if (performance.GetBuses().GetNumChildren() != kBuses)
            return "four buses";
        if (performance.GetMacroModifiers().GetNumChildren() != kMacros)
            return "twelve macros";
        for (int i = 0; i < kTracks; ++i) {
            auto* instrument = dynamic_cast<InstrumentTrack*>(performance.GetTracks().GetTrack(i)->GetTrack());
            if (instrument == nullptr)
                return "instrument tracks";
            Program::PatchList& patches = instrument->GetProgramContainer().GetProgram().GetPatches();
            auto* patch = patches.GetNumChildren() == 1 ? dynamic_cast<ProgramPatchTessal8*>(
                                                              patches.GetSlot(0)->GetPatch())
                                                        : nullptr;
            if (patch == nullptr)
                return "one product patch in each program";
            MultiSampleSet::VelocityLayers& layers = patch->GetOscillator().GetMultiSampleSet().GetVelocityLayers();
            if (layers.GetNumChildren() != 1)
                return "one velocity zone in each patch";
            auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(
                DynamicMultiSampleSetVelocityZoneList::GetZone(layers, 0)->GetZone());
            if (zone == nullptr || zone->GetMultiSample() == nullptr)
                return "the sine in each velocity zone";
        }
        std::string again;
        if (!performance.WriteToBuffer(again) || (!expected.empty() && again != expected))
            return "the same message when stored again";
        return nullptr;
    }
    const char* MissingFrom(Performance& performance) const { return MissingFrom(performance, mBytes); }
    // Why the full performance could not be built; null when it was.
    const char* GetBuildError() const { return mBuildError; }

private:
    // Builds the full performance; what could not be built, or null.
    const char* Build(Performance& target)
    {
        TrackList& tracks = target.GetTracks();
        if (tracks.CreateChildObject(-1, kTracks, Object::DIRECT) != kTracks)
            return "four tracks";
        BusList& buses = target.GetBuses();
        if (buses.CreateChildObject(-1, kBuses, Object::DIRECT) != kBuses)
            return "four buses";
        for (int i = 0; i < kBuses; ++i)
            buses.GetSignal(i)->GetNameParameter().SetValue(Text("Bus " + std::to_string(i + 1)), Object::DIRECT);
        const int tessal8 = mModels->FindVoiceModelIndex(VoiceModelTessal8::kTypeNumber);
        for (int i = 0; i < kTracks; ++i) {
            DynamicTrack* track = tracks.GetTrack(i);
            track->GetTypeParameter()->SetValue(Int(static_cast<int>(TrackType::Instrument)), Object::DIRECT);
            track->DynamicTrackBase::GetNameParameter().SetValue(Text("Part " + std::to_string(i + 1)),
                                                                 Object::DIRECT);
            auto* instrument = dynamic_cast<InstrumentTrack*>(track->GetTrack());
            if (instrument == nullptr)
                return "instrument tracks";
            instrument->GetOctaveShift().SetValue(Int(i - 1), Object::DIRECT);
            instrument->GetTune().SetValue(Int(10 * i), Object::DIRECT);
            RouteTo(instrument->GetOutput().GetBus(), i);
            instrument->GetOutput().GetVolume().SetValue(Int(-60 * i), Object::DIRECT);
            instrument->GetOutput().GetPan().SetValue(Int(25 * i - 40), Object::DIRECT);
            if (instrument->GetSends().CreateChildObject(-1, kSendsPerTrack, Object::DIRECT) != kSendsPerTrack)
                return "two sends in each track";
            for (int s = 0; s < kSendsPerTrack; ++s) {
                Track::OutputPath* send = instrument->GetSends().GetSend(s);
                RouteTo(send->GetBus(), (i + 1 + s) % kBuses);
                send->GetVolume().SetValue(Int(-120 - 30 * s), Object::DIRECT);
            }

            Program& program = instrument->GetProgramContainer().GetProgram();
            program.GetNameParameter().SetValue(Text("Sine " + std::to_string(i + 1)), Object::DIRECT);
            program.GetVolume().SetValue(Int(-30), Object::DIRECT);
            Program::PatchList& patches = program.GetPatches();
            if (patches.CreateChildObject(-1, 1, Object::DIRECT) != 1)
                return "a patch in each program";
            DynamicProgramPatch* slot = patches.GetSlot(0);
            slot->GetTypeParameter().SetValue(Int(tessal8), Object::DIRECT);
            auto* patch = dynamic_cast<ProgramPatchTessal8*>(slot->GetPatch());
            if (patch == nullptr)
                return "the product's patch in each program";
            MultiSampleSet::VelocityLayers& layers = patch->GetOscillator().GetMultiSampleSet().GetVelocityLayers();
            if (layers.CreateChildObject(-1, 1, Object::DIRECT) != 1)
                return "a velocity zone in each patch";
            auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(
                DynamicMultiSampleSetVelocityZoneList::GetZone(layers, 0)->GetZone());
            if (zone == nullptr)
                return "a multisample zone in each patch";
            zone->GetMultiSampleParameter().SetValue(ParameterValue(mSineUuid), Object::DIRECT);
        }

        Performance::MacroList& macros = target.GetMacroModifiers();
        if (macros.CreateChildObject(-1, kMacros, Object::DIRECT) != kMacros)
            return "twelve macros";
        for (int i = 0; i < kMacros; ++i) {
            macros.GetMacro(i)->GetNameParameter().SetValue(Text("Macro " + std::to_string(i + 1)), Object::DIRECT);
            macros.GetMacro(i)->GetValueParameter().SetValue(Int(5 * i), Object::DIRECT);
        }
        target.GetNameParameter().SetValue(Text("Full Set"), Object::DIRECT);
        target.GetTempo().SetValue(Int(9050), Object::DIRECT);
        target.GetTranspose().SetValue(Int(-2), Object::DIRECT);
        target.GetHold().SetValue(Int(1), Object::DIRECT);
        return MissingFrom(target, {});
    }

    Context mContext;
    Context::ScopedInstall mInstall;
    std::string mFolder;
    bool mBankLoaded = false;
    bool mZoneListInstalled = false;
    Uuid mSineUuid;
    VoiceModelManager* mModels = nullptr;
    const char* mBuildError = "a temporary folder";
    std::unique_ptr<Performance> mSource;
    std::string mBytes;
    Performance::Message mMessage;
};

// Skips the benchmark with what the run lacks; true when it did.
bool SkippedFor(benchmark::State& state, const char* missing)
{
    if (missing == nullptr)
        return false;
    const std::string message = "ERROR: the full performance (four instrument tracks with the product's patch, "
                                "buses, macros) lacks " +
                                std::string(missing);
    state.SkipWithError(message.c_str());
    return true;
}

void SetBytesProcessed(benchmark::State& state, const std::string& bytes)
{
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["message_bytes"] = static_cast<double>(bytes.size());
}

// Reads the message into the same performance, replacing what it holds.
void BM_PerformanceRecall(benchmark::State& state)
{
    PerformanceRun run;
    const std::string& bytes = run.GetBytes();
    Performance performance("");
    if (SkippedFor(state, run.GetBuildError()) ||
        SkippedFor(state, performance.ReadFromBuffer(bytes) ? run.MissingFrom(performance) : "a recall"))
        return;
    bool read = true;
    for (auto _ : state)
        read = performance.ReadFromBuffer(bytes) && read;
    if (SkippedFor(state, read ? run.MissingFrom(performance) : "a recall"))
        return;
    SetBytesProcessed(state, bytes);
}
BENCHMARK(BM_PerformanceRecall)->Unit(benchmark::kMicrosecond);

// A new performance built, read from the message and destroyed.
void BM_PerformanceRecallIntoNew(benchmark::State& state)
{
    PerformanceRun run;
    const std::string& bytes = run.GetBytes();
    if (SkippedFor(state, run.GetBuildError()))
        return;
    bool read = true;
    for (auto _ : state) {
        auto performance = std::make_unique<Performance>("");
        read = performance->ReadFromBuffer(bytes) && read;
        benchmark::DoNotOptimize(performance.get());
    }
    Performance last("");
    if (SkippedFor(state, read && last.ReadFromBuffer(bytes) ? run.MissingFrom(last) : "a recall"))
        return;
    SetBytesProcessed(state, bytes);
}
BENCHMARK(BM_PerformanceRecallIntoNew)->Unit(benchmark::kMicrosecond);

// Writes the recalled performance back into its bare message.
void BM_PerformanceStore(benchmark::State& state)
{
    PerformanceRun run;
    const std::string& bytes = run.GetBytes();
    Performance performance("");
    if (SkippedFor(state, run.GetBuildError()) ||
        SkippedFor(state, performance.ReadFromBuffer(bytes) ? run.MissingFrom(performance) : "a recall"))
        return;
    std::string written;
    bool stored = true;
    for (auto _ : state) {
        stored = performance.WriteToBuffer(written) && stored;
        benchmark::DoNotOptimize(written.data());
    }
    if (SkippedFor(state, stored && written == bytes ? nullptr : "the same message from every store"))
        return;
    SetBytesProcessed(state, bytes);
}
BENCHMARK(BM_PerformanceStore)->Unit(benchmark::kMicrosecond);

// The same bytes parsed into a new plain message.
void BM_ProtobufParse(benchmark::State& state)
{
    PerformanceRun run;
    const std::string& bytes = run.GetBytes();
    if (SkippedFor(state, run.GetBuildError()))
        return;
    bool parsed = true;
    for (auto _ : state) {
        Performance::Message message;
        parsed = message.ParseFromString(bytes) && parsed;
        benchmark::DoNotOptimize(message);
    }
    if (SkippedFor(state, parsed ? nullptr : "a message that parses"))
        return;
    SetBytesProcessed(state, bytes);
}
BENCHMARK(BM_ProtobufParse)->Unit(benchmark::kMicrosecond);

// The parsed message serialised again.
void BM_ProtobufSerialize(benchmark::State& state)
{
    PerformanceRun run;
    const std::string& bytes = run.GetBytes();
    if (SkippedFor(state, run.GetBuildError()))
        return;
    std::string written;
    bool serialized = true;
    for (auto _ : state) {
        written.clear();
        serialized = run.GetMessage().SerializeToString(&written) && serialized;
        benchmark::DoNotOptimize(written.data());
    }
    if (SkippedFor(state, serialized && written == bytes ? nullptr : "the same bytes from every serialisation"))
        return;
    SetBytesProcessed(state, bytes);
}
BENCHMARK(BM_ProtobufSerialize)->Unit(benchmark::kMicrosecond);

class PerformanceRecallReporter : public BlockShareSummaryReporter {
public:
    PerformanceRecallReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    void PrintRatios() override
    {
        PrintRatio("recall / plain parse", "BM_PerformanceRecall", "BM_ProtobufParse");
        PrintRatio("recall into a new performance / plain parse", "BM_PerformanceRecallIntoNew",
                   "BM_ProtobufParse");
        PrintRatio("store / plain serialise", "BM_PerformanceStore", "BM_ProtobufSerialize");
        PrintPeriodGoal("recall", "BM_PerformanceRecall");
        PrintPeriodGoal("recall into a new performance", "BM_PerformanceRecallIntoNew");
    }

private:
    // "label: x % of the manager's timer period (goal below one period: met|not met)".
    void PrintPeriodGoal(const char* label, const char* name) const
    {
        const double us = Get(name);
        if (us > 0.0)
            std::printf("%s: %.1f us, %.2f %% of the %.0f ms timer period of the sounding-track manager "
                        "(goal below one period: %s)\n",
                        label, us, 100.0 * us / kManagerTimerMicroseconds, kManagerTimerMicroseconds / 1000.0,
                        us < kManagerTimerMicroseconds ? "met" : "not met");
    }
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Quorvane::PerformanceRecallReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
