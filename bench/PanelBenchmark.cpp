// The panel's costs, each beside a reference measured in the same run:
//
//   BM_KnobEvent / BM_BareUndoableSetValue
//     one knob event from a decoded link message to the parameter set (the
//     index look-up, the entry under the tree lock, the slider binding caught
//     up with its knob, the undo step's coalesced action, one object
//     listener, the control change echoed to a listener of the "Panel"
//     device that queues it), against the undoable SetValue of the same
//     parameter with the same listener.
//   BM_RouterHandOff / BM_SpscRingPush
//     the MIDI router's hand-off to the panel on an audio thread (the
//     snapshot read, the copy into the panel's ring), nanoseconds per message
//     with the thread's allocations counted, against a push of the same
//     bytes into the landed SpscRing; both drained outside the timed part.
//   BM_PageRedraw / BM_ReplayedCommands
//     a full redraw of a page with a title and five fields, from Draw to the
//     last screen command queued on the panel link, against the same
//     commands replayed through the same encoders and link queue; with the
//     bytes a redraw takes and the time they take on the link at its frame
//     rate (32 bytes a millisecond).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/SpscRing.h"
#include "MIDI/MidiInputDevice.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#ifdef QUORVANE_COUNT_AUDIO_ALLOCATIONS
#include "TestSupport/AllocationCounter.h"
#endif
#include "TestSupport/QuietPanel.h"
#include "UI/Panel/Hardware/PanelHardwareDelegate.h"
#include "UI/Panel/Hardware/PanelObjectScreenHardware.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectSliderBinding.h"
#include "UI/Panel/PanelScreenNameValueField.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "platform/Microcontroller/MicroControllers.h"
#include "platform/Microcontroller/McuProtocol.h"
#include "platform/Microcontroller/ScreenCommands.h"
#include "ScreenCommandReplay.h"

namespace {

using namespace Quorvane;
using Testing::QuietPanel;

class UndoableSound final : public ServerObject {
public:
    using ServerObject::ServerObject;
    UndoManagerBase* GetUndoManager() override { return &manager; }
    bool IsPerformanceActive() override { return true; }
    UndoManager manager{1000, 0};
};

struct CountingListener final : ObjectListener {
    void ObjectValueChanged(Object*) override { ++changes; }
    std::int64_t changes = 0;
};

// Keeps the echoed messages, as the router's input queue does.
struct QueueingListener final : MidiInputDevice::Listener {
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message) override
    {
        if (queue.IsFull()) {
            MidiMessage dropped;
            queue.Pop(dropped);
        }
        queue.Push(MidiMessage(message));
    }
    SpscRing<MidiMessage, 256> queue;
};

// The sound, its parameter with one listener, and the undo finder.
struct SoundRig {
    SoundRig()
    {
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));
        root.AddChildObject(&sound);
        sound.AddParameter(&level, "Level", &descriptor, ParameterValue(std::int32_t{500}));
        level.AddListener(&listener);
    }
    ~SoundRig()
    {
        level.RemoveListener(&listener);
        UndoableAction::SetObjectFinder(nullptr);
    }
    Context context;
    Context::ScopedInstall install{&context};
    ServerObject root{""};
    BasicParameterDescriptor descriptor{"Bench Level", 0, 1000, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr,
                                        false};
    UndoableSound sound{"Sound"};
    IntParameter level;
    CountingListener listener;
};

PanelHardwareDescription KnobDescription()
{
    PanelHardwareDescription description;
    description.inputCount = 4;
    description.inputMap = {{1, TovikPi::PanelInputEvent::kAnalog, 20, 2}};
    description.screenPageCounts = {1};
    return description;
}

