/*
 * Gives panel tests a whole panel without hardware: a test feeds presses, turns and knob moves in
 * through the fixture and reads what came out from plain lists. PanelFixture builds the panel with
 * its inputs and LEDs, hands it a clock that the test moves, and takes the parts down in a fixed
 * order, because they point to one another with raw pointers. The recording LED, screen and panel
 * override virtual calls and append to vectors, so checks compare data rather than pixels. The
 * preferences, descriptors, parameters and undoable performance supply objects to configure a
 * panel with or bind it to.
 */
#pragma once

// A test panel (a PanelBase with inputs, recording LEDs and a recording
// screen), test parameters over descriptors of their own, an undoable
// performance and a listener of the panel's MIDI device, for the panel
// framework's tests.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "MIDI/MidiInputDevice.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterTextConverter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenNameValueField.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "TestSupport/QuietPanel.h"
#include "rpcz/Server/Server.h"

namespace Quorvane::Testing::PanelTesting {

// System preferences over a file of their own in a temporary folder (never
// written while the test runs), with a setter by name.
class TestPreferences {
public:
    // The process id keeps test programs that run at the same time apart. Within one process only
    // the tag does that, so two of these alive together need different tags.
    explicit TestPreferences(const std::string& tag)
        : mFolder(std::filesystem::temp_directory_path() / ("panel-" + tag + "-" + std::to_string(::getpid())))
    {
        SystemPreferences::Options options;
        options.file = mFolder / SystemPreferences::kFileName;
        // Ten minutes each, far longer than a test, so neither the delayed write nor the delayed
        // announcement comes due while one runs.
        options.writeDelayMs = 600000;
        options.announceDelayMs = 600000;
        preferences = std::make_unique<SystemPreferences>(options);
    }
    ~TestPreferences()
    {
        // The preferences go before their folder, so nothing they do while being destroyed can put
        // a file back after the removal. The error code overload keeps a failed removal from
        // throwing out of the destructor.
        preferences.reset();
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    void Set(const char* name, int value)
    {
        // The name must be that of a child the preferences already have; this changes a value and
        // does not add one.
        preferences->FindChildByName(name)->SetValue(ParameterValue(value), Object::DIRECT);
    }
    SystemPreferences* Get() { return preferences.get(); }

    std::unique_ptr<SystemPreferences> preferences;

private:
    std::filesystem::path mFolder;
};

// A text converter that shows the number and names a unit.
class UnitTextConverter final : public ParameterTextConverter {
public:
    explicit UnitTextConverter(std::string unit) : mUnit(std::move(unit)) {}
    std::string ConvertValueToText(int value) const override { return std::to_string(value); }
    // Reads a leading number and ignores what follows, so "12 ms" gives 12; text without a leading
    // number gives 0.
    int ConvertTextToValue(const std::string& text) const override { return std::atoi(text.c_str()); }
    std::string GetUnitText() const override { return mUnit; }

private:
    std::string mUnit;
};

// An integer descriptor over a range, optionally with a unit.
class RangeDescriptor : public BasicParameterDescriptor {
public:
    RangeDescriptor(const char* name, int minimum, int maximum, const ParameterTextConverter* text = nullptr)
        : BasicParameterDescriptor(name, minimum, maximum, text, ParameterDescriptor::NUMERIC_INT, nullptr, false)
    {
    }
};

// Values 0 .. 10 of which only the even ones are valid.
class EvenValuesDescriptor final : public RangeDescriptor {
public:
    EvenValuesDescriptor() : RangeDescriptor("Panel Test Even", 0, 10) {}
    bool IsValidValue(const ParameterValue& value) const override
    {
        // The base's check comes first and the even rule only narrows it: 4 passes, while 5 is
        // refused although it lies within 0 .. 10.
        return RangeDescriptor::IsValidValue(value) && value.GetAsInt() % 2 == 0;
    }
};

// A parameter of the test tree.
class TestParameter : public IntParameter {
public:
    TestParameter(ServerObject& parent, const char* name, ParameterDescriptor* descriptor, int value)
    {
        // The parameter registers itself with its parent, so constructing it is all a test has to
        // do. The parent must therefore be constructed before it.
        parent.AddParameter(this, name, descriptor, ParameterValue(std::int32_t{value}));
    }
    int Get() const { return GetIntValue(); }
    // Uses DIRECT, not the EDIT kind that UndoablePerformance is there to turn into undo steps.
    void Set(int value) { SetValue(ParameterValue(std::int32_t{value}), DIRECT); }
};

// An object with a real undo manager that counts as an active performance,
// so edits of EDIT kind become undo steps.
class UndoablePerformance : public ServerObject {
public:
    using ServerObject::ServerObject;
    // The manager is a member, so this pointer holds only as long as the performance itself.
    UndoManagerBase* GetUndoManager() override { return &manager; }
    bool IsPerformanceActive() override { return true; }

