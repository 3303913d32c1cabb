/*
 * Collects a fixed number of bytes under one overall deadline, and passes bytes between threads
 * through a locked queue. Push appends and Pop drains, while WaitUntilTaken watches a flag that
 * Pop raises on returning to an empty queue. One condition variable serves both kinds of waiter,
 * hence notify_all.
 */
#include "platform/Microcontroller/ByteStream.h"

#include <algorithm>
#include <chrono>

namespace Quorvane::TovikPi {

bool ByteStream::ReadExactly(std::uint8_t* out, std::size_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Past the deadline this still polls once with time-out 0, so bytes already waiting are
        // picked up.
        const int result = Read(out + done, count - done, left > 0 ? static_cast<int>(left) : 0);
        if (result < 0)
            return false;
        done += static_cast<std::size_t>(result);
        if (result == 0 && left <= 0)
            return done == count;
    }
    return true;
}

void ByteQueue::Push(const std::uint8_t* bytes, std::size_t count)
{
    {
        std::lock_guard lock(mMutex);
        if (mClosed)
            return;
        mBytes.insert(mBytes.end(), bytes, bytes + count);
        if (count > 0)
            mTaken = false;
    }
    mChanged.notify_all();
}

int ByteQueue::Pop(std::uint8_t* out, std::size_t capacity, int timeoutMs)
{
    std::unique_lock lock(mMutex);
    // Coming back to an empty queue shows that the reader has finished with the earlier bytes;
    // merely emptying the queue does not set the flag.
    if (mBytes.empty() && !mTaken) {
        mTaken = true;
        mChanged.notify_all();
    }
    if (timeoutMs > 0)
        mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mClosed || !mBytes.empty(); });
    // Closing wins over bytes still queued: they are not delivered.
    if (mClosed)
        return -1;
    const std::size_t count = std::min(capacity, mBytes.size());
    std::copy_n(mBytes.begin(), count, out);
    mBytes.erase(mBytes.begin(), mBytes.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<int>(count);
}

void ByteQueue::Clear()
{
    std::lock_guard lock(mMutex);
    // mTaken stays as it is, so a waiter still needs the reader's next Pop.
    mBytes.clear();
}

void ByteQueue::Close()
{
    {
        std::lock_guard lock(mMutex);
        mClosed = true;
    }
    mChanged.notify_all();
}

std::size_t ByteQueue::GetSize() const
{
    std::lock_guard lock(mMutex);
    return mBytes.size();
}

bool ByteQueue::WaitUntilTaken(int timeoutMs)
{
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return mTaken || mClosed; });
}

} // namespace Quorvane::TovikPi
