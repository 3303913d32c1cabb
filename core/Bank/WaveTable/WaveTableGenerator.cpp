/*
 * Turns waves into blocks of ever more band-limited levels, shared out between the calling thread
 * and helper threads. Generate splits the waves into shares, publishes the job through mJob and
 * passes the start barrier; all workers then run ProcessShare and meet at the done barrier, after
 * which the job on Generate's stack may go. For each wave, GenerateWave applies the time-domain
 * step, transforms, applies the spectral step and makes one inverse transform per further level.
 * Workers share only the job, whose changing fields are atomic, and write to separate entries of
 * the result.
 */
#include "Bank/WaveTable/WaveTableGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Bank/PCM/DynamicHeap.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/WaveTable/HalfFloat.h"
#include "Bank/WaveTable/WaveTableFft.h"
#include "Engine/Context/CpuInfo.h"
#include "Engine/Context/ThreadWithContext.h"
#include "System/ThreadBarrier.h"

namespace Quorvane {

namespace {

using Bin = WaveTableFft::Bin;
constexpr int kBins = WaveTableFft::kBinCount;
constexpr int kSamples = WaveTableGenerator::kWaveSamples;

float Clamp(float value)
{
    return std::clamp(value, -1.0f, 1.0f);
}

// Rounded to a grid of 1 / steps (halves away from zero).
float Quantise(float value, float steps)
{
    // With 2 steps, 0.3 gives round(0.6) / 2 = 0.5 and 0.2 gives 0.
    return std::round(steps * value) / steps;
}

void TimeDomainStep(int variant, float position, float* s)
{
    auto each = [s](auto step) {
        for (int i = 0; i < kSamples; ++i)
            s[i] = step(s[i]);
    };
    switch (variant) {
    case 4:
    case 5:
    case 6:
    case 16: each([](float v) { return Clamp(3.0f * v); }); break;
    case 10: each([](float v) { return Quantise(v, 128.0f); }); break;
    case 11: each([](float v) { return Quantise(v, 2048.0f); }); break;
    case 12: each([](float v) { return Quantise(v, 2.0f); }); break;
    case 13: each([](float v) { return Quantise(v, 4.0f); }); break;
    case 14: each([](float v) { return Quantise(v, 8.0f); }); break;
    // A soft curve that meets 1 at v = 1 with no slope left: 0.5 becomes 0.6875. Beyond 1 it turns
    // back down.
    case 15: each([](float v) { return (1.5f - 0.5f * v * v) * v; }); break;
    case 17: each([](float v) { return Clamp(100.0f * v); }); break;
    case 26: {
        // Falls from 1 at the first wave through 0.25 halfway to 0 at the last, which is silent.
        const float fade = (1.0f - position) * (1.0f - position);
        each([fade](float v) { return v * fade; });
        break;
    }
    case 28: each([](float v) { return v * 1.4125f; }); break;
    case 29: each([](float v) { return v * 2.0f; }); break;
    case 30: each([](float v) { return v * 0.70795f; }); break;
    case 31: each([](float v) { return v * 0.5f; }); break;
    default: break;
    }
}

// Must name the same variants as the cases of SpectralStep: it decides whether level 0 comes from
// the inverse transform. A variant missing here would have its spectral step in the further levels
// but not in level 0.
bool HasSpectralStep(int variant)
{
    return (variant >= 1 && variant <= 10) || (variant >= 18 && variant <= 25);
}

void ScaleBins(Bin* bins, int first, int last, float factor)
{
    for (int u = first; u <= last; ++u)
        bins[u] *= factor;
}

void ZeroBins(Bin* bins, int first, int last, int stride = 1)
{
    for (int u = first; u <= last; u += stride)
        bins[u] = Bin(0.0f, 0.0f);
}

void SpectralStep(int variant, Bin* bins)
{
    // Bin 0 is the constant offset, bin u is harmonic u, and bin 1024 is the last.
    constexpr int kLast = kBins - 1;
    switch (variant) {
    case 1:
    case 4: ZeroBins(bins, 0, kLast, 2); break;
    case 2:
    // Odd harmonics from 3 up go; the fundamental, the even harmonics and the offset stay.
    case 5: ZeroBins(bins, 3, kLast - 1, 2); break;
    case 3:
    case 6: ZeroBins(bins, 0, kLast - 1, 3); break;
    case 7: ZeroBins(bins, 21, kLast); break;
    case 8: ZeroBins(bins, 13, kLast); break;
    case 9:
        // Harmonic 8 is left at full strength between the damped 7 and 9.
        bins[7] *= 0.00039f;
        ScaleBins(bins, 9, kLast, 0.00039f);
        break;
    case 10:
        // In place and in this order: later sums read bins changed before.
        for (int j = 0; j <= 255; ++j)
            bins[256 + j] += 0.125f * bins[256 - j];
        // Reads bins 512 down to 0, so the sums of the loop above feed into this one: bin 612
        // takes an eighth of bin 412, which already holds an eighth of bin 100.
        for (int j = 0; j <= 512; ++j)
            bins[512 + j] += 0.125f * bins[512 - j];
        break;
    case 18:
    case 19: {
        // The tilt pivots on harmonic 15, which keeps its gain of 1. With 0.02, harmonic 1 gets
        // 0.72 and harmonic 1024 gets 21.18.
        const float slope = variant == 18 ? 0.02f : 0.04f;
        for (int u = 1; u <= kLast; ++u)
            bins[u] *= 1.0f + slope * static_cast<float>(u - 15);
        break;
    }
    case 20:
        for (int u = 1; u <= 44; ++u)
            bins[u] *= 1.0f + 0.03f * static_cast<float>(12 - u);
        // Continues the line of the loop: 1 + 0.03 * (12 - 45) is 0.01.
        bins[45] *= 0.01000005f;
        ScaleBins(bins, 46, kLast, 0.00039f);
        break;
    case 21:
        // Gain falls from 1.28 at harmonic 1 through 1 at harmonic 8 to 0.04 at harmonic 32.
        for (int u = 1; u <= 32; ++u)
            bins[u] *= 1.32f - 0.04f * static_cast<float>(u);
        ScaleBins(bins, 33, kLast, 0.00039f);
        break;
    case 22: {
        static constexpr float kGains[] = {1.35f, 1.8f, 1.5f, 1.2f, 1.1f};
        for (int u = 1; u <= 5; ++u)
            bins[u] *= kGains[u - 1];
        break;
    }
    case 23:
        // Starts at 1 because bin 0 would divide by zero. The gain is 0.5 for the fundamental,
        // 0.75 for harmonic 2, and nears 1 further up.
        for (int u = 1; u <= kLast; ++u)
            bins[u] *= (2.0f - 1.0f / static_cast<float>(u)) * 0.5f;
        break;
    case 24: {
        static constexpr float kGains[] = {0.0625f, 0.083333336f, 0.125f, 0.33333334f, 0.5f};
        for (int u = 1; u <= 5; ++u)
            bins[u] *= kGains[u - 1];
        break;
    }
    case 25:
        for (int u = 1; u <= kLast; ++u)
            bins[u] *= 1.0f / static_cast<float>(u);
        break;
    default: break;
    }
}

// The wave as halves in values 1 .. 2048, value 0 repeating the last
// sample and values 2049 .. 2051 the first three.
void StoreLevel(const float* s, std::uint16_t* level)
{
    HalfFloat::FromFloats(s, level + 1, kSamples);
    // Copied after the conversion, so the repeated values match the wave bit for bit. They let a
    // reader step one value before or three past the wave without wrapping its index.
    level[0] = level[kSamples];
    for (int i = 0; i < 3; ++i)
        level[1 + kSamples + i] = level[1 + i];
}

} // namespace

// One call's work, on the stack of Generate. The plain fields are filled before the start barrier
// and only read by the workers.
struct WaveTableGenerator::Job {
    const float* waves = nullptr;
    int waveCount = 0;
    int variant = 0;
    const Progress* progress = nullptr;
    std::atomic<bool>* cancel = nullptr;
    WaveTableBlockList* result = nullptr;
    std::vector<std::pair<int, int>> shares;  // [first, end) per worker
    std::atomic<bool> outOfMemory{false};
    // Bytes the other workers have done and the caller has not passed on.
    std::atomic<std::int64_t> pending{0};

