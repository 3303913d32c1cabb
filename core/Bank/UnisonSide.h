#pragma once

namespace Quorvane {

// The side of unison voice `voice` among `count` voices: -1 left, +1
// right, 0 centre. 0 for a single voice. With an even count, and in the
// first half of an odd one, odd voices go right and even ones left; an odd
// count puts its middle voice in the centre and mirrors the sides after it
// (3 voices: -1, 0, +1; 5 voices: -1, +1, 0, -1, +1).
constexpr int GetUnisonSide(int voice, int count)
{
    if (count <= 1)
        return 0;
    const int half = count / 2;
    if (count % 2 == 0 || voice < half)
        return voice % 2 != 0 ? 1 : -1;
    if (voice == half)
        return 0;
    return voice % 2 != 0 ? -1 : 1;
}

} // namespace Quorvane
