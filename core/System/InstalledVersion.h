#pragma once

#include <string>
#include <string_view>

namespace Quorvane {

// The version of the installed system software, as a development machine
// keeps it: the file "/usr/Zarn/version" (mapped into the sandbox, beside
// the firmware folder that the same install fills) holds the version text
// and a line feed. The development machine's recovery step writes it when
// it installs an update; the program reports it as its version.
//
// On the instrument (no sandbox prefix) the program's built-in version is
// the installed one: the root file system that an update installs carries
// the program itself, and this file is neither read nor written.
//
// A version text is 1 to 32 characters, each a letter, a digit or one of
// ".", "-", "_" and "+" ("2.1.0"). All functions are thread-safe.
class InstalledVersion {
public:
    static constexpr const char* kFile = "/usr/Zarn/version";
    static constexpr std::size_t kMaxLength = 32;

    static bool IsValidText(std::string_view version);

    // The version in the file: its first line (a CR before the line feed
    // dropped). False when there is no file, it cannot be read or its first
    // line is no valid version text.
    static bool Read(std::string& version);

    // What the program reports as its version: on a development machine the
    // file's version when it holds a valid one, otherwise `builtIn`.
    static std::string Get(const std::string& builtIn);

    // Replaces the file with `version` and a line feed (AtomicFileWriter),
    // creating its folder. False for an invalid text or when it cannot be
    // written; development machines only (false on the instrument).
    static bool Write(std::string_view version);
};

} // namespace Quorvane
