#pragma once

#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "platform/Microcontroller/PanelScript.h"
#include "platform/Microcontroller/PanelScriptHost.h"

#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::TovikPi {

// Runs panel scripts (PanelScript.h) on the emulated controllers: inputs are
// injected into the emulated panel controllers and key scanner (in the
// script's order, also from one controller to another), LEDs and the
// screen are read from what the controllers received, and names, LED wiring
// and `sync` go through the panel's host interface. One thread at a time.
class PanelScriptRunner {
public:
    struct Options {
        // Where `save` writes its pictures.
        std::string screenFolder = ".";
        // How long `sync` waits for the links and the panel.
        int syncTimeoutMs = 10000;
        // Where `expect-screen` finds its goldens; empty: the step is refused.
        std::string goldenFolder{};
    };

    // What one line did.
    struct LineResult {
        bool ok = true;
        // What a reading step answers ("level 127 fade 0 trim 127"); empty
        // for other steps.
        std::string output;
        // "line 3: unknown input \"Foo\"" when refused.
        std::string error;
    };

    // What a script did: it stops at the first refused line; the lines
    // before it stay done.
    struct ScriptResult {
        bool ok = true;
        int linesRun = 0;
        std::vector<std::string> output;
        std::string error;
    };

    PanelScriptRunner(EmulatedMicroControllers& controllers, PanelScriptHost& host, Options options);
    PanelScriptRunner(EmulatedMicroControllers& controllers, PanelScriptHost& host);

    // Runs one line, numbered `lineNumber` in its errors. A refused line
    // changes nothing.
    LineResult RunLine(std::string_view line, int lineNumber);
    ScriptResult Run(std::string_view script);

private:
    // Resolves the step's input; false with `error` set.
    bool ResolveInput(const PanelScriptStep& step, PanelInputAddress& address, std::string& error);
    bool ResolveLed(const PanelScriptStep& step, int& index, PanelCommands::LedDescriptor& led, std::string& error);
    std::vector<EmulatedPanelMcu::LedState> ReadLed(const PanelCommands::LedDescriptor& led);
    bool Execute(const PanelScriptStep& step, std::string& output, std::string& error);
    bool Sync(std::string& error);
    // Before an input of `controller` (a panel controller's number, or
    // kKeyScanner): the inputs last injected into another controller are
    // waited for until its link has taken them. Each link polls its
    // controller on its own, so without this the inputs of two controllers
    // could reach the instrument in another order than the script's (a
    // switch held on one controller while one of the other is pressed).
    // False with `error` set when the link did not take them in time.
    bool InScriptOrder(int controller, std::string& error);

    static constexpr int kKeyScanner = 2;

    EmulatedMicroControllers& mControllers;
    PanelScriptHost& mHost;
    Options mOptions;
    // The controller inputs were last injected into; -1 before the first.
    int mLastController = -1;
};

} // namespace Quorvane::TovikPi
