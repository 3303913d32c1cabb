// The MIDI router's cost per message where it runs, the sub-rate pass on
// "Main Audio": the product family's router with a panel whose MIDI
// hand-off and favourites only count, and without a panel. Each iteration
// routes one message of the kind the benchmark names (a transposed note on,
// a note off, a pitch bend, a bank select, a program change into the
// favourites, a channel pressure).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "Bank/Performance.h"
#include "Engine/Context/Context.h"
#include "MIDI/MidiInputDevice.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "Products/Common/MainLib/FrontPanelInterface.h"
#include "Products/Common/MainLib/MidiRouter.h"

namespace {

using namespace Quorvane;
using CommonProduct::FrontPanelInterface;
using CommonProduct::MidiRouter;

// A panel that answers the router's calls by counting.
class CountingPanel final : public FrontPanelInterface {
public:
    CountingPanel() : FrontPanelInterface(0) {}

    MidiInputDevice& GetMidiDevice() override { return mDevice; }

    // Adds the first data byte instead of one per call, so the total depends on the message: a
    // note 60 handed over adds 60, while a message whose first data byte is 0 adds nothing.
    bool HandleMidiMessage(int, const MidiMessage& message) override
    {
        mCount += message.GetData1();
        return false;
    }
    void SelectFavorite(bool, int, int, int program) override { mCount += program; }
    // From here to the fields the overrides do nothing or return a fixed value, so a call from the
    // router costs little beyond the virtual call itself.
    bool HandleFactoryTestSysEx(const MidiMessage&, int) override { return false; }
    void NotifyActivity() override {}
    std::int64_t GetActivityStamp() const override { return 0; }
    void SetActivityPrevented(bool) override {}
    bool IsActivityPrevented() const override { return false; }
    void ResetPageState() override {}
    void ClearPopupLines() override {}
    void AddPopupLine(const std::string&) override {}
    void ShowPopup(int, int, int, int) override {}
    void HidePopup() override {}
    void StartPopupHideTimer(int) override {}
    void ShowMessage(const std::string&) override {}
    void SelectLayer(int) override {}
    int GetSelectedLayer() const override { return 0; }
    void ReadCalibration(ZarnProtocolMessage::Tessal8::FrontPanelCalibration&) override {}
    void ApplyCalibration(const ZarnProtocolMessage::Tessal8::FrontPanelCalibration&) override {}

    MidiInputDevice mDevice{kMidiSourceLocal, "Front Panel", false};
    // 64 bits wide because the sum grows with the iterations: at 60 per message a signed 32-bit
    // total would overflow after about 36 million messages.
    std::int64_t mCount = 0;
};

enum class Kind { NoteOn, NoteOff, PitchBend, BankSelect, ProgramChange, ChannelPressure };

// The switch sits inside the timed loop, so its small cost is part of every result; the kind stays
// the same for a whole run, which makes the branch easy to predict.
void RouteMessages(benchmark::State& state, Kind kind)
{
    Context context;
    Context::ScopedInstall install(&context);
    Performance performance("Performance");
    performance.GetTranspose().SetValue(ParameterValue(std::int32_t{5}), Object::DIRECT);
    // Called after SetValue, so that it works from the new value of 5 and not from the one the
    // performance was created with.
    performance.UpdateTranspose();
    // Declared before the router, which is given its address, so the panel is destroyed after the
    // router. It is built in the runs without a panel too; those differ only in the null pointer
    // passed below.
    CountingPanel panel;
    MidiRouter router(219);
    const bool withPanel = state.range(0) != 0;
    router.SetFrontPanel(withPanel ? &panel : nullptr);
    MidiMessageContext local;
    MidiMessageContext external;
    // The note messages go in with the local context, the other kinds with this external one.
    external.kind = kMidiSourceExternal;
    const MidiMessage noteOn(0x90, 60, 100);
    // A note-on status with velocity 0, which MIDI defines as a note off.
    const MidiMessage noteOff(0x90, 60, 0);
    // The low seven bits come first: 0 + 64 * 128 = 8192, the centre of the 14-bit bend range.
    const MidiMessage bend(0xE0, 0, 64);
    // Controller 0 is the high byte of the bank select.
    const MidiMessage bankSelect(0xB0, 0, 1);
    const MidiMessage program(0xC0, 3);
    const MidiMessage pressure(0xD0, 40);
    for (auto _ : state) {
        bool consumed = false;
        switch (kind) {
        case Kind::NoteOn:
            // No note off comes between the repeats, so the router sees the same key go down again
            // on each iteration.
            consumed = router.HandleNoteOn(performance, local, noteOn);
            break;
        case Kind::NoteOff:
            consumed = router.HandleNoteOff(performance, local, noteOff);
            break;
        case Kind::PitchBend:
            consumed = router.HandlePitchBend(performance, external, bend);
            break;
        case Kind::BankSelect:
            consumed = router.HandleControlChange(performance, external, bankSelect);
            break;
        case Kind::ProgramChange:
            consumed = router.HandleProgramChange(external, program);
            break;
        case Kind::ChannelPressure:
            consumed = router.HandleChannelPressure(performance, external, pressure);
            break;
        }
        benchmark::DoNotOptimize(consumed);
    }
    // Using the sum after the loop keeps the panel's additions from being optimised away; without
    // a panel it is still 0 here.
    benchmark::DoNotOptimize(panel.mCount);
    state.SetItemsProcessed(state.iterations());
}

// A registered benchmark function takes only the state, so each kind gets a wrapper that also
// gives it its name in the results.
void BM_RouterNoteOnTransposed(benchmark::State& state) { RouteMessages(state, Kind::NoteOn); }
void BM_RouterNoteOffTransposed(benchmark::State& state) { RouteMessages(state, Kind::NoteOff); }
void BM_RouterPitchBend(benchmark::State& state) { RouteMessages(state, Kind::PitchBend); }
void BM_RouterBankSelect(benchmark::State& state) { RouteMessages(state, Kind::BankSelect); }
void BM_RouterProgramChange(benchmark::State& state) { RouteMessages(state, Kind::ProgramChange); }
void BM_RouterChannelPressure(benchmark::State& state) { RouteMessages(state, Kind::ChannelPressure); }

// Argument: 1 with a panel, 0 without.
BENCHMARK(BM_RouterNoteOnTransposed)->Arg(1)->Arg(0);
// Each registration yields two results, with /1 and /0 appended to the name; their difference is
// what the panel adds for that kind.
BENCHMARK(BM_RouterNoteOffTransposed)->Arg(1)->Arg(0);
BENCHMARK(BM_RouterPitchBend)->Arg(1)->Arg(0);
BENCHMARK(BM_RouterBankSelect)->Arg(1)->Arg(0);
BENCHMARK(BM_RouterProgramChange)->Arg(1)->Arg(0);
BENCHMARK(BM_RouterChannelPressure)->Arg(1)->Arg(0);

} // namespace

BENCHMARK_MAIN();
