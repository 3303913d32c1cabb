#include "Engine/AudioThreadSignal.h"

#include "System/CpuRelax.h"
#include "System/RealtimeScheduling.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace Quorvane {

namespace {

// CLOCK_MONOTONIC through the vDSO: no system call on x86-64 and AArch64.
inline std::int64_t NowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// With a core for every audio thread, a waiter spins up to 50 us: the
// hand-overs within a period come well within that. When the audio threads
// outnumber the cores, spinning only delays the thread being waited for, so
// a waiter yields its core instead (up to 50 us) and then sleeps. Without
// real-time scheduling (a machine shared with many other busy programs) the
// cores are nobody's: a waiter sleeps at once.
constexpr std::int64_t kSpinWithSpareCoresNs = 50000;
constexpr std::int64_t kSpinOversubscribedNs = 0;
constexpr std::int64_t kYieldOversubscribedNs = 50000;

void FutexWait(const std::atomic<std::uint32_t>& word, std::uint32_t expected)
{
    // Returns on a wake, on a changed value (EAGAIN) or on a signal; the
    // caller checks its condition again in every case.
    syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr,
            0);
}

void FutexWakeAll(std::atomic<std::uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "futex words are plain 32-bit words");

} // namespace

int AudioSpinPolicy::GetUsableCoreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

AudioSpinPolicy AudioSpinPolicy::ForThreadCount(int threads)
{
    AudioSpinPolicy policy;
    if (!RealtimeScheduling::IsRealtimeAllowed())
        return policy;
    if (GetUsableCoreCount() >= threads) {
        policy.spinNanoseconds = kSpinWithSpareCoresNs;
    } else {
        policy.spinNanoseconds = kSpinOversubscribedNs;
        policy.yieldNanoseconds = kYieldOversubscribedNs;
    }
    return policy;
}

template <class Done>
void AudioThreadSignal::Wait(Done done, const AudioSpinPolicy& policy) const
{
    if (done(mValue.load(std::memory_order_acquire)))
        return;
    if (policy.spinNanoseconds > 0) {
        const std::int64_t deadline = NowNanoseconds() + policy.spinNanoseconds;
        for (;;) {
            for (int i = 0; i < 32; ++i) {
                CpuRelax();
                if (done(mValue.load(std::memory_order_acquire)))
                    return;
            }
            if (NowNanoseconds() >= deadline)
                break;
        }
    }
    if (policy.yieldNanoseconds > 0) {
        const std::int64_t deadline = NowNanoseconds() + policy.yieldNanoseconds;
        do {
            sched_yield();
            if (done(mValue.load(std::memory_order_acquire)))
                return;
        } while (NowNanoseconds() < deadline);
    }
    // Announce the sleeper before looking at the value a last time; the
    // advancing side stores the value before it looks for sleepers (both
    // sequentially consistent), so one of the two always sees the other.
    mSleepers.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
        const std::uint32_t value = mValue.load(std::memory_order_seq_cst);
        if (done(value))
            break;
        mSleeps.fetch_add(1, std::memory_order_relaxed);
        FutexWait(mValue, value);
    }
    mSleepers.fetch_sub(1, std::memory_order_release);
}

void AudioThreadSignal::WakeSleepers()
{
    if (mSleepers.load(std::memory_order_seq_cst) != 0)
        FutexWakeAll(mValue);
}

std::uint32_t AudioThreadSignal::Add(std::uint32_t amount)
{
    const std::uint32_t value = mValue.fetch_add(amount, std::memory_order_seq_cst) + amount;
    WakeSleepers();
    return value;
}

void AudioThreadSignal::Store(std::uint32_t value)
{
    mValue.store(value, std::memory_order_seq_cst);
    WakeSleepers();
}

void AudioThreadSignal::WaitUntilReached(std::uint32_t target, const AudioSpinPolicy& policy) const
{
    Wait([target](std::uint32_t value) { return HasReached(value, target); }, policy);
}

std::uint32_t AudioThreadSignal::WaitUntilChanged(std::uint32_t seen, const AudioSpinPolicy& policy) const
{
    Wait([seen](std::uint32_t value) { return value != seen; }, policy);
    return Load();
}

} // namespace Quorvane
