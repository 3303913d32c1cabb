// The front panel's layer change, beside a reference measured in the same
// run:
//
//   BM_LayerChange / BM_LayerPathLookups
//     the product service's SelectLayer on the tessaloom's front panel over a
//     performance of four instrument layers (the layer section's selection,
//     the LEDs and the rebinding of every section, listener and binding to
//     the new layer, the layer's pages, the shown Perform page redrawn: up
//     to the last LED and screen command queued on the panel link), against
//     the path look-ups that rebinding makes, done with FindObjectByPath
//     alone from the performance. Goal: at most 3 times the look-ups.
//   BM_StepPollSubRateSide / BM_EmptyPeriod
//     the sub-rate side of the panel's step poll: the fifo's pass taking the
//     poll's transaction (queued by the panel's thread, which waits for it)
//     and running the current patch's step-state fill, timed on the sub-rate
//     side alone; against one period of an engine with nothing to do. Goal:
//     at most half the period.
//
// The object tree is the front panels' test rig's (an engine context with
// the product's voice model, effects and mixer, a performance of four
// instrument layers), made once. The panel is built on it as the program's
// hardware panel has it: the product's hardware description in the panel
// message processor on sink controllers, the hardware LEDs and the hardware
// screen (their commands encoded and queued on the panel link as the
// program's are), the product's pages; the panel runs without its thread
// (its work is done here) and the link is worked by hand: the layer change
// is timed alone, the link queue drained outside the timed part.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EmptyEnginePeriod.h"
#include "Engine/Context/SubrateTransactionFifo.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelHardware.h"
#include "ScreenCommandReplay.h"
#include "UI/Panel/Hardware/PanelMessageProcessor.h"
#include "UI/Panel/Hardware/PanelObjectLedHardware.h"
#include "UI/Panel/Hardware/PanelObjectScreenHardware.h"
#include "SubRate/VoiceModels/PatchStepState.h"
#include "SubRate/VoiceModels/ProgramPatchBase.h"
#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace {

using Quorvane::Object;
using Quorvane::ObjectTreeLock;

class BenchRig final : public Quorvane::Testing::FrontPanelTesting::Tessal8PanelRig {
public:
    BenchRig()
    {
        SetUp();
        BuildHardwarePanel();
        Start();
        Service(4);
        Drain();
    }
    void TestBody() override {}

    Quorvane::Tessal8Panel::FrontPanel& Panel() { return *panel; }
    Quorvane::Performance& GetPerformance() { return *performance; }
    Quorvane::Context& GetContext() { return context; }

    // Everything queued on the panel link sent to the sink controllers.
    void Drain()
    {
        while (!mProcessor->GetLink()->WaitUntilSent(0))
            mProcessor->GetLink()->Poll();
    }

private:
    // The rig's BuildPanel with the program's hardware forms in place of the
    // recording LEDs and screen, and without stand-in pages.
    void BuildHardwarePanel()
    {
        using namespace Quorvane;
        panel = std::make_unique<Tessal8Panel::FrontPanel>(nullptr, 0, rootObject.get());
        panel->SetClock([this] { return now.load(); });
        panel->SetServer(&server);
        panel->SetSystemPreferences(preferences.get());
        panel->SetSleepFunction([this](int ms) { sleeps.push_back(ms); });
        panel->SetUndoableEdits(false);
        mProcessor = std::make_unique<PanelMessageProcessor>(*panel, Tessal8Panel::Tessal8PanelHardware::MakeDescription());
        mProcessor->Start(&mControllers);
        mProcessor->StopLink();
        for (int i = 0; i < Tessal8Panel::FrontPanel::kInputCount; ++i)
            inputs.push_back(std::make_unique<PanelObjectInput>(panel.get(), i));
        for (int i = 0; i < Tessal8Panel::FrontPanel::kLedCount; ++i)
            mLeds.push_back(std::make_unique<PanelObjectLedHardware>(panel.get(), i, *mProcessor));
        mScreen = std::make_unique<PanelObjectScreenHardware<128, 64>>(panel.get(), 0, CommonPanel::kPageCount,
                                                                       *mProcessor);
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        panel->CreatePages();
    }

    Quorvane::Benchmarks::SinkControllers mControllers;
    std::unique_ptr<Quorvane::PanelMessageProcessor> mProcessor;
    std::vector<std::unique_ptr<Quorvane::PanelObjectLedHardware>> mLeds;
    std::unique_ptr<Quorvane::PanelObjectScreenHardware<128, 64>> mScreen;
};

