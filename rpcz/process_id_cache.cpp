#include "rpcz/process_id_cache.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

// 0 until the first call, and again in a child made by fork.
std::atomic<pid_t> g_process_id{0};

void forget_in_child() { g_process_id.store(0, std::memory_order_relaxed); }

// Registered before main: a fork before the first call has nothing to
// forget, one after it forgets in the child.
const int g_registered = pthread_atfork(nullptr, nullptr, &forget_in_child);

}  // namespace

// The C library's getpid, answered from the cache. Nothing in the program
// calls vfork or clone itself (a child of those would read its parent's
// id); posix_spawn's child calls the C library's own getpid, not this one.
extern "C" pid_t getpid(void) noexcept {
    pid_t id = g_process_id.load(std::memory_order_relaxed);
    if (id == 0) {
        id = static_cast<pid_t>(::syscall(SYS_getpid));
        g_process_id.store(id, std::memory_order_relaxed);
    }
    return id;
}

namespace rpcz {
namespace internal {

void use_process_id_cache() { static_cast<void>(g_registered); }

}  // namespace internal
}  // namespace rpcz
