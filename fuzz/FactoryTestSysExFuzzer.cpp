// libFuzzer target: arbitrary bytes as system exclusive from a MIDI peer to
// the tessaloom's front panel in each panel mode: the hand-off's
// classification and copy, the factory test page's handler on the panel's
// thread and the page's handler on any header (FactoryTestSysExExercise.h).

#include "fuzz/FactoryTestSysExExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    volatile std::int64_t sink = Quorvane::Fuzzing::ExerciseFactoryTestSysEx(data, size);
    (void)sink;
    return 0;
}
