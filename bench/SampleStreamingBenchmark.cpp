// Costs of sample streaming: the "Streaming" thread feeding 64 stereo lanes
// (compared with plain sequential pread of the same bytes), the audio side's
// calls per block, the thread's wake latency and its idle cost.
//
// The PCM files (64 x 2 MiB) are written to a temporary folder at the first
// benchmark that needs them and removed at exit; they are read from the page
// cache, so the figures are the thread's own cost, not the disk's.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/SampleStartCache.h"  // the base constructor needs the complete type
#include "Bank/PCM/StreamingManager.h"
#include "System/FileOpen.h"

namespace {

using namespace Quorvane;

constexpr int kLanes = 64;
constexpr int kFrameSize = 4;                              // stereo, 16-bit
constexpr std::size_t kFileDataBytes = 2u << 20;           // per file
constexpr std::int64_t kFileFrames = kFileDataBytes / kFrameSize;
constexpr int kBlockFrames = 64;
constexpr double kBlockMicroseconds = 1333.0;
constexpr std::size_t kReferenceChunk = 32768;             // plain pread size

std::uint8_t PatternByte(std::size_t index, std::uint32_t seed)
{
    std::uint32_t x = static_cast<std::uint32_t>(index) * 2654435761u + seed * 40503u;
    x ^= x >> 13;
    return static_cast<std::uint8_t>(x * 0x5bd1e995u >> 24);
}

class BenchSource : public SampleDataSourceBase {
public:
    explicit BenchSource(int fd) : mFd(fd) {}
    int GetOpenPcmFileHandle() const override { return mFd; }
    std::uint8_t GetChannelCount() const override { return 2; }
    int GetBytesPerSample() const override { return 2; }

private:
    int mFd;
};

// The 64 files, opened through a manager's table by each benchmark.
class PcmFiles {
public:
    static PcmFiles& Get()
    {
        static PcmFiles files;
        return files;
    }
    const std::string& GetPath(int lane) const { return mPaths[lane]; }

private:
    PcmFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "SampleStreamingBenchmark.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "ERROR: cannot create a temporary folder\n");
            std::exit(1);
        }
        mDirectory = pattern;
        std::vector<char> bytes(SampleDataSourceBase::kPcmHeaderSize + kFileDataBytes);
        for (int lane = 0; lane < kLanes; ++lane) {
            for (std::size_t i = 0; i < kFileDataBytes; ++i)
                bytes[SampleDataSourceBase::kPcmHeaderSize + i] = static_cast<char>(PatternByte(i, lane));
            mPaths.push_back((mDirectory / ("lane" + std::to_string(lane) + ".pcm")).string());
            std::ofstream(mPaths.back(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    ~PcmFiles() { std::filesystem::remove_all(mDirectory); }

    std::filesystem::path mDirectory;
    std::vector<std::string> mPaths;
};

// CPU time a thread of this process has used, in ns.
std::uint64_t ThreadCpuNanoseconds(pid_t tid)
{
    std::FILE* file = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/schedstat").c_str(), "r");
    unsigned long long ns = 0;
    if (file != nullptr) {
        if (std::fscanf(file, "%llu", &ns) != 1)
            ns = 0;
        std::fclose(file);
    }
    return ns;
}

std::uint64_t OwnCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

int LastCore()
{
    return std::max(1u, std::thread::hardware_concurrency()) - 1;
}

class ByteCounter : public StreamingManager::Listener {
public:
    void StreamingBytesRead(std::size_t bytes) override { mBytes.fetch_add(bytes, std::memory_order_relaxed); }
    std::atomic<std::uint64_t> mBytes{0};
};

// A manager with the 64 files open and a source for each.
struct StreamingSetup {
    StreamingManager manager;
    ByteCounter counter;
    std::vector<int> fds;
    std::vector<std::unique_ptr<BenchSource>> sources;

    StreamingSetup()
    {
        manager.AddListener(&counter);
        manager.FillFreeRing();
        for (int lane = 0; lane < kLanes; ++lane) {
            fds.push_back(manager.OpenFile(PcmFiles::Get().GetPath(lane)));
            sources.push_back(std::make_unique<BenchSource>(fds.back()));
        }
    }
    ~StreamingSetup()
    {
        manager.Stop();
        for (const int fd : fds)
            manager.CloseFile(fd);
    }

    // Each lane loops over its whole file: longer than the ring, so every
    // byte comes from the file.
    StreamingBuffer* Acquire(int lane)
    {
        return manager.AcquireBuffer(sources[lane].get(), 0, kFileFrames - 1, true, 0);
    }
};

// Plain sequential pread of `bytes` from the 64 files, lane after lane in
// kReferenceChunk pieces, each lane into a destination as large as a ring
// (so that both write the same amount of memory); CPU ns of the calling
// thread.
std::uint64_t ReferencePreadNanoseconds(const std::vector<int>& fds, std::uint64_t bytes)
{
    std::vector<std::vector<std::uint8_t>> targets(fds.size(), std::vector<std::uint8_t>(StreamingBuffer::kRingSize));
    std::vector<std::size_t> positions(fds.size(), 0);
    const std::uint64_t start = OwnCpuNanoseconds();
    std::uint64_t done = 0;
    for (std::size_t lane = 0; done < bytes; lane = (lane + 1) % fds.size()) {
        const off_t at = SampleDataSourceBase::kPcmHeaderSize + static_cast<off_t>(positions[lane]);
        std::uint8_t* target = targets[lane].data() + positions[lane] % StreamingBuffer::kRingSize;
        const ssize_t count = ::pread(fds[lane], target, kReferenceChunk, at);
        if (count <= 0)
            break;
        benchmark::DoNotOptimize(target);
        positions[lane] = (positions[lane] + kReferenceChunk) % kFileDataBytes;
        done += static_cast<std::uint64_t>(count);
    }
    return OwnCpuNanoseconds() - start;
}

// 64 lanes streaming at `speed` source frames per output frame, blocks run
// back to back (faster than real time). Each block waits until every lane
// has its block's bytes, checks the first frame it takes against the file
// and consumes it.
void BM_StreamingThread(benchmark::State& state)
{
    const int speed = static_cast<int>(state.range(0));
    const int blocks = static_cast<int>(state.range(1));
    const std::size_t blockBytes = static_cast<std::size_t>(kBlockFrames) * speed * kFrameSize;

    StreamingSetup setup;
    if (!setup.manager.Start(LastCore())) {
        state.SkipWithError("the thread did not start");
        return;
    }
    std::vector<StreamingBuffer*> buffers;
    for (int lane = 0; lane < kLanes; ++lane)
        buffers.push_back(setup.Acquire(lane));
    std::vector<std::uint64_t> positions(kLanes, 0);
    std::uint64_t waits = 0;
    std::uint64_t mismatches = 0;
    // Let the rings fill first: the measurement is the steady state.
    while (std::any_of(buffers.begin(), buffers.end(),
                       [](StreamingBuffer* b) { return b->GetFilledBytes() < StreamingBuffer::kRingSize; }))
        std::this_thread::sleep_for(std::chrono::microseconds(100));

    const pid_t tid = setup.manager.GetThreadId();
    const std::uint64_t bytesBefore = setup.counter.mBytes.load();
    const std::uint64_t threadBefore = ThreadCpuNanoseconds(tid);
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int block = 0; block < blocks; ++block) {
            for (int lane = 0; lane < kLanes; ++lane) {
                StreamingBuffer* buffer = buffers[lane];
                if (buffer->GetFilledBytes() < blockBytes) {
                    ++waits;
                    while (buffer->GetFilledBytes() < blockBytes)
                        std::this_thread::yield();
                }
                const std::uint8_t* bytes = buffer->GetRing() + buffer->GetReadOffset();
                const std::size_t fileAt = positions[lane] % kFileDataBytes;
                for (int i = 0; i < kFrameSize; ++i) {
                    if (bytes[i] != PatternByte(fileAt + i, lane))
                        ++mismatches;
                }
                setup.manager.Consume(buffer, blockBytes);
                positions[lane] += blockBytes;
            }
        }
    }
    const double wallNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wallBefore).count();
    const std::uint64_t threadNs = ThreadCpuNanoseconds(tid) - threadBefore;
    const std::uint64_t bytes = setup.counter.mBytes.load() - bytesBefore;
    for (StreamingBuffer* buffer : buffers)
        setup.manager.ReleaseBuffer(buffer);
    setup.manager.Stop();

