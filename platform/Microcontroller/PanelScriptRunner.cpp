/*
 * Runs panel scripts against emulated controllers. A line is parsed, its input or LED is resolved
 * by address, index or a name the host knows, and the step then injects an event, or reads or
 * checks LEDs and the screen. Run feeds the lines of a script to RunLine and stops at the first
 * failure. mLastController carries over from step to step: before an input goes to a different
 * controller, Execute waits until the previous one's events are taken, so separate links cannot
 * reorder them. A sync step waits for the links first and then for the host.
 */
#include "platform/Microcontroller/PanelScriptRunner.h"

#include "platform/Microcontroller/ScreenGolden.h"
#include "System/SharedThreadTimer.h"

#include <optional>

#include <algorithm>
#include <cmath>

namespace Quorvane::TovikPi {

namespace {

using Kind = PanelScriptStep::Kind;

std::string Quote(const std::string& text)
{
    return "\"" + text + "\"";
}

// "an analog", "a switch".
std::string WithArticle(const std::string& word)
{
    const bool vowel = !word.empty() && std::string_view("aeiou").find(word[0]) != std::string_view::npos;
    return (vowel ? "an " : "a ") + word;
}

int To14(double fraction)
{
    // The full scale is 16383, the largest 14-bit value. std::lround rounds halves away from zero,
    // so 0.5 gives 8191.5 and then 8192.
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 16383.0));
}

std::string Join(const std::vector<int>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += std::to_string(values[i]);
    }
    return text;
}

// "level 127 fade 0 trim 127[ blink 250 250 127 0]", values per channel.
std::string Describe(const std::vector<EmulatedPanelMcu::LedState>& channels)
{
    std::vector<int> levels, fades, trims, blinks;
    bool blinking = false;
    for (const auto& channel : channels) {
        levels.push_back(channel.level);
        fades.push_back(channel.fade);
        trims.push_back(channel.trim);
        blinking = blinking || channel.blinking;
    }
    std::string text = "level " + Join(levels) + " fade " + Join(fades) + " trim " + Join(trims);
    if (blinking) {
        for (const auto& channel : channels) {
            // A steady channel among blinking ones lists its level twice, which keeps two numbers
            // per channel: one blinking between 127 and 0 beside one steady at 10 gives "127 0 10
            // 10".
            blinks.push_back(channel.blinking ? channel.blinkLevel1 : channel.level);
            blinks.push_back(channel.blinking ? channel.blinkLevel2 : channel.level);
        }
        // The first channel exists here, because `blinking` can become true only while looping
        // over a channel.
        text += " blink " + std::to_string(channels[0].blinkTime1) + " " + std::to_string(channels[0].blinkTime2) + " " + Join(blinks);
    }
    return text;
}

} // namespace

PanelScriptRunner::PanelScriptRunner(EmulatedMicroControllers& controllers, PanelScriptHost& host, Options options)
    : mControllers(controllers)
    , mHost(host)
    , mOptions(std::move(options))
{
}

PanelScriptRunner::PanelScriptRunner(EmulatedMicroControllers& controllers, PanelScriptHost& host)
    : PanelScriptRunner(controllers, host, Options{})
{
}

PanelScriptRunner::LineResult PanelScriptRunner::RunLine(std::string_view line, int lineNumber)
{
    LineResult result;
    std::optional<PanelScriptStep> step;
    std::string error;
    // A blank or comment line parses without giving a step, so nothing is executed and the line
    // counts as a success.
    if (!ParsePanelScriptLine(line, step, error) || (step && !Execute(*step, result.output, error))) {
        result.ok = false;
        result.error = "line " + std::to_string(lineNumber) + ": " + error;
    }
    return result;
}

PanelScriptRunner::ScriptResult PanelScriptRunner::Run(std::string_view script)
{
    ScriptResult result;
    int number = 0;
    std::size_t start = 0;
    while (start < script.size()) {
        // Without a further newline, find returns npos and std::min turns that into the end of the
        // text, so a last line without a newline is still run. For "a\nb" the lines are 0..1 and
        // 2..3, and start then becomes 4, which ends the loop.
        const std::size_t end = std::min(script.find('\n', start), script.size());
        ++number;
        const LineResult line = RunLine(script.substr(start, end - start), number);
        if (!line.ok) {
            result.ok = false;
            result.error = line.error;
            return result;
        }
        // Blank and comment lines count too. After a failure this is the number of the line before
        // the failing one.
        result.linesRun = number;
        if (!line.output.empty())
            result.output.push_back(line.output);
        start = end + 1;
    }
    return result;
}

