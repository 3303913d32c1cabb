#pragma once

namespace Quorvane {

// Tells the processor that the thread is spinning in a wait loop (a pause
// on x86, a yield hint on ARM): the loop uses less power and lets the
// other hardware thread of its core run. No system call.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield" ::: "memory");
#endif
}

} // namespace Quorvane
