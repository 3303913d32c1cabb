// The cost of bending a recalled performance into the instrument's shape,
// on the control side, as the end of every performance recall runs it: a
// stored performance of two instrument layers whose programs hold no patch
// and effects of other families, conformed to four layers of the product's
// patch (one patch, the allowed filter, ten voice modulators, one velocity
// layer, the fixed modulation sources), three insert effects of their
// families from their factory presets, the master reverb and equalizer and
// the layers' vector-envelope outputs. The presets are records of a sound
// database on a temporary data root.
//
// BM_ConformRecalledPerformance times the conformance alone (the recall
// before it untimed); BM_ConformConformedPerformance a second conformance of
// the same performance, which finds nothing to change (the conformance's
// fixed cost: every check, no edit); BM_RecallWithConformance and
// BM_RecallWithoutConformance the whole recall into a new performance with
// and without it, for its share of a recall. The sounding-track manager's
// timer installs a loaded performance every 20 ms; the goal is a recall,
// conformance included, inside that period. Run it with repetitions on a
// shared machine, e.g. `build/bench/PerformanceConformanceBenchmark
// --benchmark_repetitions=5 --benchmark_report_aggregates_only=true`.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "Bank/RecallConformance.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "Storage/ParameterValue.h"
#include "Storage/Uuid.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "System/FileSystem.h"
#include "platform/EngineComponents.h"

namespace Quorvane {
namespace {

// Registry indices of the presets' algorithms and of the foreign effects.
constexpr int kTremolo = 27;
constexpr int kModernChorus = 11;
constexpr int kLCRDelay = 10;
constexpr int kUmbrel = 17;
constexpr int kTapeEcho = 26;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The context, the presets and the stored two-layer performance.
class ConformanceRun {
public:
    ConformanceRun() : mInstall(&mContext)
    {
        char pattern[] = "/tmp/performance-conformance-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        mFolder = pattern;
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath(mFolder);
        std::filesystem::create_directories(std::filesystem::path(mFolder) / "Internal");
        EngineComponents::RegisterMakers();
        mContext.GetComponents().Emplace<PatchSlotManager>();
        mContext.GetComponents().Emplace<VoiceModelManager>().RegisterVoiceModel(
            std::make_unique<VoiceModelTessal8>());
        Tessal8::RegisterEffectAlgorithms(EffectAlgorithmManager::Install(mContext));
        Mixer::Install(mContext);
        mError = "the sound database";
        SoundLibrary* library = SoundLibrary::GetInstance();
        if (library == nullptr || !library->OpenDatabase())
            return;
        const int presets[EffectSlotTable::kRowCount] = {kTremolo, kModernChorus, kLCRDelay, kUmbrel};
        for (int row = 0; row < EffectSlotTable::kRowCount; ++row) {
            DynamicInsertEffect preset("Preset", nullptr);
            preset.GetTypeParameter().SetValue(Int(presets[row]), Object::DIRECT);
            const Uuid uuid = Uuid::Parse(EffectSlotTable::GetInstance().GetRow(row).entries[0].presetUuid);
            if (preset.WriteToDatabase(0, &uuid) == 0)
                return;
        }
        mError = BuildStored();
        if (mError == nullptr)
            RecallConformance::Install(mContext, &mConformance);
    }
    ~ConformanceRun()
    {
        RecallConformance::Install(mContext, nullptr);
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath("");
        if (!mFolder.empty())
            std::filesystem::remove_all(mFolder);
    }

    const char* GetError() const { return mError; }
    const Performance::Message& GetMessage() const { return mMessage; }
    Tessal8::Tessal8Conformance& GetConformance() { return mConformance; }
    void SetConformanceInstalled(bool installed)
    {
        RecallConformance::Install(mContext, installed ? &mConformance : nullptr);
    }