bool PanelScriptRunner::ResolveInput(const PanelScriptStep& step, PanelInputAddress& address, std::string& error)
{
    if (step.address) {
        address = *step.address;
    } else if (const auto found = mHost.FindInput(step.name)) {
        address = *found;
    } else {
        error = "unknown input " + Quote(step.name);
        return false;
    }
    // The kind is dereferenced unchecked, so this may be called only for steps that have an input
    // kind; Execute tests that first.
    const PanelInputEvent::Kind wanted = *step.GetInputKind();
    if (address.kind != wanted) {
        const std::string label = step.address ? "this address" : Quote(step.name);
        error = label + " is " + WithArticle(GetPanelInputKindName(address.kind)) + " input, the step needs " +
                WithArticle(GetPanelInputKindName(wanted)) + " input";
        return false;
    }
    // Parsed addresses are already within these limits. The check is for addresses the host
    // returns for a name, before their numbers select a panel and go into an event.
    if (address.mcu < 0 || address.mcu > 1 || address.code < 0 || address.code > 16383) {
        error = "the input of " + Quote(step.name) + " is outside the panel controllers";
        return false;
    }
    return true;
}

bool PanelScriptRunner::ResolveLed(const PanelScriptStep& step, int& index, PanelCommands::LedDescriptor& led, std::string& error)
{
    if (step.ledIndex) {
        index = *step.ledIndex;
    } else if (const auto found = mHost.FindLed(step.name)) {
        index = *found;
    } else {
        error = "unknown LED " + Quote(step.name);
        return false;
    }
    // The host is asked even for an index written in the script, as the parser accepts any up to
    // 16383 and only the host knows which LEDs exist.
    const auto descriptor = mHost.GetLedDescriptor(index);
    if (!descriptor || descriptor->mcu < 0 || descriptor->mcu > 1) {
        error = "LED " + std::to_string(index) + " is not wired to a panel controller";
        return false;
    }
    led = *descriptor;
    return true;
}

std::vector<EmulatedPanelMcu::LedState> PanelScriptRunner::ReadLed(const PanelCommands::LedDescriptor& led)
{
    const auto states = mControllers.GetPanel(led.mcu).GetLeds();
    std::vector<EmulatedPanelMcu::LedState> channels;
    for (int i = 0; i < led.GetChannelCount(); ++i) {
        const auto found = states.find(led.channels[i]);
        // A channel the controller holds no state for is reported with default values instead of
        // being left out. The result thus has one entry per wired channel, which the level counts
        // in Execute depend on.
        channels.push_back(found != states.end() ? found->second : EmulatedPanelMcu::LedState{});
    }
    return channels;
}

bool PanelScriptRunner::Sync(std::string& error)
{
    // The links come before the host, because the host's Sync covers only events that had reached
    // the panel link before it was called. Each of the four waits gets the full timeout, so a sync
    // may take up to about four times syncTimeoutMs before it fails.
    for (int panel = 0; panel < 2; ++panel) {
        if (!mControllers.GetPanel(panel).WaitUntilInputsTaken(mOptions.syncTimeoutMs)) {
            error = "sync: the panel link did not take the inputs of Panel " + std::to_string(panel) + " within " +
                    std::to_string(mOptions.syncTimeoutMs) + " ms";
            return false;
        }
    }
    if (!mControllers.WaitUntilKeyScannerEventsTaken(mOptions.syncTimeoutMs)) {
        error = "sync: the key-scanner link did not take the key scanner's events within " + std::to_string(mOptions.syncTimeoutMs) + " ms";
        return false;
    }
    if (!mHost.Sync(mOptions.syncTimeoutMs)) {
        error = "sync: the panel did not settle within " + std::to_string(mOptions.syncTimeoutMs) + " ms";
        return false;
    }
    return true;
}

// Waits only when the step moves to another controller: after a press on Panel 0, a key-press
// first waits until Panel 0's inputs are taken, while a second press on Panel 0 does not wait. A
// negative mLastController means there is nothing to wait for. The member is only read here;
// Execute updates it.
bool PanelScriptRunner::InScriptOrder(int controller, std::string& error)
{
    const int last = mLastController;
    if (last < 0 || last == controller)
        return true;
    if (last == kKeyScanner) {
        if (mControllers.WaitUntilKeyScannerEventsTaken(mOptions.syncTimeoutMs))
            return true;
        error = "the key-scanner link did not take the key scanner's events within " +
                std::to_string(mOptions.syncTimeoutMs) + " ms";
        return false;
    }
    if (mControllers.GetPanel(last).WaitUntilInputsTaken(mOptions.syncTimeoutMs))
        return true;
    error = "the panel link did not take the inputs of Panel " + std::to_string(last) + " within " +
            std::to_string(mOptions.syncTimeoutMs) + " ms";
    return false;
}

