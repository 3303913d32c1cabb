// libFuzzer target: arbitrary bytes as a module in USB boot mode, through
// the boot server's first stage and its second-stage file server.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "fuzz/UsbBootRequestExercise.h"

namespace {

std::filesystem::path& TemporaryFolder()
{
    static std::filesystem::path folder;
    return folder;
}

void RemoveTemporaryFolder()
{
    std::error_code error;
    std::filesystem::remove_all(TemporaryFolder(), error);
}

// A private folder for the boot files' copies, made once per fuzzing
// process and removed at exit.
const std::filesystem::path& InstallTemporaryFolder()
{
    static const bool installed = [] {
        char pattern[] = "/tmp/usb-boot-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        TemporaryFolder() = pattern;
        std::atexit(RemoveTemporaryFolder);
        return true;
    }();
    (void)installed;
    return TemporaryFolder();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    volatile std::int64_t sink = Quorvane::Fuzzing::ExerciseUsbBootRequests(data, size, InstallTemporaryFolder());
    (void)sink;
    return 0;
}
