// libFuzzer target: arbitrary bytes as panel-script lines, as the panel's
// control socket reads them (PanelScriptExercise.h).

#include "fuzz/PanelScriptExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    volatile std::int64_t sink = Quorvane::Fuzzing::ExercisePanelScript(data, size);
    (void)sink;
    return 0;
}