    // Progress is passed on by the calling thread only (worker 0), with what
    // the others have done meanwhile: a load that runs at once under the
    // object-tree lock may have a progress item that takes that lock.
    void Report(int worker, std::int64_t bytes)
    {
        if (worker != 0) {
            pending.fetch_add(bytes, std::memory_order_relaxed);
            return;
        }
        // The exchange takes the count and zeroes it in one step, so bytes added meanwhile are
        // neither lost nor passed on twice.
        const std::int64_t all = bytes + pending.exchange(0, std::memory_order_relaxed);
        if (*progress && all > 0)
            (*progress)(all);
    }
};

struct WaveTableGenerator::Worker {
    WaveTableFft fft;
    std::array<float, kSamples> wave{};
    std::array<Bin, kBins> spectrum{};
    std::array<Bin, kBins> working{};
};

class WaveTableGenerator::WaveSubsetGeneratorThread : public ThreadWithContext {
public:
    WaveSubsetGeneratorThread(WaveTableGenerator& generator, int index)
        : ThreadWithContext(kThreadName), mGenerator(generator), mIndex(index)
    {
        SetStackSize(kThreadStackSize);
    }
    // Run uses members of this class, so the thread has to end before they are destroyed.
    ~WaveSubsetGeneratorThread() override { Stop(kDefaultStopTimeoutMs); }

protected:
    void Run() override
    {
        // The barriers are made after the threads, once the number of running workers is known.
        // The acquire pairs with the release store in the constructor and makes both pointers
        // visible here.
        mGenerator.mReady.wait(false, std::memory_order_acquire);
        for (;;) {
            mGenerator.mStartBarrier->Wait();
            // Checked right after the start barrier, because the destructor uses that same barrier
            // to wake idle threads.
            if (ShouldStop())
                return;
            mGenerator.ProcessShare(mIndex);
            mGenerator.mDoneBarrier->Wait();
        }
    }

private:
    WaveTableGenerator& mGenerator;
    const int mIndex;
};

WaveTableGenerator::WaveTableGenerator(int workerCount, DynamicHeap* heap)
    : mHeap(heap != nullptr ? heap : PcmDynamicHeap::GetInstance())
{
    if (workerCount <= 0)
        workerCount = static_cast<int>(std::max<std::uint32_t>(CpuInfo::GetInstance().GetCoreCount(), 1));
    // Every worker's transforms first: a failure there throws before any
    // thread runs.
    for (int index = 0; index < workerCount; ++index)
        mWorkers.push_back(std::make_unique<Worker>());
    for (int index = 1; index < workerCount; ++index) {
        auto thread = std::make_unique<WaveSubsetGeneratorThread>(*this, index);
        if (!thread->Start(kThreadPriority, Thread::kPolicyOther, -1)) {
            std::fprintf(stderr, "ERROR: WaveTableGenerator: worker thread %d could not be started; %d workers\n",
                index, index);
            // Keeps workers and threads in step: if thread 3 fails, the caller and threads 1 and 2
            // remain as 3 workers. The running threads still wait on mReady, so none is using
            // mWorkers yet.
            mWorkers.resize(static_cast<std::size_t>(index));
            break;
        }
        mThreads.push_back(std::move(thread));
    }
    // Read after the loop, since a barrier counting a thread that never started would never open.
    const int count = GetWorkerCount();
    mStartBarrier = std::make_unique<ThreadBarrier>(count);
    mDoneBarrier = std::make_unique<ThreadBarrier>(count);
    mReady.store(true, std::memory_order_release);
    mReady.notify_all();
}

WaveTableGenerator::~WaveTableGenerator()
{
    std::lock_guard lock(mMutex);
    // The stop flags go up before the barrier opens; a thread that missed its flag would go on to
    // ProcessShare without a job.
    for (auto& thread : mThreads)
        thread->SignalStop();
    // The destructor takes the place of worker 0, completing the count that releases the threads.
    mStartBarrier->Wait();
    for (auto& thread : mThreads)
        thread->Stop(Thread::kDefaultStopTimeoutMs);
    // The barriers are declared after mThreads and so are destroyed before it; the threads must be
    // gone by then.
    mThreads.clear();
}

WaveTableGenerator::Result WaveTableGenerator::Generate(
    const float* waves, int waveCount, int variant, const Progress& progress, std::atomic<bool>* cancel)
{
    std::lock_guard lock(mMutex);
    if (variant < 0 || variant >= kVariantCount) {
        std::fprintf(stderr, "ERROR: WaveTableGenerator: variant %d is not one of 0 .. 31; 0 is made\n", variant);
        variant = 0;
    }
    Result result;
    result.blocks = WaveTableBlockList(mHeap, std::max(waveCount, 0));
    if (waveCount <= 0 || waves == nullptr)
        return result;

    Job job;
    job.waves = waves;
    job.waveCount = waveCount;
    job.variant = variant;
    job.progress = &progress;
    job.cancel = cancel;
    job.result = &result.blocks;
    const int workers = GetWorkerCount();
    const int each = waveCount / workers;
    const int remainder = waveCount % workers;
    int first = 0;
    for (int t = 0; t < workers; ++t) {
        // The first shares take the remainder: 10 waves on 4 workers give [0, 3), [3, 6), [6, 8)
        // and [8, 10). With fewer waves than workers some shares are empty, but their threads
        // still pass both barriers.
        const int count = each + (t < remainder ? 1 : 0);
        job.shares.emplace_back(first, first + count);
        first += count;
    }

    mJob = &job;
    mStartBarrier->Wait();
    ProcessShare(0);
    // The job and the caller's waves are in use until every worker arrives here.
    mDoneBarrier->Wait();
    mJob = nullptr;
    // Passes on what the others finished after the last report of worker 0.
    job.Report(0, 0);

    // A refused block takes precedence over a cancel that came in the same job.
    if (job.outOfMemory.load())
        result.outcome = Outcome::kOutOfMemory;
    else if (cancel != nullptr && *cancel)
        result.outcome = Outcome::kCancelled;
    return result;
}

void WaveTableGenerator::ProcessShare(int workerIndex)
{
    Job& job = *mJob;
    Worker& worker = *mWorkers[static_cast<std::size_t>(workerIndex)];
    const auto [first, end] = job.shares[static_cast<std::size_t>(workerIndex)];
    const int w = job.waveCount;
    for (int i = first; i < end; ++i) {
        // Tested once per wave, so a worker finishes the wave it is on before it stops. One
        // worker's refused block stops the others too.
        if ((job.cancel != nullptr && *job.cancel) || job.outOfMemory.load(std::memory_order_relaxed)) {
            // A share [3, 6) stopped at wave 4 reports the 2 waves left, 16384 bytes.
            job.Report(workerIndex, static_cast<std::int64_t>(end - i) * kWaveBytes);
            return;
        }
        // Only the source is reversed: of 4 waves, entry 0 is made from wave 3, while position
        // still follows the entry.
        const int source = job.variant == 27 ? w - 1 - i : i;
        float position = 0.0f;
        // Wave 1 of 5 is at 0.25. A single wave stays at 0, which avoids dividing by zero.
        if (i != 0 && w != 1)
            position = i == w - 1 ? 1.0f : static_cast<float>(i) / static_cast<float>(w - 1);

        // A null result and a thrown bad_alloc are treated alike. An exception leaving a worker
        // would keep it from the done barrier.
        void* memory = nullptr;
        try {
            memory = mHeap->Allocate(WaveTableBlockList::kBlockBytes, 2);
        } catch (const std::bad_alloc&) {
            memory = nullptr;
        }
        if (memory == nullptr) {
            std::fprintf(stderr, "ERROR: WaveTableGenerator: the sample heap has no block for wave %d of %d\n", i,
                w);
            job.outOfMemory.store(true);
            job.Report(workerIndex, static_cast<std::int64_t>(end - i) * kWaveBytes);
            return;
        }
        auto* block = static_cast<std::uint16_t*>(memory);
        GenerateWave(worker, job.waves + static_cast<std::size_t>(source) * kSamples, job.variant, position, block);
        job.result->SetBlock(i, block);
        job.Report(workerIndex, kWaveBytes);
    }
}

void WaveTableGenerator::GenerateWave(
    Worker& worker, const float* source, int variant, float position, std::uint16_t* block)
{
    std::memset(block, 0, WaveTableBlockList::kBlockBytes);
    float* s = worker.wave.data();
    // The steps work in place, so they get a copy and the caller's waves stay as they were.
    std::copy(source, source + kSamples, s);
    TimeDomainStep(variant, position, s);

    float* samples = worker.fft.GetSamples();
    std::copy(s, s + kSamples, samples);
    worker.fft.Forward();
    Bin* spectrum = worker.spectrum.data();
    std::copy(worker.fft.GetSpectrum(), worker.fft.GetSpectrum() + kBins, spectrum);
    SpectralStep(variant, spectrum);

    // Without a spectral step, level 0 is stored straight from the samples and takes on no
    // rounding from the transforms.
    if (HasSpectralStep(variant)) {
        worker.fft.Inverse(spectrum);
        StoreLevel(samples, block);
    } else {
        StoreLevel(s, block);
    }

    Bin* working = worker.working.data();
    std::copy(spectrum, spectrum + kBins, working);
    const bool widened = variant == 10 || variant == 11;
    for (int level = 1; level < WaveTableBlockList::kLevelCount; ++level) {
        const int harmonic = mLevels.GetHighestHarmonic(level);
        // For the widened variants, limit 91 keeps 728 harmonics and limit 11 keeps 88, but limit
        // 8 stays 8.
        const int kept = widened && harmonic >= 9 ? 8 * harmonic : harmonic;
        // Bins zeroed for one level stay zero for the next, which works because the limits only
        // fall. Bin 0 is not touched here.
        if (kept < kBins - 1)
            ZeroBins(working, kept + 1, kBins - 1);
        worker.fft.Inverse(working);
        StoreLevel(samples, block + static_cast<std::size_t>(level) * WaveTableBlockList::kLevelValues);
    }
}

} // namespace Quorvane
