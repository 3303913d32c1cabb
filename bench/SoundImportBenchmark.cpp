// Cost of importing a folder of 10,000 small stored files (programs of about
// 700 bytes) into a fresh sound library, against copying the same files with
// plain file calls (open, write, close each) and one flush of the file system
// in the same run.
//
// Every iteration starts from an empty library (removed and opened again
// outside the timing) and runs the import, then the plain copy into an empty
// folder; the reported time is the import's, the counters give both and
// their ratio. Goal: within 3x of the plain copy (one transaction, the files
// staged and flushed once for the set, not once per file).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "Database/ImportOptions.h"
#include "Database/ImportResult.h"
#include "Database/SoundLibrary.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "System/FileSystem.h"

namespace {

using namespace Quorvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFileCount = 10000;

struct Sandbox {
    Sandbox()
    {
        char pattern[] = "/tmp/quorvane-import-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        source = root / "External" / "import";
        for (int i = 0; i < kFileCount; ++i) {
            Uuid::Bytes bytes{};
            bytes[0] = 0x33;
            bytes[7] = 0x41;
            bytes[14] = static_cast<std::uint8_t>(i >> 8);
            bytes[15] = static_cast<std::uint8_t>(i);
            bytes[13] = static_cast<std::uint8_t>(i >> 16);
            ZarnProtocolMessage::ObjectInfo info;
            info.set_uuid(Uuid(bytes).ToBuffer());
            info.set_name("Program " + std::to_string(i));
            ZarnProtocolMessage::ObjectInfo object;
            object.set_name(std::string(600, 'p'));
            std::string file;
            StoredFile::Serialize(file, "Program", 1, object, &info);
            fs::create_directories(source);
            std::ofstream(source / (std::to_string(i) + ".program"), std::ios::binary) << file;
            files.push_back(source / (std::to_string(i) + ".program"));
        }
        FileSystem::GetInstance()->SetRootPath(root.string());
    }
    ~Sandbox()
    {
        SoundLibrary::DeleteInstance();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    fs::path source;
    std::vector<fs::path> files;
};

// Copies every file with plain calls into `target`, then flushes once.
void PlainCopy(const std::vector<fs::path>& files, const fs::path& target)
{
    fs::create_directories(target);
    std::vector<char> buffer(131072);
    for (const fs::path& file : files) {
        const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open((target / file.filename()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ssize_t count = 0;
        while ((count = ::read(in, buffer.data(), buffer.size())) > 0) {
            if (::write(out, buffer.data(), static_cast<std::size_t>(count)) != count)
                break;
        }
        ::close(in);
        ::close(out);
    }
    ::sync();
}

void BM_ImportFolderOfSmallFiles(benchmark::State& state)
{
    Sandbox sandbox;
    double importSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SoundLibrary::DeleteInstance();
        std::error_code ignored;
        fs::remove_all(sandbox.root / "Internal", ignored);
        fs::remove_all(sandbox.root / "copy", ignored);
        fs::create_directories(sandbox.root / "Internal");
        SoundLibrary* library = SoundLibrary::GetInstance();
        if (!library->OpenDatabase()) {
            state.SkipWithError("the library did not open");
            return;
        }
        ::sync();
        state.ResumeTiming();

        const Clock::time_point start = Clock::now();
        ImportOptions options;
        options.path = sandbox.source;
        SoundLibraryBase::ImportResult result;
        const bool ok = library->ImportFolder(options, result);
        const Clock::time_point imported = Clock::now();
        if (!ok || result.numRecordsImported != kFileCount) {
            state.SkipWithError("the import failed");
            return;
        }

        state.PauseTiming();
        const Clock::time_point copyStart = Clock::now();
        PlainCopy(sandbox.files, sandbox.root / "copy");
        const Clock::time_point copied = Clock::now();
        state.ResumeTiming();

        importSeconds += std::chrono::duration<double>(imported - start).count();
        copySeconds += std::chrono::duration<double>(copied - copyStart).count();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["import_ms"] = importSeconds / iterations * 1000.0;
    state.counters["plain_copy_ms"] = copySeconds / iterations * 1000.0;
    state.counters["ratio"] = copySeconds > 0 ? importSeconds / copySeconds : 0.0;
}

BENCHMARK(BM_ImportFolderOfSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
