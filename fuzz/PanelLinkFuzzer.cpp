// libFuzzer target: arbitrary bytes as the panel link receives them from the
// two panel controllers, through the stream parsers, the event decoder, the
// input index and a small panel's entries (PanelLinkExercise.h).

#include "fuzz/PanelLinkExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    volatile std::int64_t sink = Quorvane::Fuzzing::ExercisePanelLink(data, size);
    (void)sink;
    return 0;
}
