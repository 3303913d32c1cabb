// SampleBankWriter <data root> [--owner N] [--bank N] [--damage NAME] [--preload] [--if-missing]
//
// Writes the standard test bank (or a damaged one) below the data root and
// prints its folder. With --if-missing nothing is written when any bank
// folder already exists below the collections folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "SampleBankWriter/SampleBankWriter.h"

namespace {

void PrintUsage()
{
    std::fprintf(stderr,
                 "usage: SampleBankWriter <data root> [--owner N] [--bank N] [--damage NAME] [--preload] "
                 "[--if-missing]\n");
}

// The whole text has to be a number: empty text or trailing characters are refused, and so is one
// too big for a long, because strtol then returns a limit outside the callers' ranges. Base 0
// accepts prefixes, so "0x10" is 16 and "010" is 8. On failure *value is left alone.
bool ParseNumber(const char* text, long low, long high, long* value)
{
    char* end = nullptr;
    const long number = std::strtol(text, &end, 0);
    if (end == text || *end != '\0' || number < low || number > high)
        return false;
    *value = number;
    return true;
}

// Any directory directly below counts, whatever its name; plain files do not. The error-code
// overloads keep a missing or unreadable folder from throwing, and it then counts as holding no
// bank.
bool AnyBankFolder(const std::filesystem::path& collections)
{
    std::error_code code;
    for (std::filesystem::directory_iterator it(collections, code), end; !code && it != end; it.increment(code))
        if (it->is_directory(code))
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // The data root must come first, so an option in its place is refused. Exit code 2 stands for
    // bad arguments, 1 for a failed write.
    if (argc < 2 || argv[1][0] == '-') {
        PrintUsage();
        return 2;
    }
    const std::string dataRoot = argv[1];
    long owner = 0;
    long bank = 1;
    QuorvaneTools::Damage damage = QuorvaneTools::Damage::None;
    bool preload = false;
    bool ifMissing = false;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        // When the value is absent, hasValue is false and the option falls through to the last
        // branch, which reports it as incomplete.
        if (option == "--owner" && hasValue) {
            // The increment consumes the value, so argv[i] in the message below is the refused
            // text and not the option.
            if (!ParseNumber(argv[++i], 0, 255, &owner)) {
                std::fprintf(stderr, "ERROR: --owner takes a number from 0 to 255, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (option == "--bank" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 65535, &bank)) {
                std::fprintf(stderr, "ERROR: --bank takes a number from 0 to 65535, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (option == "--damage" && hasValue) {
            if (!QuorvaneTools::ParseDamage(argv[++i], &damage)) {
                std::fprintf(stderr, "ERROR: unknown damage \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (option == "--preload") {
            preload = true;
        } else if (option == "--if-missing") {
            ifMissing = true;
        } else {
            std::fprintf(stderr, "ERROR: unknown or incomplete option \"%s\"\n", option.c_str());
            PrintUsage();
            return 2;
        }
    }

    const std::filesystem::path collections = std::filesystem::path(dataRoot) / "Internal" / "Collections" / "Sample";
    // Tested before the design is built, so --owner, --bank and --damage have no effect here. The
    // collections folder is printed, since no particular bank was written.
    if (ifMissing && AnyBankFolder(collections)) {
        std::printf("%s\n", collections.string().c_str());
        return 0;
    }
    // The casts lose nothing, because ParseNumber has already limited owner to 0..255 and bank to
    // 0..65535.
    QuorvaneTools::BankContent design =
        QuorvaneTools::MakeStandardBank(static_cast<std::uint8_t>(owner), static_cast<std::uint16_t>(bank));
    design.writePreloadFile = preload;
    QuorvaneTools::WrittenBank written;
    std::string error;
    if (!QuorvaneTools::WriteBank(dataRoot, design, damage, &written, &error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", written.folder.c_str());
    return 0;
}
