// libFuzzer target: arbitrary bytes as a name from outside, through the
// UTF-8 decoder, the text editor's split into characters and the screen's
// glyph mapping (TextGlyphExercise.h).

#include "fuzz/TextGlyphExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (Quorvane::Fuzzing::ExerciseTextGlyphs(data, size) < 0)
        __builtin_trap();
    return 0;
}