    const std::uint64_t referenceNs = ReferencePreadNanoseconds(setup.fds, bytes);
    const double threadPerByte = bytes > 0 ? static_cast<double>(threadNs) / bytes : 0;
    const double preadPerByte = bytes > 0 ? static_cast<double>(referenceNs) / bytes : 0;
    const double totalBlocks = static_cast<double>(state.iterations()) * blocks;
    state.counters["MB"] = bytes / 1e6;
    state.counters["thread_ns_per_KiB"] = threadPerByte * 1024;
    state.counters["pread_ns_per_KiB"] = preadPerByte * 1024;
    state.counters["thread_vs_pread"] = preadPerByte > 0 ? threadPerByte / preadPerByte : 0;
    state.counters["thread_busy_at_real_time_%"] = threadNs / totalBlocks / (kBlockMicroseconds * 1000) * 100;
    state.counters["simulated_speedup"] = totalBlocks * kBlockMicroseconds * 1000 / wallNs;
    state.counters["lane_waits"] = static_cast<double>(waits);
    state.counters["mismatches"] = static_cast<double>(mismatches);
    if (mismatches != 0)
        state.SkipWithError("a lane read bytes that are not the file's");
}
BENCHMARK(BM_StreamingThread)->Args({1, 20000})->Args({16, 2000})->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The audio side of one block for 64 lanes: Consume x 64 plus `pairs`
// Release/Acquire pairs (voices ending and starting), with the thread
// refilling meanwhile. Blocks run in batches of 8 (with 4 pairs a batch uses
// the 32 spare buffers); between batches, untimed, the thread gets 4 ms to
// take the released buffers back and fill the new ones, as it would during
// real blocks.
void BM_AudioSideBlock(benchmark::State& state)
{
    constexpr int kBatchBlocks = 8;
    const int pairs = static_cast<int>(state.range(0));
    const std::size_t blockBytes = static_cast<std::size_t>(kBlockFrames) * kFrameSize;
    StreamingSetup setup;
    setup.manager.Start(LastCore());
    std::vector<StreamingBuffer*> buffers;
    for (int lane = 0; lane < kLanes; ++lane)
        buffers.push_back(setup.Acquire(lane));
    int next = 0;
    std::uint64_t refused = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int block = 0; block < kBatchBlocks; ++block) {
            for (int lane = 0; lane < kLanes; ++lane)
                setup.manager.Consume(buffers[lane], blockBytes);
            for (int i = 0; i < pairs; ++i) {
                next = (next + 1) % kLanes;
                setup.manager.ReleaseBuffer(buffers[next]);
                buffers[next] = setup.Acquire(next);
                if (buffers[next] == nullptr)
                    ++refused;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                               kBatchBlocks);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    for (StreamingBuffer* buffer : buffers)
        setup.manager.ReleaseBuffer(buffer);
    state.counters["refused_acquires"] = static_cast<double>(refused);
    state.SetLabel("time per block");
}
BENCHMARK(BM_AudioSideBlock)->Arg(0)->Arg(4)->UseManualTime()->Iterations(1000);

