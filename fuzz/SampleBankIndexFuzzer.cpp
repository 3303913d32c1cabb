// Fuzz target: arbitrary bytes as a sample bank index, through the reader,
// the checks, the bank and its accessors.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "System/FileSystem.h"
#include "fuzz/SampleBankIndexExercise.h"

namespace {

std::string& DataRoot()
{
    static std::string root;
    return root;
}

void RemoveDataRoot()
{
    std::error_code error;
    std::filesystem::remove_all(DataRoot(), error);
}

// A private data root, made once per fuzzing process and removed at exit.
void InstallDataRoot()
{
    static const bool installed = [] {
        char pattern[] = "/tmp/sample-bank-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        DataRoot() = pattern;
        std::atexit(RemoveDataRoot);
        Quorvane::FileSystem::GetInstance()->SetRootPath(pattern);
        return true;
    }();
    (void)installed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InstallDataRoot();
    volatile std::int64_t sink = Quorvane::Fuzzing::ExerciseSampleBankIndex(data, size);
    (void)sink;
    return 0;
}