    UndoManager manager{1000, 0};
};

// An LED that records what it was told.
class RecordingLed final : public PanelObjectLed {
public:
    // The overrides below fill this by position, so a field added or moved here has to be matched
    // in their initialiser lists. What a kind does not use stays zero: a "colour" command has no
    // times and a black second colour.
    struct Command {
        std::string kind;  // "colour", "blink", "brightness"
        int fade = 0;
        LedColour colour;
        LedColour colour2;
        int time1 = 0;
        int time2 = 0;
        int brightness = 0;
    };

    RecordingLed(PanelBase* panel, int index, bool isRgb = false) : PanelObjectLed(panel, index, isRgb) {}

    using PanelObjectLed::SetColour;
    // Overriding one SetColour would hide the base's other overloads, hence the using declaration
    // above. The colour is stored as well as recorded, because IsLit goes by the stored colour and
    // not by the list.
    void SetColour(int fadeTime, float red, float green, float blue) override
    {
        StoreColour(red, green, blue);
        commands.push_back({"colour", fadeTime, {red, green, blue}, {}, 0, 0, 0});
    }
    void SetBlink(int time1, int time2, float red1, float green1, float blue1, float red2, float green2,
                  float blue2) override
    {
        // Only the first of the two colours is stored, so an LED blinking from black to red counts
        // as unlit in IsLit; look at the command's colour2 for the other.
        StoreColour(red1, green1, blue1);
        commands.push_back({"blink", 0, {red1, green1, blue1}, {red2, green2, blue2}, time1, time2, 0});
    }
    void SetColourWithBrightness(int fadeTime, int brightness, float red, float green, float blue) override
    {
        // Brightness goes into the command alone. IsLit does not see it, so red at brightness 0
        // still counts as lit.
        StoreColour(red, green, blue);
        commands.push_back({"brightness", fadeTime, {red, green, blue}, {}, 0, 0, brightness});
    }
    bool IsLit() const { return GetColour().red > 0 || GetColour().green > 0 || GetColour().blue > 0; }

    std::vector<Command> commands;
};

// A screen that records its drawing calls as text lines ("FillRect 0 11 128
// 53 1", "DrawText 'Cutoff:' 0 13 60 10 a0 c1 i0 k1", ...).
class RecordingScreen final : public PanelObjectScreen {
public:
    RecordingScreen(PanelBase* panel, int index, int pageCount) : PanelObjectScreen(panel, index, pageCount) {}