BenchRig& Rig()
{
    static BenchRig* rig = new BenchRig();  // lives for the process
    return *rig;
}

// What binding a layer looks up, from the performance: the layer's track
// and program parts, its patch's voice with the parts the sections bind,
// and the performance's own parts.
const std::vector<std::string>& LayerPaths(int layer)
{
    static std::vector<std::vector<std::string>> paths = [] {
        std::vector<std::vector<std::string>> all;
        for (int k = 0; k < 4; ++k) {
            const std::string track = "Tracks|" + std::to_string(k) + "|Object";
            const std::string voice = track + "|Program|Patches|0|Object|Voice";
            all.push_back({track,
                           track + "|Program",
                           track + "|Program|Patches",
                           track + "|Program|Patches|0|Object",
                           voice,
                           voice + "|Modulators",
                           voice + "|Modulators|1|Object",
                           voice + "|Filter",
                           voice + "|Amp",
                           voice + "|Output",
                           voice + "|Pitch",
                           voice + "|Oscillator|MultiSample Set|Velocity Layers|0|Type",
                           track + "|Program|Effect Rack|Insert Effects",
                           track + "|Program|Effect Rack|Insert Effects|0",
                           track + "|Program|Effect Rack|Insert Effects|1",
                           track + "|Program|Effect Rack|Insert Effects|2",
                           track + "|Program|Macro Modifiers|Assignable",
                           track + "|Arpeggiator",
                           track + "|Use Global MIDI Channel",
                           track + "|MIDI Input Channel",
                           "Tracks",
                           "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|0"});
        }
        return all;
    }();
    return paths[static_cast<std::size_t>(layer)];
}

void BM_LayerChange(benchmark::State& state)
{
    BenchRig& rig = Rig();
    int layer = 0;
    for (auto _ : state) {
        layer = (layer + 1) % 4;
        const auto start = std::chrono::steady_clock::now();
        {
            ObjectTreeLock::WriteGuard tree(rig.GetContext().GetObjectTreeLock());
            rig.Panel().SelectLayer(layer);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        rig.Drain();
    }
    if (rig.Panel().GetSelectedLayer() != layer)
        state.SkipWithError("the layer did not change");
}
BENCHMARK(BM_LayerChange)->UseManualTime();

void BM_LayerPathLookups(benchmark::State& state)
{
    BenchRig& rig = Rig();
    Object& performance = rig.GetPerformance();
    int layer = 0;
    int found = 0;
    for (auto _ : state) {
        layer = (layer + 1) % 4;
        ObjectTreeLock::WriteGuard tree(rig.GetContext().GetObjectTreeLock());
        for (const std::string& path : LayerPaths(layer)) {
            Object* object = performance.FindObjectByPath(path.c_str());
            found += object != nullptr;
            benchmark::DoNotOptimize(object);
        }
    }
    state.counters["paths found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LayerPathLookups);

void BM_StepPollSubRateSide(benchmark::State& state)
{
    BenchRig& rig = Rig();
    auto* patch = dynamic_cast<Quorvane::ProgramPatchBase*>(rig.Panel().GetPatchSequenceListener().GetServerObject());
    if (patch == nullptr) {
        state.SkipWithError("the step poll watches no patch");
        return;
    }
    Quorvane::SubrateTransactionFifo fifo;
    fifo.SetBypassed(false);
    Quorvane::PatchStepState steps;
    bool playing = false;
    const std::function<void()> fill = [&] { playing = patch->FillStepState(steps); };
    std::atomic<bool> stop{false};
    // The panel's thread: the poll's ExecuteAndWait, again and again.
    std::thread poller([&] {
        while (!stop.load(std::memory_order_acquire))
            fifo.ExecuteAndWait(fill);
    });
    for (auto _ : state) {
        while (fifo.GetQueuedCount() == 0)
            std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        const std::size_t ran = fifo.RunQueuedTransactions();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ran);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    stop.store(true, std::memory_order_release);
    fifo.SetBypassed(true);
    poller.join();
    benchmark::DoNotOptimize(playing);
}
BENCHMARK(BM_StepPollSubRateSide)->UseManualTime()->Iterations(5000);

void BM_EmptyPeriod(benchmark::State& state)
{
    Quorvane::Bench::RunEmptyPeriods(state);
}
BENCHMARK(BM_EmptyPeriod)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
