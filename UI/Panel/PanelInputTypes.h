#pragma once

#include <cstdint>

namespace Quorvane {

// A turn of a rotary encoder: the detents turned (signed) and the speed of
// the turn as the panel controller measured it (0 .. 127; 10 and more is a
// fast turn, 40 and more adds steps).
struct EncoderDelta {
    int steps = 0;
    float speed = 0.0f;
};

// The position of a two-axis control: a flag byte of the controller, the
// calibrated axes 0.0 .. 1.0 and the raw 14-bit readings.
struct XYPosition {
    std::uint8_t flag = 0;
    float x = 0.0f;
    float y = 0.0f;
    int rawX = 0;
    int rawY = 0;
};

} // namespace Quorvane
