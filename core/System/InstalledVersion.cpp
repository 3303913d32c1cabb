/*
 * Keeps the installed version in a small text file on development machines and falls back to the
 * built-in version elsewhere. Read and Write apply the same IsValidText check, so a text that
 * Write accepts can be read back unchanged.
 */
#include "System/InstalledVersion.h"

#include "System/AtomicFileWriter.h"
#include "System/SystemPaths.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace Quorvane {

namespace {

// Ample for a longest valid version of 32 characters and its line end; what follows in a larger
// file is ignored.
constexpr std::size_t kMaxFileBytes = 256;

bool IsVersionCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == '_' || c == '+';
}

} // namespace

bool InstalledVersion::IsValidText(std::string_view version)
{
    if (version.empty() || version.size() > kMaxLength)
        return false;
    for (const char c : version)
        if (!IsVersionCharacter(c))
            return false;
    return true;
}

bool InstalledVersion::Read(std::string& version)
{
    if (!SystemPaths::IsDevelopmentMachine())
        return false;
    std::ifstream in(SystemPaths::Map(kFile), std::ios::binary);
    if (!in)
        return false;
    std::string text(kMaxFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer fails the stream, but gcount still tells how many bytes
    // arrived.
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (!IsValidText(line))
        return false;
    // Assigned only after the check, so a failed Read leaves the caller's string untouched.
    version = line;
    return true;
}

std::string InstalledVersion::Get(const std::string& builtIn)
{
    std::string version;
    if (Read(version))
        return version;
    return builtIn;
}

bool InstalledVersion::Write(std::string_view version)
{
    if (!SystemPaths::IsDevelopmentMachine() || !IsValidText(version))
        return false;
    const std::filesystem::path target = SystemPaths::Map(kFile);
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    // A folder that already exists sets no error, so the error code is tested and not the return
    // value.
    if (error)
        return false;
    return AtomicFileWriter::Write(target, std::string(version) + "\n");
}

} // namespace Quorvane
