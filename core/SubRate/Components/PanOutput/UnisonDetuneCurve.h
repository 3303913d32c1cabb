#pragma once

#include "Engine/Voice/VoiceTrackView.h"

namespace Quorvane {

// The detune curve of voice `voiceIndex` of `voiceCount` unison voices
// (counts 2 .. 16): 10 values at curve positions 0, 1/9, ..., 1, 8192 being
// +1. The first voice's row is all -8192, the last voice's all 8192; at
// position 0 the voices are evenly spaced, and towards position 1 the inner
// voices move up towards +1. Null for an index outside 0 .. count - 1 or a
// count outside 2 .. 16. The rows are constant and live for the process;
// any thread.
const UnisonDetuneRow* UnisonDetuneCurve(int voiceIndex, int voiceCount);

} // namespace Quorvane
