// The screen toolkit's costs, each beside a reference measured in the same
// run:
//
//   BM_TextEntryRedraw / BM_TextEntryReplay
//     a full redraw of the text-entry page (title bar, the name with its
//     cursor, the character set with its mark, the hint lines), from Draw to
//     the last screen command queued on the panel link, against the same
//     recorded commands replayed through the same encoders and link queue;
//     with the bytes of a redraw and their time on the link at its frame
//     rate (32 bytes a millisecond).
//   BM_ListPageRedraw / BM_ListPageReplay
//     the same for the list page with five rows and a scroll bar.
//   BM_LanesTickUnchanged / BM_LanesFullDraw
//     the lanes graphic's refresh with the state, the selection and the
//     master values unchanged, against its full draw (both under the screen
//     lock, as the perform page calls them, the full draw up to its last
//     queued command).
//
// The link queue is drained outside the timed parts.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/StringParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/StringParameter.h"
#include "Storage/ServerObject.h"
#include "TestSupport/QuietPanel.h"
#include "UI/Panel/Hardware/PanelHardwareDelegate.h"
#include "UI/Panel/ListBox.h"
#include "UI/Panel/ListBoxScreenPage.h"
#include "UI/Panel/ModalTextEditScreenPage.h"
#include "UI/Panel/SequenceLanesGraphic.h"
#include "platform/Microcontroller/McuProtocol.h"
#include "ScreenCommandReplay.h"

namespace {

using namespace Quorvane;

// Each iteration that queues commands waits for the link to take them,
// outside the timed part but not without wall time: a fixed count keeps a
// run short.
constexpr int kDrainedIterations = 4000;
using Benchmarks::RecordingHardwareScreen;
using Benchmarks::SinkControllers;
using Testing::QuietPanel;

PanelHardwareDescription ScreenOnlyDescription()
{
    PanelHardwareDescription description;
    description.inputCount = 12;
    description.screenPageCounts = {22};
    return description;
}

// A list of twelve modes: five rows show, with a scroll bar.
class ModeList final : public CommonPanel::ListBox::ListInterface {
public:
    void SelectIndex(int index) override { mSelected = index; }
    int GetSelectedIndex() override { return mSelected; }
    int GetCount() override { return static_cast<int>(kNames.size()); }
    std::string GetText(int index) override { return kNames[static_cast<std::size_t>(index)]; }

private:
    inline static const std::vector<std::string> kNames = {
        "Poly",     "Mono",      "Legato",     "Unison 2", "Unison 4", "Unison 8",
        "Chord",    "Arpeggio",  "Split Low",  "Split Hi", "Layered",  "Round Robin"};
    int mSelected = 7;
};

// The wave sequence the lanes read: "Use Master", the master's duration and
// the timing lane's mode.
struct WaveSequence {
    WaveSequence()
    {
        wave.AddParameter(&useMaster, "Use Master", &flag, ParameterValue(std::int32_t{1}));
        master.AddParameter(&time, "Master Duration Time", &number, ParameterValue(std::int32_t{20}));
        master.AddParameter(&note, "Master Duration Note", &number, ParameterValue(std::int32_t{12}));
        master.AddParameter(&multiplier, "Master Duration Note Multiplier", &number, ParameterValue(std::int32_t{2}));
        timing.AddParameter(&mode, "Mode", &flag, ParameterValue(std::int32_t{1}));
        wave.AddChildObject(&master);
        wave.AddChildObject(&timing);
    }
    BasicParameterDescriptor flag{"Bench Flag", 0, 1, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false};
    BasicParameterDescriptor number{"Bench Number", 0, 100, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false};
    ServerObject wave{"Wave Sequence"};
    IntParameter useMaster;
    ServerObject master{"Master Control"};
    IntParameter time;
    IntParameter note;
    IntParameter multiplier;
    ServerObject timing{"Timing Lane"};
    IntParameter mode;
};

class Lanes final : public CommonPanel::SequenceLanesGraphic {
public:
    using SequenceLanesGraphic::SequenceLanesGraphic;
    std::string GetLaneName(int row) override
    {
        static const char* const names[] = {"MASTER", "TIMING", "SAMPLE", "PITCH", "SHAPE", "GATE", "STEPSQ"};
        return names[row];
    }
};

CommonPanel::SequenceLanesGraphic::LaneState PlayingState()
{
    CommonPanel::SequenceLanesGraphic::LaneState state{};
    state[7] = {8, 3, 0, {0, 7, 1, 6}, 0.0f, 0};
    state[0] = {20, 17, 0, {0, 19, 2, 15}, 0.0f, 0};
    state[1] = {16, 4, 0, {4, 4, 0, 15}, 0.0f, 0};
    state[2] = {32, 21, 0, {0, 31, 8, 24}, 0.0f, 0};
    state[3] = {12, 0, 0, {0, 11, 3, 9}, 0.0f, 0};
    state[4] = {64, 40, 0, {0, 63, 16, 48}, 0.0f, 0};
    state[6].progress = 0.4f;
    return state;
}

// A panel on sink controllers with the text-entry page (3) and the list
// page (4) on its screen; the link is worked by hand.
struct ToolkitRig {
    ToolkitRig()
    {
        sound.AddParameter(&name, "Name", &nameDescriptor, ParameterValue("Warm Pad 2 Strings"));
        processor.Start(&controllers);
        processor.StopLink();
        screen = std::make_unique<RecordingHardwareScreen>(&panel, 0, 1, processor);
        PanelScreenPageManager& manager = screen->GetPageManager();
        editor = new CommonPanel::ModalTextEditScreenPage(&panel, screen.get());
        editor->SetTitle("Name");
        manager.SetPage(CommonPanel::ModalTextEditScreenPage::kPageIndex, editor);
        listPage = new CommonPanel::ListBoxScreenPage(&panel, screen.get());
        manager.SetPage(CommonPanel::ListBoxScreenPage::kPageIndex, listPage);
        Drain();
    }
    void ShowTextEntry()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        editor->Open(&name, "Name");
        screen->GetPageManager().ShowPage(PageLocation{CommonPanel::ModalTextEditScreenPage::kPageIndex, -1, -1, -1},
                                          false);
        Drain();
    }
    void ShowList()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        screen->GetPageManager().ShowPage(PageLocation{CommonPanel::ListBoxScreenPage::kPageIndex, -1, -1, -1}, false);
        listPage->ShowList(&modes, "Mode", PanelRect{0, 13, 128, 51}, 120);
        Drain();
    }
    void Drain()
    {
        while (!processor.GetLink()->WaitUntilSent(0))
            processor.GetLink()->Poll();
    }

    Context context;
    Context::ScopedInstall install{&context};
    StringParameterDescriptor nameDescriptor{"Bench Name", 0};
    ServerObject sound{"Sound"};
    StringParameter name;
    ModeList modes;
    SinkControllers controllers;
    QuietPanel panel;
    PanelMessageProcessor processor{panel, ScreenOnlyDescription()};
    std::unique_ptr<RecordingHardwareScreen> screen;
    CommonPanel::ModalTextEditScreenPage* editor = nullptr;
    CommonPanel::ListBoxScreenPage* listPage = nullptr;
};

