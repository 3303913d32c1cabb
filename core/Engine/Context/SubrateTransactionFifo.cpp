#include "Engine/Context/SubrateTransactionFifo.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace Quorvane {

namespace {

// A waiting caller checks for completion first after 50 us, then at
// doubling intervals up to 200 us: a block lasts 1333 us, so this adds little
// to the wait, and many waiters at once cost little CPU.
constexpr auto kFirstPollInterval = std::chrono::microseconds(50);
constexpr auto kLongestPollInterval = std::chrono::microseconds(200);

// A token per thread that no other thread ever has, not even one started
// after this one has ended (a std::thread::id may be handed to a new thread
// then). Taking it allocates nothing and makes no system call.
std::atomic<std::uint64_t> gNextThreadToken{1};

std::uint64_t CurrentThreadToken()
{
    thread_local const std::uint64_t token = gNextThreadToken.fetch_add(1, std::memory_order_relaxed);
    return token;
}

class PollInterval {
public:
    void Sleep()
    {
        std::this_thread::sleep_for(mInterval);
        mInterval = std::min(mInterval * 2, kLongestPollInterval);
    }

private:
    std::chrono::microseconds mInterval = kFirstPollInterval;
};

} // namespace

SubrateTransactionFifo::~SubrateTransactionFifo()
{
    SetBypassed(true);
}

void SubrateTransactionFifo::Run(Transaction& transaction)
{
    try {
        (*transaction.work)();
    } catch (...) {
        transaction.error = std::current_exception();
    }
    transaction.done.store(true, std::memory_order_release);  // the caller may return from here on
}

void SubrateTransactionFifo::ExecuteAndWait(const std::function<void()>& work)
{
    if (!work)
        throw std::bad_function_call();
    if (mRunner.load(std::memory_order_relaxed) == CurrentThreadToken() && !IsBypassed()) {
        work();
        return;
    }

    Transaction transaction;
    transaction.work = &work;
    PollInterval waitForRoom;
    for (;;) {
        std::unique_lock<std::recursive_mutex> lock(mMutex);
        if (IsBypassed()) {
            work();
            return;
        }
        Transaction* queued = &transaction;
        if (mRing.Push(std::move(queued)))
            break;
        lock.unlock();
        waitForRoom.Sleep();
    }

    PollInterval waitForRun;
    while (!transaction.done.load(std::memory_order_acquire)) {
        if (IsBypassed()) {
            // The audio loop has stopped: run what is left here rather than
            // wait for whoever set the bypass (who may wait for our lock).
            std::lock_guard<std::recursive_mutex> lock(mMutex);
            RunLeftoversLocked();
            continue;
        }
        waitForRun.Sleep();
    }
    if (transaction.error)
        std::rethrow_exception(transaction.error);
}

void SubrateTransactionFifo::RunWhenDrained(const std::function<void()>& work)
{
    if (!work)
        throw std::bad_function_call();
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    for (;;) {
        if (IsBypassed()) {
            RunLeftoversLocked();
            break;
        }
        if (mRing.IsEmpty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    work();
}

std::size_t SubrateTransactionFifo::RunQueuedTransactions()
{
    const std::uint64_t self = CurrentThreadToken();
    if (mRunner.load(std::memory_order_relaxed) != self)
        mRunner.store(self, std::memory_order_relaxed);

    const std::size_t count = mRing.GetCount();
    std::size_t ran = 0;
    Transaction* transaction = nullptr;
    while (ran < count && mRing.Pop(transaction)) {
        Run(*transaction);
        ++ran;
    }
    return ran;
}

void SubrateTransactionFifo::SetBypassed(bool bypassed)
{
    if (!bypassed) {
        // A bypassed work runs on its caller under the mutex: the bypass
        // ends only after it, so that it is done before the first pass that
        // may follow (the audio loop starts once this returns).
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        mBypassed.store(false, std::memory_order_release);
        return;
    }
    mBypassed.store(true, std::memory_order_release);
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    RunLeftoversLocked();
}

void SubrateTransactionFifo::RunLeftoversLocked()
{
    Transaction* transaction = nullptr;
    while (mRing.Pop(transaction))
        Run(*transaction);
}

} // namespace Quorvane