    // The setters of draw layer, draw colour, font, darkness and contrast call the base as well,
    // so that its own state follows. The other overrides replace the base's version and leave
    // nothing but a line.
    void SetDrawLayer(int layer) override
    {
        PanelObjectScreen::SetDrawLayer(layer);
        Record("SetDrawLayer", layer);
    }
    void ShowLayer(int layer) override { Record("ShowLayer", layer); }
    void HideLayer(int layer) override { Record("HideLayer", layer); }
    void SetLayerWindow(const PanelRect& r) override { Record("SetLayerWindow", r.x, r.y, r.width, r.height); }
    void ClearScreen() override { Record("ClearScreen"); }
    void SetDrawColour(int colour) override
    {
        PanelObjectScreen::SetDrawColour(colour);
        Record("SetDrawColour", colour);
    }
    void SetClipRect(const PanelRect& r) override { Record("SetClipRect", r.x, r.y, r.width, r.height); }
    void DrawPixel(int x, int y) override { Record("DrawPixel", x, y); }
    void InvertPixel(int x, int y) override { Record("InvertPixel", x, y); }
    void DrawLine(int x1, int y1, int x2, int y2, int pattern) override { Record("DrawLine", x1, y1, x2, y2, pattern); }
    void FillRect(const PanelRect& r, int filled) override { Record("FillRect", r.x, r.y, r.width, r.height, filled); }
    void DrawRect(const PanelRect& r, int filled) override { Record("DrawRect", r.x, r.y, r.width, r.height, filled); }
    void ClearRect(const PanelRect& r) override { Record("ClearRect", r.x, r.y, r.width, r.height); }
    void DrawEllipse(int x, int y, int w, int h) override { Record("DrawEllipse", x, y, w, h); }
    void FillEllipse(int x, int y, int w, int h) override { Record("FillEllipse", x, y, w, h); }
    void DrawBitmap(int index, int x, int y) override { Record("DrawBitmap", index, x, y); }
    void InvertRect(const PanelRect& r, bool filled) override { Record("InvertRect", r.x, r.y, r.width, r.height, filled); }
    void SetFont(int font) override
    {
        PanelObjectScreen::SetFont(font);
        Record("SetFont", font);
    }
    // The quoted text is made part of the name, so the numbers follow it: text "Hi" at 3, 7 is
    // recorded as "DrawTextAt 'Hi' 3 7".
    void DrawTextAt(const std::string& text, int x, int y) override { Record("DrawTextAt '" + text + "'", x, y); }
    void DrawTextWithMark(const std::string& text, int x, int y, int index, int mark) override
    {
        Record("DrawTextWithMark '" + text + "'", x, y, index, mark);
    }
    void DrawText(const std::string& text, const PanelRect& r, int alignment, bool clearFirst, bool inverted,
                  bool clip) override
    {
        // Built by hand because the last four arguments carry a letter: a for alignment, c for
        // clearFirst, i for inverted and k for clip. With alignment 0, clearing, no inversion and
        // clipping the line ends in " a0 c1 i0 k1".
        std::string line = "DrawText '";
        line += text;
        line += '\'';
        AppendNumbers(line, r.x, r.y, r.width, r.height);
        line += " a";
        Append(line, alignment);
        line += " c";
        Append(line, clearFirst);
        line += " i";
        Append(line, inverted);
        line += " k";
        Append(line, clip);
        calls.push_back(std::move(line));
    }
    void DrawScrollBar(const PanelRect& r, int position, int count, int rows) override
    {
        Record("DrawScrollBar", r.x, r.y, r.width, r.height, position, count, rows);
    }
    void DrawEnvelope(const PanelRect& r, const int (&values)[8], int extra) override
    {
        // The eight values are passed one by one, since Append takes numbers and not arrays. A
        // line therefore has thirteen numbers: four for the rectangle, eight values and extra.
        Record("DrawEnvelope", r.x, r.y, r.width, r.height, values[0], values[1], values[2], values[3], values[4], values[5],
               values[6], values[7], extra);
    }
    void SetScreenDark(bool dark) override
    {
        PanelObjectScreen::SetScreenDark(dark);
        Record("SetScreenDark", dark);
    }
    void SetContrast(int level) override
    {
        PanelObjectScreen::SetContrast(level);
        Record("SetContrast", level);
    }

    // The recorded lines that begin with `prefix`.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            // Searching backwards from position 0 can match only at the start. The prefix
            // "DrawText" also finds DrawTextAt and DrawTextWithMark; "DrawText '" finds DrawText
            // alone.
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        }
        return found;
    }
    bool HasCall(const std::string& call) const
    {
        // Compares whole lines, so every argument has to be spelled out; "FillRect 0 11 128 53"
        // does not match a recorded "FillRect 0 11 128 53 1".
        for (const std::string& c : calls) {
            if (c == call)
                return true;
        }
        return false;
    }

    // Lines are kept in the order of the calls and pile up from construction on. To look at one
    // step alone, a test can clear the list before it.
    std::vector<std::string> calls;

private:
    // The lines as a stream would write them (a bool as 0 or 1), built
    // without one: every drawing call of every test is recorded.
    template <class T>
    static void Append(std::string& line, T value)
    {
        // A float argument stops the build here instead of being recorded with digits that are
        // awkward to compare.
        static_assert(std::is_integral_v<T>, "recorded arguments are numbers");
        if constexpr (std::is_same_v<T, bool>)
            line += value ? '1' : '0';
        else
            line += std::to_string(value);
    }
    // The comma fold runs left to right, so the numbers keep the order of the arguments, each
    // after a space. With no arguments nothing is added, and ClearScreen is recorded as its bare
    // name.
    template <class... Args>
    static void AppendNumbers(std::string& line, Args... args)
    {
        ((line += ' ', Append(line, args)), ...);
    }
    template <class... Args>
    void Record(const std::string& name, Args... args)
    {
        std::string line = name;
        AppendNumbers(line, args...);
        calls.push_back(std::move(line));
    }
};

// A page of name-value fields (font 0), bound by the test.
class TestFieldPage : public PanelScreenPageFieldEdit {
public:
    using PanelScreenPageFieldEdit::PanelScreenPageFieldEdit;

