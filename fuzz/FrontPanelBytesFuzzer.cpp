// libFuzzer target: arbitrary bytes where outside bytes reach the
// tessaloom's front panel (FrontPanelBytesExercise.h): a performance's panel
// state, a calibration message, the key scanner's line.

#include "fuzz/FrontPanelBytesExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    volatile int sink = Quorvane::Fuzzing::ExerciseFrontPanelBytes(data, size);
    (void)sink;
    return 0;
}
