#include "Parameter/FloatingPointMode.h"

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace Quorvane {

namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr unsigned kMxcsrDenormalsAreZero = 1u << 6;
constexpr unsigned kMxcsrFlushToZero = 1u << 15;
#elif defined(__aarch64__)
constexpr std::uint64_t kFpcrFlushToZero = 1ull << 24;
constexpr std::uint64_t kFpcrDefaultNaN = 1ull << 25;
#endif

// The whole program computes with denormal results flushed to zero: the
// main thread gets the mode here, before main, and passes it on to every
// thread it starts.
struct FlushToZeroAtStartUp {
    FlushToZeroAtStartUp() { SetFloatingPointMode(false); }
};
const FlushToZeroAtStartUp sFlushToZeroAtStartUp;

} // namespace

void SetFloatingPointMode(bool defaultNaN)
{
#if defined(__x86_64__) || defined(_M_X64)
    (void)defaultNaN;
    _mm_setcsr(_mm_getcsr() | kMxcsrFlushToZero | kMxcsrDenormalsAreZero);
#elif defined(__aarch64__)
    std::uint64_t fpcr = 0;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    fpcr |= kFpcrFlushToZero;
    if (defaultNaN)
        fpcr |= kFpcrDefaultNaN;
    else
        fpcr &= ~kFpcrDefaultNaN;
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#else
    (void)defaultNaN;
#endif
}

bool IsFlushToZeroSet()
{
#if defined(__x86_64__) || defined(_M_X64)
    return (_mm_getcsr() & kMxcsrFlushToZero) != 0;
#elif defined(__aarch64__)
    std::uint64_t fpcr = 0;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return (fpcr & kFpcrFlushToZero) != 0;
#else
    return false;
#endif
}

} // namespace Quorvane