// From an acquire on the audio side to the first filled byte (the wait
// includes the first read). Arg 0: the thread was active a moment ago (gaps
// of 0.2 ... 1.7 ms); arg 1: it has been idle for longer than
// kIdleAfterMilliseconds.
void BM_WakeLatency(benchmark::State& state)
{
    const bool longIdle = state.range(0) != 0;
    StreamingSetup setup;
    setup.manager.Start(LastCore());
    std::uint64_t worst = 0;
    std::uint64_t seed = 12345;
    for (auto _ : state) {
        // A random phase against the thread's polling.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const auto gap = std::chrono::microseconds(200 + (seed >> 33) % 1500);
        std::this_thread::sleep_for(longIdle ? gap + std::chrono::milliseconds(StreamingManager::kIdleAfterMilliseconds + 100)
                                             : gap);
        const auto start = std::chrono::steady_clock::now();
        StreamingBuffer* buffer = setup.Acquire(0);
        if (buffer == nullptr) {
            state.SkipWithError("no buffer");
            break;
        }
        while (buffer->GetFilledBytes() == 0) {
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
        worst = std::max<std::uint64_t>(worst, static_cast<std::uint64_t>(ns));
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        setup.manager.ReleaseBuffer(buffer);
        while (setup.manager.GetActiveCount() != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    state.counters["worst_us"] = worst / 1000.0;
    state.counters["poll_period_us"] =
        longIdle ? StreamingManager::kIdleWakePollMicroseconds : StreamingManager::kWakePollMicroseconds;
}
BENCHMARK(BM_WakeLatency)->Arg(0)->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WakeLatency)->Arg(1)->Iterations(12)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The thread's CPU share while nothing streams (its bounded waits only).
// Arg 0: in the kIdleAfterMilliseconds after the last buffer went; arg 1:
// later.
void BM_IdleCost(benchmark::State& state)
{
    const bool longIdle = state.range(0) != 0;
    StreamingSetup setup;
    setup.manager.Start(LastCore());
    while (setup.manager.GetThreadId() == 0)
        std::this_thread::yield();
    const pid_t tid = setup.manager.GetThreadId();
    double share = 0;
    for (auto _ : state) {
        StreamingBuffer* buffer = setup.Acquire(0);
        while (buffer != nullptr && buffer->GetFilledBytes() == 0)
            std::this_thread::yield();
        setup.manager.ReleaseBuffer(buffer);
        while (setup.manager.GetActiveCount() != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const auto window = std::chrono::milliseconds(StreamingManager::kIdleAfterMilliseconds * 8 / 10);
        if (longIdle)
            std::this_thread::sleep_for(std::chrono::milliseconds(StreamingManager::kIdleAfterMilliseconds + 100));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::uint64_t before = ThreadCpuNanoseconds(tid);
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(longIdle ? std::chrono::milliseconds(2000) : window);
        const double wallNs =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wallBefore).count();
        share = (ThreadCpuNanoseconds(tid) - before) / wallNs;
    }
    state.counters["idle_core_%"] = share * 100;
    state.counters["poll_period_us"] =
        longIdle ? StreamingManager::kIdleWakePollMicroseconds : StreamingManager::kWakePollMicroseconds;
}
BENCHMARK(BM_IdleCost)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
