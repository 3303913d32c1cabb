#pragma once

#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysicsSubRateParams.h"

namespace Quorvane {

// The forces of one physics frame, in their parameters' units.
struct GryzePhysicsForces {
    float tiltX = 0.0f;        // -100 .. 100
    float tiltY = 0.0f;
    float gravityPointX = 50.0f;  // pad units
    float gravityPointY = 50.0f;
    float strength = 0.0f;     // Inverse Gravity Point Strength, -100 .. 100
    int contour = 0;           // 0 .. 3
    float friction = 0.0f;     // 0 .. 100
    float reflectionTop = 0.0f;  // -100 .. 100
    float reflectionBottom = 0.0f;
    float reflectionLeft = 0.0f;
    float reflectionRight = 0.0f;
    bool removeWalls = false;
};

// One frame of the ball: the move with the velocity from before the
// frame's forces, then friction, tilt and the gravity point (with capture
// close to an attracting point) act on the velocity, the walls bounce the
// ball (x first, at most once in a row; then y) or, removed, let it through
// to the other side; position and speed are clipped. The previous state
// becomes the state at the frame's start, and the frame counters advance.
// Audio side: no allocation.
void RunGryzePhysicsFrame(GryzePhysicsSubRateParams& ball, const GryzePhysicsForces& forces);

} // namespace Quorvane
