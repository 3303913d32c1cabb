// libFuzzer target: arbitrary bytes as screen commands for the emulated
// display's controller (ScreenCommandExercise.h).

#include "fuzz/ScreenCommandExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    volatile std::int64_t sink = Quorvane::Fuzzing::ExerciseScreenCommands(data, size);
    (void)sink;
    return 0;
}
