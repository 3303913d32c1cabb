/*
 * Places the ball by hand, writing the three positions together so that they agree until the next
 * frame.
 */
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysicsSubRateParams.h"

namespace Quorvane {

void GryzePhysicsSubRateParams::SetTouchPosition(bool held, float x, float y, float vx, float vy)
{
    heldByTouch = held ? 1 : 0;
    const Point at{x * 100.0f, y * 100.0f};
    previousPosition = at;
    position = at;
    shownPosition = at;
    // A throw of 7.5 pad widths per second becomes 1 unit per frame.
    velocity = {vx * 0.13333334f, vy * 0.13333334f};
}

void GryzePhysicsSubRateParams::ResetBall()
{
    previousPosition = Point();
    position = Point();
    shownPosition = Point();
    previousVelocity = Velocity();
    velocity = Velocity();
    captureCounter = 0;
}

} // namespace Quorvane