bool PanelScriptRunner::Execute(const PanelScriptStep& step, std::string& output, std::string& error)
{
    PanelInputAddress input;
    // Resolved before anything is injected, so an unknown name or a wrong kind fails without
    // touching the panel. For steps without an input, `input` keeps its defaults and withShift is
    // false.
    if (step.GetInputKind() && !ResolveInput(step, input, error))
        return false;
    EmulatedKeyScanner& keys = mControllers.GetKeyScanner();
    // A Shift name: "Shift" goes down before the input and up after it (for
    // a press, only with its release), each taken by its link first, so the
    // two controllers' events cannot pass each other; the panel forgets the
    // Shift's double-press state before the press and after the release.
    std::optional<PanelInputAddress> shift;
    if (input.withShift) {
        shift = mHost.FindInput("Shift");
        if (!shift || shift->kind != PanelInputEvent::kSwitch) {
            error = "the panel has no \"Shift\" switch for " + Quote(step.name);
            return false;
        }
    }
    const auto shiftTo = [&](bool down) {
        // Does nothing for a step without a Shift name, so the cases below can call it without a
        // test of their own.
        if (!shift)
            return;
        if (down)
            mHost.ForgetShiftTap(mOptions.syncTimeoutMs);
        else
            mControllers.GetPanel(input.mcu).WaitUntilInputsTaken(mOptions.syncTimeoutMs);
        mControllers.GetPanel(shift->mcu).InjectSwitch(shift->code, down);
        mControllers.GetPanel(shift->mcu).WaitUntilInputsTaken(mOptions.syncTimeoutMs);
        if (!down)
            mHost.ForgetShiftTap(mOptions.syncTimeoutMs);
    };
    // The step's first controller comes after the last one of the step
    // before (Shift's own crossings are waited for above).
    int first = -1;
    int last = -1;
    switch (step.kind) {
    case Kind::kKeyPress:
    case Kind::kKeyRelease:
    case Kind::kDamper:
    case Kind::kAftertouch:
    case Kind::kPedal:
        first = last = kKeyScanner;
        break;
    default:
        if (!step.GetInputKind())
            break;
        first = last = input.mcu;
        // With Shift on Panel 0 and the input on Panel 1, a press starts at 0 and ends at 1, a
        // release starts at 1 and ends at 0, and a turn starts and ends at 0. These must match the
        // shiftTo calls in the cases below; move makes none and is left out.
        if (shift && step.kind != Kind::kMove) {
            if (step.kind != Kind::kRelease)
                first = shift->mcu;
            if (step.kind != Kind::kPress)
                last = shift->mcu;
        }
        break;
    }
    // Steps such as led, save and sync leave `first` at -1. They neither wait nor change
    // mLastController, so the order still holds between the inputs before and after them.
    if (first >= 0) {
        if (!InScriptOrder(first, error))
            return false;
        // Set only after the wait has succeeded; if it failed, the next input step waits for the
        // same controller again.
        mLastController = last;
    }
    switch (step.kind) {
    case Kind::kPress:
        shiftTo(true);
        mControllers.GetPanel(input.mcu).InjectSwitch(input.code, true);
        return true;
    case Kind::kRelease:
        mControllers.GetPanel(input.mcu).InjectSwitch(input.code, false);
        shiftTo(false);
        return true;
    case Kind::kDoublePress:
        shiftTo(true);
        for (bool pressed : {true, false, true, false})
            mControllers.GetPanel(input.mcu).InjectSwitch(input.code, pressed);
        shiftTo(false);
        return true;
    case Kind::kTurn: {
        shiftTo(true);
        int left = step.steps;
        // The loop body runs at least once, so a turn by 0 still sends one report. Larger turns
        // are split to fit the range of one: 100 becomes 63 and 37, -100 becomes -64 and -36.
        do {
            const int part = std::clamp(left, -64, 63);
            mControllers.GetPanel(input.mcu).InjectRotary(input.code, part, step.speed);
            left -= part;
        } while (left != 0);
        shiftTo(false);
        return true;
    }
    case Kind::kSet:
        shiftTo(true);
        mControllers.GetPanel(input.mcu).InjectAnalog(input.code, To14(step.position));
        shiftTo(false);
        return true;
    case Kind::kMove: {
        const int x = To14(step.x);
        const int y = To14(step.y);
        // A two-axis event carries a raw pair beside x and y; the script gives only one position,
        // so the same values serve for both.
        mControllers.GetPanel(input.mcu).InjectTwoAxis(input.code, step.flag, x, y, x, y);
        return true;
    }
    case Kind::kKeyPress:
        keys.PressKey(step.note, step.velocity);
        return true;
    case Kind::kKeyRelease:
        keys.ReleaseKey(step.note, step.velocity);
        return true;
    case Kind::kDamper:
        keys.SetDamper(static_cast<float>(step.position));
        return true;
    case Kind::kAftertouch:
        keys.SetAftertouch(step.value);
        return true;
    case Kind::kPedal:
        keys.PlugPedal(step.pedalConnected, step.pedalPositive);
        return true;
    case Kind::kReadLed:
    case Kind::kExpectLed: {
        int index = 0;
        PanelCommands::LedDescriptor led;
        if (!ResolveLed(step, index, led, error))
            return false;
        const std::vector<EmulatedPanelMcu::LedState> channels = ReadLed(led);
        // Built before the check because it is both the answer of a led step and the "shows" part
        // of a failed expect-led.
        const std::string shown = Describe(channels);
        if (step.kind == Kind::kReadLed) {
            output = shown;
            return true;
        }
        const std::string label = step.ledIndex ? "LED " + std::to_string(index) : "LED " + Quote(step.name);
        const std::size_t count = channels.size();
        bool matches = true;
        switch (step.ledCheck) {
        case PanelScriptStep::LedCheck::kOff:
            // Works for any number of channels and ignores fade and trim, since "off" takes no
            // further words.
            for (const auto& channel : channels)
                matches = matches && channel.level == 0 && !channel.blinking;
            break;
        case PanelScriptStep::LedCheck::kLevels:
            // The loop below indexes the step's levels by channel, so the counts have to agree
            // first. A wrong count gets its own message, because the script line is at fault and
            // not the LED's state.
            if (step.levels.size() != count) {
                error = label + " has " + std::to_string(count) + (count == 1 ? " channel" : " channels") + ", the step gives " +
                        std::to_string(step.levels.size()) + " levels";
                return false;
            }
            for (std::size_t i = 0; i < count; ++i) {
                // One fade and one trim are given for the whole LED, so every channel must have
                // them; those left out are not compared.
                matches = matches && !channels[i].blinking && channels[i].level == step.levels[i] &&
                          (!step.fade || channels[i].fade == *step.fade) && (!step.trim || channels[i].trim == *step.trim);
            }
            break;
        case PanelScriptStep::LedCheck::kBlink:
            // Levels come in pairs per channel, so three channels need six, and channel 1 is
            // compared with levels[2] and levels[3].
            if (step.levels.size() != 2 * count) {
                error = label + " has " + std::to_string(count) + (count == 1 ? " channel" : " channels") + ", the step gives " +
                        std::to_string(step.levels.size()) + " blink levels";
                return false;
            }
            for (std::size_t i = 0; i < count; ++i) {
                matches = matches && channels[i].blinking && channels[i].blinkTime1 == step.time1 && channels[i].blinkTime2 == step.time2 &&
                          channels[i].blinkLevel1 == step.levels[2 * i] && channels[i].blinkLevel2 == step.levels[2 * i + 1];
            }
            break;
        }
        if (!matches) {
            error = label + " shows " + shown;
            return false;
        }
        return true;
    }
    case Kind::kSave: {
        std::string problem;
        if (!mControllers.GetPanel(McuProtocol::kDisplayMcu).SaveScreen(mOptions.screenFolder, step.fileName, problem)) {
            error = "save: " + problem;
            return false;
        }
        return true;
    }
    case Kind::kSync:
        return Sync(error);
    case Kind::kExpectScreen: {
        // With an empty folder the path built below would begin with "/" and point to the root of
        // the file system.
        if (mOptions.goldenFolder.empty()) {
            error = "expect-screen: this runner has no golden folder";
            return false;
        }
        const EmulatedDisplay::Pixels screen = mControllers.GetPanel(McuProtocol::kDisplayMcu).GetScreen();
        const GoldenComparison comparison =
            CompareScreenWithGolden(screen, mOptions.goldenFolder + "/" + step.fileName + ".png", mOptions.screenFolder, step.fileName);
        if (!comparison.matches) {
            error = "expect-screen: " + comparison.message;
            return false;
        }
        return true;
    }
    case Kind::kAdvanceClock:
        // Only the test clock can be moved by hand, so on the steady clock the step fails instead
        // of passing without effect.
        if (!SharedThreadTimer::IsTestClockInUse()) {
            error = "advance-clock: the timers run on the steady clock here (the test clock is for tests)";
            return false;
        }
        // Two different times: step.milliseconds is how far the test clock moves, syncTimeoutMs
        // limits how long the callbacks that fall due may take to run.
        if (!SharedThreadTimer::AdvanceTestClock(step.milliseconds, mOptions.syncTimeoutMs)) {
            error = "advance-clock: the timer callbacks due within " + std::to_string(step.milliseconds) + " ms did not run within " +
                    std::to_string(mOptions.syncTimeoutMs) + " ms";
            return false;
        }
        return true;
    }
    // Each case above returns, so this is reached only for a kind outside the enum.
    return true;
}

} // namespace Quorvane::TovikPi