PanelScreenPageBase* PageOf(ToolkitRig& rig, bool list)
{
    if (list)
        return rig.listPage;
    return rig.editor;
}

void Show(ToolkitRig& rig, bool list)
{
    if (list)
        rig.ShowList();
    else
        rig.ShowTextEntry();
}

// Records the calls of one redraw of the shown page.
void RecordRedraw(ToolkitRig& rig, PanelScreenPageBase* page)
{
    rig.screen->calls.clear();
    rig.screen->recording = true;
    {
        ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
        page->Draw();
    }
    rig.screen->recording = false;
    rig.Drain();
}

// Full redraws, timed from Draw to the last queued command.
void PageRedraw(benchmark::State& state, bool list)
{
    ToolkitRig rig;
    Show(rig, list);
    PanelScreenPageBase* page = PageOf(rig, list);
    std::uint64_t commands = 0;
    for (auto _ : state) {
        const std::uint64_t before = rig.screen->GetCommandCount();
        const auto start = std::chrono::steady_clock::now();
        {
            ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
            page->Draw();
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        commands = rig.screen->GetCommandCount() - before;
        rig.Drain();
    }
    RecordRedraw(rig, page);
    Benchmarks::SetRedrawCounters(state, commands, rig.screen->calls);
}

// The same commands, recorded from one redraw, replayed through the same
// encoders and link queue.
void PageReplay(benchmark::State& state, bool list)
{
    ToolkitRig rig;
    Show(rig, list);
    RecordRedraw(rig, PageOf(rig, list));
    Benchmarks::TimeReplay(state, rig.screen->calls, *rig.processor.GetLink(), [&rig] { rig.Drain(); });
}

void BM_TextEntryRedraw(benchmark::State& state) { PageRedraw(state, false); }
void BM_TextEntryReplay(benchmark::State& state) { PageReplay(state, false); }
void BM_ListPageRedraw(benchmark::State& state) { PageRedraw(state, true); }
void BM_ListPageReplay(benchmark::State& state) { PageReplay(state, true); }

BENCHMARK(BM_TextEntryRedraw)->UseManualTime()->Iterations(kDrainedIterations);
BENCHMARK(BM_TextEntryReplay)->UseManualTime()->Iterations(kDrainedIterations);
BENCHMARK(BM_ListPageRedraw)->UseManualTime()->Iterations(kDrainedIterations);
BENCHMARK(BM_ListPageReplay)->UseManualTime()->Iterations(kDrainedIterations);

// ----- The lanes -----

void LanesDraw(benchmark::State& state, bool full)
{
    ToolkitRig rig;
    WaveSequence sequence;
    Lanes lanes(&rig.panel, rig.screen.get(), 22, 5);
    lanes.SetSelectedLaneSource([] { return 2; });
    const auto lanesState = PlayingState();
    {
        ObjectTreeLock::ReadGuard tree(rig.context.GetObjectTreeLock());
        std::lock_guard lock(rig.screen->GetScreenLock());
        lanes.Draw(&sequence.wave, lanesState, false, true);
    }
    rig.Drain();
    const int drawsBefore = lanes.GetDrawCount();
    std::uint64_t commands = 0;
    for (auto _ : state) {
        const std::uint64_t before = rig.screen->GetCommandCount();
        const auto start = std::chrono::steady_clock::now();
        {
            ObjectTreeLock::ReadGuard tree(rig.context.GetObjectTreeLock());
            std::lock_guard lock(rig.screen->GetScreenLock());
            lanes.Draw(&sequence.wave, lanesState, !full, full);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        commands = rig.screen->GetCommandCount() - before;
        if (full)
            rig.Drain();
    }
    state.counters["commands"] = static_cast<double>(commands);
    state.counters["draws"] = static_cast<double>(lanes.GetDrawCount() - drawsBefore);
}

void BM_LanesTickUnchanged(benchmark::State& state) { LanesDraw(state, false); }
void BM_LanesFullDraw(benchmark::State& state) { LanesDraw(state, true); }

BENCHMARK(BM_LanesTickUnchanged)->UseManualTime();
BENCHMARK(BM_LanesFullDraw)->UseManualTime()->Iterations(kDrainedIterations);

} // namespace

BENCHMARK_MAIN();
