/*
 * Derives a pan side from the parity of a voice's index, so that a whole stack of two or more
 * voices balances around the centre.
 */
#include "SubRate/Components/PanOutput/UnisonPanSide.h"

namespace Quorvane {

int UnisonPanSide(int voiceIndex, int voiceCount)
{
    if (voiceCount <= 1)
        return 0;
    const bool odd = (voiceIndex & 1) != 0;
    const int half = voiceCount / 2;
    if (voiceCount % 2 == 0 || voiceIndex < half)
        return odd ? 1 : -1;
    if (voiceIndex == half)
        return 0;
    // In an odd count, voices i and count - 1 - i share their parity, so the swap puts them on
    // opposite sides: five voices give -1, 1, 0, -1, 1.
    return odd ? -1 : 1;
}

} // namespace Quorvane