    // What a conformed `performance` lacks; null when it has it all.
    static const char* MissingFrom(Performance& performance)
    {
        if (performance.GetTracks().GetNumChildren() != Tessal8::Tessal8Conformance::kLayerCount)
            return "four layers";
        for (int i = 0; i < Tessal8::Tessal8Conformance::kLayerCount; ++i) {
            auto* track = dynamic_cast<InstrumentTrack*>(performance.GetTracks().GetTrack(i)->GetTrack());
            if (track == nullptr)
                return "instrument layers";
            Program& program = track->GetProgramContainer().GetProgram();
            if (program.GetPatches().GetNumChildren() != 1 ||
                program.GetEffectRack().GetInsertEffects().GetNumChildren() != 3)
                return "one patch and three insert effects in each program";
            if (program.GetEffectRack().GetInsertEffects().GetSlot(1)->GetType() != kModernChorus)
                return "the modulation family's preset in each second slot";
        }
        return nullptr;
    }

private:
    // Two layers, each program with a delay in its modulation slot.
    const char* BuildStored()
    {
        RecallConformance::Install(mContext, nullptr);
        Performance source("");
        TrackList& tracks = source.GetTracks();
        if (tracks.CreateChildObject(-1, 2, Object::DIRECT) != 2)
            return "two tracks";
        for (int i = 0; i < 2; ++i) {
            tracks.GetTrack(i)->GetTypeParameter()->SetValue(Int(static_cast<int>(TrackType::Instrument)),
                                                             Object::DIRECT);
            auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(i)->GetTrack());
            if (track == nullptr)
                return "instrument tracks";
            InsertEffectGroup& effects = track->GetProgramContainer().GetProgram().GetEffectRack().GetInsertEffects();
            if (effects.CreateChildObject(-1, 2, Object::DIRECT) != 2)
                return "two insert effects";
            effects.GetSlot(1)->GetTypeParameter().SetValue(Int(kTapeEcho), Object::DIRECT);
        }
        source.Store(mMessage);
        return nullptr;
    }

    Context mContext;
    Context::ScopedInstall mInstall;
    std::string mFolder;
    const char* mError = "a temporary folder";
    Tessal8::Tessal8Conformance mConformance;
    Performance::Message mMessage;
};

bool SkippedFor(benchmark::State& state, const char* missing)
{
    if (missing == nullptr)
        return false;
    state.SkipWithError(("ERROR: the conformed performance lacks " + std::string(missing)).c_str());
    return true;
}

// The conformance of a freshly recalled performance (the recall untimed).
void BM_ConformRecalledPerformance(benchmark::State& state)
{
    ConformanceRun run;
    if (SkippedFor(state, run.GetError()))
        return;
    run.SetConformanceInstalled(false);
    const char* missing = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        auto performance = std::make_unique<Performance>("");
        performance->Recall(run.GetMessage());
        state.ResumeTiming();
        run.GetConformance().ConformRecalledPerformance(*performance);
        state.PauseTiming();
        missing = ConformanceRun::MissingFrom(*performance);
        performance.reset();
        state.ResumeTiming();
        if (missing != nullptr)
            break;
    }
    SkippedFor(state, missing);
}
BENCHMARK(BM_ConformRecalledPerformance)->Unit(benchmark::kMicrosecond);

// A conformed performance conformed again: every check, no change.
void BM_ConformConformedPerformance(benchmark::State& state)
{
    ConformanceRun run;
    if (SkippedFor(state, run.GetError()))
        return;
    Performance performance("");
    performance.Recall(run.GetMessage());
    if (SkippedFor(state, ConformanceRun::MissingFrom(performance)))
        return;
    for (auto _ : state)
        run.GetConformance().ConformRecalledPerformance(performance);
}
BENCHMARK(BM_ConformConformedPerformance)->Unit(benchmark::kMicrosecond);

// The whole recall into a new performance, with the conformance at its end
// and without it.
void RecallIntoNew(benchmark::State& state, bool conformed)
{
    ConformanceRun run;
    if (SkippedFor(state, run.GetError()))
        return;
    run.SetConformanceInstalled(conformed);
    for (auto _ : state) {
        auto performance = std::make_unique<Performance>("");
        performance->Recall(run.GetMessage());
        benchmark::DoNotOptimize(performance.get());
    }
}
void BM_RecallWithConformance(benchmark::State& state)
{
    RecallIntoNew(state, true);
}
void BM_RecallWithoutConformance(benchmark::State& state)
{
    RecallIntoNew(state, false);
}
BENCHMARK(BM_RecallWithConformance)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecallWithoutConformance)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace Quorvane

BENCHMARK_MAIN();
