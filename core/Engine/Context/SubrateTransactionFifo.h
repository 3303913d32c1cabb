#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

#include "Engine/Context/SpscRing.h"

namespace Quorvane {

// Work that the control side hands to the sub-rate side, to run between two
// audio blocks, and waits for.
//
// ExecuteAndWait queues a transaction (room for 255) and returns only after
// the sub-rate pass has run it, so the work may refer to the caller's stack.
// While the fifo is bypassed (the engine's audio loop is not running; the
// state after construction) the work runs at once on the caller, under the
// fifo mutex. An empty function throws std::bad_function_call; an exception
// thrown by the work reaches the caller of ExecuteAndWait.
//
// The sub-rate side (RunQueuedTransactions) takes no lock, allocates nothing
// and makes no system call; a waiting caller polls for completion, so the
// audio side never has to wake anybody.
//
// Bypass protocol for the engine: SetBypassed(false) once the audio loop runs
// and calls RunQueuedTransactions every block (it returns once a bypassed
// work still running on another caller is done); SetBypassed(true) only after
// the audio loop has stopped calling it. Transactions still queued then run
// on the thread that sets the bypass (or on a waiting caller), so no caller
// is left waiting.
class SubrateTransactionFifo {
public:
    static constexpr std::size_t kRingSize = 256;

    SubrateTransactionFifo() = default;
    // Runs transactions still queued, so their callers return.
    ~SubrateTransactionFifo();
    SubrateTransactionFifo(const SubrateTransactionFifo&) = delete;
    SubrateTransactionFifo& operator=(const SubrateTransactionFifo&) = delete;

    // Control side. Called on the thread that runs the transactions (from a
    // transaction itself, or from the sub-rate pass), it runs `work` at once:
    // waiting there would never end. Waits for room when 255 transactions
    // are already queued.
    void ExecuteAndWait(const std::function<void()>& work);

    // Control side. Under the fifo mutex, waits in sleeps of 1 ms until every
    // queued transaction has been taken by the sub-rate side (at once when
    // bypassed), then calls `work` on the calling thread, still under the
    // mutex. Throws std::bad_function_call for an empty function.
    void RunWhenDrained(const std::function<void()>& work);

    // Sub-rate side, once per pass: runs the transactions queued when the
    // call began, in order, and returns how many ran.
    std::size_t RunQueuedTransactions();

    void SetBypassed(bool bypassed);
    bool IsBypassed() const { return mBypassed.load(std::memory_order_acquire); }

    // Transactions queued and not yet taken (a snapshot).
    std::size_t GetQueuedCount() const { return mRing.GetCount(); }

private:
    struct Transaction {
        const std::function<void()>* work = nullptr;
        std::exception_ptr error;
        std::atomic<bool> done{false};
    };

    static void Run(Transaction& transaction);
    void RunLeftoversLocked();

    std::recursive_mutex mMutex;  // serialises producers; see RunWhenDrained
    SpscRing<Transaction*, kRingSize> mRing;
    std::atomic<bool> mBypassed{true};
    // The token of the thread that last ran the sub-rate side (0: none yet).
    // Only the runner ever finds its own token here, so the loads and the
    // store need no ordering.
    std::atomic<std::uint64_t> mRunner{0};
};

} // namespace Quorvane