    PanelScreenNameValueField* AddNameValueField(int index, const char* name, const PanelRect& nameRect,
                                                 const PanelRect& valueRect, const char* unit = nullptr)
    {
        auto* field = new PanelScreenNameValueField(this, 0, name, nameRect, valueRect, unit, 0, 0);
        SetField(index, field);
        return field;
    }
    void BindField(int index, Object* object)
    {
        // An index without a field is passed over. An object that is null or no ServerObject makes
        // the cast give null, and the field is then handed null.
        if (PanelScreenFieldBase* field = GetField(index))
            field->SetServerObject(dynamic_cast<ServerObject*>(object), false);
    }
    int draws = 0;
    void Draw() override
    {
        // Counted before the base draws, so a draw is already included when the first field is
        // drawn.
        ++draws;
        PanelScreenPageFieldEdit::Draw();
    }
};

// A PanelBase with the product layer's calls answered and the panel's hooks
// recorded.
class TestPanel : public QuietPanel {
public:
    explicit TestPanel(int panelMode = 0) : QuietPanel(panelMode) {}

    void CreatePages() override { ++createPagesCalls; }
    void Setup() override { ++setupCalls; }
    bool EnterClicked() override
    {
        // The click is counted whichever answer is given; a test sets enterClickHandled beforehand
        // to choose what the panel gets back.
        ++enterClicks;
        return enterClickHandled;
    }
    void ShowAutoPowerOffWarning(int minutesLeft) override { warnings.push_back(minutesLeft); }
    void HideAutoPowerOffWarning(bool fromInput) override { ++warningHides; }
    void SetNavigationIndicator(int buttonId) override { navigationIndicators.push_back(buttonId); }
    void ShowControlValue(PanelObjectInput* input, const std::string& text, bool shifted) override
    {
        controlValues.push_back(text);
    }
    bool ShowsControlValues() const override { return true; }
    void UnbindAll() override { ++unbindAllCalls; }
    void BindToCurrentLayer() override { ++bindToCurrentLayerCalls; }
    bool HandleMidi(MidiMessageSource source, const MidiMessage& message) override
    {
        // The two lists grow together, so the source at an index belongs to the message at the
        // same index. Returning false reports the message as not handled.
        midiSources.push_back(source);
        midiMessages.push_back(message);
        return false;
    }
    bool HandleSysEx(const MidiMessage& message) override
    {
        ++sysExCalls;
        return sysExTaken;
    }
    void HandleFavoriteSelection(bool bankPending, int bankMsb, int bankLsb, int program) override
    {
        // The flag is stored as 1 or 0 so that one selection fits a row of ints: pending, bank 0
        // and 2, program 5 becomes {1, 0, 2, 5}.
        favorites.push_back({bankPending ? 1 : 0, bankMsb, bankLsb, program});
    }

    int createPagesCalls = 0;
    int setupCalls = 0;
    int enterClicks = 0;
    bool enterClickHandled = false;
    std::vector<int> warnings;
    int warningHides = 0;
    std::vector<int> navigationIndicators;
    std::vector<std::string> controlValues;
    int unbindAllCalls = 0;
    int bindToCurrentLayerCalls = 0;
    std::vector<MidiMessageSource> midiSources;
    std::vector<MidiMessage> midiMessages;
    int sysExCalls = 0;
    bool sysExTaken = false;
    std::vector<std::vector<int>> favorites;
};

// Collects the messages of a MIDI device (any thread), with a wait for a
// count.
class MidiCollector final : public MidiInputDevice::Listener {
public:
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override
    {
        {
            // Message and source are added under one lock, so the lists never differ in length for
            // a reader. The inner block releases the lock before the notification, so a woken
            // waiter need not wait for it again.
            std::lock_guard lock(mMutex);
            mMessages.push_back(message);
            mSources.push_back(context.kind);
        }
        mChanged.notify_all();
    }
    // Returns a copy, which stays as it is while the device's thread goes on adding. A message may
    // arrive between this call and one of Sources, so wait for the expected count before comparing
    // the two.
    std::vector<MidiMessage> Messages() const
    {
        std::lock_guard lock(mMutex);
        return mMessages;
    }
    std::vector<int> Sources() const
    {
        std::lock_guard lock(mMutex);
        return mSources;
    }
    std::size_t Count() const
    {
        std::lock_guard lock(mMutex);
        return mMessages.size();
    }
    // Messages that came before the call count too, so a test that waits for new ones calls Clear
    // first. It returns at once if enough are there, and false if the count is still short at the
    // timeout.
    bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, timeout, [&] { return mMessages.size() >= count; });
    }
    void Clear()
    {
        std::lock_guard lock(mMutex);
        mMessages.clear();
        mSources.clear();
    }

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<MidiMessage> mMessages;
    std::vector<int> mSources;
};

inline std::vector<int> Bytes(const MidiMessage& message)
{
    // Widened to int so that a message can be compared with a plain list of numbers.
    return std::vector<int>(message.GetData(), message.GetData() + message.GetSize());
}

