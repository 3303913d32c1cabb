// The duration of "Randomize Performance" on the instrument's sounding
// performance, as the panel and the product service run it: the program's
// own set-up (bench/PerformancePathRig.h) with its unpaced driver running
// periods on a thread of its own, the default performance conformed to the
// product's four layers (ten voice modulators, three inserts each), 25
// program knobs per layer and 12 performance knobs, an arpeggiator on every
// layer, one preset file of every kind and the product's randomizer over an
// empty sound database. Each iteration holds the object-tree write lock and
// randomizes the whole performance with all three amounts at 0.5 and the
// effect enables drawn: the voice release on the sub-rate side, the 2 ms
// settling pause, the preset loads with the sub-rate paused around each,
// the knob and intensity steps and the names, all as undoable edits.
// BM_RandomizeLayer does one layer for comparison.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Bank/Performance.h"
#include "Bank/SstManager.h"
#include "Bank/SstStateMachine.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/EngineDriver.h"
#include "PerformancePathRig.h"
#include "Products/Common/MainLib/RandomGenerator.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8Randomizer.h"
#include "System/FileSystem.h"

namespace {

using namespace Quorvane;
using QuorvaneBench::PerformancePathRig;


class RandomizePath {
public:
    RandomizePath()
    {
        if (!mRig.IsStarted()) {
            mError = mRig.Error();
            return;
        }
        Performance* performance = mRig.GetDefaultPerformance();
        SoundLibrary* library = SoundLibrary::GetInstance();
        if (performance == nullptr || library == nullptr || !library->OpenDatabase()) {
            mError = "no performance or sound database";
            return;
        }
        {
            ObjectTreeLock::WriteGuard tree(mRig.GetContext().GetObjectTreeLock());
            Tessal8::Tessal8Conformance().ConformRecalledPerformance(*performance);
            for (int layer = 0; layer < performance->GetTracks().GetSignalCount(); ++layer) {
                Object* track = performance->FindObjectByPath(("Tracks|" + std::to_string(layer) + "|Object").c_str());
                if (Object* knobs = track->FindObjectByPath("Program|Macro Modifiers|Assignable"))
                    knobs->CreateChildObject(-1, 25 - knobs->GetNumChildren(), Object::DIRECT);
                if (Object* type = track->FindObjectByPath("Arpeggiator|Type"))
                    type->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
            }
            Object* knobs = performance->FindChildByName("Macro Modifiers");
            knobs->CreateChildObject(-1, 12 - knobs->GetNumChildren(), Object::DIRECT);
            Object* track = performance->FindObjectByPath("Tracks|0|Object");
            Object* voice = track->FindObjectByPath("Program|Patches|0|Object|Voice");
            WritePreset(voice->FindChildByName("Filter"), "Filter/0.filter");
            WritePreset(voice->FindObjectByPath("Modulators|2|Object"), "ADSR/0.adsr");
            WritePreset(voice->FindObjectByPath("Modulators|4|Object"), "LFO/0.lfo");
            WritePreset(voice->FindChildByName("Pitch"), "Pitch/0.pitch");
            WritePreset(voice->FindChildByName("Amp"), "Amp/0.voiceamp");
            WritePreset(voice->FindChildByName("Amp EG"), "Amp EG/0.adsr");
            WritePreset(track->FindChildByName("Arpeggiator"), "Arpeggiator/0.dynamicarpeggiator");
            WritePreset(performance->FindChildByName("Vector EG"), "Vector EG/0.classicvectoreg");
        }
        if (!mError.empty())
            return;
        mRandomizer = std::make_unique<Tessal8::Tessal8Randomizer>();

        mDriver = std::make_unique<UnpacedEngineDriver>(mRig.GetSchedule());
        if (!mDriver->Start()) {
            mError = "the audio threads did not start";
            return;
        }
        mRig.MakeDefaultPerformanceCurrentWhileRunning(*mDriver);
        if (!PerformancePathRig::RunPeriodsUntil(*mDriver, [&] { return IsActive(performance); })) {
            mError = "the performance did not become active";
            return;
        }
        // The periods run beside the randomizing thread from now on.
        mPeriods = std::thread([this] {
            while (!mStop.load(std::memory_order_acquire))
                mDriver->RunPeriods(1);
        });
    }

    ~RandomizePath()
    {
        mStop.store(true, std::memory_order_release);
        if (mPeriods.joinable())
            mPeriods.join();
        mRandomizer.reset();
        if (mDriver && mDriver->IsRunning())
            mDriver->Stop();
    }

    const std::string& Error() const { return mError; }

    void Randomize(int scope, int layer)
    {
        ObjectTreeLock::WriteGuard tree(mRig.GetContext().GetObjectTreeLock());
        mRandomizer->RandomizeScope(scope, layer, 0.5f, 0.5f, true, 0.5f, {});
    }

private:
    bool IsActive(Performance* performance)
    {
        return mRig.GetSoundingTracks().GetCurrentPerformance() == performance &&
               performance->GetState() == SstStateMachine::Active;
    }

    void WritePreset(Object* object, const std::string& file)
    {
        const std::filesystem::path path = std::filesystem::path(FileSystem::GetInstance()->GetRootPath()) /
                                           "Internal" / "Randomization Data" / file;
        if (object == nullptr || !object->WriteToFile(path.string(), nullptr))
            mError = "no preset " + file;
    }

    PerformancePathRig mRig;
    std::unique_ptr<UnpacedEngineDriver> mDriver;
    std::unique_ptr<Tessal8::Tessal8Randomizer> mRandomizer;
    std::thread mPeriods;
    std::atomic<bool> mStop{false};
    std::string mError;
};

void RunRandomize(benchmark::State& state, int scope, int layer)
{
    auto path = std::make_unique<RandomizePath>();
    if (!path->Error().empty()) {
        state.SkipWithError(("ERROR: " + path->Error()).c_str());
        return;
    }
    CommonProduct::RandomGenerator::SetState(0x5EED);
    for (auto _ : state)
        path->Randomize(scope, layer);
}

void BM_RandomizePerformance(benchmark::State& state)
{
    RunRandomize(state, 0, 0);
}
BENCHMARK(BM_RandomizePerformance)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RandomizeLayer(benchmark::State& state)
{
    RunRandomize(state, Tessal8::Tessal8Randomizer::kFirstLayerScope, 0);
}
BENCHMARK(BM_RandomizeLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
