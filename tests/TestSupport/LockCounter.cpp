#include "TestSupport/LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "TestSupport/AllocationCounter.h"

namespace {

std::atomic<std::uint64_t> gBlockingLocks{0};
std::atomic<std::uint64_t> gTryLocks{0};

using MutexFunction = int (*)(pthread_mutex_t*);
using RwLockFunction = int (*)(pthread_rwlock_t*);

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Looked up before main, so that no lookup happens inside a counted call.
// A lock taken by another static initialiser before these are set finds
// them null and looks the function up itself.
MutexFunction gMutexLock = Next<MutexFunction>("pthread_mutex_lock");
MutexFunction gMutexTryLock = Next<MutexFunction>("pthread_mutex_trylock");
RwLockFunction gRdLock = Next<RwLockFunction>("pthread_rwlock_rdlock");
RwLockFunction gWrLock = Next<RwLockFunction>("pthread_rwlock_wrlock");
RwLockFunction gTryRdLock = Next<RwLockFunction>("pthread_rwlock_tryrdlock");
RwLockFunction gTryWrLock = Next<RwLockFunction>("pthread_rwlock_trywrlock");

template <typename Function>
Function Resolve(Function& cached, const char* name)
{
    if (cached == nullptr)
        cached = Next<Function>(name);
    return cached;
}

void Count(std::atomic<std::uint64_t>& counter)
{
    if (Quorvane::Testing::AllocationCounter::IsCurrentThreadCounted())
        counter.fetch_add(1, std::memory_order_relaxed);
}

// The calling thread's kernel id, as the C library records a mutex's owner.
int CurrentThreadId()
{
    thread_local const int id = static_cast<int>(gettid());
    return id;
}

// A recursive mutex the calling thread already holds (taken again by a
// nested scope) cannot make it wait: such a lock is not counted.
bool IsHeldByCurrentThread(const pthread_mutex_t* mutex)
{
    return mutex->__data.__owner == CurrentThreadId();
}

} // namespace

// Under ThreadSanitizer the runtime's own versions of these functions must
// see every call first-hand (an interposed lock loses what it knows of a
// recursive mutex made in a library it does not instrument), so nothing is
// counted there; the counts are checked in the other builds.
#if !defined(__SANITIZE_THREAD__)
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (!IsHeldByCurrentThread(mutex))
        Count(gBlockingLocks);
    return Resolve(gMutexLock, "pthread_mutex_lock")(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    Count(gTryLocks);
    return Resolve(gMutexTryLock, "pthread_mutex_trylock")(mutex);
}

extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    Count(gBlockingLocks);
    return Resolve(gRdLock, "pthread_rwlock_rdlock")(lock);
}

extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    Count(gBlockingLocks);
    return Resolve(gWrLock, "pthread_rwlock_wrlock")(lock);
}

extern "C" int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock)
{
    Count(gTryLocks);
    return Resolve(gTryRdLock, "pthread_rwlock_tryrdlock")(lock);
}

extern "C" int pthread_rwlock_trywrlock(pthread_rwlock_t* lock)
{
    Count(gTryLocks);
    return Resolve(gTryWrLock, "pthread_rwlock_trywrlock")(lock);
}
#endif

namespace Quorvane::Testing {

std::uint64_t LockCounter::GetMarkedThreadsBlockingLocks()
{
    return gBlockingLocks.load(std::memory_order_relaxed);
}

std::uint64_t LockCounter::GetMarkedThreadsTryLocks()
{
    return gTryLocks.load(std::memory_order_relaxed);
}

void LockCounter::Reset()
{
    gBlockingLocks.store(0, std::memory_order_relaxed);
    gTryLocks.store(0, std::memory_order_relaxed);
}

} // namespace Quorvane::Testing
