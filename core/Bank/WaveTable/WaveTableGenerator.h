#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Bank/WaveTable/WaveTableBlockList.h"
#include "Bank/WaveTable/WaveTableLevelList.h"

namespace Quorvane {

class DynamicHeap;
class ThreadBarrier;
class WaveTableFft;

// Makes the band-limited levels of wave tables on every core: an engine
// context component, built with the context and destroyed with it.
//
// Each wave (kWaveSamples floats) becomes one block of the sample heap,
// WaveTableBlockList::kLevelCount levels of half floats: level 0 is the wave
// after the variant's steps, level i keeps harmonics 1 .. c_i of it (the
// WaveTableLevelList). A variant (0 .. 31) adds a time-domain step (gain,
// clipping, quantising, fading over the table), a spectral step (no DC and
// even harmonics, fixed low-pass filters, tilts) or the reverse wave order;
// variants without a step leave the wave as it is.
//
// Workers. The calling thread is worker 0; one "WaveTableGenerator" thread
// (priority 5, normal policy, any core, stack 0x20000 bytes) per further
// worker waits at a start barrier, generates its contiguous share of the
// job's waves and meets the caller at a done barrier. Every worker owns its
// transforms and arrays, made at construction, so a job allocates nothing
// but the blocks (from the heap, aligned to 2) and the result list. A
// thread that cannot be started is left out with an "ERROR: " line.
//
// Threads: Generate from any control thread (the background loader's, as a
// rule), one job at a time (a mutex serialises callers). Never on the audio
// threads: it locks, and allocates from the heap.
class WaveTableGenerator {
public:
    static constexpr const char* kThreadName = "WaveTableGenerator";
    static constexpr std::size_t kThreadStackSize = 0x20000;
    static constexpr int kThreadPriority = 5;
    static constexpr int kWaveSamples = 2048;
    static constexpr std::int64_t kWaveBytes = kWaveSamples * 4;
    static constexpr int kVariantCount = 32;

    enum class Outcome {
        kDone,         // every wave has its block
        kCancelled,    // the cancel flag stopped the job
        kOutOfMemory,  // the heap refused a block
    };

    struct Result {
        WaveTableBlockList blocks;
        Outcome outcome = Outcome::kDone;
    };

    // Called with byte counts as waves are done: kWaveBytes per wave, and
    // for a share that stops early the bytes of its waves not done, so that a
    // total of waves x kWaveBytes is always reached. Called on the thread
    // that calls Generate only (as the caller's own waves are done, with the
    // other workers' bytes of the meantime, and once more at the end).
    using Progress = std::function<void(std::int64_t)>;

    // `workerCount` 0 or less: the core count of CpuInfo. `heap` null: the
    // process's sample heap. Throws std::bad_alloc when the transforms of a
    // worker cannot be made.
    explicit WaveTableGenerator(int workerCount = 0, DynamicHeap* heap = nullptr);
    // Stops and joins the threads.
    ~WaveTableGenerator();
    WaveTableGenerator(const WaveTableGenerator&) = delete;
    WaveTableGenerator& operator=(const WaveTableGenerator&) = delete;

    // The levels of `waveCount` waves laid out one after the other in
    // `waves` in variant `variant` (one outside 0 .. 31 is taken as 0, with an
    // "ERROR: " line). `progress` may be empty; `cancel` may be null. Waves
    // not generated (cancelled, refused by the heap) have null entries.
    Result Generate(const float* waves, int waveCount, int variant, const Progress& progress, std::atomic<bool>* cancel);

    int GetWorkerCount() const { return static_cast<int>(mWorkers.size()); }
    const WaveTableLevelList& GetLevelList() const { return mLevels; }
    DynamicHeap& GetHeap() const { return *mHeap; }

    class WaveSubsetGeneratorThread;

private:
    struct Job;
    struct Worker;

    // The current job's share of `worker`.
    void ProcessShare(int worker);
    // One wave's block into `block` (kBlockBytes, zeroed here first).
    void GenerateWave(Worker& worker, const float* source, int variant, float position, std::uint16_t* block);

    DynamicHeap* mHeap;
    WaveTableLevelList mLevels;
    std::vector<std::unique_ptr<Worker>> mWorkers;
    std::vector<std::unique_ptr<WaveSubsetGeneratorThread>> mThreads;
    std::unique_ptr<ThreadBarrier> mStartBarrier;
    std::unique_ptr<ThreadBarrier> mDoneBarrier;
    // Set once the barriers exist; the threads wait for it before their
    // first round.
    std::atomic<bool> mReady{false};
    Job* mJob = nullptr;  // written by the caller before the start barrier
    std::mutex mMutex;    // one job at a time
};

} // namespace Quorvane
