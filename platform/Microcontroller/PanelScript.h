#pragma once

#include "platform/Microcontroller/PanelScriptHost.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::TovikPi {

// The panel script: a text of steps, one per line, that drives the emulated
// panel and keyboard and checks what they show (PanelScriptRunner runs it).
//
// Blank lines are skipped; '#' outside quotes starts a comment. Words are
// separated by spaces; a name with spaces is written in double quotes, with
// \" and \\ inside.
//
// <input> is a name of the panel's input-name table ("Filter Cutoff", Shift)
// or an address <controller>:<kind>:<code>: controller 0 or 1, kind switch,
// encoder, analog or xy, code 0..16383 (1:switch:12). <led> is a name of the
// panel's LED-name table or an LED index (4).
//
//   press <input>                    the switch goes down
//   release <input>                  the switch comes up
//   double-press <input>             down, up, down, up at once (a double press)
//   turn <input> <steps> [<speed>]   the encoder turns by steps (negative:
//                                    anticlockwise; beyond -64..63 in several
//                                    reports), speed 0..127 (default 0)
//   set <input> <position>           the analog control moves to 0.0 .. 1.0
//   move <input> <x> <y> [<flag>]    the two-axis control moves to x, y, each
//                                    0.0 .. 1.0; flag 0..127 (default 0)
//   key-press <note> [<velocity>]    key 0..127 goes down, velocity 1..127 (default 100)
//   key-release <note> [<velocity>]  key 0..127 comes up, velocity 0..127 (default 64)
//   damper <position>                the damper pedal, 0.0 (up) .. 1.0 (down)
//   aftertouch <pressure>            channel aftertouch 0..127
//   pedal plug [positive|negative]   the damper pedal is plugged in (positive
//                                    polarity by default) and the key scanner
//                                    reports its detection
//   pedal unplug                     the pedal is pulled out and the key scanner
//                                    reports it
//   led <led>                        answers what the LED's controller last received:
//                                    "level 127 fade 0 trim 127", with "blink <time 1>
//                                    <time 2> <level 1> <level 2>" while it blinks
//                                    (values per channel, red green blue for three)
//   expect-led <led> <level>... [fade <fade>] [trim <trim>]
//                                    the LED's newest level (one per channel), not
//                                    blinking, and its fade and trim when given
//   expect-led <led> off             every channel at level 0, not blinking
//   expect-led <led> blink <time 1> <time 2> <level 1> <level 2> ...
//                                    blinking with these times and, per channel,
//                                    these two levels
//   save <name>                      writes the screen as <name>.png, <name>.x4.png
//                                    and <name>.log in the runner's folder; a name is
//                                    letters, digits, '-', '_' and '.', not starting
//                                    with '.'
//   sync                             waits until the panel has settled: every step
//                                    before it handled, what they set off done (a
//                                    page change deferred by the page buttons'
//                                    debounce, a redraw delay, the drawing they
//                                    cause) and its commands at the controllers;
//                                    on the test clock a delay still armed waits
//                                    for advance-clock
//   expect-screen <name>             the screen shows, pixel for pixel, the golden
//                                    picture <name>.png of the runner's golden folder
//                                    (ScreenGolden); on a mismatch the screen and the
//                                    difference are written to the runner's folder
//   advance-clock <ms>               moves the timers' test clock on by 0..3600000 ms,
//                                    running the timer callbacks due within it (only
//                                    where the timers run on the test clock: tests)
//
// Steps take effect in order but are not awaited: put `sync` before a step
// that reads what earlier ones caused (led, expect-led, save).
struct PanelScriptStep {
    enum class Kind {
        kPress,
        kRelease,
        kDoublePress,
        kTurn,
        kSet,
        kMove,
        kKeyPress,
        kKeyRelease,
        kDamper,
        kAftertouch,
        kPedal,
        kReadLed,
        kExpectLed,
        kSave,
        kSync,
        kExpectScreen,
        kAdvanceClock,
    };
    // How an expect-led step checks.
    enum class LedCheck { kLevels, kOff, kBlink };

    Kind kind = Kind::kSync;
    // The input (or LED) by name, or its address (or index).
    std::string name;
    std::optional<PanelInputAddress> address;
    std::optional<int> ledIndex;
    // turn
    int steps = 0;
    int speed = 0;
    // set, damper (position), move (x, y)
    double position = 0.0;
    double x = 0.0;
    double y = 0.0;
    int flag = 0;
    // key-press, key-release, aftertouch (value)
    int note = 0;
    int velocity = 0;
    int value = 0;
    // pedal
    bool pedalConnected = true;
    bool pedalPositive = true;
    // expect-led
    LedCheck ledCheck = LedCheck::kLevels;
    std::vector<int> levels;  // per channel; blink: level 1, level 2 per channel
    int time1 = 0;
    int time2 = 0;
    std::optional<int> fade;
    std::optional<int> trim;
    // save, expect-screen
    std::string fileName;
    // advance-clock
    int milliseconds = 0;

    // The kind of input the step needs (press, release, double-press: a
    // switch; turn: an encoder; set: analog; move: two-axis); nothing for
    // steps without an input.
    std::optional<PanelInputEvent::Kind> GetInputKind() const;
};

// Reads one line. True with `step` set for a step, true with `step` empty for
// a blank or comment line; false with `error` saying what is wrong.
bool ParsePanelScriptLine(std::string_view line, std::optional<PanelScriptStep>& step, std::string& error);

// "switch", "encoder", "analog", "xy".
const char* GetPanelInputKindName(PanelInputEvent::Kind kind);

} // namespace Quorvane::TovikPi
