// FactoryDefaultsWriter <data root> [--owner N] [--bank N] [--if-missing]
//
// Writes "Performance.defaults" and "Program.defaults" into the factory
// defaults folder below the data root, playing the "Sine A4" multisample of
// the standard test bank with that owner and bank number (default: owner 0,
// bank 1, the bank SampleBankWriter writes by default), and prints the
// folder. With --if-missing nothing is written when both files exist.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "FactoryDefaultsWriter/FactoryDefaultsWriter.h"
#include "System/DeletedAtShutdown.h"

namespace {

void PrintUsage()
{
    std::fprintf(stderr, "usage: FactoryDefaultsWriter <data root> [--owner N] [--bank N] [--if-missing]\n");
}

bool ParseNumber(const char* text, long low, long high, long* value)
{
    char* end = nullptr;
    const long number = std::strtol(text, &end, 0);
    if (end == text || *end != '\0' || number < low || number > high)
        return false;
    *value = number;
    return true;
}

bool IsFile(const std::filesystem::path& path)
{
    std::error_code code;
    return std::filesystem::is_regular_file(path, code);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        PrintUsage();
        return 2;
    }
    const std::string dataRoot = argv[1];
    long owner = 0;
    long bank = 1;
    bool ifMissing = false;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--owner" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 255, &owner)) {
                std::fprintf(stderr, "ERROR: --owner takes a number from 0 to 255, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (option == "--bank" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 65535, &bank)) {
                std::fprintf(stderr, "ERROR: --bank takes a number from 0 to 65535, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (option == "--if-missing") {
            ifMissing = true;
        } else {
            std::fprintf(stderr, "ERROR: unknown or incomplete option \"%s\"\n", option.c_str());
            PrintUsage();
            return 2;
        }
    }

    const std::filesystem::path folder = QuorvaneTools::FactoryDefaultsFolder(dataRoot);
    if (ifMissing && IsFile(QuorvaneTools::FactoryPerformanceDefaultsPath(dataRoot)) &&
        IsFile(QuorvaneTools::FactoryProgramDefaultsPath(dataRoot))) {
        std::printf("%s\n", folder.string().c_str());
        return 0;
    }
    std::string error;
    const bool written = QuorvaneTools::WriteFactoryDefaults(
        dataRoot, static_cast<std::uint8_t>(owner), static_cast<std::uint16_t>(bank), &error);
    Quorvane::DeletedAtShutdown::DeleteAll();
    if (!written) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", folder.string().c_str());
    return 0;
}
