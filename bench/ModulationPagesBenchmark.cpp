// The modulation and lane pages' costs on the tessaloom's front panel over
// a real performance (the page tests' rig: four instrument layers of the
// product's voice, layer A's first velocity layer a wave sequence with
// every lane at 64 steps, the performance's and layers' macro knobs), each
// beside a reference measured in the same run:
//
//   BM_ModPageBind / BM_PlainWalkOfTheProgram
//     the modulation page's bind to layer A (collecting every target of
//     the program, the voice, the lanes, the knobs and the performance, and
//     rebuilding the rows), against a plain walk over the same objects
//     (every object below the program and the performance visited, its
//     modulation children counted). Goal: under 20 ms on one core.
//   BM_PasteFullLane / BM_WriteStepsThroughTheTree
//     the utility page's paste of a full lane's 64 steps over the pitch
//     lane, each step one edit transaction, against the same 64 step
//     buffers read into the same steps through the object tree without the
//     page. Goal: at most 1.5 times the reference.
//
// Everything runs under the object-tree write lock on this thread, as the
// panel's thread runs the pages.

#include <benchmark/benchmark.h>

#include "Products/Tessal8/MainLib/Panel/PagesRig.h"

namespace {

using namespace Quorvane;
using Quorvane::Testing::FrontPanelTesting::PagesRig;

constexpr int kPitchLane = 3;
constexpr int kLaneSteps = 64;

class BenchRig final : public PagesRig {
public:
    void TestBody() override {}

    void Build()
    {
        SetUp();
        MakeMacroKnobs();
        BuildPages();
        for (int lane = 1; lane <= 6; ++lane)
            SetStepCount(lane, kLaneSteps);
        // Rows to rebuild: modulations of the cutoff, the amp level and a
        // pitch step.
        AddModulation(At(Voice(), "Filter|Object|Frequency"), 5);
        AddModulation(At(Voice(), "Amp|Level"), 243);
        Rebind();
        // The lane pages on the pitch lane (the utility page pastes there).
        ShowLane(kPitchLane);
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Object* list = StepList(kPitchLane);
        for (int i = 0; i < list->GetNumChildren(); ++i) {
            std::string buffer;
            list->GetChildObject(i)->WriteToBuffer(buffer);
            steps.push_back(buffer);
        }
    }
    void Teardown() { TearDown(); }

    Object* Program() { return At(Track(0), "Program"); }
    Object* Patch() { return At(Track(0), "Program|Patches|0|Object"); }
    using PagesRig::context;
    using PagesRig::Lanes;
    using PagesRig::ModList;
    using PagesRig::ModPage;
    using PagesRig::performance;
    using PagesRig::StepList;
    using PagesRig::Voice;

    std::vector<std::string> steps;
};

BenchRig& Rig()
{
    static BenchRig* rig = [] {
        auto* made = new BenchRig;
        made->Build();
        return made;
    }();
    return *rig;
}

int Walk(Object* object)
{
    int count = object->CanModulate() ? 1 : 0;
    const int children = object->GetNumChildren();
    for (int i = 0; i < children; ++i)
        count += Walk(object->GetChildObject(i));
    return count;
}

void BM_ModPageBind(benchmark::State& state)
{
    BenchRig& rig = Rig();
    ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
    for (auto _ : state) {
        rig.ModPage()->Bind(rig.Program(), rig.Patch(), rig.Voice());
        benchmark::DoNotOptimize(rig.ModList()->GetRowCount());
    }
    state.counters["rows"] = rig.ModList()->GetRowCount();
}
BENCHMARK(BM_ModPageBind)->Unit(benchmark::kMillisecond);

void BM_PlainWalkOfTheProgram(benchmark::State& state)
{
    BenchRig& rig = Rig();
    ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
    int visited = 0;
    for (auto _ : state) {
        visited = Walk(rig.Program()) + Walk(rig.performance.get());
        benchmark::DoNotOptimize(visited);
    }
    state.counters["modulatable"] = visited;
}
BENCHMARK(BM_PlainWalkOfTheProgram)->Unit(benchmark::kMillisecond);

void BM_PasteFullLane(benchmark::State& state)
{
    BenchRig& rig = Rig();
    ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
    auto* utility = rig.Lanes()->GetUtilityPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(utility->PasteLaneSteps(kPitchLane, 0, rig.steps));
    state.counters["steps"] = static_cast<double>(rig.steps.size());
}
BENCHMARK(BM_PasteFullLane)->Unit(benchmark::kMicrosecond);

void BM_WriteStepsThroughTheTree(benchmark::State& state)
{
    BenchRig& rig = Rig();
    ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
    Object* list = rig.StepList(kPitchLane);
    for (auto _ : state) {
        bool all = true;
        for (std::size_t i = 0; i < rig.steps.size(); ++i)
            all &= list->GetChildObject(static_cast<int>(i))->ReadFromBufferAsEditTransaction(rig.steps[i]);
        benchmark::DoNotOptimize(all);
    }
    state.counters["steps"] = static_cast<double>(rig.steps.size());
}
BENCHMARK(BM_WriteStepsThroughTheTree)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
