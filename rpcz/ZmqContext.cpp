/*
 * Makes one ZeroMQ context on first use and hands out the same pointer afterwards. Once sInstance
 * is set, calls return without locking; before that they queue on the mutex, where one creates and
 * the others find its result. Destruction withdraws the pointer before closing the context.
 */
#include "rpcz/ZmqContext.h"

#include <atomic>
#include <mutex>
#include <sched.h>

namespace Quorvane::API {

namespace {

std::atomic<ZmqContext*> sInstance{nullptr};
// Held while the instance is made; recursive so that a call from inside the
// creation reaches the creating flag instead of blocking on itself.
std::recursive_mutex sInstanceMutex;
bool sCreating = false;

int MiddlePriority(int policy)
{
    const int min = sched_get_priority_min(policy);
    const int max = sched_get_priority_max(policy);
    if (min < 0 || max < 0)
        return 0;
    // Limits of 1 and 99 give 1 + 98 / 2 = 50; equal limits give that limit.
    return min + (max - min) / 2;
}

} // namespace

zmq::context_t* ZmqContext::GetInstance()
{
    if (ZmqContext* instance = sInstance.load(std::memory_order_acquire))
        return &instance->mContext;
    std::lock_guard<std::recursive_mutex> lock(sInstanceMutex);
    if (ZmqContext* instance = sInstance.load(std::memory_order_relaxed))
        return &instance->mContext;
    if (sCreating)
        return nullptr;
    sCreating = true;
    ZmqContext* created = nullptr;
    try {
        created = new ZmqContext;
    } catch (...) {
        // Left set, this flag would make later calls return null instead of trying again.
        sCreating = false;
        throw;
    }
    sCreating = false;
    // Pairs with the acquire load, so a thread that sees the pointer also sees the configured
    // context.
    sInstance.store(created, std::memory_order_release);
    return &created->mContext;
}

ZmqContext::ZmqContext()
{
    constexpr int kNormalPolicy = SCHED_OTHER;
    mContext.set(zmq::ctxopt::io_threads, 1);
    mContext.set(zmq::ctxopt::max_sockets, 1023);
    mContext.set(zmq::ctxopt::thread_sched_policy, kNormalPolicy);
    mContext.set(zmq::ctxopt::thread_priority, MiddlePriority(kNormalPolicy));
}

ZmqContext::~ZmqContext()
{
    {
        std::lock_guard<std::recursive_mutex> lock(sInstanceMutex);
        ZmqContext* self = this;
        sInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }
    mContext.close();
}

} // namespace Quorvane::API
