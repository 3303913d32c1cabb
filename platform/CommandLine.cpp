/*
 * Turns the program's arguments into a CommandLineOptions and builds the usage line. Options are
 * recognised anywhere before a "--"; the remaining arguments are collected and read by position,
 * first the MIDI port, then the API port. The first problem found is kept in `error` and parsing
 * goes on, so callers must check that field before relying on the others.
 */
#include "platform/CommandLine.h"

#include <charconv>
#include <cstdio>

namespace Quorvane::TovikPi {

CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLineOptions options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--help") {
            options.showHelp = true;
        } else if (!optionsEnded && argument == "--version") {
            options.showVersion = true;
        } else if (!optionsEnded && argument == "--flash-firmware") {
            options.forceFlashFirmware = true;
        } else if (!optionsEnded && argument == "--no-flash-firmware") {
            options.neverFlashFirmware = true;
        } else if (!optionsEnded && argument == "--no-reset-mcus") {
            options.noResetMicroControllers = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            // A lone "-" does not get here, owing to the length test, and counts as a positional
            // argument. So does "--help" when it follows "--".
            if (options.error.empty())
                options.error = "unknown option \"" + argument + "\"";
        } else {
            positional.push_back(argument);
        }
    }
    if (options.forceFlashFirmware && options.neverFlashFirmware && options.error.empty())
        options.error = "--flash-firmware and --no-flash-firmware exclude each other";
    if (positional.size() > 2 && options.error.empty())
        options.error = "too many arguments (\"" + positional[2] + "\")";
    if (!positional.empty()) {
        if (positional[0].empty() && options.error.empty())
            options.error = "the MIDI port is empty";
        else
            options.midiPort = positional[0];
    }
    if (positional.size() >= 2) {
        const std::string& text = positional[1];
        int port = 0;
        // from_chars stops at the first character it cannot use, so the end is compared as well:
        // "80x" yields 80 but leaves the x unread. Empty text and numbers too large for an int are
        // reported through `status`.
        const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (status != std::errc() || end != text.data() + text.size() || port < 1 || port > 65534) {
            if (options.error.empty())
                options.error = "the API port \"" + text + "\" is not a number from 1 to 65534";
        } else {
            options.apiPort = port;
        }
    }
    return options;
}

CommandLineOptions ParseCommandLine(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    // Entry 0 is the program name and is skipped.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return ParseCommandLine(arguments);
}

std::string FormatUsage(const std::string& programName)
{
    const char* format = "Usage : [options] %s [MIDI port(default:omni)] [API port number]\n";
    // This call only measures the text; a negative result, meaning an error, leads to an empty
    // string.
    const int length = std::snprintf(nullptr, 0, format, programName.c_str());
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    // The extra byte is for the terminating zero, which lands where the string keeps its own.
    std::snprintf(text.data(), text.size() + 1, format, programName.c_str());
    return text;
}

} // namespace Quorvane::TovikPi
