/*
 * Checks the command line parser with a table of argument lists and expected options, then the
 * usage text and the argc/argv form. Options may stand anywhere among the two positional
 * arguments, the MIDI port and then the API port. A rejected line is reported through IsValid and
 * an error text.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

namespace Quorvane::TovikPi {
namespace {

// One row: the arguments without the program name, the expected flags in the order of the fields,
// then the two ports.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    bool valid;
    bool help, version, force, never, noReset;
    const char* midiPort;
    int apiPort;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, Parses)
{
    const CommandLineCase& c = GetParam();
    const CommandLineOptions options = ParseCommandLine(c.arguments);
    EXPECT_EQ(options.IsValid(), c.valid) << options.error;
    // The flags are compared for rejected lines too: the conflicting flash options both stay set,
    // although the line is invalid.
    EXPECT_EQ(options.showHelp, c.help);
    EXPECT_EQ(options.showVersion, c.version);
    EXPECT_EQ(options.forceFlashFirmware, c.force);
    EXPECT_EQ(options.neverFlashFirmware, c.never);
    EXPECT_EQ(options.noResetMicroControllers, c.noReset);
    // The ports count only for a valid line, so the empty name and 0 in the invalid rows are never
    // compared.
    if (c.valid) {
        EXPECT_EQ(options.midiPort, c.midiPort);
        EXPECT_EQ(options.apiPort, c.apiPort);
    }
}

// API ports run from 1 to 65534, with 0 and 65535 as the refused neighbours. The number must be
// used up whole, so "50k" is an error and not 50. After a double dash everything is positional,
// which lets a MIDI port name begin with dashes. An empty MIDI port name is refused, not replaced
// by the default.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"defaults", {}, true, false, false, false, false, false, "omni", 50000},
        CommandLineCase{"help", {"--help"}, true, true, false, false, false, false, "omni", 50000},
        CommandLineCase{"version", {"--version"}, true, false, true, false, false, false, "omni", 50000},
        CommandLineCase{"flash", {"--flash-firmware"}, true, false, false, true, false, false, "omni", 50000},
        CommandLineCase{"noFlash", {"--no-flash-firmware"}, true, false, false, false, true, false, "omni", 50000},
        CommandLineCase{"noReset", {"--no-reset-mcus"}, true, false, false, false, false, true, "omni", 50000},
        CommandLineCase{"midiPort", {"hw:1,0,0"}, true, false, false, false, false, false, "hw:1,0,0", 50000},
        CommandLineCase{"bothPositionals", {"omni", "6000"}, true, false, false, false, false, false, "omni", 6000},
        CommandLineCase{"optionsAnywhere", {"serial", "--no-reset-mcus", "50010", "--flash-firmware"}, true, false, false, true, false, true, "serial", 50010},
        CommandLineCase{"highestPort", {"omni", "65534"}, true, false, false, false, false, false, "omni", 65534},
        CommandLineCase{"afterDoubleDash", {"--", "--odd-port-name"}, true, false, false, false, false, false, "--odd-port-name", 50000},
        CommandLineCase{"unknownOption", {"--verbose"}, false, false, false, false, false, false, "", 0},
        CommandLineCase{"singleDash", {"-h"}, false, false, false, false, false, false, "", 0},
        CommandLineCase{"conflictingFlash", {"--flash-firmware", "--no-flash-firmware"}, false, false, false, true, true, false, "", 0},
        CommandLineCase{"portNotNumber", {"omni", "50k"}, false, false, false, false, false, false, "", 0},
        CommandLineCase{"portZero", {"omni", "0"}, false, false, false, false, false, false, "", 0},
        CommandLineCase{"portTooHigh", {"omni", "65535"}, false, false, false, false, false, false, "", 0},
        CommandLineCase{"portNegative", {"omni", "-5"}, false, false, false, false, false, false, "", 0},
        CommandLineCase{"emptyMidiPort", {""}, false, false, false, false, false, false, "", 0},
        CommandLineCase{"tooMany", {"omni", "5000", "extra"}, false, false, false, false, false, false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineUsageTest, UsageLineCarriesTheProgramName)
{
    EXPECT_EQ(FormatUsage("./TovikSynth"), "Usage : [options] ./TovikSynth [MIDI port(default:omni)] [API port number]\n");
    // A program name that looks like a format directive must come out unchanged, so it may not be
    // used as part of a format string.
    EXPECT_EQ(FormatUsage("%s"), "Usage : [options] %s [MIDI port(default:omni)] [API port number]\n");
}

TEST(CommandLineUsageTest, ArgvFormSkipsTheProgramName)
{
    // If the program name were not skipped, there would be three positional arguments, which the
    // parser refuses as too many.
    const char* argv[] = {"TovikSynth", "--version", "omni", "7000"};
    const CommandLineOptions options = ParseCommandLine(4, argv);
    EXPECT_TRUE(options.IsValid());
    EXPECT_TRUE(options.showVersion);
    EXPECT_EQ(options.apiPort, 7000);
}

} // namespace
} // namespace Quorvane::TovikPi