void BM_KnobEvent(benchmark::State& state)
{
    SoundRig rig;
    QuietPanel panel;
    panel.SetInputCount(4);
    PanelObjectInput knobInput(&panel, 2);
    PanelObjectSliderBinding slider(&panel, 2, 0, &rig.level, PanelObjectSliderBinding::kQuantize, 74, -1);
    QueueingListener echo;
    panel.AddListener(&echo);
    const PanelHardwareDescription description = KnobDescription();
    PanelMessageProcessor processor(panel, description);
    TovikPi::PanelInputEvent event;
    event.mcu = 1;
    event.kind = TovikPi::PanelInputEvent::kAnalog;
    event.code = 20;
    // Catch the knob up first: from here on the parameter follows it.
    for (int value : {8192, 8000, 7000, 8192, 9000})
        event.value = value, processor.Dispatch(event);
    int step = 0;
    for (auto _ : state) {
        event.value = 4000 + (step++ & 1) * 8000;
        processor.Dispatch(event);
    }
    benchmark::DoNotOptimize(rig.listener.changes);
    state.counters["caught"] = slider.GetCatchUp().phase == PanelObjectSliderBinding::kCaught ? 1 : 0;
    state.counters["echoed"] = static_cast<double>(echo.queue.GetCount());
    panel.RemoveListener(&echo);
}

void BM_BareUndoableSetValue(benchmark::State& state)
{
    SoundRig rig;
    int step = 0;
    for (auto _ : state) {
        ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
        rig.level.SetValue(ParameterValue(std::int32_t{244 + (step++ & 1) * 488}), Object::EDIT);
    }
    benchmark::DoNotOptimize(rig.listener.changes);
}

BENCHMARK(BM_KnobEvent);
BENCHMARK(BM_BareUndoableSetValue);

// ----- The router's hand-off -----

constexpr int kBatch = 200;

struct HandOffItem {
    std::uint8_t source = 0;
    std::uint8_t size = 0;
    std::uint8_t bytes[3] = {0, 0, 0};
};

// The calling thread counts as the engine's audio thread while it lives.
struct AudioThreadMark {
    explicit AudioThreadMark(Context& context) : registry(context.GetAudioThreadRegistry())
    {
        registry.RecordBlockRunner();
        registry.SetRunning(true);
    }
    ~AudioThreadMark() { registry.SetRunning(false); }
    AudioThreadRegistry& registry;
};

