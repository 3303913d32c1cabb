/*
 * Sets, clears and waits on the abort flag, pairing an atomic for cheap reads with a condition
 * variable for pauses.
 */
#include "Products/Common/Applications/Source/UsbBoot/UsbBootAbort.h"

#include <chrono>

namespace Quorvane::Common {

void UsbBootAbort::Set()
{
    {
        // Storing under the mutex keeps a waiter from missing the notification between testing the
        // flag and falling asleep.
        std::lock_guard lock(mMutex);
        mSet.store(true, std::memory_order_release);
    }
    mChanged.notify_all();
}

void UsbBootAbort::Clear()
{
    std::lock_guard lock(mMutex);
    mSet.store(false, std::memory_order_release);
}

bool UsbBootAbort::Wait(int milliseconds)
{
    if (milliseconds <= 0)
        return IsSet();
    std::unique_lock lock(mMutex);
    mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return IsSet(); });
    return IsSet();
}

} // namespace Quorvane::Common