// An engine context on the test thread, a root with a server over it (not
// started), and a test panel with `inputCount` inputs and `ledCount`
// recording LEDs on a clock the test sets.
class PanelFixture : public ::testing::Test {
protected:
    // These indexes exist in a panel of the default size of 16; a test that builds a smaller one
    // and uses them needs at least 10 inputs and 5 LEDs.
    static constexpr int kShiftInput = 8;
    static constexpr int kEnterInput = 9;
    static constexpr int kShiftLed = 4;

    // The finder is shared by all undoable actions and points to this fixture's root. It is
    // cleared in the destructor's body, which runs before the members, and with them the root, are
    // destroyed.
    PanelFixture() { UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root)); }
    ~PanelFixture() override { UndoableAction::SetObjectFinder(nullptr); }

    void BuildPanel(int inputCount = 16, int ledCount = 16, int panelMode = 0)
    {
        // Lets a test build a second panel with other counts: the old one and its parts go first,
        // since the new inputs and LEDs are appended to the same vectors and must start at index
        // 0.
        DeletePanel();
        panel = std::make_unique<TestPanel>(panelMode);
        // The panel reads the time through this fixture, so the clock must outlive the panel; it
        // is declared before it for that reason.
        panel->SetClock([this] { return now.load(); });
        panel->SetServer(&server);
        panel->SetInputCount(inputCount);
        panel->SetLedCount(ledCount);
        panel->SetShiftInput(kShiftInput);
        panel->SetEnterInput(kEnterInput);
        panel->SetShiftLed(kShiftLed);
        for (int i = 0; i < inputCount; ++i)
            inputs.push_back(std::make_unique<PanelObjectInput>(panel.get(), i));
        for (int i = 0; i < ledCount; ++i)
            leds.push_back(std::make_unique<RecordingLed>(panel.get(), i));
    }

    // A fixture that overrides this has to release whatever holds the panel first and then call
    // this version.
    void TearDown() override { DeletePanel(); }

    // The panel's thread ends first: its signals call the panel's virtual
    // hooks (an activity's power-off warning), which must not run while the
    // test panel's own part is being destroyed.
    void DeletePanel()
    {
        if (panel)
            panel->GetThread().StopThread();
        // From here each step removes what points to the next: test listeners sit on inputs, and
        // LEDs and inputs were made with a pointer to the panel. Repeating the call does no harm,
        // as the lists are empty and the panel is null.
        ForgetListeners();
        leds.clear();
        inputs.clear();
        panel.reset();
    }

    // The index is not checked; it has to be below the count given to BuildPanel.
    PanelObjectInput* Input(int index) { return inputs[static_cast<std::size_t>(index)].get(); }
    // Registers a listener of the test on an input; it is taken off again
    // (without being called) before the inputs go.
    void Listen(int index, PanelObjectInput::Listener* listener)
    {
        Input(index)->AddListener(listener);
        mTestListeners.push_back({Input(index), listener});
    }
    void ForgetListeners()
    {
        for (auto& [input, listener] : mTestListeners)
            input->RemoveListener(listener);
        mTestListeners.clear();
    }
    RecordingLed& Led(int index) { return *leds[static_cast<std::size_t>(index)]; }

    // A press and release of input `index`, `holdMs` apart.
    void Tap(int index, double holdMs = 50)
    {
        // Time passes only between press and release: from 100000 the default tap ends at 100050.
        // A longer holdMs gives a long press without the test having to wait.
        panel->HandleSwitchInput(Input(index), 1);
        now += holdMs;
        panel->HandleSwitchInput(Input(index), 0);
    }
    void Turn(int index, int steps, float speed = 1.0f)
    {
        panel->HandleRotaryEncoderInput(Input(index), EncoderDelta{steps, speed});
    }
    void Move(int index, float value) { panel->HandleAnalogInput(Input(index), false, value); }

    // The order of the members matters. The context is installed before the root and the server
    // are made, and as destruction runs backwards, it is still installed when they go.
    Context context;
    Context::ScopedInstall install{&context};
    ServerObject root{""};
    Server server{root, "_paneltest._tcp"};
    // The panel clock; the panel's own thread reads it while the test moves it.
    std::atomic<double> now{100000.0};
    std::unique_ptr<TestPanel> panel;
    std::vector<std::unique_ptr<PanelObjectInput>> inputs;
    std::vector<std::unique_ptr<RecordingLed>> leds;

private:
    std::vector<std::pair<PanelObjectInput*, PanelObjectInput::Listener*>> mTestListeners;
};

} // namespace Quorvane::Testing::PanelTesting