void BM_RouterHandOff(benchmark::State& state)
{
    Context context;
    Context::ScopedInstall install(&context);
    QuietPanel panel;
    PanelMidiSnapshot snapshot;
    snapshot.controllerMask[0] = 1u << 1;
    panel.PublishMidiSnapshot(snapshot);
    AudioThreadMark mark(context);
    const MidiMessage message(0xB0, 1, 64);
    std::uint64_t allocations = 0;
    std::int64_t taken = 0;
    for (auto _ : state) {
#ifdef QUORVANE_COUNT_AUDIO_ALLOCATIONS
        Testing::AllocationCountingScope counting;
#endif
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
            taken += panel.HandleMidiMessage(kMidiSourceExternal, message) ? 1 : 0;
        const auto end = std::chrono::steady_clock::now();
#ifdef QUORVANE_COUNT_AUDIO_ALLOCATIONS
        allocations += counting.GetCount();
#endif
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        panel.ServiceMidiHandOff();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["lost"] = static_cast<double>(panel.GetLostMidiCount());
    state.counters["ns_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate |
                                                                                 benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(taken);
}

void BM_SpscRingPush(benchmark::State& state)
{
    SpscRing<HandOffItem, 256> ring;
    const MidiMessage message(0xB0, 1, 64);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
#ifdef QUORVANE_COUNT_AUDIO_ALLOCATIONS
        Testing::AllocationCountingScope counting;
#endif
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            HandOffItem item;
            item.source = kMidiSourceExternal;
            item.size = static_cast<std::uint8_t>(message.GetSize());
            for (std::uint32_t b = 0; b < message.GetSize(); ++b)
                item.bytes[b] = message.GetByte(b);
            benchmark::DoNotOptimize(ring.Push(std::move(item)));
        }
        const auto end = std::chrono::steady_clock::now();
#ifdef QUORVANE_COUNT_AUDIO_ALLOCATIONS
        allocations += counting.GetCount();
#endif
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        HandOffItem out;
        while (ring.Pop(out)) {
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["ns_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate |
                                                                                 benchmark::Counter::kInvert);
}

BENCHMARK(BM_RouterHandOff)->UseManualTime();
BENCHMARK(BM_SpscRingPush)->UseManualTime();

// ----- A page's redraw -----

using Benchmarks::RecordingHardwareScreen;
using Benchmarks::SinkControllers;

// A panel on sink controllers whose screen shows a group of one
// sub-page: a title and five fields bound to the sound's parameters.
struct PageRig {
    PageRig()
    {
        processor.Start(&controllers);
        processor.StopLink();  // the link is worked by hand: drained outside the timed part
        screen = std::make_unique<RecordingHardwareScreen>(&panel, 0, 1, processor);
        group = new PanelScreenPageGroupWithTitleBar(&panel, screen.get());
        group->SetTitleBar(11, 0, 0);
        auto* page = new PanelScreenPageFieldEdit(&panel, screen.get(), 5);
        page->SetTitle("A: Filter");
        page->SetTitleBar(11, 0, 0);
        const char* names[] = {"Cutoff", "Resonance", "Env Amount", "Key Track", "Drive"};
        for (int i = 0; i < 5; ++i) {
            auto* field = new PanelScreenNameValueField(page, 0, names[i], PanelRect{0, 13 + 10 * (i % 5), 64, 10},
                                                        PanelRect{64, 13 + 10 * (i % 5), 64, 10}, nullptr, 0, 0);
            page->SetField(i, field);
            field->SetServerObject(&sound.level, false);
        }
        group->SetPage(0, page);
        screen->GetPageManager().SetPage(0, group);
        screen->GetPageManager().ShowPage(PageLocation{0, -1, -1, -1}, false);
        Drain();
    }
    void Drain()
    {
        while (!processor.GetLink()->WaitUntilSent(0))
            processor.GetLink()->Poll();
    }

    SoundRig sound;
    SinkControllers controllers;
    QuietPanel panel;
    PanelMessageProcessor processor{panel, KnobDescription()};
    std::unique_ptr<RecordingHardwareScreen> screen;
    PanelScreenPageGroupWithTitleBar* group = nullptr;
};

void BM_PageRedraw(benchmark::State& state)
{
    PageRig rig;
    std::uint64_t commands = 0;
    for (auto _ : state) {
        const std::uint64_t before = rig.screen->GetCommandCount();
        const auto start = std::chrono::steady_clock::now();
        {
            ObjectTreeLock::WriteGuard tree(rig.sound.context.GetObjectTreeLock());
            rig.group->Draw();
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        commands = rig.screen->GetCommandCount() - before;
        rig.Drain();
    }
    // The bytes of one redraw, as a redraw after another sends them.
    rig.screen->recording = true;
    {
        ObjectTreeLock::WriteGuard tree(rig.sound.context.GetObjectTreeLock());
        rig.group->Draw();
    }
    rig.screen->recording = false;
    rig.Drain();
    Benchmarks::SetRedrawCounters(state, commands, rig.screen->calls);
}

void BM_ReplayedCommands(benchmark::State& state)
{
    PageRig rig;
    rig.screen->recording = true;
    {
        ObjectTreeLock::WriteGuard tree(rig.sound.context.GetObjectTreeLock());
        rig.group->Draw();
    }
    rig.screen->recording = false;
    rig.Drain();
    Benchmarks::TimeReplay(state, rig.screen->calls, *rig.processor.GetLink(), [&rig] { rig.Drain(); });
}

BENCHMARK(BM_PageRedraw)->UseManualTime();
BENCHMARK(BM_ReplayedCommands)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
