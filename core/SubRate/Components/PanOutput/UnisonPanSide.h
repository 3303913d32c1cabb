#pragma once

namespace Quorvane {

// The side of the stereo field that voice `voiceIndex` of `voiceCount`
// unison voices leans to: -1 (left), 0 (centre) or +1 (right). 0 for a count
// of 1 or less. With an even count, or in the lower half of an odd one, odd
// voices go right and even voices left; in the upper half of an odd count the
// middle voice (count / 2) stays centred and the sides swap. Any thread.
int UnisonPanSide(int voiceIndex, int voiceCount);

} // namespace Quorvane
