#pragma once

namespace Quorvane {

// Sets the calling thread's floating-point unit to flush denormal results
// (and, on x86-64, denormal inputs) to zero, round-to-nearest kept. With
// defaultNaN, operations that make a NaN produce the default NaN where the
// processor has such a mode (AArch64); x86-64 has none and ignores it.
//
// x86-64: MXCSR flush-to-zero (bit 15) and denormals-are-zero (bit 6).
// AArch64: FPCR flush-to-zero (bit 24) and default NaN (bit 25).
//
// The program's main thread gets flush-to-zero from this unit's static
// initialiser, before main; threads inherit the mode of the thread that
// starts them. The audio threads call this with defaultNaN set when they
// start. Takes no lock and makes no system call.
void SetFloatingPointMode(bool defaultNaN);

// Whether flush-to-zero is set on the calling thread.
bool IsFlushToZeroSet();

} // namespace Quorvane
