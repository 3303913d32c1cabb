#pragma once

// A private scratch folder for a fuzz target's files, made once per process
// below the system's temporary folder and removed at exit.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace Quorvane::Fuzzing {

inline const std::filesystem::path& ScratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovik-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(ScratchFolder(), error);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

} // namespace Quorvane::Fuzzing
