#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>

namespace Quorvane {

// Identities of the engine's audio threads, for the context's thread queries.
//
// The audio thread manager records its synthesis and mixer threads with
// SetAudioThreads before it sets the running flag, and the thread that runs
// the per-block processing (the main audio thread, which also runs the
// sub-rate pass) calls RecordBlockRunner at every block. The queries are
// lock-free and make no system call, so the audio threads may ask them too.
//
// Each audio thread has a slot while running (see FindSlot): 0 ..
// kMaxAudioThreads - 1 for the threads given to SetAudioThreads, in that
// order, and kBlockRunnerSlot for the thread that runs the per-block work.
// No two threads hold the same slot at the same time as long as only one
// thread runs the per-block work at a time.
class AudioThreadRegistry {
public:
    static constexpr std::size_t kMaxAudioThreads = 8;
    static constexpr std::size_t kBlockRunnerSlot = kMaxAudioThreads;
    static constexpr std::size_t kSlotCount = kMaxAudioThreads + 1;
    static constexpr int kNoSlot = -1;

    AudioThreadRegistry() = default;
    AudioThreadRegistry(const AudioThreadRegistry&) = delete;
    AudioThreadRegistry& operator=(const AudioThreadRegistry&) = delete;

    // Replaces the recorded synthesis and mixer threads; at most
    // kMaxAudioThreads are kept. Forgets the thread that ran the per-block
    // work until it (or another) records itself again. Call while not
    // running.
    void SetAudioThreads(const std::thread::id* ids, std::size_t count);

    void SetRunning(bool running) { mRunning.store(running, std::memory_order_release); }
    bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }

    // Records the calling thread as the one that runs the per-block work.
    void RecordBlockRunner()
    {
        const std::thread::id self = std::this_thread::get_id();
        if (mBlockRunner.load(std::memory_order_relaxed) != self)
            mBlockRunner.store(self, std::memory_order_release);
    }

    // While running: the calling thread is a synthesis or mixer thread or the
    // thread that last ran the per-block work.
    bool IsOnAudioThread() const { return FindSlot() != kNoSlot; }
    // While running: the calling audio thread's slot; kNoSlot on any other
    // thread and while stopped.
    int FindSlot() const;
    // While running: the calling thread is the one that last ran the
    // per-block work (and with it the sub-rate pass).
    bool IsOnSubrateThread() const;

private:
    static_assert(std::atomic<std::thread::id>::is_always_lock_free, "thread ids must be lock-free atomics");

    std::array<std::atomic<std::thread::id>, kMaxAudioThreads> mThreads{};
    std::atomic<std::size_t> mThreadCount{0};
    std::atomic<std::thread::id> mBlockRunner{};
    std::atomic<bool> mRunning{false};
};

} // namespace Quorvane
