#pragma once

#include <string>
#include <vector>

namespace Quorvane::TovikPi {

// TovikSynth's command line:
//
//   TovikSynth [options] [MIDI port] [API port number]
//
//   --help               print the usage line and end
//   --version            print the version and end
//   --flash-firmware     flash the micro-controllers even when they are current
//   --no-flash-firmware  never flash them
//   --no-reset-mcus      do not reset the micro-controllers at start-up
//
// The MIDI port defaults to "omni" and the API port to 50000; the API port
// must leave room for the notification port above it (1..65534).
struct CommandLineOptions {
    static constexpr const char* kDefaultMidiPort = "omni";
    static constexpr int kDefaultApiPort = 50000;

    bool showHelp = false;
    bool showVersion = false;
    bool forceFlashFirmware = false;
    bool neverFlashFirmware = false;
    bool noResetMicroControllers = false;
    std::string midiPort = kDefaultMidiPort;
    int apiPort = kDefaultApiPort;

    // Empty when the command line was understood; otherwise what was wrong
    // (the caller prints it with the usage line and ends with a failure).
    std::string error;
    bool IsValid() const { return error.empty(); }
};

// Parses the arguments after the program name. Options and positional
// arguments may come in any order; "--" ends the options.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments);
CommandLineOptions ParseCommandLine(int argc, const char* const* argv);

// "Usage : [options] <program> [MIDI port(default:omni)] [API port number]\n",
// with the program's name as given in argv[0].
std::string FormatUsage(const std::string& programName);

} // namespace Quorvane::TovikPi
