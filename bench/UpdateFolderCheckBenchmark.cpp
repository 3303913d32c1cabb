// The instrument's check of a staged update folder (install.info's listing,
// each listed file read and digested) against the same files read into the
// same MD5 in a bare loop, in the same run.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "System/InstallInfoListing.h"
#include "System/Md5.h"
#include "System/UpdateFolderCheck.h"

namespace {

namespace fs = std::filesystem;

// The product package's files and sizes.
const std::vector<std::pair<std::string, std::size_t>>& Files()
{
    static const std::vector<std::pair<std::string, std::size_t>> files = {
        {"rootfs.tgz", 23693740},
        {"Tessaloom_KeyScannerFirmware.bin", 17132},
        {"Tessaloom_Panel0Firmware.bin", 51640},
        {"Tessaloom_Panel1Firmware.bin", 12100},
    };
    return files;
}

std::string Digest(const std::string& bytes)
{
    Quorvane::Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    unsigned char digest[Quorvane::Md5::kDigestSize];
    md5.Final(digest);
    return Quorvane::DigestText(digest);
}

// A staged folder made once per process, removed at exit.
const fs::path& Folder()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "update-folder-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::string info = "VERSION 2.1.0\nTIME_EST 75 Seconds\n";
        std::uint32_t state = 1;
        for (const auto& [name, size] : Files()) {
            std::string bytes(size, '\0');
            for (char& c : bytes) {
                state = state * 1664525u + 1013904223u;
                c = static_cast<char>(state >> 24);
            }
            std::ofstream(fs::path(pattern) / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            info += name + " " + Digest(bytes) + "\n";
        }
        std::ofstream(fs::path(pattern) / "install.info", std::ios::binary) << info;
        std::atexit([] {
            std::error_code error;
            fs::remove_all(Folder(), error);
        });
        return fs::path(pattern);
    }();
    return folder;
}

void BM_FolderCheck(benchmark::State& state)
{
    const std::string folder = Folder().string();
    for (auto _ : state) {
        std::string defect;
        if (!Quorvane::CheckUpdateFolder(folder, defect))
            state.SkipWithError(defect.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 23774612);
}
BENCHMARK(BM_FolderCheck)->Unit(benchmark::kMillisecond);

// The reference: the same files read in 0x20000-byte chunks into the landed
// MD5, nothing else.
void BM_BareDigestLoop(benchmark::State& state)
{
    const fs::path folder = Folder();
    std::vector<unsigned char> buffer(0x20000);
    for (auto _ : state) {
        for (const auto& entry : Files()) {
            const int fd = ::open((folder / entry.first).c_str(), O_RDONLY | O_CLOEXEC);
            Quorvane::Md5 md5;
            ssize_t n = 0;
            while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
                md5.Update(buffer.data(), static_cast<std::size_t>(n));
            ::close(fd);
            unsigned char digest[Quorvane::Md5::kDigestSize];
            md5.Final(digest);
            benchmark::DoNotOptimize(digest);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 23774612);
}
BENCHMARK(BM_BareDigestLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
